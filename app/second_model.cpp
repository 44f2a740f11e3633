/*
 * Sets target size 640 and per-channel mean and scale mapping 0..255 onto -1..1.
 */
#include "second_model.h"

SecondModel::SecondModel()
    : targetSize(640), mean{127.5f, 127.5f, 127.5f}, scale{1.0f / 127.5f, 1.0f / 127.5f, 1.0f / 127.5f} {}

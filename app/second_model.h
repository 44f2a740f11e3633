// SecondModel: the second network holder that both modes load next to the text detector.
#pragma once

#include <ncnn/net.h>

// Holds a network with its input settings. Both modes load it from its two fixed files and
// release it without running it, so the files must be present for a run to go on.
class SecondModel {
public:
    ncnn::Net net;
    int targetSize;
    float mean[3];
    float scale[3];

    SecondModel();
};

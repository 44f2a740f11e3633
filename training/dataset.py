"""Endless stream of synthetic training samples made in DataLoader workers."""
import cv2
import numpy as np
import torch

import synth_page
import targets

MEAN = np.array([123.675, 116.28, 103.53], np.float32)
SCALE = np.array([0.017124753, 0.017507004, 0.017429193], np.float32)


def normalise_bgr(image_bgr):
    """BGR uint8 HxWx3 -> normalised float32 3xHxW in R, G, B order, as the detector feeds the network."""
    rgb = image_bgr[:, :, ::-1].astype(np.float32)
    return ((rgb - MEAN) * SCALE).transpose(2, 0, 1).copy()


def make_sample(maker, rng, size):
    image, quads = synth_page.make_page(maker, rng, size, size)
    kernel, mask = targets.make_targets(quads, size, size)
    if rng.random() < 0.08:
        # The detector pads pages with black to a multiple of 32: show some.
        n = int(rng.integers(1, 32))
        if rng.random() < 0.5:
            image[:, size - n:] = 0
            kernel[:, size - n:] = 0
        else:
            image[size - n:] = 0
            kernel[size - n:] = 0
    return normalise_bgr(image), kernel, mask


class SyntheticPages(torch.utils.data.IterableDataset):
    def __init__(self, size, seed):
        self.size = size
        self.seed = seed

    def __iter__(self):
        info = torch.utils.data.get_worker_info()
        worker = info.id if info is not None else 0
        torch.set_num_threads(1)
        cv2.setNumThreads(1)
        rng = np.random.default_rng([self.seed, worker])
        maker = synth_page.PageMaker()
        while True:
            x, k, m = make_sample(maker, rng, self.size)
            yield torch.from_numpy(x), torch.from_numpy(k)[None], torch.from_numpy(m)[None]

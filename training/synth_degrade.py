"""Backgrounds, ink colours and image degradations for synthetic pages
(RGB uint8 arrays throughout)."""
import cv2
import numpy as np


def _smooth_field(rng, width, height, cells):
    """Low-frequency noise in 0..1, upsampled from a coarse random grid."""
    gw, gh = max(2, cells), max(2, int(cells * height / max(width, 1)) + 1)
    grid = rng.random((gh, gw)).astype(np.float32)
    return cv2.resize(grid, (width, height), interpolation=cv2.INTER_CUBIC).clip(0, 1)


def background(rng, width, height):
    """(RGB uint8 page background, True when it is dark so ink must be light)."""
    dark = rng.random() < 0.08
    if dark:
        base = rng.integers(0, 90, 3)
    elif rng.random() < 0.7:
        base = 255 - rng.integers(0, 45, 3) * np.array([1, 1, 1]) - rng.integers(0, 10, 3)
    else:
        base = rng.integers(150, 256, 3)
    img = np.empty((height, width, 3), np.float32)
    img[:] = base
    kind = rng.random()
    if kind < 0.2:
        # Linear gradient.
        other = np.clip(base + rng.integers(-70, 70, 3), 0, 255)
        t = np.linspace(0, 1, width if rng.random() < 0.5 else height, dtype=np.float32)
        t = t[None, :, None] if t.size == width else t[:, None, None]
        img = img * (1 - t) + other * t
    elif kind < 0.35:
        # Paper texture: fine and coarse noise.
        img += (_smooth_field(rng, width, height, int(rng.integers(20, 120)))[..., None] - 0.5) * rng.uniform(5, 30)
    elif kind < 0.45:
        # Photo-like clutter: soft coloured blobs.
        for _ in range(int(rng.integers(2, 8))):
            colour = rng.integers(0, 256, 3)
            cx, cy = rng.uniform(0, width), rng.uniform(0, height)
            r = rng.uniform(0.05, 0.4) * max(width, height)
            yy, xx = np.ogrid[:height, :width]
            w = np.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * r * r)).astype(np.float32)[..., None]
            img = img * (1 - 0.6 * w) + colour * 0.6 * w
    return np.clip(img, 0, 255).astype(np.uint8), dark


def ink_colour(rng, dark):
    if dark:
        return tuple(int(c) for c in rng.integers(170, 256, 3))
    if rng.random() < 0.75:
        g = int(rng.integers(0, 70))
        return (g, g, g)
    return tuple(int(c) for c in rng.integers(0, 150, 3))


def degrade(rng, img):
    """Scan and photo faults: uneven light, blur, resampling, noise, JPEG."""
    h, w = img.shape[:2]
    out = img.astype(np.float32)
    if rng.random() < 0.35:
        light = 1.0 - rng.uniform(0.1, 0.5) * _smooth_field(rng, w, h, int(rng.integers(2, 5)))
        out *= light[..., None]
    if rng.random() < 0.2:
        # Lower contrast (faded print or an overexposed photo).
        k = rng.uniform(0.45, 0.85)
        out = out * k + (1 - k) * rng.uniform(120, 255)
    out = np.clip(out, 0, 255).astype(np.uint8)
    r = rng.random()
    if r < 0.3:
        sigma = rng.uniform(0.3, 1.4)
        out = cv2.GaussianBlur(out, (0, 0), sigma)
    elif r < 0.45:
        f = rng.uniform(0.4, 0.8)
        small = cv2.resize(out, (max(1, int(w * f)), max(1, int(h * f))), interpolation=cv2.INTER_AREA)
        out = cv2.resize(small, (w, h), interpolation=cv2.INTER_LINEAR)
    if rng.random() < 0.4:
        noise = rng.normal(0, rng.uniform(2, 14), out.shape).astype(np.float32)
        out = np.clip(out.astype(np.float32) + noise, 0, 255).astype(np.uint8)
    if rng.random() < 0.4:
        ok, buf = cv2.imencode(".jpg", out, [cv2.IMWRITE_JPEG_QUALITY, int(rng.integers(25, 92))])
        if ok:
            out = cv2.imdecode(buf, cv2.IMREAD_UNCHANGED)
    return out

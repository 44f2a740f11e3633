"""Photo- and scan-like degradation of a rendered page, with its line boxes carried along."""
import cv2
import numpy as np


def _page_homography(rng, width, height, max_angle_deg, max_corner_shift):
    """A small rotation about the page centre followed by a slight perspective distortion."""
    angle = np.deg2rad(rng.uniform(-max_angle_deg, max_angle_deg))
    c, s = np.cos(angle), np.sin(angle)
    cx, cy = width / 2.0, height / 2.0
    rotation = np.array([[c, -s, cx - c * cx + s * cy], [s, c, cy - s * cx - c * cy], [0, 0, 1]])
    corners = np.float32([[0, 0], [width, 0], [width, height], [0, height]])
    shift = rng.uniform(-max_corner_shift, max_corner_shift, size=(4, 2)) * [width, height]
    perspective = cv2.getPerspectiveTransform(corners, np.float32(corners + shift))
    return perspective @ rotation, float(np.rad2deg(angle))


def transform_box(homography, box):
    """Axis-aligned hull of an axis-aligned box after a homography."""
    x0, y0, x1, y1 = box
    pts = np.float64([[x0, y0], [x1, y0], [x1, y1], [x0, y1]]).reshape(-1, 1, 2)
    out = cv2.perspectiveTransform(pts, homography).reshape(-1, 2)
    return (float(out[:, 0].min()), float(out[:, 1].min()), float(out[:, 0].max()), float(out[:, 1].max()))


def degrade_page(image_bgr, boxes, rng):
    """Returns (degraded BGR image, transformed boxes, parameters, JPEG quality).

    The page is turned by up to 4 degrees, slightly distorted in perspective and laid on a
    darker background, as in a photo; then lit unevenly, blurred, given sensor noise, and
    finally encoded as JPEG by the caller with the returned quality.
    """
    h, w = image_bgr.shape[:2]
    homography, angle = _page_homography(rng, w, h, max_angle_deg=4.0, max_corner_shift=0.025)
    page = np.float64([[0, 0], [w, 0], [w, h], [0, h]]).reshape(-1, 1, 2)
    warped = cv2.perspectiveTransform(page, homography).reshape(-1, 2)
    margin = 0.03 * max(w, h)
    shift = np.array([[1, 0, margin - warped[:, 0].min()], [0, 1, margin - warped[:, 1].min()], [0, 0, 1]])
    homography = shift @ homography
    out_w = int(np.ceil(warped[:, 0].max() - warped[:, 0].min() + 2 * margin))
    out_h = int(np.ceil(warped[:, 1].max() - warped[:, 1].min() + 2 * margin))
    background = tuple(int(v) for v in rng.integers(60, 150, size=3))
    out = cv2.warpPerspective(image_bgr, homography, (out_w, out_h), flags=cv2.INTER_LINEAR,
                              borderMode=cv2.BORDER_CONSTANT, borderValue=background)
    new_boxes = [transform_box(homography, b) for b in boxes]

    # Uneven light: a linear fall-off across the image.
    strength = rng.uniform(0.0, 0.35)
    direction = rng.uniform(0, 2 * np.pi)
    yy, xx = np.mgrid[0:out_h, 0:out_w]
    ramp = (np.cos(direction) * xx / out_w + np.sin(direction) * yy / out_h)
    ramp = (ramp - ramp.min()) / max(ramp.max() - ramp.min(), 1e-6)
    light = 1.0 - strength * ramp
    img = out.astype(np.float32) * light[..., None]

    sigma = rng.uniform(0.4, 1.3)
    img = cv2.GaussianBlur(img, (0, 0), sigma)
    noise = rng.uniform(2.0, 10.0)
    img = img + rng.normal(0.0, noise, size=img.shape)
    img = np.clip(img, 0, 255).astype(np.uint8)
    quality = int(rng.integers(35, 80))
    params = {"angle_deg": round(angle, 3), "light_falloff": round(float(strength), 3),
              "blur_sigma": round(float(sigma), 3), "noise_sigma": round(float(noise), 3), "jpeg_quality": quality}
    return img, new_boxes, params, quality

"""Synthetic document pages: text lines laid out as paragraphs, columns,
headings, lists and ruled tables on varied backgrounds, then turned,
warped and degraded. Each text line (or table cell) comes with its
ground-truth quadrilateral.

`make_page(rng, width, height)` returns (image BGR uint8, list of 4x2 float32
quads in image pixels).
"""
import math

import cv2
import numpy as np
from PIL import Image, ImageDraw

import fonts
import synth_degrade
import text_corpus

_ASCII_EXTRA = list("0123456789") + ["1.", "2.", "3.", "(a)", "—", "•", "§", "%", "$", "€", "+", "-", "="]


class PageMaker:
    def __init__(self):
        corpus = text_corpus.load()
        self.latin_words = corpus["latin"]
        self.chinese_phrases = corpus["chinese"]
        self.latin_faces = fonts.latin_faces()
        self.cjk_faces = fonts.cjk_faces()
        self.cache = fonts.FontCache()

    # ---- text --------------------------------------------------------------------------------------
    def _words(self, rng, chinese, n):
        if chinese:
            out = []
            for _ in range(n):
                r = rng.random()
                if r < 0.85:
                    out.append(self.chinese_phrases[rng.integers(len(self.chinese_phrases))])
                elif r < 0.95:
                    out.append(self.latin_words[rng.integers(len(self.latin_words))])
                else:
                    out.append(str(rng.integers(0, 10000)))
            return out
        out = []
        for _ in range(n):
            if rng.random() < 0.06:
                out.append(_ASCII_EXTRA[rng.integers(len(_ASCII_EXTRA))] + str(rng.integers(0, 100)))
            else:
                out.append(self.latin_words[rng.integers(len(self.latin_words))])
        return out

    def _fit_line(self, rng, font, chinese, max_width):
        """A string from the word pools whose rendered width is at most max_width."""
        words = self._words(rng, chinese, 24 if not chinese else 8)
        sep = "" if chinese and rng.random() < 0.8 else " "
        text = ""
        for w in words:
            cand = w if not text else text + sep + w
            if font.getlength(cand) > max_width:
                if not text:
                    # A single over-long word: cut it to the width.
                    cut = max(1, int(len(w) * max_width / max(1.0, font.getlength(w))))
                    text = w[:cut]
                break
            text = cand
        return text.strip()

    def _face(self, rng, chinese, bold=None):
        faces = self.cjk_faces if chinese else self.latin_faces
        face = faces[rng.integers(len(faces))]
        return face

    # ---- drawing -----------------------------------------------------------------------------------
    def _draw_text(self, draw, boxes, x, baseline, text, font, size, colour, max_x):
        """Draws one string with its left edge at x and records its line box."""
        if not text:
            return
        left, top, right, bottom = font.getbbox(text, anchor="ls")
        if right - left <= 1:
            return
        if x + right > max_x + 2:
            return
        draw.text((x, baseline), text, font=font, fill=colour, anchor="ls")
        # Line box: the printed extent of the glyphs (documents' line boxes
        # are scored against the ink they hold).
        y0 = baseline + top
        y1 = baseline + bottom
        boxes.append((x + left, y0, x + right, y1))

    def _paragraph(self, rng, draw, boxes, x0, x1, y, size, chinese, colour, y_end):
        face = self._face(rng, chinese)
        font = self.cache.get(face, size)
        # Line pitch: a third of the paragraphs are set tight (dense CJK pages
        # leave only a pixel or two between lines).
        pitch = size * (rng.uniform(1.0, 1.15) if rng.random() < 0.35 else rng.uniform(1.15, 1.9))
        n = int(rng.integers(1, 12))
        align = rng.choice(["left", "left", "justify", "center", "right"])
        indent = size * rng.uniform(0, 3) if rng.random() < 0.3 else 0
        for i in range(n):
            baseline = y + size
            if baseline > y_end:
                break
            width = x1 - x0 - (indent if i == 0 else 0)
            if i == n - 1 and rng.random() < 0.7:
                width *= rng.uniform(0.2, 1.0)
            text = self._fit_line(rng, font, chinese, width)
            w = font.getlength(text)
            if align == "center":
                x = x0 + (x1 - x0 - w) / 2
            elif align == "right":
                x = x1 - w
            else:
                x = x0 + (indent if i == 0 else 0)
            self._draw_text(draw, boxes, x, baseline, text, font, size, colour, x1)
            y += pitch
        return y + pitch * rng.uniform(0.2, 1.5)

    def _table(self, rng, draw, boxes, x0, x1, y, size, chinese, colour, y_end):
        face = self._face(rng, chinese)
        font = self.cache.get(face, size)
        ncols = int(rng.integers(2, 7))
        nrows = int(rng.integers(2, 9))
        row_h = size * rng.uniform(1.5, 2.6)
        cuts = np.sort(rng.uniform(0, 1, ncols - 1))
        xs = [x0] + [x0 + c * (x1 - x0) for c in cuts] + [x1]
        rule_colour = tuple(int(c) for c in rng.integers(0, 140, 3))
        ruled = rng.random() < 0.75
        lw = int(rng.integers(1, 3))
        top = y
        for r in range(nrows):
            if y + row_h > y_end:
                break
            baseline = y + (row_h + size * 0.7) / 2
            for c in range(ncols):
                cx0, cx1 = xs[c] + size * 0.3, xs[c + 1] - size * 0.3
                if cx1 - cx0 < size or rng.random() < 0.1:
                    continue
                if rng.random() < 0.4:
                    text = str(round(float(rng.uniform(-1000, 100000)), int(rng.integers(0, 3))))
                    if font.getlength(text) > cx1 - cx0:
                        continue
                else:
                    text = self._fit_line(rng, font, chinese, min(cx1 - cx0, size * rng.uniform(2, 14)))
                self._draw_text(draw, boxes, cx0, baseline, text, font, size, colour, cx1)
            y += row_h
            if ruled:
                draw.line([(x0, y), (x1, y)], fill=rule_colour, width=lw)
        if ruled and y > top:
            draw.line([(x0, top), (x1, top)], fill=rule_colour, width=lw)
            if rng.random() < 0.6:
                for x in xs:
                    draw.line([(x, top), (x, y)], fill=rule_colour, width=lw)
        return y + row_h * rng.uniform(0.5, 1.5)

    def _decoration(self, rng, draw, x0, x1, y, width, height):
        """Non-text marks the network must ignore: rules, frames, dots, blobs."""
        colour = tuple(int(c) for c in rng.integers(0, 200, 3))
        kind = rng.integers(0, 4)
        if kind == 0:
            draw.line([(x0, y), (x1, y)], fill=colour, width=int(rng.integers(1, 5)))
        elif kind == 1:
            bx, by = rng.uniform(0, width), rng.uniform(0, height)
            draw.rectangle([bx, by, bx + rng.uniform(20, width / 2), by + rng.uniform(20, height / 2)],
                           outline=colour, width=int(rng.integers(1, 4)))
        elif kind == 2:
            bx, by = rng.uniform(0, width), rng.uniform(0, height)
            r = rng.uniform(4, 60)
            draw.ellipse([bx, by, bx + r, by + r * rng.uniform(0.5, 2)], fill=colour)
        else:
            for _ in range(int(rng.integers(3, 30))):
                bx, by = rng.uniform(0, width), rng.uniform(0, height)
                r = rng.uniform(1, 3)
                draw.ellipse([bx, by, bx + r, by + r], fill=colour)
        return y + rng.uniform(5, 30)

    # ---- page --------------------------------------------------------------------------------------
    def render_flat(self, rng, width, height):
        """Upright page: (RGB uint8 array, list of (x0, y0, x1, y1) line boxes)."""
        background, dark = synth_degrade.background(rng, width, height)
        img = Image.fromarray(background)
        draw = ImageDraw.Draw(img)
        boxes = []
        r = rng.random()
        language = "latin" if r < 0.55 else ("chinese" if r < 0.88 else "mixed")
        # Typical body sizes in the network input are 10-24 px; some pages go
        # much smaller or larger (line heights of about 8 to 80 px).
        base = float(np.exp(rng.uniform(np.log(7), np.log(40))))
        if rng.random() < 0.1:
            base = float(rng.uniform(30, 66))
        margin = rng.uniform(-0.1, 0.12) * width
        ncols = 1 if rng.random() < 0.65 else int(rng.integers(2, 4))
        gutter = base * rng.uniform(1, 4)
        col_w = (width - 2 * margin - (ncols - 1) * gutter) / ncols
        if col_w < base * 3:
            ncols, col_w = 1, width - 2 * margin
        for col in range(ncols):
            x0 = margin + col * (col_w + gutter)
            x1 = x0 + col_w
            y = rng.uniform(-0.1, 0.1) * height
            while y < height:
                chinese = language == "chinese" or (language == "mixed" and rng.random() < 0.5)
                colour = synth_degrade.ink_colour(rng, dark)
                kind = rng.random()
                if kind < 0.12:
                    size = int(min(80, base * rng.uniform(1.2, 2.5)))
                    y = self._paragraph(rng, draw, boxes, x0, x1, y, max(size, 7), chinese, colour, height * 1.1)
                elif kind < 0.24 and ncols == 1:
                    size = int(max(7, base * rng.uniform(0.8, 1.0)))
                    y = self._table(rng, draw, boxes, x0, x1, y, size, chinese, colour, height * 1.1)
                elif kind < 0.3:
                    y = self._decoration(rng, draw, x0, x1, y, width, height)
                else:
                    size = int(max(7, base * rng.uniform(0.85, 1.15)))
                    y = self._paragraph(rng, draw, boxes, x0, x1, y, size, chinese, colour, height * 1.1)
        return np.asarray(img), boxes


def _transform(rng, width, height):
    """A 3x3 homography: a small turn (now and then up to 15 degrees) and a slight perspective."""
    r = rng.random()
    if r < 0.55:
        angle = rng.uniform(-1, 1)
    elif r < 0.88:
        angle = rng.uniform(-4, 4)
    else:
        angle = rng.uniform(-15, 15)
    cx, cy = width / 2, height / 2
    rot = cv2.getRotationMatrix2D((cx, cy), angle, 1.0)
    m = np.vstack([rot, [0, 0, 1]])
    if rng.random() < 0.3:
        s = 0.06 * min(width, height)
        src = np.float32([[0, 0], [width, 0], [width, height], [0, height]])
        dst = src + rng.uniform(-s, s, (4, 2)).astype(np.float32)
        m = cv2.getPerspectiveTransform(src, dst) @ m
    return m


def make_page(maker, rng, width, height):
    """A finished page of width x height: (BGR uint8, list of 4x2 float32 quads)."""
    pad = int(0.12 * max(width, height))
    flat, boxes = maker.render_flat(rng, width + 2 * pad, height + 2 * pad)
    m = _transform(rng, width + 2 * pad, height + 2 * pad)
    shift = np.array([[1, 0, -pad], [0, 1, -pad], [0, 0, 1]], dtype=np.float64)
    m = shift @ m
    # Beyond the rendered sheet (large turns): a plain surface, as under a photographed page.
    surface = tuple(int(c) for c in rng.integers(0, 256, 3))
    img = cv2.warpPerspective(flat, m, (width, height), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                              borderValue=surface)
    quads = []
    for x0, y0, x1, y1 in boxes:
        pts = np.float32([[x0, y0], [x1, y0], [x1, y1], [x0, y1]]).reshape(-1, 1, 2)
        q = cv2.perspectiveTransform(pts, m).reshape(4, 2)
        if q[:, 0].max() < 0 or q[:, 1].max() < 0 or q[:, 0].min() > width or q[:, 1].min() > height:
            continue
        quads.append(q)
    img = synth_degrade.degrade(rng, img)
    return cv2.cvtColor(img, cv2.COLOR_RGB2BGR), quads

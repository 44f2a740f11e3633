"""The Debian fonts that synthetic pages are set in, with a small cache of
loaded faces (loading a face from a large CJK collection costs a few ms)."""
import glob
import os

from PIL import ImageFont

_LATIN_PATTERNS = [
    "/usr/share/fonts/truetype/dejavu/DejaVu*.ttf",
    "/usr/share/fonts/truetype/liberation2/Liberation*.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-*.ttf",
    "/usr/share/fonts/truetype/noto/NotoSerif-*.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansDisplay-*.ttf",
    "/usr/share/fonts/truetype/noto/NotoSerifDisplay-*.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansMono-*.ttf",
]
# (collection, face indexes): the simplified and traditional Chinese faces.
_CJK_COLLECTIONS = [
    ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", (2, 3, 7)),
    ("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", (2, 3)),
    ("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", (2, 3)),
    ("/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc", (2, 3)),
    ("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", (0, 1, 2)),
]


def latin_faces():
    faces = []
    for pattern in _LATIN_PATTERNS:
        for path in sorted(glob.glob(pattern)):
            if "MathTeXGyre" not in path:
                faces.append((path, 0))
    return faces


def cjk_faces():
    return [(path, i) for path, idx in _CJK_COLLECTIONS if os.path.exists(path) for i in idx]


class FontCache:
    """Loaded faces keyed by (path, index, size); cleared when it grows big."""

    def __init__(self, limit=400):
        self._faces = {}
        self._limit = limit

    def get(self, face, size):
        key = (face[0], face[1], size)
        font = self._faces.get(key)
        if font is None:
            if len(self._faces) >= self._limit:
                self._faces.clear()
            font = ImageFont.truetype(face[0], size, index=face[1])
            self._faces[key] = font
        return font

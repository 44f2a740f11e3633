"""Text detectors under evaluation. Each back-end maps one image file to (boxes, seconds):
boxes as axis-aligned (x0, y0, x1, y1) in the image's pixels, seconds the wall time of the
detection of that image (the set-up that a back-end does once is not counted)."""
import glob
import multiprocessing.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

DETECTOR_FILES = ("yX3wK7eQ.param", "mK6tI4yN.bin")
SECOND_MODEL_FILES = ("wL6uP8aH.param", "vK5zS3tE.bin")
RECORD_SIZE = 80
PRINTER = "EvalPrinter"
VALUE = "TextAreas"


class Tesseract:
    """Tesseract's line boxes (TSV level 4), page segmentation 3 (fully automatic)."""

    name = "tesseract"

    def __init__(self, threads):
        self.env = dict(os.environ, OMP_THREAD_LIMIT=str(threads))

    def __call__(self, path, entry):
        lang = "chi_sim+eng" if entry["lang"] == "zh" else "eng"
        cmd = ["tesseract", path, "stdout", "--psm", "3", "--dpi", str(entry["dpi"]), "-l", lang, "tsv"]
        start = time.perf_counter()
        out = subprocess.run(cmd, check=True, capture_output=True, text=True, env=self.env).stdout
        seconds = time.perf_counter() - start
        return tesseract_lines(out), seconds


def tesseract_lines(tsv):
    """Line boxes of a Tesseract TSV output, leaving out lines without any recognised word."""
    lines, has_text = {}, set()
    for row in tsv.splitlines()[1:]:
        f = row.split("\t")
        if len(f) < 12:
            continue
        key = tuple(f[1:5])  # page, block, paragraph, line
        if f[0] == "4":
            x, y, w, h = map(int, f[6:10])
            lines[key] = (x, y, x + w, y + h)
        elif f[0] == "5" and f[11].strip():
            has_text.add(key)
    return [box for key, box in lines.items() if key in has_text]


class PythonStandIn:
    """The network run by PyTorch and the detector's post-processing re-done in Python
    (training/postprocess.py): a checkpoint, or an exported param/bin pair."""

    def __init__(self, threads, checkpoint=None, ncnn_files=None):
        sys.path.insert(0, os.path.join(REPO, "training"))
        import torch

        import postprocess

        torch.set_num_threads(threads)
        self.postprocess = postprocess
        if ncnn_files:
            import ncnn_reader

            self.net = ncnn_reader.NcnnNet(*ncnn_files)
            self.name = "ours-py:" + os.path.basename(ncnn_files[0])
        else:
            checkpoint = checkpoint or postprocess.latest_checkpoint()
            self.net = postprocess.load_checkpoint(checkpoint)
            self.name = "ours-py:" + os.path.relpath(checkpoint, REPO)
        import numpy as np

        # One warm-up pass, so that one-time costs (imports, allocations) are not timed.
        postprocess.run_model(np.full((64, 64, 3), 255, np.uint8), net=self.net)

    def __call__(self, path, entry):
        import cv2

        image = cv2.imread(path, cv2.IMREAD_COLOR)
        start = time.perf_counter()
        found = self.postprocess.run_model(image, net=self.net)
        seconds = time.perf_counter() - start
        return [self.postprocess.axis_aligned(corners) for corners, _ in found], seconds


def find_tool_binary(name):
    found = glob.glob(os.path.join(REPO, "build", "*", "app", name))
    found = [f for f in found if os.access(f, os.X_OK)]
    if not found:
        raise FileNotFoundError(f"no build/*/app/{name}; build the tool first")
    return max(found, key=os.path.getmtime)


def find_win32reg(tool):
    """win32reg of the tool's own build folder, else of any build folder."""
    build_dir = os.path.dirname(os.path.dirname(tool))
    for pattern in (os.path.join(build_dir, "**", "win32reg"), os.path.join(REPO, "build", "*", "**", "win32reg")):
        found = [f for f in glob.glob(pattern, recursive=True) if os.access(f, os.X_OK) and os.path.isfile(f)]
        if found:
            return max(found, key=os.path.getmtime)
    raise FileNotFoundError("no win32reg under build/; build the target win32reg")


def parse_records(data):
    """(x0, y0, x1, y1) of each 80-byte area record: 64 bytes of label, then four int32 LE."""
    if len(data) % RECORD_SIZE:
        raise ValueError(f"registry value of {len(data)} bytes is not a whole number of records")
    return [struct.unpack_from("<4i", data, i + 64) for i in range(0, len(data), RECORD_SIZE)]


def parse_console_records(stdout):
    values = [int(line.rsplit(" ", 1)[1]) for line in stdout.splitlines() if line.startswith("pAreaPoint[i].")]
    return [tuple(values[i:i + 4]) for i in range(0, len(values) - 3, 4)]


class Tool:
    """The real tool in export mode: a private layer root holding the four network files, one
    run per image, the records read back from the registry with win32reg."""

    name = "ours-tool"

    def __init__(self, threads, binary=None, models=None):
        self.binary = binary or find_tool_binary("textareas")
        self.win32reg = find_win32reg(self.binary)
        models = models or os.path.join(REPO, "models")
        self.root = tempfile.mkdtemp(prefix="eval-layer-root-")
        # Removed when the (worker) process ends normally.
        multiprocessing.util.Finalize(self, shutil.rmtree, args=(self.root, True), exitpriority=10)
        target = os.path.join(self.root, "C", "NV-K31")
        os.makedirs(target)
        for name in DETECTOR_FILES + SECOND_MODEL_FILES:
            shutil.copy(os.path.join(models, name), target)
        self.env = dict(os.environ, WIN32_LAYER_ROOT=self.root, OMP_NUM_THREADS=str(threads))
        self.name = "ours-tool:" + os.path.relpath(self.binary, REPO)

    def read_value(self, expect_value):
        key = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + PRINTER + "\\PrinterDriverData"
        out = subprocess.run([self.win32reg, "get", key, VALUE, "--raw"], capture_output=True, env=self.env)
        if out.returncode != 0:
            if expect_value:
                raise RuntimeError(f"win32reg: {out.stderr.decode(errors='replace').strip()}")
            return b""  # the tool found no text and wrote nothing
        return out.stdout

    def __call__(self, path, entry):
        db = os.path.join(self.root, "registry.sqlite3")
        if os.path.exists(db):
            os.remove(db)  # each image starts without a value
        start = time.perf_counter()
        run = subprocess.run([self.binary, os.path.abspath(path), PRINTER, VALUE], capture_output=True,
                             text=True, env=self.env)
        seconds = time.perf_counter() - start
        if run.returncode != 0:
            raise RuntimeError(f"textareas failed on {path}: {run.stdout[-300:]} {run.stderr[-300:]}")
        printed = parse_console_records(run.stdout)
        boxes = parse_records(self.read_value(expect_value=bool(printed)))
        if boxes != printed:
            raise RuntimeError(f"{path}: registry records differ from the printed ones")
        return boxes, seconds


class Directory:
    """Precomputed results: <dir>/<image id>.txt, one box per line: x0 y0 x1 y1."""

    def __init__(self, folder):
        self.folder = folder
        self.name = "dir:" + folder

    def __call__(self, path, entry):
        boxes = []
        with open(os.path.join(self.folder, entry["id"] + ".txt")) as f:
            for line in f:
                if line.strip():
                    boxes.append(tuple(float(v) for v in line.split()[:4]))
        return boxes, float("nan")

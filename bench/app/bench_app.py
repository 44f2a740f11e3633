#!/usr/bin/python3
"""Whole-process benchmark of the export mode on the bundled pages, next to Tesseract.

For every page in samples/pages/ (a letter, a report and an invoice at 150 and 300 dpi) it
runs the built tool in export mode several times and prints the median wall time and the
peak resident memory of the process; in the same run it times Tesseract 5 finding the lines
of the same page (page segmentation mode 3, TSV output). The goals: at most 0.2 x
Tesseract's time, and at most 400 MB peak memory on a 300-dpi A4 page.

With --floor it also times decode_floor (bench/app/decode_floor.cpp) on each page: a process that
only loads the same image libraries and decodes the page with cv::imdecode. That is the least any
run of the tool can take here; "floor ratio" is that time over Tesseract's.

    /usr/bin/python3 bench/app/bench_app.py --tool build/release/app/textareas \
        [--floor build/release/bench/app/decode_floor] [--repeat 5] [--threads N]
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
NETWORK_FILES = ["wL6uP8aH.param", "vK5zS3tE.bin", "yX3wK7eQ.param", "mK6tI4yN.bin"]
TIME_GOAL = 0.2
MEMORY_GOAL_MB = 400


def measure(command, cwd, env):
    """Runs command once; returns (seconds, peak resident MB, stdout)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    out = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit("%s failed with status %d" % (" ".join(command), process.returncode))
    return seconds, usage.ru_maxrss / 1024.0, out.decode("utf-8", "replace")


def median_run(command, cwd, env, repeat):
    runs = [measure(command, cwd, env) for _ in range(repeat)]
    return statistics.median(r[0] for r in runs), max(r[1] for r in runs), runs[-1][2]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True, help="the built textareas executable")
    parser.add_argument("--floor", help="the built decode_floor program (optional)")
    parser.add_argument("--models", default=os.path.join(REPO, "models"), help="folder with the network files")
    parser.add_argument("--pages", default=os.path.join(REPO, "samples", "pages"))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--threads", type=int, help="OpenMP threads for both programs (default: theirs)")
    args = parser.parse_args()
    args.tool = os.path.abspath(args.tool)
    if args.floor:
        args.floor = os.path.abspath(args.floor)

    tesseract = shutil.which("tesseract")
    if tesseract is None:
        sys.exit("tesseract is not installed (Debian package tesseract-ocr)")
    missing = [n for n in NETWORK_FILES if not os.path.exists(os.path.join(args.models, n))]
    if missing:
        sys.exit("network files missing in %s: %s" % (args.models, ", ".join(missing)))

    with tempfile.TemporaryDirectory(prefix="bench-app-") as scratch:
        # A layer root of its own, so the benchmark's registry writes stay out of the user's.
        root = os.path.join(scratch, "root")
        os.makedirs(os.path.join(root, "C", "NV-K31"))
        for name in NETWORK_FILES:
            shutil.copy(os.path.join(args.models, name), os.path.join(root, "C", "NV-K31", name))
        base_env = dict(os.environ)
        if args.threads:
            base_env.update(OMP_NUM_THREADS=str(args.threads), OMP_THREAD_LIMIT=str(args.threads))
        env = dict(base_env, WIN32_LAYER_ROOT=root)
        tesseract_env = base_env

        print("cores: %d, load average: %.1f, OpenMP threads: %s, repeats per page: %d (median time, peak memory)"
              % (os.cpu_count(), os.getloadavg()[0], args.threads or "default", args.repeat))
        # The tool without arguments does nothing: what loading the process and its libraries costs.
        start_s, start_mb, _ = median_run([args.tool], scratch, env, args.repeat)
        print("process start alone (no arguments): %.3f s, %.1f MB" % (start_s, start_mb))
        print("%-18s %10s %6s %9s %9s %6s %9s %9s %6s %7s %8s %7s" % (
            "page", "size", "areas", "tool s", "tool MB", "ok", "tess s", "tess MB", "lines", "ratio",
            "floor s", "floor ratio"))
        failures = 0
        for page in sorted(glob.glob(os.path.join(os.path.abspath(args.pages), "*.png"))):
            name = os.path.basename(page)
            tool_s, tool_mb, out = median_run([args.tool, page, "BenchPrinter", "TextAreas"],
                                              scratch, env, args.repeat)
            size = next((l.split("width: ")[1].replace("height:", "x")
                         for l in out.splitlines() if l.startswith("width: ")), "?")
            areas = out.count("pAreaPoint[i].StartPoint.x: ")
            tess_s, tess_mb, _ = median_run([tesseract, page, os.path.join(scratch, "tess"), "--psm", "3", "tsv"],
                                            scratch, tesseract_env, args.repeat)
            with open(os.path.join(scratch, "tess.tsv"), encoding="utf-8", errors="replace") as tsv:
                lines = sum(1 for row in tsv if row.split("\t")[0] == "4")
            ratio = tool_s / tess_s
            floor = "%8s %7s" % ("-", "-")
            if args.floor:
                floor_s, _, _ = median_run([args.floor, page], scratch, env, args.repeat)
                floor = "%8.3f %7.3f" % (floor_s, floor_s / tess_s)
            memory_ok = tool_mb <= MEMORY_GOAL_MB or "-300" not in name
            ok = ratio <= TIME_GOAL and memory_ok
            failures += not ok
            print("%-18s %10s %6d %9.3f %9.1f %6s %9.3f %9.1f %6d %7.3f %s" % (
                name, size, areas, tool_s, tool_mb, "yes" if ok else "NO", tess_s, tess_mb, lines, ratio, floor))
        print("goal: tool time <= %.1f x Tesseract's, tool peak memory <= %d MB on 300-dpi pages; %s"
              % (TIME_GOAL, MEMORY_GOAL_MB, "all met" if failures == 0 else "%d page(s) miss it" % failures))


if __name__ == "__main__":
    main()

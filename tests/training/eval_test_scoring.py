"""Checks of the real-document evaluation: box matching, the readers of the detectors' outputs,
the ground truth's geometry under degradation and its tightening to the printed pixels."""
import os
import struct
import sys
import unittest

import cv2
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "training", "eval"))
from backends import parse_console_records, parse_records, tesseract_lines  # noqa: E402
from boxes import drop_dont_care, granularity_errors, match, merge_line_segments, prf  # noqa: E402
from degrade import degrade_page  # noqa: E402
from ground_truth import tighten_to_ink  # noqa: E402


class Matching(unittest.TestCase):
    def test_one_to_one_at_iou_half(self):
        gt = [(0, 0, 100, 10), (0, 20, 100, 30)]
        cases = [
            ("exact", [(0, 0, 100, 10)], 1),
            ("two on one line count once", [(0, 0, 100, 10), (1, 0, 100, 10)], 1),
            ("IoU exactly 0.5 passes", [(0, 0, 50, 10)], 1),
            ("IoU just below 0.5 fails", [(0, 0, 49, 10)], 0),
            ("box over both lines matches neither", [(0, 0, 100, 30)], 0),
            ("no predictions", [], 0),
        ]
        for name, pred, tp in cases:
            with self.subTest(name):
                self.assertEqual(len(match(pred, gt)), tp)

    def test_greedy_takes_the_better_pair(self):
        gt = [(0, 0, 100, 10), (60, 0, 160, 10)]
        pred = [(10, 0, 110, 10)]  # IoU 0.82 with the first, 0.38 with the second
        self.assertEqual(match(pred, gt), [(0, 0)])

    def test_merges_and_splits_are_told_apart(self):
        gt = [(0, 0, 100, 10), (0, 20, 100, 30), (0, 40, 200, 50)]
        pred = [(0, 0, 100, 30), (0, 40, 60, 50), (70, 40, 130, 50), (140, 40, 200, 50)]
        pairs = match(pred, gt)
        self.assertEqual(granularity_errors(pred, gt, pairs), (1, 1))

    def test_dont_care_lines_count_neither_way(self):
        gt = [(0, 0, 100, 10), (0, 20, 8, 24)]  # a line, and a tiny line number
        pred = [(0, 0, 100, 10), (0, 20, 8, 25), (1, 21, 5, 23), (0, 0, 100, 26)]
        kept_pred, kept_gt = drop_dont_care(pred, gt, [False, True])
        self.assertEqual(kept_gt, [(0, 0, 100, 10)])
        # The match and the piece inside the tiny line go; a box that merely spans it stays.
        self.assertEqual(kept_pred, [(0, 0, 100, 10), (0, 0, 100, 26)])

    def test_prf(self):
        self.assertEqual(prf(0, 0, 0), (0.0, 0.0, 0.0))
        p, r, h = prf(3, 4, 6)
        self.assertAlmostEqual(h, 2 * 0.75 * 0.5 / 1.25)


class JoiningLinePieces(unittest.TestCase):
    def test_words_of_one_line_join_and_other_lines_stay(self):
        boxes = [(0, 0, 40, 10), (45, 1, 90, 11), (0, 20, 90, 30), (300, 0, 340, 10)]
        joined = sorted(merge_line_segments(boxes))
        self.assertEqual(joined, [(0, 0, 90, 11), (0, 20, 90, 30), (300, 0, 340, 10)])

    def test_hulls_of_turned_lines_do_not_join_across_lines(self):
        # Hulls of two neighbouring turned lines overlap vertically but are stacked, not side by side.
        self.assertEqual(len(merge_line_segments([(0, 0, 500, 40), (0, 15, 500, 55)])), 2)


class DetectorOutputs(unittest.TestCase):
    def test_area_records(self):
        label = "[118,40]-[300,90]".encode("utf-16-le").ljust(64, b"\0")
        data = label + struct.pack("<4i", 118, 40, 300, 90)
        self.assertEqual(parse_records(data * 2), [(118, 40, 300, 90)] * 2)
        self.assertEqual(parse_records(b""), [])
        with self.assertRaises(ValueError):
            parse_records(data[:79])
        console = "width: 640height:480\n11111\n" + "".join(
            f"pAreaPoint[i].{k}: {v}\n" for k, v in
            [("StartPoint.x", 118), ("StartPoint.y", 40), ("EndPoint.x", 300), ("EndPoint.y", 90)])
        self.assertEqual(parse_console_records(console), [(118, 40, 300, 90)])

    def test_tesseract_lines_leave_out_lines_without_words(self):
        head = "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
        rows = [
            "4\t1\t1\t1\t1\t0\t10\t20\t100\t12\t-1\t",
            "5\t1\t1\t1\t1\t1\t10\t20\t40\t12\t96\tHello",
            "4\t1\t1\t1\t2\t0\t10\t40\t100\t12\t-1\t",
            "5\t1\t1\t1\t2\t1\t10\t40\t40\t12\t95\t ",
        ]
        self.assertEqual(tesseract_lines(head + "\n".join(rows)), [(10, 20, 110, 32)])


class GroundTruthGeometry(unittest.TestCase):
    def test_degraded_boxes_hold_the_warped_text(self):
        page = np.full((900, 700, 3), 255, np.uint8)
        boxes = [(100, 100, 600, 130), (50, 700, 300, 800)]
        for x0, y0, x1, y1 in boxes:
            cv2.rectangle(page, (x0, y0), (x1 - 1, y1 - 1), (0, 0, 0), -1)
        for seed in range(3):
            with self.subTest(seed=seed):
                out, moved, _, _ = degrade_page(page, boxes, np.random.default_rng(seed))
                gray = cv2.cvtColor(out, cv2.COLOR_BGR2GRAY)
                for x0, y0, x1, y1 in moved:
                    x0, y0, x1, y1 = int(round(x0)), int(round(y0)), int(round(x1)), int(round(y1))
                    ys, xs = np.nonzero(gray[y0 - 15:y1 + 15, x0 - 15:x1 + 15] < 128)
                    ink = (xs.min() + x0 - 15, ys.min() + y0 - 15, xs.max() + x0 - 14, ys.max() + y0 - 14)
                    for a, b in zip(ink, (x0, y0, x1, y1)):
                        self.assertLessEqual(abs(a - b), 2)

    def test_tightening_to_the_printed_pixels(self):
        page = np.full((60, 200), 255, np.uint8)
        page[5:55, :] = 235  # light shading, as behind code blocks
        page[20:32, 30:150] = 0  # the glyphs
        self.assertEqual(tighten_to_ink(page, (20.0, 10.0, 170.0, 45.0)), (30.0, 20.0, 150.0, 32.0))
        self.assertIsNone(tighten_to_ink(page, (160.0, 10.0, 190.0, 45.0)))  # nothing printed there
        dark = np.full((40, 100), 30, np.uint8)
        dark[15:25, 20:80] = 250  # light text on a dark band keeps the text layer's box
        self.assertEqual(tighten_to_ink(dark, (10.0, 5.0, 90.0, 35.0)), (10.0, 5.0, 90.0, 35.0))


if __name__ == "__main__":
    unittest.main()

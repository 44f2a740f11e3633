#!/usr/bin/python3
"""Renders the bundled A4 test pages (a letter, a two-column report and an invoice form).

    /usr/bin/python3 samples/render_page.py PAGE DPI OUTPUT.png
    /usr/bin/python3 samples/render_page.py FOLDER      (every page at 150 and 300 dpi)

PAGE is letter, report or form. samples/pages/ holds the output of the second form; the
demo uses pages/letter-150.png, the benchmark all six pages.
"""
import sys

from PIL import Image, ImageDraw, ImageFont

A4_INCHES = (8.27, 11.69)
FONT_DIR = "/usr/share/fonts/truetype"
SERIF = FONT_DIR + "/liberation2/LiberationSerif-Regular.ttf"
SANS = FONT_DIR + "/dejavu/DejaVuSans.ttf"
SANS_BOLD = FONT_DIR + "/dejavu/DejaVuSans-Bold.ttf"
CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"

LETTER_PARAGRAPHS = [
    "Thank you for your order of the desktop label printer and the two rolls of thermal paper. "
    "The parcel left our warehouse this morning and should reach you within three working days.",
    "Before you print for the first time, install the driver from the enclosed disc and restart the "
    "computer. The printer reads the position of each text area from its driver, so scanned forms are "
    "printed with their fields in the right places even when the scan is slightly crooked.",
    "If a page comes out blank, check that the paper roll is inserted with the coated side facing the "
    "print head. A short test page is printed when you hold the feed button for five seconds.",
    "Our service desk is open from Monday to Friday, 8:00 to 18:00. Please keep this letter together "
    "with your invoice; the serial number on the back of the printer is needed for any repair.",
]
REPORT_PARAGRAPHS = [
    "The quarterly review covers the three production lines in the northern plant. Output rose by "
    "seven percent compared with the previous quarter, mainly because the second line ran without "
    "unplanned stops for eleven weeks.",
    "Energy use per unit fell slightly after the new compressors were installed in August. The "
    "savings are smaller than planned because the old units stayed in service as a reserve.",
    "Staff turnover stayed low. Two technicians completed the maintenance course and now cover the "
    "night shift, which shortened the average repair time from four hours to just under three.",
    "For the next quarter we propose to replace the conveyor motors of the first line, to test the "
    "automatic inspection camera on a sample of orders, and to review the spare parts inventory.",
    "Customer complaints concerned mostly late deliveries in July. A second carrier has been "
    "contracted since then, and no delay longer than one day has been reported in September.",
]
FORM_ROWS = [
    ("Invoice number", "2026-0412"),
    ("Date", "14 December 2026"),
    ("Customer", "Harbour Street Print Shop"),
    ("Address", "12 Harbour Street, Port Ellen"),
    ("Payment terms", "30 days net"),
]
FORM_ITEMS = [
    ("Label printer, desktop model", "1", "189.00"),
    ("Thermal paper roll, 80 mm", "2", "12.50"),
    ("Print head cleaning kit", "1", "9.90"),
    ("Delivery", "1", "6.00"),
]
CHINESE_LINE = "打印机驱动程序读取文本区域的位置。"


def font(path, points, dpi):
    return ImageFont.truetype(path, max(6, round(points * dpi / 72)))


def wrap(draw, text, face, width):
    lines, line = [], ""
    for word in text.split():
        candidate = (line + " " + word).strip()
        if draw.textlength(candidate, font=face) <= width or not line:
            line = candidate
        else:
            lines.append(line)
            line = word
    if line:
        lines.append(line)
    return lines


def paragraphs(draw, texts, face, left, top, width, dpi):
    """Draws wrapped paragraphs; returns the y below the last one."""
    leading = round(face.size * 1.35)
    y = top
    for text in texts:
        for line in wrap(draw, text, face, width):
            draw.text((left, y), line, font=face, fill=0)
            y += leading
        y += round(0.12 * dpi)
    return y


def letter(draw, size, dpi):
    margin = round(1.0 * dpi)
    width = size[0] - 2 * margin
    draw.text((margin, margin), "Northfield Office Supplies", font=font(SANS_BOLD, 18, dpi), fill=0)
    small = font(SANS, 9, dpi)
    draw.text((margin, margin + round(0.45 * dpi)), "7 Mill Lane, Northfield  -  Tel. 0161 555 0142",
              font=small, fill=0)
    right = size[0] - margin - round(draw.textlength("14 December 2026", font=small))
    draw.text((right, margin + round(1.0 * dpi)), "14 December 2026", font=small, fill=0)
    body = font(SERIF, 12, dpi)
    y = margin + round(1.6 * dpi)
    draw.text((margin, y), "Dear Ms Keller,", font=body, fill=0)
    y = paragraphs(draw, LETTER_PARAGRAPHS, body, margin, y + round(0.4 * dpi), width, dpi)
    draw.text((margin, y + round(0.1 * dpi)), CHINESE_LINE, font=font(CJK, 12, dpi), fill=0)
    draw.text((margin, y + round(0.6 * dpi)), "Yours sincerely,", font=body, fill=0)
    draw.text((margin, y + round(1.3 * dpi)), "Tom Avery, Customer Service", font=body, fill=0)


def report(draw, size, dpi):
    margin = round(0.8 * dpi)
    gap = round(0.35 * dpi)
    column = (size[0] - 2 * margin - gap) // 2
    draw.text((margin, margin), "Quarterly Production Review", font=font(SANS_BOLD, 20, dpi), fill=0)
    draw.line((margin, margin + round(0.5 * dpi), size[0] - margin, margin + round(0.5 * dpi)), fill=0,
              width=max(1, dpi // 100))
    body = font(SERIF, 10, dpi)
    top = margin + round(0.8 * dpi)
    paragraphs(draw, REPORT_PARAGRAPHS, body, margin, top, column, dpi)
    paragraphs(draw, list(reversed(REPORT_PARAGRAPHS)), body, margin + column + gap, top, column, dpi)
    y = top + round(5.6 * dpi)
    draw.text((margin, y), "Summary", font=font(SANS_BOLD, 14, dpi), fill=0)
    paragraphs(draw, REPORT_PARAGRAPHS[:2], font(SANS, 10, dpi), margin, y + round(0.4 * dpi),
               size[0] - 2 * margin, dpi)


def form(draw, size, dpi):
    margin = round(0.9 * dpi)
    draw.text((margin, margin), "INVOICE", font=font(SANS_BOLD, 24, dpi), fill=0)
    label, value = font(SANS_BOLD, 10, dpi), font(SANS, 10, dpi)
    y = margin + round(0.9 * dpi)
    for name, text in FORM_ROWS:
        draw.text((margin, y), name, font=label, fill=0)
        draw.text((margin + round(2.0 * dpi), y), text, font=value, fill=0)
        y += round(0.32 * dpi)
    y += round(0.4 * dpi)
    columns = [margin, margin + round(3.8 * dpi), margin + round(4.9 * dpi), size[0] - margin]
    row_height = round(0.36 * dpi)
    line_width = max(1, dpi // 150)
    for row, cells in enumerate([("Item", "Qty", "Price")] + FORM_ITEMS):
        top = y + row * row_height
        draw.rectangle((columns[0], top, columns[-1], top + row_height), outline=0, width=line_width)
        for x in columns[1:-1]:
            draw.line((x, top, x, top + row_height), fill=0, width=line_width)
        face = label if row == 0 else value
        for i, cell in enumerate(cells):
            draw.text((columns[i] + round(0.08 * dpi), top + round(0.07 * dpi)), cell, font=face, fill=0)
    y += (len(FORM_ITEMS) + 1) * row_height + round(0.4 * dpi)
    draw.text((columns[2], y), "Total  230.90", font=label, fill=0)
    paragraphs(draw, ["Please transfer the amount within thirty days, quoting the invoice number. "
                      "Goods remain our property until paid in full."],
               font(SERIF, 9, dpi), margin, y + round(0.8 * dpi), size[0] - 2 * margin, dpi)


PAGES = {"letter": letter, "report": report, "form": form}


def render(page, dpi):
    size = (round(A4_INCHES[0] * dpi), round(A4_INCHES[1] * dpi))
    image = Image.new("L", size, 255)
    PAGES[page](ImageDraw.Draw(image), size, dpi)
    return image


def main():
    if len(sys.argv) == 2:
        for page in PAGES:
            for dpi in (150, 300):
                render(page, dpi).save("%s/%s-%d.png" % (sys.argv[1], page, dpi), optimize=True)
    elif len(sys.argv) == 4 and sys.argv[1] in PAGES:
        render(sys.argv[1], int(sys.argv[2])).save(sys.argv[3], optimize=True)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

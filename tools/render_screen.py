#!/usr/bin/env python3
"""Renders the screen that screen_capture printed (standard input) to a PNG,
in the VGA colours of the text console the programs were made for.

    render_screen.py OUT.png [--from TEXT] [--to TEXT] [--after N]

draws the whole screen, or the rows from the first one that starts with
the --from text to the first one from there on that starts with the --to
text, and N rows more."""
import argparse
import json
import sys

from PIL import Image, ImageDraw, ImageFont

PALETTE = [
    (0x00, 0x00, 0x00), (0xAA, 0x00, 0x00), (0x00, 0xAA, 0x00), (0xAA, 0x55, 0x00),
    (0x00, 0x00, 0xAA), (0xAA, 0x00, 0xAA), (0x00, 0xAA, 0xAA), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0xFF, 0x55, 0x55), (0x55, 0xFF, 0x55), (0xFF, 0xFF, 0x55),
    (0x55, 0x55, 0xFF), (0xFF, 0x55, 0xFF), (0x55, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
DEFAULT_FG, DEFAULT_BG = PALETTE[7], PALETTE[0]
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"


def row_text(row):
    return "".join(text for text, _, _ in row)


def find_row(rows, prefix, start):
    for r in range(start, len(rows)):
        if row_text(rows[r]).startswith(prefix):
            return r
    sys.exit(f"render_screen: no row starts with {prefix!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out_path")
    parser.add_argument("--from", dest="first", help="the first row starts with this text")
    parser.add_argument("--to", dest="last", help="the last row starts with this text")
    parser.add_argument("--after", type=int, default=0, help="rows drawn after the last one")
    args = parser.parse_args()

    rows, cursor = [], None
    for line in sys.stdin:
        value = json.loads(line)
        if isinstance(value, dict):
            cursor = value["cursor"]
        else:
            rows.append(value)
    first = find_row(rows, args.first, 0) if args.first is not None else 0
    last = find_row(rows, args.last, first) if args.last is not None else len(rows) - 1
    last = min(last + args.after, len(rows) - 1)
    shown = rows[first:last + 1]

    font = ImageFont.truetype(FONT, 16)
    left, top, right, bottom = font.getbbox("M")
    cell_w, cell_h = right, 20
    image = Image.new("RGB", (cell_w * len(shown[0]), cell_h * len(shown)), DEFAULT_BG)
    draw = ImageDraw.Draw(image)
    for r, row in enumerate(shown):
        for c, (text, fg, bg) in enumerate(row):
            x, y = c * cell_w, r * cell_h
            draw.rectangle([x, y, x + cell_w - 1, y + cell_h - 1], fill=PALETTE[bg] if bg >= 0 else DEFAULT_BG)
            if text.strip():
                colour = PALETTE[fg] if fg >= 0 else DEFAULT_FG
                if text in "\u2500\u252c":  # box drawing: drawn to meet its neighbours
                    mid_x, mid_y = x + cell_w // 2, y + cell_h // 2
                    draw.line([x, mid_y, x + cell_w, mid_y], fill=colour, width=2)
                    if text == "\u252c":
                        draw.line([mid_x, mid_y, mid_x, y + cell_h], fill=colour, width=2)
                else:
                    draw.text((x, y + 1), text, font=font, fill=colour)
    if cursor and first < cursor[1] <= last + 1:
        x, y = (cursor[0] - 1) * cell_w, (cursor[1] - first) * cell_h - 3
        draw.rectangle([x, y, x + cell_w - 1, y + 1], fill=PALETTE[0])
    image.save(args.out_path)
    print(f"wrote {args.out_path}")


if __name__ == "__main__":
    main()

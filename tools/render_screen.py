#!/usr/bin/env python3
"""Renders the screen that screen_capture printed (standard input) to a PNG,
in the VGA colours of the text console the programs were made for.

    render_screen.py OUT.png [--from TEXT] [--to TEXT] [--after N] [--paper]

draws the whole screen, or the rows from the first one that starts with
the --from text to the first one from there on that starts with the --to
text, and N rows more. --paper draws it for a black-and-white printer:
all text black, the light grey as white inside a thin grey frame, and
every other background (the highlighted cells) as a light grey that
leaves their text plain to read, so that no large block takes toner."""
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
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"
PAPER_WHITE, PAPER_MARKED, PAPER_FRAME = (0xFF, 0xFF, 0xFF), (0xC8, 0xC8, 0xC8), (0x99, 0x99, 0x99)
FRAME, MARGIN = 2, 8  # on paper: the frame's width and the white inside it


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
    parser.add_argument("--paper", action="store_true", help="black text on white in a light frame, to print")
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
    bold = ImageFont.truetype(FONT_BOLD, 16)
    left, top, right, bottom = font.getbbox("M")
    cell_w, cell_h = right, 20
    inset = FRAME + MARGIN if args.paper else 0
    width, height = cell_w * len(shown[0]) + 2 * inset, cell_h * len(shown) + 2 * inset
    image = Image.new("RGB", (width, height), PAPER_WHITE if args.paper else DEFAULT_BG)
    draw = ImageDraw.Draw(image)
    if args.paper:
        draw.rectangle([0, 0, width - 1, height - 1], outline=PAPER_FRAME, width=FRAME)
    for r, row in enumerate(shown):
        for c, (text, fg, bg) in enumerate(row):
            x, y = inset + c * cell_w, inset + r * cell_h
            background = PALETTE[bg] if bg >= 0 else DEFAULT_BG
            colour = PALETTE[fg] if fg >= 0 else DEFAULT_FG
            # On paper the screen's light grey is the white of the page, a
            # cell on any other background is marked, and all text is black.
            marked = args.paper and background != PALETTE[7]
            if args.paper:
                background = PAPER_MARKED if marked else PAPER_WHITE
                colour = PALETTE[0]
            draw.rectangle([x, y, x + cell_w - 1, y + cell_h - 1], fill=background)
            if text.strip():
                if text in "\u2500\u252c":  # box drawing: drawn to meet its neighbours
                    mid_x, mid_y = x + cell_w // 2, y + cell_h // 2
                    draw.line([x, mid_y, x + cell_w, mid_y], fill=colour, width=2)
                    if text == "\u252c":
                        draw.line([mid_x, mid_y, mid_x, y + cell_h], fill=colour, width=2)
                else:
                    draw.text((x, y + 1), text, font=bold if marked else font, fill=colour)
    if cursor and first < cursor[1] <= last + 1:
        x, y = inset + (cursor[0] - 1) * cell_w, inset + (cursor[1] - first) * cell_h - 3
        draw.rectangle([x, y, x + cell_w - 1, y + 1], fill=PALETTE[0])
    image.save(args.out_path)
    print(f"wrote {args.out_path}")


if __name__ == "__main__":
    main()

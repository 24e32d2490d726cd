#!/usr/bin/env python3
"""Renders the screen that screen_capture printed (standard input) to a PNG,
in the VGA colours of the text console the programs were made for."""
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


def main(out_path):
    rows, cursor = [], None
    for line in sys.stdin:
        value = json.loads(line)
        if isinstance(value, dict):
            cursor = value["cursor"]
        else:
            rows.append(value)
    font = ImageFont.truetype(FONT, 16)
    left, top, right, bottom = font.getbbox("M")
    cell_w, cell_h = right, 20
    image = Image.new("RGB", (cell_w * len(rows[0]), cell_h * len(rows)), DEFAULT_BG)
    draw = ImageDraw.Draw(image)
    for r, row in enumerate(rows):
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
    if cursor:
        x, y = (cursor[0] - 1) * cell_w, cursor[1] * cell_h - 3
        draw.rectangle([x, y, x + cell_w - 1, y + 1], fill=PALETTE[0])
    image.save(out_path)


if __name__ == "__main__":
    main(sys.argv[1])

#!/usr/bin/env python3
"""Finds the text cursor in a screenshot of a terminal window and measures
its contrast against the light grey around it.

    cursor_contrast.py SHOT.ppm COLUMNS ROWS COLUMN
    cursor_contrast.py SHOT.ppm COLUMNS ROWS text

SHOT.ppm is the window as a binary PPM (P6, 8 bits), the terminal COLUMNS
wide and ROWS high in cells, every cell in the programs' light grey. The
grid is the bounding box of the picture's most common colour (a terminal's
padding shows its own default background around it); the cell size is that
box divided by the cell counts. The cursor is looked for in the given
1-based COLUMN, as a cell filled for the most part by one colour other than
the light grey; after a prompt (COLUMN above 1) the row must show text
before it, at the closing pause (COLUMN 1) the row above must.

Prints one line: where the cursor is, its colour, the grey around it and
the contrast ratio of the two (relative luminance as WCAG 2 defines it).
With "text" instead of a column, prints the rows that show text (any
pixel other than the light grey), as "rows with text: 1 4 5", for what is
written after the program has handed the terminal back.

Exit status: 0 with the cursor found, 3 when no cell in that column is
drawn as a cursor (it cannot be told from the grey), 2 when the picture
does not fit the grid.
"""
import re
import sys
from collections import Counter


def read_ppm(path):
    with open(path, "rb") as file:
        data = file.read()
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not header or int(header.group(3)) != 255:
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    width, height = int(header.group(1)), int(header.group(2))
    pixels = data[header.end():header.end() + 3 * width * height]
    if len(pixels) != 3 * width * height:
        raise ValueError(f"{path}: picture cut short")
    return width, height, pixels


def luminance(colour):
    def linear(channel):
        c = channel / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    lighter, darker = sorted((luminance(a), luminance(b)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def hex_colour(colour):
    return "#%02x%02x%02x" % colour


class Shot:
    def __init__(self, path, columns, rows):
        self.width, self.height, self.pixels = read_ppm(path)
        p = self.pixels
        colours = Counter(zip(p[0::3], p[1::3], p[2::3]))
        self.grey = colours.most_common(1)[0][0]
        left, top, right, bottom = self.width, self.height, -1, -1
        for y in range(self.height):
            xs = [x for x in range(self.width) if self.pixel(x, y) == self.grey]
            if xs:
                left, right = min(left, xs[0]), max(right, xs[-1])
                top, bottom = min(top, y), max(bottom, y)
        box_w, box_h = right - left + 1, bottom - top + 1
        if box_w % columns or box_h % rows:
            raise ValueError(f"the grey area {box_w}x{box_h} at ({left},{top}) is not "
                             f"{columns}x{rows} whole cells")
        self.left, self.top = left, top
        self.cell_w, self.cell_h = box_w // columns, box_h // rows
        self.columns, self.rows = columns, rows

    def pixel(self, x, y):
        offset = 3 * (y * self.width + x)
        return tuple(self.pixels[offset:offset + 3])

    def cell(self, column, row):
        """Counter of the colours of a cell, both counted from 1."""
        x0 = self.left + (column - 1) * self.cell_w
        y0 = self.top + (row - 1) * self.cell_h
        return Counter(self.pixel(x, y) for y in range(y0, y0 + self.cell_h)
                       for x in range(x0, x0 + self.cell_w))

    def has_text(self, row, columns):
        return any(set(self.cell(c, row)) - {self.grey} for c in columns)


def main(argv):
    if len(argv) != 5:
        print("usage: cursor_contrast.py SHOT.ppm COLUMNS ROWS COLUMN", file=sys.stderr)
        return 2
    path, columns, rows = argv[1], int(argv[2]), int(argv[3])
    try:
        shot = Shot(path, columns, rows)
    except ValueError as error:
        print(f"no grid: {error}")
        return 2
    if argv[4] == "text":
        shown = [r for r in range(1, rows + 1) if shot.has_text(r, range(1, columns + 1))]
        print("rows with text:", " ".join(str(r) for r in shown))
        return 0
    column = int(argv[4])
    area = shot.cell_w * shot.cell_h
    found = []
    for row in range(1, rows + 1):
        colour, count = shot.cell(column, row).most_common(1)[0]
        if colour == shot.grey or count < area // 2:
            continue
        if column > 1 and not shot.has_text(row, range(1, column)):
            continue
        if column == 1 and (row == 1 or not shot.has_text(row - 1, range(1, columns + 1))):
            continue
        found.append((row, colour))
    if len(found) != 1:
        what = "no cell" if not found else f"{len(found)} cells (rows {[r for r, _ in found]})"
        print(f"{what} in column {column} drawn as a cursor; grey {hex_colour(shot.grey)}")
        return 3
    row, colour = found[0]
    around = Counter()
    for c in (column - 1, column + 1):
        for r in (row - 1, row, row + 1):
            if 1 <= c <= columns and 1 <= r <= rows:
                around += shot.cell(c, r)
    surround = around.most_common(1)[0][0]
    print(f"cursor at column {column} row {row}: {hex_colour(colour)} on {hex_colour(surround)}, "
          f"contrast {contrast(colour, surround):.2f}:1")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

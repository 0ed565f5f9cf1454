#!/usr/bin/env python3
"""Checks the pictures an example wrote: each one a readable BMP that is not a single colour and
shows more than the backdrop (no one colour covers nearly all of it), and every picture the same
as the first (an example draws the same frames every run).

usage: check_screenshot.py PICTURE [PICTURE ...]
       check_screenshot.py --pixels PICTURE X,Y,RRGGBB [X,Y,RRGGBB ...]
         (the picture has those colours at those places, x and y from its top left)
"""
import struct
import sys
from collections import Counter


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 54 or data[:2] != b"BM":
        raise ValueError("not a BMP file")
    offset, = struct.unpack_from("<I", data, 10)
    width, height, planes, bits = struct.unpack_from("<iiHH", data, 18)
    if bits not in (24, 32) or width <= 0 or height == 0:
        raise ValueError(f"unexpected BMP layout: {width}x{height}, {bits} bits")
    rows = abs(height)
    stride = (width * bits // 8 + 3) & ~3
    if offset + stride * rows > len(data):
        raise ValueError("the pixel data is cut short")
    step = bits // 8
    pixels = []
    for y in range(rows):
        row = data[offset + y * stride: offset + y * stride + width * step]
        pixels.extend(row[x:x + 3] for x in range(0, len(row), step))
    return width, rows, pixels


def main(paths):
    first = None
    for path in paths:
        try:
            width, height, pixels = read_bmp(path)
        except (OSError, ValueError) as e:
            print(f"{path}: {e}")
            return 1
        colours = Counter(pixels)
        share = colours.most_common(1)[0][1] / len(pixels)
        if len(colours) < 8 or share > 0.98:
            print(f"{path}: {width}x{height} shows the backdrop alone "
                  f"({len(colours)} colours, the commonest covers {share:.1%})")
            return 1
        if first is None:
            first = (path, pixels)
        elif pixels != first[1]:
            differ = sum(1 for a, b in zip(pixels, first[1]) if a != b)
            print(f"{path}: differs from {first[0]} in {differ} pixels")
            return 1
        print(f"{path}: {width}x{height}, {len(colours)} colours, commonest {share:.1%}")
    return 0


def check_pixels(path, wanted):
    try:
        width, height, pixels = read_bmp_top_down(path)
    except (OSError, ValueError) as e:
        print(f"{path}: {e}")
        return 1
    status = 0
    for item in wanted:
        x, y, colour = item.split(",")
        x, y = int(x), int(y)
        b, g, r = pixels[y * width + x]
        got = f"{r:02x}{g:02x}{b:02x}"
        if got != colour.lower():
            print(f"{path}: ({x}, {y}) is {got}, not {colour}")
            status = 1
    if status == 0:
        print(f"{path}: {width}x{height}, the colours asked for where asked")
    return status


def read_bmp_top_down(path):
    """As read_bmp, with the rows from the top (a BMP of positive height stores them bottom up)."""
    width, rows, pixels = read_bmp(path)
    with open(path, "rb") as f:
        height, = struct.unpack_from("<i", f.read(26), 22)
    if height > 0:
        pixels = [p for y in reversed(range(rows)) for p in pixels[y * width:(y + 1) * width]]
    return width, rows, pixels


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "--pixels":
        sys.exit(check_pixels(sys.argv[2], sys.argv[3:]))
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))

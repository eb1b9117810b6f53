#!/usr/bin/env python3
"""Draws the Select Subproject tree's three pictures as 16x16 24-bit BMP files.

closed_folder.bmp (bitmap 140), open_folder.bmp (150) and file.bmp (297).
Every pixel that is not part of a picture is the mask colour RGB(128, 0, 128),
which the tree's image list treats as transparent.

Run from anywhere:  python3 zezirovo/res/make_tree_bitmaps.py
The files land beside this script; they are committed, so the build needs no
Python.
"""
import os
import struct

MASK = (128, 0, 128)

# One character per pixel, top row first.
PALETTE = {
    ".": MASK,
    "k": (0, 0, 0),          # outline
    "y": (255, 255, 0),      # folder face
    "o": (192, 160, 0),      # folder shade and tab
    "w": (255, 255, 255),    # paper
    "g": (128, 128, 128),    # paper edge and text lines
    "s": (192, 192, 192),    # folded corner
}

CLOSED_FOLDER = [
    "................",
    "................",
    "..kkkkk.........",
    ".koooook........",
    "kyyyyyyykkkkkk..",
    "kywwwwwwwwwwwok.",
    "kyyyyyyyyyyyyok.",
    "kyyyyyyyyyyyyok.",
    "kyyyyyyyyyyyyok.",
    "kyyyyyyyyyyyyok.",
    "kyyyyyyyyyyyyok.",
    "kyyyyyyyyyyyyok.",
    "kyyyyyyyyyyyyok.",
    "koooooooooooook.",
    ".kkkkkkkkkkkkk..",
    "................",
]

OPEN_FOLDER = [
    "................",
    "................",
    "..kkkkk.........",
    ".koooook........",
    "koyyyyyokkkkk...",
    "koywwwwwwwwwok..",
    "koywkkkkkkkkkkkk",
    "koykyyyyyyyyyyok",
    "kowkyyyyyyyyyok.",
    "kokyyyyyyyyyyok.",
    "kokyyyyyyyyyok..",
    "kkyyyyyyyyyyok..",
    "kkyyyyyyyyyok...",
    "kooooooooooook...",
    ".kkkkkkkkkkkk...",
    "................",
][:16]

FILE = [
    "..kkkkkkkkk.....",
    "..kwwwwwwwkk....",
    "..kwwwwwwwksk...",
    "..kwggggwwksskk.",
    "..kwwwwwwwkkkkk.",
    "..kwgggggggwwgk.",
    "..kwwwwwwwwwwgk.",
    "..kwgggggggggwk.",
    "..kwwwwwwwwwwwk.",
    "..kwggggggggwwk.",
    "..kwwwwwwwwwwwk.",
    "..kwgggggggggwk.",
    "..kwwwwwwwwwwwk.",
    "..kwwwwwwwwwwwk.",
    "..kkkkkkkkkkkkk.",
    "................",
]


def fix_width(rows):
    """Every row exactly 16 pixels (pad or cut with the mask colour)."""
    return [(row + "." * 16)[:16] for row in rows]


def write_bmp(path, rows):
    rows = fix_width(rows)
    assert len(rows) == 16
    width = height = 16
    row_bytes = width * 3  # 48: already a multiple of four
    pixels = bytearray()
    for row in reversed(rows):  # BMP rows run bottom-up
        for ch in row:
            r, g, b = PALETTE[ch]
            pixels += bytes((b, g, r))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, row_bytes * height,
                       2835, 2835, 0, 0)
    offset = 14 + len(info)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    with open(path, "wb") as out:
        out.write(header + info + pixels)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_bmp(os.path.join(here, "closed_folder.bmp"), CLOSED_FOLDER)
    write_bmp(os.path.join(here, "open_folder.bmp"), OPEN_FOLDER)
    write_bmp(os.path.join(here, "file.bmp"), FILE)


if __name__ == "__main__":
    main()

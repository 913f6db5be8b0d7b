#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Generates every data file the game loads (sheet, background, font, sounds); re-run it to rebuild data/.

Usage: tools/make_assets.py [--out DIR] [--preview DIR]

Everything is drawn or synthesized here from fixed seeds, so two runs give byte-identical files.
--preview also writes enlarged looks at the results (sheet, status line, menu texts) for a person.
"""

import argparse
import io
import os
import wave

import numpy as np
from PIL import Image, ImageDraw

KEY = (0, 255, 255)  # the game's colour key: pixels of exactly this colour are never blitted
SHEET_W, SHEET_H = 256, 376
SCREEN_W, SCREEN_H = 640, 480

# ---------------------------------------------------------------------------------------------
# Glyph design, shared by the sheet's tile font and the TrueType font.
#
# A glyph is drawn on a canvas of 10 x 20 "font pixels": rows 0-3 hold accents over capitals,
# rows 4-15 the 12-pixel capitals (baseline under row 15), rows 16-18 descenders. Designs are
# written on a coarse grid of 5 columns (each 2 pixels wide, which makes every vertical stroke
# 2 pixels: the font is bold by construction) and 7 rows for the body plus 2 for descenders.
# The coarse rows get 1 or 2 pixels; capitals and lower case give 2 pixels to the rows where
# their horizontal bars sit (capitals: top, middle, bottom; lower case: x-height, middle, bottom).
# ---------------------------------------------------------------------------------------------

CANVAS_W, CANVAS_H = 10, 20
CAP_TOP = 4  # canvas row of the capitals' top
BASELINE = 16  # first canvas row below the baseline
ROW_HEIGHTS = {
    'C': [2, 2, 1, 2, 1, 2, 2, 1, 2],
    'L': [2, 2, 2, 1, 2, 1, 2, 1, 2],
}

# Each entry: coarse rows (7, or 9 with descenders), or native rows ('N', 12 or 15 rows of full
# pixel height). An optional third item shifts the glyph right by one pixel, to centre shapes of
# an even number of coarse columns.
GLYPHS = {
    ' ': ('C', ['.....'] * 7),
    '!': ('C', ['..#..', '..#..', '..#..', '..#..', '..#..', '.....', '..#..']),
    '"': ('C', ['.#.#.', '.#.#.', '.#.#.', '.....', '.....', '.....', '.....']),
    '#': ('C', ['.#.#.', '.#.#.', '#####', '.#.#.', '#####', '.#.#.', '.#.#.']),
    '$': ('C', ['..#..', '.####', '#.#..', '.###.', '..#.#', '####.', '..#..']),
    '%': ('C', ['##..#', '##..#', '...#.', '..#..', '.#...', '#..##', '#..##']),
    '&': ('C', ['.##..', '#..#.', '#.#..', '.#...', '#.#.#', '#..#.', '.##.#']),
    "'": ('C', ['..#..', '..#..', '..#..', '.....', '.....', '.....', '.....']),
    '(': ('C', ['...#.', '..#..', '.#...', '.#...', '.#...', '..#..', '...#.']),
    ')': ('C', ['.#...', '..#..', '...#.', '...#.', '...#.', '..#..', '.#...']),
    '*': ('C', ['.....', '#.#.#', '.###.', '#####', '.###.', '#.#.#', '.....']),
    '+': ('C', ['.....', '..#..', '..#..', '#####', '..#..', '..#..', '.....']),
    ',': ('C', ['.....', '.....', '.....', '.....', '.....', '.##..', '.##..', '..#..', '.#...'], 1),
    '-': ('C', ['.....', '.....', '.....', '#####', '.....', '.....', '.....']),
    '.': ('C', ['.....', '.....', '.....', '.....', '.....', '.##..', '.##..'], 1),
    '/': ('C', ['....#', '....#', '...#.', '..#..', '.#...', '#....', '#....']),
    '0': ('C', ['.###.', '#...#', '#..##', '#.#.#', '##..#', '#...#', '.###.']),
    '1': ('C', ['..#..', '.##..', '..#..', '..#..', '..#..', '..#..', '.###.']),
    '2': ('C', ['.###.', '#...#', '....#', '...#.', '..#..', '.#...', '#####']),
    '3': ('C', ['.###.', '#...#', '....#', '..##.', '....#', '#...#', '.###.']),
    '4': ('C', ['...#.', '..##.', '.#.#.', '#####', '...#.', '...#.', '...#.']),
    '5': ('C', ['#####', '#....', '#....', '####.', '....#', '#...#', '.###.']),
    '6': ('C', ['.###.', '#....', '#....', '####.', '#...#', '#...#', '.###.']),
    '7': ('C', ['#####', '....#', '...#.', '..#..', '..#..', '..#..', '..#..']),
    '8': ('C', ['.###.', '#...#', '#...#', '.###.', '#...#', '#...#', '.###.']),
    '9': ('C', ['.###.', '#...#', '#...#', '.####', '....#', '....#', '.###.']),
    ':': ('C', ['.....', '.##..', '.##..', '.....', '.##..', '.##..', '.....'], 1),
    ';': ('C', ['.....', '.##..', '.##..', '.....', '.##..', '.##..', '..#..', '.#...', '.....'], 1),
    '<': ('C', ['...#.', '..#..', '.#...', '#....', '.#...', '..#..', '...#.']),
    '=': ('N', ['.....'] * 3 + ['#####'] * 2 + ['.....'] * 2 + ['#####'] * 2 + ['.....'] * 3),
    '>': ('C', ['.#...', '..#..', '...#.', '....#', '...#.', '..#..', '.#...']),
    '?': ('C', ['.###.', '#...#', '....#', '...#.', '..#..', '.....', '..#..']),
    '@': ('C', ['.###.', '#...#', '#.###', '#.#.#', '#.###', '#....', '.####']),
    'A': ('C', ['.###.', '#...#', '#...#', '#####', '#...#', '#...#', '#...#']),
    'B': ('C', ['####.', '#...#', '#...#', '####.', '#...#', '#...#', '####.']),
    'C': ('C', ['.###.', '#...#', '#....', '#....', '#....', '#...#', '.###.']),
    'D': ('C', ['####.', '#...#', '#...#', '#...#', '#...#', '#...#', '####.']),
    'E': ('C', ['#####', '#....', '#....', '####.', '#....', '#....', '#####']),
    'F': ('C', ['#####', '#....', '#....', '####.', '#....', '#....', '#....']),
    'G': ('C', ['.###.', '#...#', '#....', '#.###', '#...#', '#...#', '.####']),
    'H': ('C', ['#...#', '#...#', '#...#', '#####', '#...#', '#...#', '#...#']),
    'I': ('C', ['.###.', '..#..', '..#..', '..#..', '..#..', '..#..', '.###.']),
    'J': ('C', ['..###', '...#.', '...#.', '...#.', '...#.', '#..#.', '.##..']),
    'K': ('C', ['#...#', '#..#.', '#.#..', '##...', '#.#..', '#..#.', '#...#']),
    'L': ('C', ['#....', '#....', '#....', '#....', '#....', '#....', '#####']),
    'M': ('C', ['#...#', '##.##', '#.#.#', '#.#.#', '#...#', '#...#', '#...#']),
    'N': ('C', ['#...#', '#...#', '##..#', '#.#.#', '#..##', '#...#', '#...#']),
    'O': ('C', ['.###.', '#...#', '#...#', '#...#', '#...#', '#...#', '.###.']),
    'P': ('C', ['####.', '#...#', '#...#', '####.', '#....', '#....', '#....']),
    'Q': ('C', ['.###.', '#...#', '#...#', '#...#', '#.#.#', '#..#.', '.##.#']),
    'R': ('C', ['####.', '#...#', '#...#', '####.', '#.#..', '#..#.', '#...#']),
    'S': ('C', ['.####', '#....', '#....', '.###.', '....#', '....#', '####.']),
    'T': ('C', ['#####', '..#..', '..#..', '..#..', '..#..', '..#..', '..#..']),
    'U': ('C', ['#...#', '#...#', '#...#', '#...#', '#...#', '#...#', '.###.']),
    'V': ('C', ['#...#', '#...#', '#...#', '#...#', '#...#', '.#.#.', '..#..']),
    'W': ('C', ['#...#', '#...#', '#...#', '#.#.#', '#.#.#', '#.#.#', '.#.#.']),
    'X': ('C', ['#...#', '#...#', '.#.#.', '..#..', '.#.#.', '#...#', '#...#']),
    'Y': ('C', ['#...#', '#...#', '.#.#.', '..#..', '..#..', '..#..', '..#..']),
    'Z': ('C', ['#####', '....#', '...#.', '..#..', '.#...', '#....', '#####']),
    '[': ('C', ['.###.', '.#...', '.#...', '.#...', '.#...', '.#...', '.###.']),
    '\\': ('C', ['#....', '#....', '.#...', '..#..', '...#.', '....#', '....#']),
    ']': ('C', ['.###.', '...#.', '...#.', '...#.', '...#.', '...#.', '.###.']),
    '^': ('C', ['..#..', '.#.#.', '#...#', '.....', '.....', '.....', '.....']),
    '_': ('C', ['.....'] * 8 + ['#####']),
    '`': ('C', ['.#...', '..#..', '.....', '.....', '.....', '.....', '.....']),
    'a': ('L', ['.....', '.....', '.###.', '....#', '.####', '#...#', '.####']),
    'b': ('L', ['#....', '#....', '####.', '#...#', '#...#', '#...#', '####.']),
    'c': ('L', ['.....', '.....', '.####', '#....', '#....', '#....', '.####']),
    'd': ('L', ['....#', '....#', '.####', '#...#', '#...#', '#...#', '.####']),
    'e': ('L', ['.....', '.....', '.###.', '#...#', '#####', '#....', '.####']),
    'f': ('L', ['..##.', '.#...', '####.', '.#...', '.#...', '.#...', '.#...']),
    'g': ('L', ['.....', '.....', '.####', '#...#', '#...#', '#...#', '.####', '....#', '.###.']),
    'h': ('L', ['#....', '#....', '#.##.', '##..#', '#...#', '#...#', '#...#']),
    'i': ('L', ['..#..', '.....', '.##..', '..#..', '..#..', '..#..', '.###.']),
    'j': ('L', ['...#.', '.....', '..##.', '...#.', '...#.', '...#.', '...#.', '#..#.', '.##..']),
    'k': ('L', ['#....', '#....', '#..#.', '#.#..', '##...', '#.#..', '#..#.']),
    'l': ('L', ['.##..', '..#..', '..#..', '..#..', '..#..', '..#..', '.###.']),
    'm': ('L', ['.....', '.....', '##.#.', '#.#.#', '#.#.#', '#.#.#', '#...#']),
    'n': ('L', ['.....', '.....', '#.##.', '##..#', '#...#', '#...#', '#...#']),
    'o': ('L', ['.....', '.....', '.###.', '#...#', '#...#', '#...#', '.###.']),
    'p': ('L', ['.....', '.....', '####.', '#...#', '#...#', '#...#', '####.', '#....', '#....']),
    'q': ('L', ['.....', '.....', '.####', '#...#', '#...#', '#...#', '.####', '....#', '....#']),
    'r': ('L', ['.....', '.....', '#.##.', '##..#', '#....', '#....', '#....']),
    's': ('L', ['.....', '.....', '.####', '#....', '.###.', '....#', '####.']),
    't': ('L', ['.#...', '.#...', '####.', '.#...', '.#...', '.#..#', '..##.']),
    'u': ('L', ['.....', '.....', '#...#', '#...#', '#...#', '#..##', '.##.#']),
    'v': ('L', ['.....', '.....', '#...#', '#...#', '#...#', '.#.#.', '..#..']),
    'w': ('L', ['.....', '.....', '#...#', '#...#', '#.#.#', '#.#.#', '.#.#.']),
    'x': ('L', ['.....', '.....', '#...#', '.#.#.', '..#..', '.#.#.', '#...#']),
    'y': ('L', ['.....', '.....', '#...#', '#...#', '#...#', '#...#', '.####', '....#', '.###.']),
    'z': ('L', ['.....', '.....', '#####', '...#.', '..#..', '.#...', '#####']),
    '{': ('C', ['...##', '..#..', '..#..', '.#...', '..#..', '..#..', '...##']),
    '|': ('C', ['..#..', '..#..', '..#..', '..#..', '..#..', '..#..', '..#..', '..#..', '..#..']),
    '}': ('C', ['##...', '..#..', '..#..', '...#.', '..#..', '..#..', '##...']),
    '~': ('C', ['.....', '.....', '.##.#', '#.##.', '.....', '.....', '.....']),
}

# Latin-1 signs with a design of their own (the TrueType font only: the sheet's cells for these
# codes stay see-through, the game never draws them with the tile font).
LATIN1_SIGNS = {
    0xA0: ('C', ['.....'] * 7),
    0xA1: ('C', ['..#..', '.....', '..#..', '..#..', '..#..', '..#..', '..#..']),
    0xA2: ('C', ['..#..', '.####', '#.#..', '#.#..', '#.#..', '.####', '..#..']),
    0xA3: ('C', ['..##.', '.#..#', '.#...', '###..', '.#...', '.#...', '#####']),
    0xA4: ('C', ['.....', '#...#', '.###.', '.#.#.', '.###.', '#...#', '.....']),
    0xA5: ('C', ['#...#', '.#.#.', '#####', '..#..', '#####', '..#..', '..#..']),
    0xA6: ('C', ['..#..', '..#..', '..#..', '.....', '..#..', '..#..', '..#..']),
    0xA7: ('C', ['.####', '#....', '.###.', '#...#', '.###.', '....#', '####.']),
    0xA8: ('C', ['.#.#.', '.....', '.....', '.....', '.....', '.....', '.....']),
    0xA9: ('C', ['#####', '#...#', '#.###', '#.#.#', '#.###', '#...#', '#####']),
    0xAA: ('C', ['.###.', '...#.', '.###.', '#..#.', '.####', '.....', '#####']),
    0xAB: ('C', ['.....', '..#.#', '.#.#.', '#.#..', '.#.#.', '..#.#', '.....']),
    0xAC: ('C', ['.....', '.....', '#####', '....#', '....#', '.....', '.....']),
    0xAD: ('C', ['.....', '.....', '.....', '.###.', '.....', '.....', '.....']),
    0xAE: ('C', ['#####', '#...#', '#.#.#', '#...#', '#..##', '#.#.#', '#####']),
    0xAF: ('C', ['#####', '.....', '.....', '.....', '.....', '.....', '.....']),
    0xB0: ('C', ['.###.', '.#.#.', '.###.', '.....', '.....', '.....', '.....']),
    0xB1: ('C', ['..#..', '..#..', '#####', '..#..', '..#..', '.....', '#####']),
    0xB2: ('C', ['.##..', '...#.', '..#..', '.###.', '.....', '.....', '.....']),
    0xB3: ('C', ['.###.', '..##.', '...#.', '.###.', '.....', '.....', '.....']),
    0xB4: ('C', ['...#.', '..#..', '.....', '.....', '.....', '.....', '.....']),
    0xB5: ('L', ['.....', '.....', '#...#', '#...#', '#...#', '##..#', '#.##.', '#....', '#....']),
    0xB6: ('C', ['.####', '###.#', '###.#', '.##.#', '..#.#', '..#.#', '..#.#']),
    0xB7: ('C', ['.....', '.....', '.....', '.##..', '.....', '.....', '.....'], 1),
    0xB8: ('C', ['.....'] * 7 + ['..#..', '.##..']),
    0xB9: ('C', ['..#..', '.##..', '..#..', '.###.', '.....', '.....', '.....']),
    0xBA: ('C', ['.###.', '#...#', '#...#', '.###.', '.....', '#####', '.....']),
    0xBB: ('C', ['.....', '#.#..', '.#.#.', '..#.#', '.#.#.', '#.#..', '.....']),
    0xBC: ('C', ['#....', '#...#', '#..#.', '..#..', '.#.#.', '#.###', '...#.']),
    0xBD: ('C', ['#....', '#...#', '#..#.', '..#..', '.#.##', '#...#', '...##']),
    0xBE: ('C', ['##...', '.#..#', '##.#.', '..#..', '.#.#.', '#.###', '...#.']),
    0xBF: ('C', ['..#..', '.....', '..#..', '.#...', '#....', '#...#', '.###.']),
    0xC6: ('C', ['.####', '#.#..', '#.#..', '#####', '#.#..', '#.#..', '#.###']),
    0xD0: ('C', ['####.', '.#..#', '.#..#', '###.#', '.#..#', '.#..#', '####.']),
    0xD7: ('C', ['.....', '#...#', '.#.#.', '..#..', '.#.#.', '#...#', '.....']),
    0xD8: ('C', ['.####', '#..##', '#.#.#', '#.#.#', '#.#.#', '##..#', '####.']),
    0xDE: ('C', ['#....', '####.', '#...#', '#...#', '####.', '#....', '#....']),
    0xDF: ('L', ['.##..', '#..#.', '#..#.', '#.#..', '#..#.', '#...#', '#.##.']),
    0xE6: ('L', ['.....', '.....', '##.#.', '..#.#', '.####', '#.#..', '.#.##']),
    0xF0: ('L', ['.#.#.', '..#..', '.#.#.', '....#', '.####', '#...#', '.###.']),
    0xF7: ('C', ['.....', '..#..', '.....', '#####', '.....', '..#..', '.....']),
    0xF8: ('L', ['.....', '.....', '.####', '#..##', '#.#.#', '##..#', '####.']),
    0xFE: ('L', ['#....', '#....', '####.', '#...#', '#...#', '#...#', '####.', '#....', '#....']),
}

# Accents for the composed Latin-1 letters: rows of one pixel, five coarse columns.
ACCENTS = {
    'grave': ['.#...', '..#..'],
    'acute': ['...#.', '..#..'],
    'circumflex': ['..#..', '.#.#.'],
    'tilde': ['.##.#', '#.##.'],
    'diaeresis': ['.#.#.', '.#.#.'],
    'ring': ['.###.', '.#.#.', '.###.'],
}

# Composed letters: code -> (base letter, accent). Cedillas are handled with the accents.
COMPOSED = {}
for _base, _first, _accents in (
        ('A', 0xC0, ['grave', 'acute', 'circumflex', 'tilde', 'diaeresis', 'ring']),
        ('a', 0xE0, ['grave', 'acute', 'circumflex', 'tilde', 'diaeresis', 'ring']),
        ('E', 0xC8, ['grave', 'acute', 'circumflex', 'diaeresis']),
        ('e', 0xE8, ['grave', 'acute', 'circumflex', 'diaeresis']),
        ('I', 0xCC, ['grave', 'acute', 'circumflex', 'diaeresis']),
        ('i', 0xEC, ['grave', 'acute', 'circumflex', 'diaeresis']),
        ('O', 0xD2, ['grave', 'acute', 'circumflex', 'tilde', 'diaeresis']),
        ('o', 0xF2, ['grave', 'acute', 'circumflex', 'tilde', 'diaeresis']),
        ('U', 0xD9, ['grave', 'acute', 'circumflex', 'diaeresis']),
        ('u', 0xF9, ['grave', 'acute', 'circumflex', 'diaeresis'])):
    for _i, _acc in enumerate(_accents):
        COMPOSED[_first + _i] = (_base, _acc)
COMPOSED.update({0xC7: ('C', 'cedilla'), 0xE7: ('c', 'cedilla'), 0xD1: ('N', 'tilde'),
                 0xF1: ('n', 'tilde'), 0xDD: ('Y', 'acute'), 0xFD: ('y', 'acute'),
                 0xFF: ('y', 'diaeresis')})


def paint_coarse(canvas, rows, top, heights, shift=0):
    """Paints coarse rows (5 columns of 2 pixels) downwards from canvas row top."""
    y = top
    for row, h in zip(rows, heights):
        for col, ch in enumerate(row):
            if ch == '#':
                x = 2 * col + shift
                canvas[y:y + h, x:x + 2] = True
        y += h


def design_canvas(design):
    """The 10 x 20 boolean canvas of one design tuple from GLYPHS or LATIN1_SIGNS."""
    kind, rows = design[0], design[1]
    shift = design[2] if len(design) > 2 else 0
    canvas = np.zeros((CANVAS_H, CANVAS_W), bool)
    heights = [1] * len(rows) if kind == 'N' else ROW_HEIGHTS[kind]
    paint_coarse(canvas, rows, CAP_TOP, heights, shift)
    return canvas


def composed_canvas(base, accent):
    """A base letter with an accent above it (or a cedilla under it)."""
    canvas = design_canvas(GLYPHS[base])
    if accent == 'cedilla':
        paint_coarse(canvas, ['..#..', '.##..'], BASELINE, [1, 1])
        return canvas
    rows = ACCENTS[accent]
    if base.isupper():
        bottom = CAP_TOP - 1  # one free row between the accent and the capital
    else:
        canvas[CAP_TOP:CAP_TOP + 4, :] = False  # the dot of i goes, the accent takes its place
        bottom = CAP_TOP + 3
    paint_coarse(canvas, rows, bottom - len(rows), [1] * len(rows))
    return canvas


def glyph_canvas(code):
    """The design of character code (Latin-1), or None where the font has no glyph."""
    ch = chr(code)
    if ch in GLYPHS:
        return design_canvas(GLYPHS[ch])
    if code in LATIN1_SIGNS:
        return design_canvas(LATIN1_SIGNS[code])
    if code in COMPOSED:
        return composed_canvas(*COMPOSED[code])
    return None


def font_codes():
    return list(range(32, 127)) + list(range(160, 256))


# ---------------------------------------------------------------------------------------------
# The sprite sheet: the tile font's 16 x 16 grid on top, the game's sprites below.
# ---------------------------------------------------------------------------------------------

GLYPH_LEFT = 3  # glyph body columns 3..12 of the 16-pixel cell; the outline takes 2 and 13
GLYPH_OUTLINE = (28, 16, 48)


def glyph_colour(cell_row):
    """Body colour by cell row: white on top warming to a pale gold at the baseline."""
    t = min(max((cell_row - 1) / 14.0, 0.0), 1.0)
    top, bottom = np.array([255, 255, 236]), np.array([255, 196, 84])
    return tuple(int(round(v)) for v in top + (bottom - top) * t)


def dilate(mask):
    """The mask grown by one pixel in all eight directions."""
    out = mask.copy()
    h, w = mask.shape
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            src = mask[max(0, -dy):h - max(0, dy), max(0, -dx):w - max(0, dx)]
            out[max(0, dy):h - max(0, -dy), max(0, dx):w - max(0, -dx)] |= src
    return out


def draw_glyph_cells(sheet):
    for code in range(33, 127):
        body = np.zeros((16, 16), bool)
        canvas = glyph_canvas(code)
        # Cell row 0 is the outline over the capitals: canvas rows 3..18 fill the cell.
        body[:, GLYPH_LEFT:GLYPH_LEFT + CANVAS_W] = canvas[CAP_TOP - 1:CAP_TOP + 15, :]
        outline = dilate(body) & ~body
        left, top = 16 * (code % 16), 16 * (code // 16)
        for y in range(16):
            for x in range(16):
                if body[y, x]:
                    sheet[top + y, left + x] = glyph_colour(y)
                elif outline[y, x]:
                    sheet[top + y, left + x] = GLYPH_OUTLINE


# Sprites are painted as index maps (0 = see-through) and then given a one-pixel dark outline.
PALETTE = {
    1: (18, 20, 34),      # outline
    2: (52, 60, 88),      # hull shadow
    3: (102, 116, 150),   # hull
    4: (162, 176, 206),   # hull light
    5: (232, 238, 250),   # hull highlight
    6: (24, 52, 120),     # canopy
    7: (84, 150, 232),    # canopy light
    8: (214, 238, 255),   # glint
    9: (196, 36, 44),     # red trim
    10: (255, 106, 64),   # red trim light
    11: (70, 70, 82),     # nozzle
    12: (255, 252, 214),  # flame core
    13: (255, 226, 92),   # flame yellow
    14: (255, 144, 28),   # flame orange
    15: (214, 58, 20),    # flame red
    16: (120, 28, 18),    # ember
    17: (44, 36, 40),     # soot
    18: (90, 80, 84),     # smoke
    20: (70, 20, 96),     # violet dark
    21: (132, 44, 170),   # violet
    22: (196, 96, 224),   # violet light
    23: (250, 196, 255),  # violet highlight
    24: (255, 232, 60),   # eye yellow
    25: (255, 255, 200),  # eye glint
    30: (110, 40, 10),    # rust dark
    31: (196, 84, 20),    # rust
    32: (246, 146, 40),   # amber
    33: (255, 214, 120),  # amber light
    34: (255, 40, 60),    # red eye
    40: (16, 74, 30),     # green dark
    41: (40, 150, 50),    # green
    42: (120, 220, 80),   # green light
    43: (220, 255, 170),  # green highlight
    44: (255, 70, 200),   # core pink
    45: (255, 200, 240),  # core glint
}
for _c in PALETTE.values():
    assert _c != KEY


def outline_sprite(idx):
    """Adds the dark outline around the painted pixels (inside the sprite's own rectangle)."""
    ring = dilate(idx > 0) & (idx == 0)
    idx[ring] = 1
    return idx


def shade(idx, body, light, dark):
    """Bevels a body colour: lighter where the top edge is, darker along the bottom edge."""
    h, w = idx.shape
    out = idx.copy()
    for y in range(h):
        for x in range(w):
            if idx[y, x] != body:
                continue
            above = idx[y - 1, x] if y > 0 else 0
            below = idx[y + 1, x] if y < h - 1 else 0
            if above in (0, 1):
                out[y, x] = light
            elif below in (0, 1):
                out[y, x] = dark
    return out


def poly(idx, points, colour):
    img = Image.fromarray(idx.astype(np.uint8), 'L')
    ImageDraw.Draw(img).polygon(points, fill=colour)
    idx[:, :] = np.array(img)


def ellipse(idx, box, colour):
    img = Image.fromarray(idx.astype(np.uint8), 'L')
    ImageDraw.Draw(img).ellipse(box, fill=colour)
    idx[:, :] = np.array(img)


def ship_body():
    """The player's ship without its flame, nose to the right, as a 24 x 48 index map."""
    s = np.zeros((24, 48), np.int32)
    # Swept wings behind the cockpit, above and below the hull.
    poly(s, [(14, 2), (19, 2), (32, 9), (20, 9)], 3)
    poly(s, [(14, 21), (19, 21), (32, 14), (20, 14)], 3)
    s[:, :] = shade(s, 3, 4, 2)
    # Red wing tips.
    poly(s, [(14, 2), (19, 2), (21, 3), (15, 3)], 9)
    poly(s, [(14, 21), (19, 21), (21, 20), (15, 20)], 9)
    # Hull: long body tapering into the nose at x 46.
    poly(s, [(10, 8), (30, 8), (40, 10), (46, 12), (40, 14), (30, 15), (10, 15)], 3)
    for x in range(10, 46):
        col = np.nonzero(s[:, x] == 3)[0]
        if len(col):
            s[col[0], x] = 5
            if len(col) > 2:
                s[col[1], x] = 4
            s[col[-1], x] = 2
    # Cockpit canopy.
    poly(s, [(27, 8), (30, 6), (36, 6), (40, 9), (40, 10), (27, 10)], 6)
    poly(s, [(31, 7), (35, 7), (37, 8), (31, 8)], 7)
    s[7, 32:34] = 8
    # Red stripe along the hull and a light panel line.
    s[12, 14:38] = 9
    s[11, 16:30] = 10
    # Engine block and nozzle at the back.
    s[8:16, 8:11] = 11
    s[9:15, 7] = 11
    s[9, 8:10] = 2
    s[14, 8:10] = 17
    return s


def ship_frame(flame_len, flicker):
    s = ship_body()
    # Flame from the nozzle leftwards: white core, yellow, orange, red tips.
    rng = np.random.RandomState(7 + flicker)
    for y in range(9, 15):
        centre = 1.0 - abs(y - 11.5) / 3.0
        length = int(round(flame_len * (0.55 + 0.45 * centre))) + rng.randint(0, 2)
        for i in range(length):
            x = 6 - i
            if x < 1:
                break
            t = i / max(length, 1)
            if centre > 0.6 and t < 0.35:
                c = 12
            elif t < 0.55:
                c = 13
            elif t < 0.8:
                c = 14
            else:
                c = 15
            s[y, x] = c
    return outline_sprite(s)


def ship_destroyed(seed, spread):
    """The ship breaking apart: pieces pushed away from the middle, scorched, with fire between."""
    base = ship_body()
    rng = np.random.RandomState(seed)
    out = np.zeros_like(base)
    pieces = [  # (mask of the piece, dx, dy)
        (np.s_[0:10, 0:48], -1 * spread, -2 * spread),      # upper wing
        (np.s_[15:24, 0:48], -1 * spread, 2 * spread),      # lower wing
        (np.s_[10:15, 26:48], 2 * spread, 0),               # nose
        (np.s_[10:15, 0:26], -2 * spread, 0),               # tail
    ]
    for sl, dx, dy in pieces:
        part = np.zeros_like(base)
        part[sl] = base[sl]
        part = np.roll(np.roll(part, dy, axis=0), dx, axis=1)
        out = np.where(part > 0, part, out)
    # Scorch marks: hull pixels turned to soot and embers.
    hull = out > 1
    burn = hull & (rng.rand(*out.shape) < 0.25 + 0.1 * spread)
    out[burn] = rng.choice([16, 17, 17, 2], size=burn.sum())
    # Fire blobs along the breaks.
    for _ in range(5 + 2 * spread):
        cx, cy = rng.randint(12, 40), rng.randint(6, 18)
        r = rng.randint(2, 4 + spread)
        for y in range(max(1, cy - r), min(23, cy + r + 1)):
            for x in range(max(1, cx - r), min(47, cx + r + 1)):
                d = np.hypot(x - cx, y - cy) + rng.rand() * 1.2
                if d <= r:
                    f = d / (r + 0.001)
                    out[y, x] = 12 if f < 0.3 else 13 if f < 0.55 else 14 if f < 0.8 else 15
    # Smoke puffs drifting off.
    for _ in range(6):
        x, y = rng.randint(2, 46), rng.randint(1, 23)
        out[y, x] = 18
    out[0, :] = out[23, :] = 0
    out[:, 0] = out[:, 47] = 0
    return outline_sprite(out)


def shot_sprite():
    """A 32 x 4 laser bolt flying right: hot core, orange glow, a fading tail."""
    s = np.zeros((4, 32), np.int32)
    s[1:3, 8:31] = 12
    s[1:3, 28:31] = 13
    s[0, 12:29] = 14
    s[3, 12:29] = 14
    s[1:3, 4:8] = 13
    s[1:3, 1:4] = 14
    s[1, 0] = s[2, 0] = 15
    s[0, 8:12] = 15
    s[3, 8:12] = 15
    s[1:3, 31] = 13
    return s  # no outline: at 4 pixels high the bolt is all light


def enemy_saucer():
    """Enemy type 1: a violet saucer with a yellow eye looking left."""
    s = np.zeros((24, 24), np.int32)
    ellipse(s, (1, 9, 22, 16), 21)
    ellipse(s, (6, 4, 17, 13), 22)
    s[:, :] = shade(s, 21, 22, 20)
    s[:, :] = shade(s, 22, 23, 21)
    s[14:16, 4:20] = 20
    # Row of lights on the rim.
    for x in (4, 8, 12, 16, 19):
        s[12, x] = 24
    # The eye in the dome, glancing forward (left).
    s[7:10, 8:12] = 24
    s[7, 8] = 25
    s[8:10, 8:10] = 20
    # Landing legs.
    s[16:19, 6] = 20
    s[16:19, 17] = 20
    s[19, 5:8] = 21
    s[19, 16:19] = 21
    return outline_sprite(s)


def enemy_claw():
    """Enemy type 2: an amber claw-fighter, nose and pincers forward (left), twin engines behind."""
    s = np.zeros((24, 24), np.int32)
    # Pincers reaching forward above and below the nose.
    poly(s, [(1, 4), (4, 3), (13, 8), (12, 10), (6, 8)], 31)
    poly(s, [(1, 19), (4, 20), (13, 15), (12, 13), (6, 15)], 31)
    s[:, :] = shade(s, 31, 32, 30)
    # Engine pods at the back.
    s[7:10, 17:21] = 30
    s[14:17, 17:21] = 30
    # Body: an arrowhead pointing left.
    poly(s, [(3, 11), (3, 12), (10, 16), (19, 15), (19, 8), (10, 7)], 32)
    s[:, :] = shade(s, 32, 33, 31)
    # Red eye slit at the front, a dark seam along the back.
    s[11:13, 6:10] = 34
    s[11, 6] = 33
    s[11:13, 13:19] = 30
    # Engine glow, trailing right.
    s[8, 21:23] = 14
    s[15, 21:23] = 14
    s[8, 21] = s[15, 21] = 13
    return outline_sprite(s)


def enemy_bouncer():
    """Enemy type 3, the bouncer: a green spiked mine with a glowing pink core."""
    s = np.zeros((24, 24), np.int32)
    cx = cy = 11.5
    for k in range(8):
        a = k * np.pi / 4 + np.pi / 8
        tip = (cx + 10.5 * np.cos(a), cy + 10.5 * np.sin(a))
        l = (cx + 5 * np.cos(a + 0.45), cy + 5 * np.sin(a + 0.45))
        r = (cx + 5 * np.cos(a - 0.45), cy + 5 * np.sin(a - 0.45))
        poly(s, [tip, l, r], 40)
    ellipse(s, (5, 5, 18, 18), 41)
    s[:, :] = shade(s, 41, 42, 40)
    ellipse(s, (7, 6, 12, 10), 42)
    s[7, 8:10] = 43
    ellipse(s, (9, 9, 14, 14), 44)
    s[10:12, 10:12] = 45
    return outline_sprite(s)


def explosion(seed, radius, fade):
    """A fireball with a ragged edge; fade > 0 hollows it into a cooling ring with debris."""
    rng = np.random.RandomState(seed)
    s = np.zeros((24, 24), np.int32)
    cx = cy = 11.5
    angles = rng.rand(12) * 0.6 + 0.7  # ragged edge: radius scale per 30 degrees
    for y in range(24):
        for x in range(24):
            d = np.hypot(x - cx, y - cy)
            a = (np.arctan2(y - cy, x - cx) + np.pi) / (2 * np.pi) * 12
            edge = radius * np.interp(a, np.arange(13), np.append(angles, angles[0]))
            f = d / edge + (rng.rand() - 0.5) * 0.25
            if f > 1.0:
                continue
            if fade:
                if f < 0.35:
                    continue  # burnt-out centre
                c = 17 if f < 0.5 else 16 if f < 0.65 else 15 if f < 0.85 else 14
                if rng.rand() < 0.25:
                    c = 18
            else:
                c = 12 if f < 0.3 else 13 if f < 0.55 else 14 if f < 0.8 else 15
            s[y, x] = c
    # Sparks and debris.
    for _ in range(10 if fade else 6):
        a = rng.rand() * 2 * np.pi
        d = radius + 1 + rng.rand() * (11 - radius)
        x, y = int(round(cx + d * np.cos(a))), int(round(cy + d * np.sin(a)))
        if 0 <= x < 24 and 0 <= y < 24:
            s[y, x] = 13 if not fade else rng.choice([14, 15, 18])
    return s  # fire has no outline: it glows over the scene


SPRITES = [  # (left, top, index map)
    (0, 348, lambda: ship_frame(6, 0)),
    (48, 348, lambda: ship_frame(3, 1)),
    (96, 348, lambda: ship_destroyed(11, 1)),
    (144, 348, lambda: ship_destroyed(23, 2)),
    (32, 372, shot_sprite),
    (24, 324, enemy_saucer),
    (48, 324, enemy_claw),
    (72, 324, enemy_bouncer),
    (24, 300, lambda: explosion(5, 7.0, False)),
    (48, 300, lambda: explosion(9, 10.5, True)),
]


def make_sheet():
    sheet = np.zeros((SHEET_H, SHEET_W, 3), np.uint8)
    sheet[:, :] = KEY
    draw_glyph_cells(sheet)
    for left, top, make in SPRITES:
        idx = make()
        h, w = idx.shape
        for y in range(h):
            for x in range(w):
                if idx[y, x]:
                    sheet[top + y, left + x] = PALETTE[idx[y, x]]
    return Image.fromarray(sheet, 'RGB')


# ---------------------------------------------------------------------------------------------
# The background: deep space with a nebula, a planet and stars, darkest where the texts go.
# ---------------------------------------------------------------------------------------------

def value_noise(rng, h, w, octaves):
    """Smooth fractal noise in 0..1 from bilinearly enlarged random grids."""
    total = np.zeros((h, w))
    amp, norm = 1.0, 0.0
    for o in range(octaves):
        cells = 3 * 2 ** o
        grid = rng.rand(cells + 1, cells + 1)
        img = Image.fromarray((grid * 255).astype(np.uint8), 'L').resize((w, h), Image.BICUBIC)
        total += amp * np.asarray(img, float) / 255.0
        norm += amp
        amp *= 0.55
    return total / norm


def make_background():
    rng = np.random.RandomState(1987)
    h, w = SCREEN_H, SCREEN_W
    yy, xx = np.mgrid[0:h, 0:w].astype(float)
    # Base: near-black blue, a little lighter towards the upper left.
    img = np.zeros((h, w, 3))
    img += np.array([4, 5, 14])
    img += (1 - np.hypot(xx / w, yy / h) / 1.4)[..., None] * np.array([4, 4, 12])
    # Nebula: two tinted clouds of fractal noise along a diagonal band.
    n1 = value_noise(rng, h, w, 6)
    n2 = value_noise(rng, h, w, 6)
    band = np.exp(-((yy - (0.55 * h - 0.35 * (xx - w / 2))) / (0.22 * h)) ** 2)
    cloud1 = np.clip((n1 - 0.45) * 2.6, 0, 1) ** 1.6 * band
    cloud2 = np.clip((n2 - 0.5) * 3.0, 0, 1) ** 1.8 * band
    img += cloud1[..., None] * np.array([96, 34, 124])
    img += cloud2[..., None] * np.array([30, 48, 130])
    img += (cloud1 * cloud2)[..., None] * np.array([60, 30, 40])
    # Keep the text areas calm: the status line at the bottom, the countdown in the middle.
    calm = np.ones((h, w))
    calm *= 1 - 0.8 * np.exp(-((yy - 468) / 22.0) ** 2)
    calm *= 1 - 0.75 * np.exp(-(((xx - 330) / 90.0) ** 2 + ((yy - 248) / 40.0) ** 2))
    img = img * calm[..., None]
    # Stars of four brightnesses, the bright ones with a small cross of light.
    stars = np.zeros((h, w))
    for count, level in ((900, 60), (260, 120), (70, 190), (14, 255)):
        for _ in range(count):
            x, y = rng.randint(0, w), rng.randint(0, h)
            stars[y, x] = max(stars[y, x], level)
            if level >= 190:
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    if 0 <= x + dx < w and 0 <= y + dy < h:
                        stars[y + dy, x + dx] = max(stars[y + dy, x + dx], level * 0.45)
            if level == 255:
                for dx, dy in ((2, 0), (-2, 0), (0, 2), (0, -2)):
                    if 0 <= x + dx < w and 0 <= y + dy < h:
                        stars[y + dy, x + dx] = max(stars[y + dy, x + dx], 70)
    tint = rng.rand(h, w)
    star_rgb = np.stack([stars * (0.85 + 0.15 * tint), stars * 0.92, stars * (1.0 - 0.12 * tint)], -1)
    stars_calm = np.where(calm < 0.5, 0.35, 1.0)[..., None]
    img += star_rgb * stars_calm
    # A ringed planet in the upper right, lit from the left.
    pcx, pcy, pr = 520.0, 110.0, 62.0
    dx, dy = (xx - pcx) / pr, (yy - pcy) / pr
    d2 = dx ** 2 + dy ** 2
    inside = d2 <= 1.0
    nz = np.sqrt(np.clip(1 - d2, 0, 1))
    light = np.clip(-0.62 * dx - 0.45 * dy + 0.64 * nz, 0, 1)
    bands = 0.5 + 0.5 * np.sin(dy * 11 + 2.0 * value_noise(rng, h, w, 4) * 3)
    surf = np.stack([150 + 60 * bands, 96 + 40 * bands, 70 + 20 * bands], -1)
    planet = surf * (0.06 + 0.94 * light ** 1.2)[..., None]
    # Thin atmosphere glow on the lit rim.
    rim = np.clip(1 - np.abs(np.sqrt(d2) - 1.0) / 0.06, 0, 1) * np.clip(-dx * 0.7 - dy * 0.5 + 0.3, 0, 1)
    img = np.where(inside[..., None], planet, img)
    img += rim[..., None] * np.array([90, 70, 60])
    # The ring, tilted a little: its near half passes in front of the planet, its far half behind.
    tilt = -0.18
    ux = (xx - pcx) * np.cos(tilt) - (yy - pcy) * np.sin(tilt)
    uy = (xx - pcx) * np.sin(tilt) + (yy - pcy) * np.cos(tilt)
    rr = np.hypot(ux / (pr * 1.9), uy / (pr * 0.36))
    ring = (rr > 0.74) & (rr < 1.0) & ~((rr > 0.86) & (rr < 0.89))  # with a dark gap
    visible = ring & (~inside | (uy > 0))
    grain = 0.55 + 0.45 * (0.5 + 0.5 * np.sin(rr * 70))
    ring_col = np.array([176, 146, 112]) * grain[..., None]
    # The planet's shadow falls on the ring behind it, on the side away from the light.
    shade_ = np.where((ux > 0) & (uy < 0) & (np.abs(ux) < pr * 1.2), 0.35, 1.0)[..., None]
    lit = np.where(ux < 0, 1.0, 0.7)[..., None]
    img = np.where(visible[..., None], img * 0.25 + ring_col * shade_ * lit * 0.75, img)
    img = np.clip(img, 0, 235)
    return Image.fromarray(img.astype(np.uint8), 'RGB')


# ---------------------------------------------------------------------------------------------
# The TrueType font: each lit pixel of a glyph design is a square of 100 units; at 20 points
# (20 pixels to the em at 72 dpi) one design pixel is one screen pixel, so the plain bitmap
# rendering comes out exactly as designed.
# ---------------------------------------------------------------------------------------------

UNIT = 100  # font units per design pixel
UPM = 20 * UNIT
ADVANCE = 12 * UNIT  # 10 pixels of glyph and one of space each side
ASCENT, DESCENT = 16 * UNIT, 4 * UNIT


def glyph_rectangles(canvas):
    """Lit pixels as rectangles: runs merged along each row, then equal runs merged down rows."""
    open_rects = {}  # (x0, x1) -> [x0, top, x1, bottom]
    done = []
    for y in range(CANVAS_H):
        runs = []
        x = 0
        while x < CANVAS_W:
            if canvas[y, x]:
                x0 = x
                while x < CANVAS_W and canvas[y, x]:
                    x += 1
                runs.append((x0, x))
            else:
                x += 1
        still = {}
        for run in runs:
            if run in open_rects:
                rect = open_rects.pop(run)
                rect[3] = y + 1
                still[run] = rect
            else:
                still[run] = [run[0], y, run[1], y + 1]
        done.extend(open_rects.values())
        open_rects = still
    done.extend(open_rects.values())
    return done


def make_font():
    from fontTools.fontBuilder import FontBuilder
    from fontTools.misc.timeTools import timestampFromString
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools.ttLib import newTable
    from fontTools.ttLib.tables import ttProgram

    order = ['.notdef']
    cmap = {}
    glyphs = {}
    metrics = {}

    def outline(canvas):
        pen = TTGlyphPen(None)
        for x0, top, x1, bottom in glyph_rectangles(canvas):
            # Design rows count down from the top; font y counts up from the baseline.
            left, right = (x0 + 1) * UNIT, (x1 + 1) * UNIT
            y_top, y_bottom = (BASELINE - top) * UNIT, (BASELINE - bottom) * UNIT
            # Clockwise, as TrueType wants its filled contours.
            pen.moveTo((left, y_bottom))
            pen.lineTo((left, y_top))
            pen.lineTo((right, y_top))
            pen.lineTo((right, y_bottom))
            pen.closePath()
        return pen.glyph()

    notdef = np.zeros((CANVAS_H, CANVAS_W), bool)
    notdef[CAP_TOP:BASELINE, 1:9] = True
    notdef[CAP_TOP + 2:BASELINE - 2, 3:7] = False
    glyphs['.notdef'] = outline(notdef)
    metrics['.notdef'] = (ADVANCE, UNIT * 2)

    for code in font_codes():
        canvas = glyph_canvas(code)
        assert canvas is not None, 'no design for code %d' % code
        name = 'uni%04X' % code
        order.append(name)
        cmap[code] = name
        glyphs[name] = outline(canvas)
        xs = np.nonzero(canvas.any(axis=0))[0]
        metrics[name] = (ADVANCE, int((xs[0] + 1) * UNIT) if len(xs) else 0)

    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT, lineGap=0)
    fb.setupNameTable({
        'familyName': 'Tirel',
        'styleName': 'Regular',
        'uniqueFontIdentifier': 'Tirel Regular 1.0',
        'fullName': 'Tirel Regular',
        'version': 'Version 1.000',
        'psName': 'Tirel-Regular',
    })
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, sTypoLineGap=0,
                usWinAscent=ASCENT, usWinDescent=DESCENT, sxHeight=8 * UNIT,
                sCapHeight=12 * UNIT, fsType=0, achVendID='VORN',
                xAvgCharWidth=ADVANCE, fsSelection=0x40, usWeightClass=700)
    fb.setupPost(isFixedPitch=1, underlinePosition=-2 * UNIT, underlineThickness=UNIT)
    fb.setupMaxp()
    # Fixed dates, so a rebuild gives the same bytes.
    stamp = timestampFromString('Mon Jan  1 00:00:00 2024')
    fb.updateHead(created=stamp, modified=stamp)
    fb.font.recalcTimestamp = False
    # FreeType auto-hints a font that has no hinting program at all. At 20 points that happens to
    # leave these grid-aligned outlines alone, at other sizes it moves stems around; a
    # one-instruction prep program keeps the font on its own (empty) hinting at every size.
    prep = newTable('prep')
    prep.program = ttProgram.Program()
    prep.program.fromAssembly(['SVTCA[0]'])
    fb.font['prep'] = prep
    gasp = newTable('gasp')
    gasp.gaspRange = {0xFFFF: 0x0001}  # grid-fit, no anti-aliasing wanted
    gasp.version = 1
    fb.font['gasp'] = gasp
    buf = io.BytesIO()
    fb.font.save(buf)
    return buf.getvalue()


# ---------------------------------------------------------------------------------------------
# Sound effects: 16-bit stereo at 22050 Hz, peaks kept at 0.85 of full scale.
# ---------------------------------------------------------------------------------------------

RATE = 22050
PEAK = 0.85  # never louder than this part of full scale


def times(seconds):
    return np.arange(int(round(seconds * RATE))) / RATE


def fade(sig, fade_in=0.004, fade_out=0.01):
    """Short ramps at both ends so no effect starts or stops with a click."""
    n_in, n_out = int(fade_in * RATE), int(fade_out * RATE)
    sig = sig.copy()
    if n_in:
        sig[:n_in] *= np.linspace(0, 1, n_in)
    if n_out:
        sig[-n_out:] *= np.linspace(1, 0, n_out)
    return sig


def sweep(f0, f1, t, curve='exp'):
    """Phase of a tone gliding from f0 to f1 over the times t."""
    dur = t[-1] if len(t) > 1 else 1
    if curve == 'exp':
        f = f0 * (f1 / f0) ** (t / dur)
    else:
        f = f0 + (f1 - f0) * t / dur
    return 2 * np.pi * np.cumsum(f) / RATE


def lowpass(x, alpha):
    """One-pole low-pass; alpha may vary per sample (0..1, larger is brighter)."""
    y = np.zeros_like(x)
    a = np.broadcast_to(alpha, x.shape)
    acc = 0.0
    for i in range(len(x)):
        acc += a[i] * (x[i] - acc)
        y[i] = acc
    return y


def square(phase, duty=0.5):
    return np.where((phase / (2 * np.pi)) % 1.0 < duty, 1.0, -1.0)


def soft_square(phase, freq):
    """A square wave built from its odd harmonics below 9 kHz: no aliasing whistles."""
    w = np.zeros_like(phase)
    k = 1
    while k * freq < 9000:
        w += np.sin(k * phase) / k
        k += 2
    return w * 4 / np.pi


def tone(freq, seconds, kind='square', attack=0.005, release=0.08, vibrato=0.0):
    t = times(seconds)
    phase = 2 * np.pi * freq * t + vibrato * np.sin(2 * np.pi * 5.5 * t)
    if kind == 'square':
        w = 0.6 * soft_square(phase, freq) + 0.4 * np.sin(phase)
    elif kind == 'triangle':
        w = 2 / np.pi * np.arcsin(np.sin(phase))
    else:
        w = np.sin(phase)
    env = np.minimum(1, t / attack) * np.clip((seconds - t) / release, 0, 1)
    return w * env


def snd_shot():
    t = times(0.15)
    ph = sweep(1900, 260, t)
    w = 0.7 * square(ph, 0.35) + 0.3 * np.sin(ph * 0.5)
    w = lowpass(w, 0.45)  # takes the edge off the raw square's upper partials
    env = np.exp(-t * 18)
    return [w * env, np.roll(w * env, 40) * 0.9]


def snd_hit():
    rng = np.random.RandomState(42)
    t = times(0.32)
    noise = rng.uniform(-1, 1, len(t))
    crackle = (rng.rand(len(t)) < 0.02) * rng.uniform(-1, 1, len(t)) * 3
    body = lowpass(noise + crackle, 0.35) * 1.6
    thump = np.sin(sweep(220, 50, t)) * np.exp(-t * 14)
    env = np.exp(-t * 9)
    sig = (body * 0.7 + thump * 0.6) * env
    # Held samples give the burst its grit.
    sig = np.repeat(sig[::3], 3)[:len(t)]
    return [sig, np.roll(sig, 60)]


def snd_death():
    rng = np.random.RandomState(99)
    dur = 3.6
    t = times(dur)
    noise = rng.uniform(-1, 1, len(t))
    cutoff = 0.5 * np.exp(-t * 1.2) + 0.015
    rumble = lowpass(noise, cutoff) * 2.5
    tone_ = np.sin(sweep(700, 35, t)) * 0.5 + 0.25 * square(sweep(350, 20, t), 0.5)
    env = np.exp(-t * 0.9) * np.minimum(1, t / 0.01)
    pops = np.zeros(len(t))
    for start in (0.0, 0.45, 0.9, 1.5):
        i = int(start * RATE)
        n = int(0.35 * RATE)
        seg = rng.uniform(-1, 1, n) * np.exp(-np.arange(n) / RATE * 12)
        pops[i:i + n] += lowpass(seg, 0.3)[:len(pops) - i] * 1.4
    sig = (rumble * 0.6 + tone_ * 0.5 + pops * 0.6) * env
    sig = fade(sig, 0.002, 0.4)
    left = sig * (1.0 - 0.25 * np.sin(2 * np.pi * 0.6 * t))
    right = sig * (1.0 + 0.25 * np.sin(2 * np.pi * 0.6 * t))
    return [left, right]


def snd_resume():
    notes = [523.25, 659.25, 783.99, 1046.5, 1318.5]  # C E G C E: a major arpeggio going up
    step = 0.13
    total = step * (len(notes) - 1) + 0.55
    out = np.zeros(len(times(total)))
    for i, f in enumerate(notes):
        length = 0.55 if i == len(notes) - 1 else step * 1.6
        w = tone(f, length, 'square', release=0.1 if i < len(notes) - 1 else 0.35)
        w += 0.35 * tone(f * 2, length, 'sine', release=0.1)
        s = int(i * step * RATE)
        out[s:s + len(w)] += w[:len(out) - s]
    return [out, np.roll(out, 90) * 0.95]


def snd_game_over():
    # A minor, walking down: E D C B, resting on A with a slow vibrato.
    notes = [(659.25, 0.3), (587.33, 0.3), (523.25, 0.3), (493.88, 0.3), (440.0, 0.85)]
    total = sum(d for _, d in notes)
    out = np.zeros(len(times(total)))
    pos = 0
    for i, (f, d) in enumerate(notes):
        last = i == len(notes) - 1
        w = tone(f, d, 'triangle', attack=0.01, release=0.5 if last else 0.12,
                 vibrato=0.6 if last else 0.0)
        w += 0.3 * tone(f / 2, d, 'square', attack=0.01, release=0.5 if last else 0.12)
        out[pos:pos + len(w)] += w[:len(out) - pos]
        pos += int(d * RATE)
    return [out, out]


def snd_beep():
    t = times(0.14)
    w = np.sin(2 * np.pi * 880 * t) * 0.8 + 0.2 * soft_square(2 * np.pi * 880 * t, 880)
    return [w, w]


# (file, synthesizer, peak as a part of full scale, saturation drive: 0 for none). The levels
# balance the effects against each other: the beep and the shot are frequent and kept modest,
# the hit and the explosion are driven into soft saturation so they sound dense, not thin.
SOUNDS = [
    ('adisparo.wav', snd_shot, 0.6, 0),
    ('acomer4.wav', snd_hit, 0.85, 3.0),
    ('amuerte.wav', snd_death, 0.85, 2.5),
    ('avolver.wav', snd_resume, 0.7, 0),
    ('aover.wav', snd_game_over, 0.75, 0),
    ('abeep.wav', snd_beep, 0.5, 0),
]


def wav_bytes(channels, peak_level, drive):
    left, right = (np.asarray(c, float) for c in channels)
    if drive:
        norm = max(np.abs(left).max(), np.abs(right).max())
        left, right = (np.tanh(drive * c / norm) for c in (left, right))
    left, right = fade(left), fade(right)
    peak = max(np.abs(left).max(), np.abs(right).max())
    scale = min(peak_level, PEAK) * 32767 / peak
    data = np.empty(2 * len(left), np.int16)
    data[0::2] = np.round(left * scale)
    data[1::2] = np.round(right * scale)
    buf = io.BytesIO()
    with wave.open(buf, 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data.astype('<i2').tobytes())
    return buf.getvalue()


# ---------------------------------------------------------------------------------------------
# Previews for a person: the sheet enlarged, the status line over the background, menu texts.
# ---------------------------------------------------------------------------------------------

def write_previews(out_dir, preview_dir):
    from PIL import ImageFont
    os.makedirs(preview_dir, exist_ok=True)
    sheet = Image.open(os.path.join(out_dir, 'vorn.png')).convert('RGB')
    arr = np.array(sheet)
    key = np.all(arr == KEY, axis=-1)
    shown = arr.copy()
    shown[key] = (48, 48, 48)
    Image.fromarray(shown).resize((SHEET_W * 3, SHEET_H * 3), Image.NEAREST).save(
        os.path.join(preview_dir, 'sheet_3x.png'))

    # The status line and countdown drawn with the tile font over the background, plus sprites.
    scene = Image.open(os.path.join(out_dir, 'vorn0.jpg')).convert('RGB')
    sc = np.array(scene)

    def blit(sx, sy, dx, dy, w, h):
        src = arr[sy:sy + h, sx:sx + w]
        dst = sc[dy:dy + h, dx:dx + w]
        mask = ~np.all(src == KEY, axis=-1)
        dst[mask] = src[mask]

    def text(x, y, s):
        for i, ch in enumerate(s):
            c = ord(ch)
            blit(16 * (c % 16), 16 * (c // 16), x + 16 * i, y, 16, 16)

    text(50, 460, 'PUNTOS=0    VIDAS=3    NIVEL=0')
    text(290, 240, '--5--')
    blit(0, 348, 10, 220, 48, 24)
    blit(48, 348, 10, 280, 48, 24)
    blit(32, 372, 80, 232, 32, 4)
    blit(32, 372, 150, 232, 32, 4)
    for i, sx in enumerate((24, 48, 72)):
        blit(sx, 324, 420 + 40 * i, 300, 24, 24)
        blit(sx, 324, 400 + 40 * i, 360, 24, 24)
    blit(24, 300, 250, 330, 24, 24)
    blit(48, 300, 290, 330, 24, 24)
    blit(96, 348, 100, 400, 48, 24)
    blit(144, 348, 160, 400, 48, 24)
    blit(96, 348, 220, 400, 48, 24)
    blit(144, 348, 220, 400, 48, 24)
    Image.fromarray(sc).save(os.path.join(preview_dir, 'scene.png'))
    Image.fromarray(sc).resize((1280, 960), Image.NEAREST).crop((0, 400, 1280, 960)).save(
        os.path.join(preview_dir, 'scene_2x_bottom.png'))

    font = ImageFont.truetype(os.path.join(out_dir, 'tirel.ttf'), 20)
    menu = Image.new('RGB', (640, 480), (0, 0, 0))
    d = ImageDraw.Draw(menu)
    d.fontmode = '1'
    d.text((20, 20), 'ESTAS ENTRE LOS CINCO PRIMEROS ESCRIBE TU NOMBRE', font=font, fill=(255, 255, 0))
    d.text((180, 80), 'MAXIMAS PUNTUACIONES', font=font, fill=(255, 0, 0))
    d.text((180, 96), '-' * 20, font=font, fill=(255, 0, 0))
    for r, (name, pts) in enumerate((('ANA', 120), ('JOSE1', 87), ('M', 5), ('QWXYZ9', 2), ('', 0))):
        for k, ch in enumerate(name):
            d.text((200 + 16 * k, 160 + 16 * r), ch, font=font, fill=(255, 255, 0))
        d.text((358, 160 + 16 * r), '%d' % pts, font=font, fill=(255, 255, 0))
    d.text((160, 360), 'F1-Full_screen  D-Shooting ', font=font, fill=(255, 0, 100))
    d.text((170, 410), 'Press any key   ESC(Exit)', font=font, fill=(0, 255, 0))
    d.text((20, 250), 'abcdefghijklmnopqrstuvwxyz 0123456789', font=font, fill=(255, 255, 255))
    d.text((20, 280), '!"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~', font=font, fill=(255, 255, 255))
    d.text((20, 310), ''.join(chr(c) for c in range(160, 208)), font=font, fill=(200, 200, 255))
    d.text((20, 330), ''.join(chr(c) for c in range(208, 256)), font=font, fill=(200, 200, 255))
    menu.save(os.path.join(preview_dir, 'menu.png'))
    menu.resize((1280, 960), Image.NEAREST).save(os.path.join(preview_dir, 'menu_2x.png'))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--out', default=os.path.join(here, '..', 'data'))
    parser.add_argument('--preview', help='also write looks at the results into this folder')
    args = parser.parse_args()
    out = os.path.normpath(args.out)
    os.makedirs(out, exist_ok=True)

    make_sheet().save(os.path.join(out, 'vorn.png'), optimize=True)
    # Fixed quality and no subsampling of colour, so the dark scene keeps its tints.
    make_background().save(os.path.join(out, 'vorn0.jpg'), quality=90, subsampling=0)
    with open(os.path.join(out, 'tirel.ttf'), 'wb') as f:
        f.write(make_font())
    for name, make, level, drive in SOUNDS:
        with open(os.path.join(out, name), 'wb') as f:
            f.write(wav_bytes(make(), level, drive))
    if args.preview:
        write_previews(out, args.preview)


if __name__ == '__main__':
    main()

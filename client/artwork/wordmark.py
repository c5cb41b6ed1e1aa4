#!/usr/bin/python3
"""Draws the app mark and the two wordmarks (mark + product name as outlines, so no font is needed to show them)."""
import sys
from pathlib import Path
from fontTools.ttLib import TTFont
from fontTools.varLib.instancer import instantiateVariableFont
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen

here = Path(__file__).parent
out = here.parent / "public" / "img"
mark = (here / "mark.svg.in").read_text().strip()

font = TTFont(here.parent / "public" / "fonts" / "bricolage.woff2")
font = instantiateVariableFont(font, {"wght": 700})
glyphs = font.getGlyphSet()
cmap = font.getBestCmap()
upm = font["head"].unitsPerEm

text = "Ostrel Budget"
size = 38            # font size in wordmark units
height = 64          # the mark's box; the wordmark is as high as the mark
scale = size / upm
baseline = 45
x = 76               # text starts after the mark and a gap
pen = SVGPathPen(glyphs, ntos=lambda v: ("%.1f" % v).rstrip("0").rstrip("."))
for ch in text:
    name = cmap[ord(ch)]
    glyph = glyphs[name]
    glyph.draw(TransformPen(pen, (scale, 0, 0, -scale, x, baseline)))
    x += glyph.width * scale
width = round(x + 2)
path = pen.getCommands()

def wordmark(colour):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {width} {height}" width="{width}" height="{height}">'
            f'<title>Ostrel Budget</title>{mark}<path d="{path}" fill="{colour}"/></svg>\n')

(out / "ostrel-budget-light.svg").write_text(wordmark("#1F2438"))
(out / "ostrel-budget-dark.svg").write_text(wordmark("#EEF2FA"))
(out / "budget-icon.svg").write_text(f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">{mark}</svg>\n')
print(width, file=sys.stderr)

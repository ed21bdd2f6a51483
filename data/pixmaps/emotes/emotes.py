# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
"""The pictures of the default smiley theme, drawn as SVG and rendered to PNG.

Faces are drawn on the 48-unit grid of art.py and rendered at 24 pixels, the size
smileys sit at in a line of text.

  emotes.py --svg-dir DIR --out DIR --rsvg PATH   write SVGs to one folder, PNGs to the other
  emotes.py --list                                print the PNG file names
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from art import linear, radial, svg  # noqa: E402

SIZE = 24
INK = "#3a2c00"
YELLOW = ("#fff3a8", "#f5c400", "#9c7400")
RED = ("#ffb199", "#f0522d", "#8a2410")
VIOLET = ("#e2b8ff", "#a04fe0", "#55207f")
HEART = ("#ff9aa8", "#e0233f", "#7f0f20")
PINK = "#ff7f9a"


def face(colours=YELLOW, cx=24, cy=24, r=21.0, gid="face"):
    light, base, dark = colours
    return (radial(gid, light, base),
            f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="url(#{gid})" stroke="{dark}" stroke-width="2"/>')


def eyes(y=19, rx=2.6, ry=3.6, dx=7.5, cx=24):
    return "".join(f'<ellipse cx="{cx + s * dx}" cy="{y}" rx="{rx}" ry="{ry}" fill="{INK}"/>' for s in (-1, 1))


def stroke(d, width=2.6, colour=INK, fill="none"):
    return (f'<path d="{d}" fill="{fill}" stroke="{colour}" stroke-width="{width}" '
            f'stroke-linecap="round" stroke-linejoin="round"/>')


SMILE = "M14,29 Q24,39 34,29"
FROWN = "M15,36 Q24,27 33,36"


def open_mouth(top=27, bottom=40, left=12, right=36):
    mid = (left + right) / 2
    return (f'<path d="M{left},{top} H{right} Q{right},{bottom} {mid},{bottom} Q{left},{bottom} {left},{top} Z" '
            f'fill="{INK}" stroke="{INK}" stroke-width="1.5" stroke-linejoin="round"/>'
            f'<path d="M{left + 1.5},{top + 0.8} H{right - 1.5} V{top + 3.5} H{left + 1.5} Z" fill="#ffffff"/>')


def heart_path(cx=24, top=12, w=20, bottom=42):
    return (f"M{cx},{bottom} C{cx - w * 0.5},{bottom - 10} {cx - w},{top + 12} {cx - w},{top + 6} "
            f"C{cx - w},{top - 2} {cx - 4},{top - 4} {cx},{top + 4} "
            f"C{cx + 4},{top - 4} {cx + w},{top - 2} {cx + w},{top + 6} "
            f"C{cx + w},{top + 12} {cx + w * 0.5},{bottom - 10} {cx},{bottom} Z")


def hand(flip=False):
    """A fist with the thumb up; flipped it points down."""
    light, base, dark = YELLOW
    body = (f'<rect x="13" y="20" width="24" height="22" rx="6" fill="url(#skin)" stroke="{dark}" stroke-width="2"/>'
            f'<path d="M13,24 C8,24 8,22 11,14 C13,8 15,4 19,4 C22,4 22,8 21,12 L20,20" '
            f'fill="url(#skin)" stroke="{dark}" stroke-width="2" stroke-linejoin="round"/>'
            + "".join(f'<path d="M23,{y} H36" stroke="{dark}" stroke-width="1.6" stroke-linecap="round"/>'
                      for y in (27, 32, 37))
            + f'<rect x="5" y="22" width="8" height="22" rx="2" fill="#2f74d0" stroke="#17427f" stroke-width="2"/>')
    if flip:
        body = f'<g transform="rotate(180 24 24)">{body}</g>'
    return linear("skin", light, base), body


def draw(kind):
    defs, body = face()
    if kind == "smile":
        body += eyes() + stroke(SMILE)
    elif kind == "sad":
        body += eyes() + stroke(FROWN)
    elif kind == "wink":
        body += (f'<ellipse cx="16.5" cy="19" rx="2.6" ry="3.6" fill="{INK}"/>'
                 + stroke("M27,20 Q31.5,15 36,20") + stroke(SMILE))
    elif kind == "grin":
        body += eyes(y=17) + open_mouth()
    elif kind == "tongue":
        body += (eyes() + f'<path d="M21,31 Q21,41 26,41 Q31,41 31,31 Z" fill="{PINK}" stroke="#b03a58" '
                 f'stroke-width="1.6"/>' + stroke("M14,31 Q24,34 34,31"))
    elif kind == "surprised":
        body += eyes(y=17, rx=3.2, ry=4.4) + f'<ellipse cx="24" cy="33" rx="5" ry="6" fill="{INK}"/>'
    elif kind == "kiss":
        body += (stroke("M12,20 Q16.5,16 21,20") + stroke("M27,20 Q31.5,16 36,20")
                 + stroke("M21,28 Q28,30.5 22.5,33 Q28,35.5 21,38", 2.4)
                 + f'<path d="{heart_path(37, 27, 5, 40)}" fill="{HEART[1]}" stroke="{HEART[2]}" stroke-width="1"/>')
    elif kind == "cool":
        body += (f'<path d="M9,15 H39 V19 Q38,27 31,27 Q25,27 25,19 H23 Q23,27 17,27 Q10,27 9,19 Z" '
                 f'fill="#1e1e1e" stroke="#000000" stroke-width="1"/>'
                 f'<path d="M12,17 L16,17" stroke="#ffffff" stroke-width="1.5" stroke-opacity="0.6"/>'
                 + stroke("M15,32 Q24,39 33,32"))
    elif kind == "angry":
        defs, body = face(RED)
        body += (stroke("M10,12 L21,16.5", 3) + stroke("M38,12 L27,16.5", 3)
                 + eyes(y=21, ry=3) + stroke("M15,36 Q24,29 33,36", 3))
    elif kind == "crying":
        body += (eyes() + stroke(FROWN)
                 + f'<path d="M14.5,24 Q11,31 14.5,33 Q18,31 14.5,24 Z" fill="#5fb4ff" stroke="#1f6fbf" '
                 f'stroke-width="1.2"/>')
    elif kind == "confused":
        body += eyes() + stroke("M13,33 Q18.5,28 24,33 T35,33")
    elif kind == "neutral":
        body += eyes() + stroke("M16,32 H32")
    elif kind == "blush":
        body += (eyes() + stroke("M18,31 Q24,35 30,31")
                 + "".join(f'<ellipse cx="{x}" cy="27" rx="4.5" ry="2.6" fill="{PINK}" fill-opacity="0.75"/>'
                           for x in (11.5, 36.5)))
    elif kind == "laugh":
        body += (stroke("M12,14 L20,19 L12,24", 2.6) + stroke("M36,14 L28,19 L36,24", 2.6)
                 + open_mouth(top=28, bottom=42, left=11, right=37))
    elif kind == "angel":
        defs, body = face(r=18.5, cy=27)
        body += (f'<ellipse cx="24" cy="6" rx="12" ry="3.5" fill="none" stroke="#f2b705" stroke-width="2.6"/>'
                 + eyes(y=23, ry=3.2) + stroke("M15,31 Q24,39 33,31"))
    elif kind == "devil":
        defs, body = face(VIOLET, r=19, cy=26)
        body = (f'<path d="M8,16 L6,2 L17,10 Z M40,16 L42,2 L31,10 Z" fill="{RED[1]}" stroke="{RED[2]}" '
                f'stroke-width="1.5" stroke-linejoin="round"/>' + body
                + stroke("M12,16 L21,20", 2.8) + stroke("M36,16 L27,20", 2.8)
                + eyes(y=24, ry=2.8) + stroke("M14,31 Q24,41 34,31", 2.8))
    elif kind == "heart":
        defs = radial("heart", HEART[0], HEART[1])
        body = f'<path d="{heart_path()}" fill="url(#heart)" stroke="{HEART[2]}" stroke-width="2"/>'
    elif kind == "brokenheart":
        defs = radial("heart", HEART[0], HEART[1])
        body = (f'<clipPath id="l"><path d="M0,0 H24 L21,20 L26,27 L21,33 L24,48 H0 Z"/></clipPath>'
                f'<clipPath id="r"><path d="M48,0 H24 L21,20 L26,27 L21,33 L24,48 H48 Z"/></clipPath>'
                f'<g clip-path="url(#l)" transform="translate(-2,1) rotate(-6 24 42)">'
                f'<path d="{heart_path()}" fill="url(#heart)" stroke="{HEART[2]}" stroke-width="2"/></g>'
                f'<g clip-path="url(#r)" transform="translate(2,1) rotate(6 24 42)">'
                f'<path d="{heart_path()}" fill="url(#heart)" stroke="{HEART[2]}" stroke-width="2"/></g>')
    elif kind == "thumbsup":
        defs, body = hand()
    elif kind == "thumbsdown":
        defs, body = hand(flip=True)
    elif kind == "sleepy":
        body += (stroke("M12,21 Q16.5,24 21,21") + stroke("M27,21 Q31.5,24 36,21")
                 + f'<ellipse cx="24" cy="33" rx="3.5" ry="2.5" fill="{INK}"/>'
                 + stroke("M33,4 H40 L33,11 H40", 2) + stroke("M40,13 H44 L40,17 H44", 1.6))
    else:
        raise ValueError(kind)
    return svg(SIZE, SIZE, body, defs, 48, 48)


EMOTES = ["smile", "sad", "wink", "grin", "tongue", "surprised", "kiss", "cool", "angry",
          "crying", "confused", "neutral", "blush", "laugh", "angel", "devil", "heart",
          "brokenheart", "thumbsup", "thumbsdown", "sleepy"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--svg-dir")
    ap.add_argument("--out")
    ap.add_argument("--rsvg", default="rsvg-convert")
    ap.add_argument("--list", action="store_true")
    args = ap.parse_args()
    if args.list:
        for kind in EMOTES:
            print(f"{kind}.png")
        return 0
    if not args.svg_dir or not args.out:
        ap.error("--svg-dir and --out are required")
    os.makedirs(args.svg_dir, exist_ok=True)
    os.makedirs(args.out, exist_ok=True)
    for kind in EMOTES:
        src = os.path.join(args.svg_dir, f"{kind}.svg")
        with open(src, "w", encoding="utf-8") as f:
            f.write(draw(kind))
        subprocess.run([args.rsvg, "-w", str(SIZE), "-h", str(SIZE), "-f", "png",
                        "-o", os.path.join(args.out, f"{kind}.png"), src], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

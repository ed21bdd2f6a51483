# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
"""The program's artwork, drawn as SVG and rendered to PNG.

Every picture is a function of the pixel size it is rendered at, so that small
sizes can drop detail and keep their strokes on whole pixels. Icons are drawn on
a 48-unit grid; skin images on their own pixel grid.

  art.py --svg-dir DIR --tree TREE --rsvg PATH   write SVGs to DIR, PNGs under TREE
  art.py --list                                  print the relative PNG paths
"""

import argparse
import math
import os
import subprocess
import sys

G = 48.0  # design grid of the icons

# Status colours: (light, base, dark). Shared by the status icons, the tray
# badges and the in-world marks so that one status always has one colour.
AVAILABLE = ("#a6ec86", "#43b02a", "#23701a")
AWAY = ("#ffe79a", "#f2b705", "#9c7400")
BUSY = ("#ff9c94", "#d9302c", "#8a1714")
CHAT = ("#8ff0dc", "#16b394", "#0b6e5b")
XA = ("#ffc08a", "#e2701c", "#8f420a")
OFFLINE = ("#dadada", "#9b9b9b", "#5d5d5d")
INWORLD = ("#cdb6ff", "#7b4fd8", "#432391")
BRAND = ("#7fe0ea", "#1b98b0", "#134f7c")
INFO = ("#9cc8ff", "#2f74d0", "#17427f")
PERSON = ("#a9c9f5", "#3d7bd6", "#1f4a8c")


def unit(px, pixels):
    """Design units for a length of `pixels` on the target size."""
    return pixels * G / px


def svg(w, h, body, defs="", vw=None, vh=None):
    vw = w if vw is None else vw
    vh = h if vh is None else vh
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {vw} {vh}"><defs>{defs}</defs>{body}</svg>\n')


def radial(gid, light, base, cx="38%", cy="32%"):
    return (f'<radialGradient id="{gid}" cx="{cx}" cy="{cy}" r="70%">'
            f'<stop offset="0" stop-color="{light}"/><stop offset="1" stop-color="{base}"/>'
            f'</radialGradient>')


def linear(gid, top, bottom, x2="0", y2="1"):
    return (f'<linearGradient id="{gid}" x1="0" y1="0" x2="{x2}" y2="{y2}">'
            f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
            f'</linearGradient>')


# ---------------------------------------------------------------- shared parts

def orb(px, colours, cx=24, cy=24, r=None, gid="orb"):
    """A glossy disc: the body of every presence icon."""
    light, base, dark = colours
    if r is None:
        r = 22.5 - unit(px, 0.5) if px <= 16 else 20.5
    sw = unit(px, 1)
    defs = radial(gid, light, base)
    body = (f'<circle cx="{cx}" cy="{cy}" r="{r - sw / 2:.3f}" fill="url(#{gid})" '
            f'stroke="{dark}" stroke-width="{sw:.3f}"/>')
    if px >= 16:
        body += (f'<ellipse cx="{cx - r * 0.18:.2f}" cy="{cy - r * 0.45:.2f}" rx="{r * 0.55:.2f}" '
                 f'ry="{r * 0.3:.2f}" fill="#ffffff" fill-opacity="0.45"/>')
    return defs, body


def clock_hands(px, cx=24, cy=24, r=20, colour="#ffffff"):
    sw = max(unit(px, 1.6), 3.2) if px < 32 else unit(px, 2.5)
    return (f'<path d="M{cx},{cy - r * 0.62:.2f} L{cx},{cy} L{cx + r * 0.5:.2f},{cy + r * 0.22:.2f}" '
            f'fill="none" stroke="{colour}" stroke-width="{sw:.2f}" stroke-linecap="round" '
            f'stroke-linejoin="round"/>')


def check_mark(px, cx=24, cy=24, r=20, colour="#ffffff"):
    sw = unit(px, 2) if px < 32 else unit(px, 3.5)
    return (f'<path d="M{cx - r * 0.5:.2f},{cy + r * 0.02:.2f} L{cx - r * 0.12:.2f},{cy + r * 0.4:.2f} '
            f'L{cx + r * 0.52:.2f},{cy - r * 0.38:.2f}" fill="none" stroke="{colour}" '
            f'stroke-width="{sw:.2f}" stroke-linecap="round" stroke-linejoin="round"/>')


def bar(px, cx=24, cy=24, r=20, colour="#ffffff"):
    h = max(unit(px, 2), r * 0.28)
    return (f'<rect x="{cx - r * 0.62:.2f}" y="{cy - h / 2:.2f}" width="{r * 1.24:.2f}" '
            f'height="{h:.2f}" rx="{h / 3:.2f}" fill="{colour}"/>')


def moon(px, cx=24, cy=24, r=20, colour="#ffffff"):
    a = r * 0.55
    return (f'<path d="M{cx + a * 0.15:.2f},{cy - a:.2f} A{a:.2f},{a:.2f} 0 1 0 {cx + a:.2f},{cy + a * 0.35:.2f} '
            f'A{a * 0.8:.2f},{a * 0.8:.2f} 0 0 1 {cx + a * 0.15:.2f},{cy - a:.2f} Z" fill="{colour}"/>')


def bubble_path(x, y, w, h, tail_left=True):
    r = min(w, h) * 0.3
    tx = x + w * 0.22 if tail_left else x + w * 0.78
    tail = (f'L{tx + w * 0.12:.2f},{y + h:.2f} L{tx - w * 0.06:.2f},{y + h + h * 0.38:.2f} '
            f'L{tx - w * 0.02:.2f},{y + h:.2f} ')
    return (f'M{x + r:.2f},{y:.2f} H{x + w - r:.2f} Q{x + w:.2f},{y:.2f} {x + w:.2f},{y + r:.2f} '
            f'V{y + h - r:.2f} Q{x + w:.2f},{y + h:.2f} {x + w - r:.2f},{y + h:.2f} '
            f'H{tx + w * 0.12:.2f} {tail}H{x + r:.2f} Q{x:.2f},{y + h:.2f} {x:.2f},{y + h - r:.2f} '
            f'V{y + r:.2f} Q{x:.2f},{y:.2f} {x + r:.2f},{y:.2f} Z')


def cube(px, cx=24, cy=24, s=11, colour="#ffffff", fill=None):
    """An isometric cube: the mark of the 3D world."""
    sw = unit(px, 1.2) if px < 32 else unit(px, 2)
    h = s * 0.58
    top = (f'M{cx},{cy - s:.2f} L{cx + s:.2f},{cy - s + h:.2f} L{cx},{cy - s + 2 * h:.2f} '
           f'L{cx - s:.2f},{cy - s + h:.2f} Z')
    out = (f'M{cx - s:.2f},{cy - s + h:.2f} V{cy + h:.2f} L{cx},{cy + s:.2f} L{cx + s:.2f},{cy + h:.2f} '
           f'V{cy - s + h:.2f} M{cx},{cy - s + 2 * h:.2f} V{cy + s:.2f}')
    body = ""
    if fill:
        body += f'<path d="{top}" fill="{fill}"/>'
    body += (f'<path d="{top} {out}" fill="none" stroke="{colour}" stroke-width="{sw:.2f}" '
             f'stroke-linejoin="round"/>')
    return body


def person(px, cx=24, top=6, scale=1.0, colours=PERSON, gid="person"):
    light, base, dark = colours
    sw = unit(px, 1)
    hr = 8.5 * scale
    hy = top + hr
    by = hy + hr * 0.85
    bw = 17 * scale
    bh = 19 * scale
    defs = radial(gid, light, base, cy="20%")
    body = (f'<path d="M{cx - bw:.2f},{by + bh:.2f} C{cx - bw:.2f},{by + bh * 0.2:.2f} {cx - bw * 0.55:.2f},{by:.2f} '
            f'{cx:.2f},{by:.2f} C{cx + bw * 0.55:.2f},{by:.2f} {cx + bw:.2f},{by + bh * 0.2:.2f} {cx + bw:.2f},{by + bh:.2f} Z" '
            f'fill="url(#{gid})" stroke="{dark}" stroke-width="{sw:.2f}" stroke-linejoin="round"/>'
            f'<circle cx="{cx}" cy="{hy:.2f}" r="{hr:.2f}" fill="url(#{gid})" stroke="{dark}" '
            f'stroke-width="{sw:.2f}"/>')
    return defs, body


def envelope(px, x=5, y=11, w=38, h=27, paper="#ffffff", line="#4a6a96"):
    sw = unit(px, 1)
    return (f'<rect x="{x:.2f}" y="{y:.2f}" width="{w:.2f}" height="{h:.2f}" rx="{unit(px, 1):.2f}" '
            f'fill="{paper}" stroke="{line}" stroke-width="{sw:.2f}"/>'
            f'<path d="M{x + sw:.2f},{y + sw:.2f} L{x + w / 2:.2f},{y + h * 0.6:.2f} L{x + w - sw:.2f},{y + sw:.2f}" '
            f'fill="none" stroke="{line}" stroke-width="{sw * 1.3:.2f}" stroke-linejoin="round"/>')


def brand_ring(px, cx=24, cy=24, r=17, colours=BRAND, gid="brand", dot_angle=-45.0, grey=False):
    """The program's mark: a ring with a small world circling it."""
    light, base, dark = colours if not grey else OFFLINE
    thick = r * 0.42 if px >= 22 else r * 0.5
    defs = linear(gid, light, dark, x2="1", y2="1")
    body = (f'<circle cx="{cx}" cy="{cy}" r="{r:.2f}" fill="none" stroke="url(#{gid})" '
            f'stroke-width="{thick:.2f}"/>')
    if px >= 22:
        body += (f'<circle cx="{cx}" cy="{cy}" r="{r:.2f}" fill="none" stroke="#ffffff" '
                 f'stroke-opacity="0.35" stroke-width="{unit(px, 1):.2f}"/>')
    a = math.radians(dot_angle)
    dr = r + thick * 0.05
    dx, dy = cx + dr * math.cos(a), cy + dr * math.sin(a)
    dot = thick * 0.78
    dotc = "#ffd24a" if not grey else "#c8c8c8"
    body += (f'<circle cx="{dx:.2f}" cy="{dy:.2f}" r="{dot:.2f}" fill="{dotc}" stroke="{dark}" '
             f'stroke-width="{unit(px, 1):.2f}"/>')
    return defs, body


def letter(ch, x, y, size, colour="#ffffff", weight="bold", family="DejaVu Sans", anchor="middle"):
    return (f'<text x="{x:.2f}" y="{y:.2f}" font-family="{family}" font-weight="{weight}" '
            f'font-size="{size:.2f}" fill="{colour}" text-anchor="{anchor}">{ch}</text>')


def letter_a(px, x, y, h, colour="#2a2a2a"):
    """A drawn capital A, crisper at 16 pixels than a font glyph."""
    sw = unit(px, 2)
    w = h * 0.8
    return (f'<path d="M{x:.2f},{y + h:.2f} L{x + w / 2:.2f},{y:.2f} L{x + w:.2f},{y + h:.2f} '
            f'M{x + w * 0.22:.2f},{y + h * 0.62:.2f} H{x + w * 0.78:.2f}" fill="none" stroke="{colour}" '
            f'stroke-width="{sw:.2f}" stroke-linejoin="miter" stroke-linecap="square"/>')


# ------------------------------------------------------------------ status

def status_icon(kind):
    def draw(px):
        defs, body = "", ""
        r = 22.5 - unit(px, 0.5) if px <= 16 else 20.5
        if kind in ("available", "away", "busy", "chat", "extended-away", "offline", "in_world"):
            colours = {"available": AVAILABLE, "away": AWAY, "busy": BUSY, "chat": CHAT,
                       "extended-away": XA, "offline": OFFLINE, "in_world": INWORLD}[kind]
            defs, body = orb(px, colours)
            if kind == "available" and px >= 22:
                body += check_mark(px, r=r)
            elif kind == "away" and px >= 16:
                body += clock_hands(px, r=r)
            elif kind == "busy":
                body += bar(px, r=r)
            elif kind == "chat" and px >= 16:
                body += f'<path d="{bubble_path(12, 13, 24, 16)}" fill="#ffffff"/>'
            elif kind == "extended-away" and px >= 16:
                body += moon(px, r=r)
            elif kind == "offline" and px >= 22:
                body += (f'<circle cx="24" cy="24" r="{r * 0.42:.2f}" fill="none" stroke="#ffffff" '
                         f'stroke-opacity="0.8" stroke-width="{unit(px, 2):.2f}"/>')
            elif kind == "in_world":
                if px >= 16:
                    body += cube(px, s=r * 0.58 if px >= 22 else r * 0.62)
                else:
                    body += '<path d="M24,12 L36,24 L24,36 L12,24 Z" fill="#ffffff"/>'
        elif kind == "invisible":
            sw = unit(px, 1.5) if px < 32 else unit(px, 2.5)
            dash = unit(px, 2.5) if px < 22 else r * 0.42
            body = (f'<circle cx="24" cy="24" r="{r - sw / 2:.2f}" fill="#ffffff" fill-opacity="0.55" '
                    f'stroke="#7a7a7a" stroke-width="{sw:.2f}" stroke-dasharray="{dash:.2f},{dash * 0.7:.2f}"/>')
            if px >= 22:
                body += (f'<circle cx="24" cy="24" r="{r * 0.28:.2f}" fill="#b5b5b5"/>')
        elif kind == "person":
            defs, body = person(px, top=3 if px >= 22 else 2, scale=1.08 if px >= 22 else 1.15)
        elif kind in ("log-in", "log-out"):
            colours = AVAILABLE if kind == "log-in" else BUSY
            sw = unit(px, 1.5) if px < 32 else unit(px, 2.5)
            door = (f'<path d="M26,6 H40 V42 H26" fill="none" stroke="#6b6b6b" stroke-width="{sw * 1.3:.2f}" '
                    f'stroke-linejoin="round"/>'
                    f'<rect x="26" y="6" width="14" height="36" fill="#d7d7d7" fill-opacity="0.6"/>')
            if kind == "log-in":
                arrow = "M4,19 H18 V11 L32,24 L18,37 V29 H4 Z"
            else:
                arrow = "M34,19 H20 V11 L6,24 L20,37 V29 H34 Z"
            defs = linear("arrow", colours[0], colours[1])
            body = door + (f'<path d="{arrow}" fill="url(#arrow)" stroke="{colours[2]}" '
                           f'stroke-width="{unit(px, 1):.2f}" stroke-linejoin="round"/>')
        return svg(px, px, body, defs, G, G)
    return draw


def message_new(px):
    light, base, dark = INFO
    defs = linear("msg", "#ffffff", "#dce9fb")
    sw = unit(px, 1)
    if px <= 11:
        body = (f'<path d="{bubble_path(2, 5, 44, 28)}" fill="url(#msg)" stroke="{dark}" stroke-width="{sw:.2f}"/>'
                f'<circle cx="38" cy="10" r="9" fill="#f2b705" stroke="#9c7400" stroke-width="{sw:.2f}"/>')
        return svg(px, px, body, defs, G, G)
    body = (f'<path d="{bubble_path(3, 9, 40, 26)}" fill="url(#msg)" stroke="{dark}" stroke-width="{sw:.2f}"/>'
            f'<path d="M11,18 H33 M11,25 H26" stroke="{base}" stroke-width="{unit(px, 1.6):.2f}" '
            f'stroke-linecap="round"/>'
            f'<path d="M40,1 L42.5,7.5 L48,8 L43.5,11.5 L45,17 L40,14 L35,17 L36.5,11.5 L32,8 L37.5,7.5 Z" '
            f'fill="#ffd24a" stroke="#9c7400" stroke-width="{sw * 0.8:.2f}" stroke-linejoin="round"/>')
    return svg(px, px, body, defs, G, G)


# -------------------------------------------------------------------- tray

def tray_icon(kind):
    def draw(px):
        grey = kind == "offline"
        defs, body = brand_ring(px, cx=21, cy=21, r=15, grey=grey)
        bx, by, br = 35, 35, 12 if px >= 22 else 13
        badge = {"available": AVAILABLE, "away": AWAY, "busy": BUSY, "xa": XA,
                 "connect": INFO, "invisible": None}.get(kind, "none")
        if kind in ("available", "away", "busy", "xa"):
            d2, b2 = orb(px, badge, bx, by, br, gid="badge")
            defs += d2
            body += b2
            if kind == "away" and px >= 22:
                body += clock_hands(px, bx, by, br)
            elif kind == "busy":
                body += bar(px, bx, by, br)
            elif kind == "xa" and px >= 22:
                body += moon(px, bx, by, br)
            elif kind == "available" and px >= 32:
                body += check_mark(px, bx, by, br)
        elif kind == "invisible":
            sw = unit(px, 1.5)
            body += (f'<circle cx="{bx}" cy="{by}" r="{br - sw:.2f}" fill="#ffffff" stroke="#6d6d6d" '
                     f'stroke-width="{sw:.2f}" stroke-dasharray="{unit(px, 2):.2f},{unit(px, 1.4):.2f}"/>')
        elif kind == "connect":
            d2, b2 = orb(px, INFO, bx, by, br, gid="badge")
            defs += d2
            body += b2
            for i, dx in enumerate((-6, 0, 6)):
                body += f'<circle cx="{bx + dx}" cy="{by}" r="{max(unit(px, 0.9), 2.2):.2f}" fill="#ffffff"/>'
        elif kind == "pending":
            sw = unit(px, 1)
            body += (f'<path d="{bubble_path(23, 24, 24, 17, tail_left=False)}" fill="#ffd24a" '
                     f'stroke="#9c7400" stroke-width="{sw:.2f}"/>')
            if px >= 22:
                body += (f'<path d="M28,30 H42 M28,35 H37" stroke="#9c7400" stroke-width="{unit(px, 1.2):.2f}" '
                         f'stroke-linecap="round"/>')
        elif kind == "email":
            body += envelope(px, 22, 27, 25, 18)
        return svg(px, px, body, defs, G, G)
    return draw


def brand_icon(px, angle=-45.0):
    defs, body = brand_ring(px, dot_angle=angle)
    return svg(px, px, body, defs, G, G)


# ----------------------------------------------------------------- emblems

def emblem(kind):
    def draw(px):
        sw = unit(px, 1)
        defs, body = "", ""
        if kind == "blocked":
            t = unit(px, 2.2)
            body = (f'<circle cx="24" cy="24" r="{20 - t / 2:.2f}" fill="#ffffff" stroke="{BUSY[1]}" stroke-width="{t:.2f}"/>'
                    f'<path d="M11,37 L37,11" stroke="{BUSY[1]}" stroke-width="{t:.2f}"/>')
        elif kind == "founder":
            defs = linear("gold", "#fff2a8", "#e0a400")
            body = (f'<path d="M5,38 L3,13 L15,24 L24,7 L33,24 L45,13 L43,38 Z" fill="url(#gold)" '
                    f'stroke="#8a6200" stroke-width="{sw:.2f}" stroke-linejoin="round"/>'
                    f'<rect x="5" y="36" width="38" height="6" fill="#e0a400" stroke="#8a6200" stroke-width="{sw:.2f}"/>')
        elif kind in ("operator", "half-operator"):
            pts = []
            for i in range(10):
                a = math.radians(-90 + i * 36)
                rr = 22 if i % 2 == 0 else 9.5
                pts.append(f'{24 + rr * math.cos(a):.2f},{25 + rr * math.sin(a):.2f}')
            star = "M" + " L".join(pts) + " Z"
            if kind == "operator":
                defs = linear("star", "#a6ec86", "#2f9a1c")
                body = (f'<path d="{star}" fill="url(#star)" stroke="#1d5e12" stroke-width="{sw:.2f}" '
                        f'stroke-linejoin="round"/>')
            else:
                defs = ('<clipPath id="left"><rect x="0" y="0" width="24" height="48"/></clipPath>'
                        + linear("star", "#9cc8ff", "#2f74d0"))
                body = (f'<path d="{star}" fill="#ffffff"/>'
                        f'<path d="{star}" fill="url(#star)" clip-path="url(#left)"/>'
                        f'<path d="{star}" fill="none" stroke="#17427f" stroke-width="{sw:.2f}" '
                        f'stroke-linejoin="round"/>')
        elif kind == "voice":
            defs = linear("spk", "#ffe79a", "#e2a100")
            body = (f'<path d="M5,18 H14 L26,7 V41 L14,30 H5 Z" fill="url(#spk)" stroke="#7a5a00" '
                    f'stroke-width="{sw:.2f}" stroke-linejoin="round"/>'
                    f'<path d="M32,16 Q37,24 32,32 M37,11 Q45,24 37,37" fill="none" stroke="#7a5a00" '
                    f'stroke-width="{unit(px, 1.5):.2f}" stroke-linecap="round"/>')
        return svg(px, px, body, defs, G, G)
    return draw


# ----------------------------------------------------------------- dialogs

def dialog_icon(kind):
    def draw(px):
        sw = unit(px, 1)
        defs, body = "", ""
        if kind in ("error", "info", "question"):
            colours = {"error": BUSY, "info": INFO, "question": ("#c6b4ff", "#5b5fd4", "#2e2f8a")}[kind]
            defs, body = orb(px, colours)
            if kind == "error":
                t = unit(px, 2.4) if px < 32 else 6
                body += (f'<path d="M15,15 L33,33 M33,15 L15,33" stroke="#ffffff" stroke-width="{t:.2f}" '
                         f'stroke-linecap="round"/>')
            elif kind == "info":
                w = unit(px, 2.4) if px < 32 else 6
                body += (f'<circle cx="24" cy="13.5" r="{w * 0.6 + 0.4:.2f}" fill="#ffffff"/>'
                         f'<rect x="{24 - w / 2:.2f}" y="20" width="{w:.2f}" height="17" rx="{w / 4:.2f}" fill="#ffffff"/>')
            else:
                t = unit(px, 2.2) if px < 32 else 5.5
                body += (f'<path d="M16.5,17.5 C16.5,9 31.5,9 31.5,17.5 C31.5,23 24,23 24,29" fill="none" '
                         f'stroke="#ffffff" stroke-width="{t:.2f}" stroke-linecap="round"/>'
                         f'<circle cx="24" cy="36.5" r="{t * 0.65:.2f}" fill="#ffffff"/>')
        elif kind == "warning":
            defs = linear("warn", "#ffe79a", "#f2b705")
            body = (f'<path d="M24,4 L45,42 H3 Z" fill="url(#warn)" stroke="#8a6400" stroke-width="{sw * 1.5:.2f}" '
                    f'stroke-linejoin="round"/>'
                    f'<rect x="21.5" y="15" width="5" height="15" rx="1.5" fill="#3a2c00"/>'
                    f'<circle cx="24" cy="35.5" r="2.8" fill="#3a2c00"/>')
        elif kind == "mail":
            defs = linear("paper", "#ffffff", "#dde6f3")
            body = envelope(px, 3, 10, 42, 29, "url(#paper)", INFO[2])
        elif kind == "auth":
            defs = linear("lock", "#ffe79a", "#d39a00")
            t = unit(px, 2.6) if px < 32 else 5
            body = (f'<path d="M15,22 V15 A9,9 0 0 1 33,15 V22" fill="none" stroke="#7d7d7d" stroke-width="{t:.2f}"/>'
                    f'<rect x="8" y="21" width="32" height="23" rx="3" fill="url(#lock)" stroke="#7a5a00" '
                    f'stroke-width="{sw:.2f}"/>')
            if px >= 32:
                body += ('<circle cx="24" cy="30" r="3.2" fill="#5a4200"/>'
                         '<rect x="22.6" y="30" width="2.8" height="8" fill="#5a4200"/>')
            else:
                body += f'<rect x="{24 - unit(px, 0.5):.2f}" y="28" width="{unit(px, 1):.2f}" height="9" fill="#5a4200"/>'
        elif kind == "cool":
            defs = radial("face", "#fff3a8", "#f5c400")
            body = ('<circle cx="24" cy="24" r="21" fill="url(#face)" stroke="#9c7400" stroke-width="1"/>'
                    '<path d="M7,17 H41 V20 C41,27 33,28 29,24 L27,21 H21 L19,24 C15,28 7,27 7,20 Z" '
                    'fill="#1e1e1e"/>'
                    '<path d="M10,19 L14,19" stroke="#ffffff" stroke-opacity="0.6" stroke-width="1.2"/>'
                    '<path d="M15,32 Q24,39 33,31" fill="none" stroke="#6b4a00" stroke-width="2.2" '
                    'stroke-linecap="round"/>')
        return svg(px, px, body, defs, G, G)
    return draw


# -------------------------------------------------------------- animations

def process_working(frame, frames=31):
    def draw(px):
        body = ""
        dots = 8
        phase = frame / frames * dots
        for i in range(dots):
            a = math.radians(-90 + i * 360 / dots)
            # brightest at the head, fading along the tail behind it
            age = (phase - i) % dots
            op = max(0.18, 1.0 - age / dots * 1.1)
            body += (f'<circle cx="{24 + 16 * math.cos(a):.2f}" cy="{24 + 16 * math.sin(a):.2f}" r="5.2" '
                     f'fill="{BRAND[2]}" fill-opacity="{op:.2f}"/>')
        return svg(px, px, body, "", G, G)
    return draw


def typing(frame):
    def draw(px):
        sw = unit(px, 1)
        body = (f'<path d="{bubble_path(3, 8, 42, 26)}" fill="#ffffff" stroke="#6d6d6d" stroke-width="{sw:.2f}"/>')
        for i, x in enumerate((14, 24, 34)):
            lit = frame >= i + 1 and frame <= i + 3
            body += (f'<circle cx="{x}" cy="21" r="4" fill="{INFO[1] if lit else "#c4c4c4"}"/>')
        return svg(px, px, body, "", G, G)
    return draw


def typed(px):
    sw = unit(px, 1)
    body = (f'<path d="{bubble_path(3, 8, 42, 26)}" fill="#ffffff" stroke="#6d6d6d" stroke-width="{sw:.2f}"/>'
            f'<path d="M12,28 L13,23 L30,10 L34,14 L17,27 Z" fill="#f2b705" stroke="#7a5a00" stroke-width="{sw:.2f}" '
            f'stroke-linejoin="round"/><path d="M12,28 L13,23 L17,27 Z" fill="#5a5a5a"/>')
    return svg(px, px, body, "", G, G)


# ----------------------------------------------------------------- toolbar

def toolbar_icon(kind):
    def draw(px):
        sw = unit(px, 1)
        defs, body = "", ""
        if kind == "change-bgcolor":
            body = (f'<rect x="3" y="3" width="42" height="42" rx="4" fill="#ffe066" stroke="#9c7400" stroke-width="{sw:.2f}"/>'
                    + letter_a(px, 11, 10, 28))
        elif kind == "change-fgcolor":
            body = (letter_a(px, 10, 3, 30, "#2a2a2a")
                    + f'<rect x="4" y="37" width="40" height="9" fill="{BUSY[1]}" stroke="{BUSY[2]}" stroke-width="{sw:.2f}"/>')
        elif kind == "emote-select":
            defs = radial("face", "#fff3a8", "#f5c400")
            body = (f'<circle cx="24" cy="24" r="{21 - sw / 2:.2f}" fill="url(#face)" stroke="#9c7400" stroke-width="{sw:.2f}"/>'
                    f'<rect x="14" y="14" width="{unit(px, 2):.2f}" height="{unit(px, 3):.2f}" rx="2" fill="#3a2c00"/>'
                    f'<rect x="{34 - unit(px, 2):.2f}" y="14" width="{unit(px, 2):.2f}" height="{unit(px, 3):.2f}" rx="2" fill="#3a2c00"/>'
                    f'<path d="M13,29 Q24,40 35,29" fill="none" stroke="#3a2c00" stroke-width="{unit(px, 1.6):.2f}" '
                    f'stroke-linecap="round"/>')
        elif kind == "font-face":
            body = (letter_a(px, 2, 8, 34, "#2a2a2a")
                    + f'<text x="40" y="42" font-family="DejaVu Serif" font-style="italic" font-weight="bold" '
                      f'font-size="26" fill="{INFO[1]}" text-anchor="middle">a</text>')
        elif kind in ("font-size-up", "font-size-down"):
            up = kind == "font-size-up"
            h = 30 if up else 22
            body = letter_a(px, 2, 44 - h, h, "#2a2a2a")
            tri = "M31,18 L39,6 L47,18 Z" if up else "M31,8 L47,8 L39,20 Z"
            body += f'<path d="{tri}" fill="{AVAILABLE[1] if up else BUSY[1]}"/>'
        elif kind in ("insert", "insert-image", "insert-link", "send-file"):
            if kind == "insert-image":
                defs = linear("sky", "#bfe3ff", "#5fa8e8")
                body = (f'<rect x="3" y="7" width="42" height="34" rx="2" fill="url(#sky)" stroke="#3d4e66" stroke-width="{sw * 1.2:.2f}"/>'
                        f'<circle cx="34" cy="17" r="5" fill="#ffd24a"/>'
                        f'<path d="M5,39 L18,21 L27,32 L32,26 L43,39 Z" fill="{AVAILABLE[1]}" stroke="{AVAILABLE[2]}" '
                        f'stroke-width="{sw:.2f}" stroke-linejoin="round"/>')
            elif kind == "insert-link":
                t = unit(px, 2.2)
                body = (f'<rect x="3" y="17" width="24" height="14" rx="7" fill="none" stroke="#4a6a96" stroke-width="{t:.2f}" '
                        f'transform="rotate(-35 15 24)"/>'
                        f'<rect x="21" y="17" width="24" height="14" rx="7" fill="none" stroke="#2f74d0" stroke-width="{t:.2f}" '
                        f'transform="rotate(-35 33 24)"/>')
            else:
                defs = linear("page", "#ffffff", "#e3e3e3")
                body = (f'<path d="M8,3 H30 L40,13 V45 H8 Z" fill="url(#page)" stroke="#6d6d6d" stroke-width="{sw:.2f}" '
                        f'stroke-linejoin="round"/><path d="M30,3 V13 H40" fill="#d0d0d0" stroke="#6d6d6d" '
                        f'stroke-width="{sw:.2f}" stroke-linejoin="round"/>')
                if kind == "insert":
                    body += (f'<circle cx="34" cy="34" r="12" fill="{AVAILABLE[1]}" stroke="{AVAILABLE[2]}" stroke-width="{sw:.2f}"/>'
                             f'<path d="M34,27 V41 M27,34 H41" stroke="#ffffff" stroke-width="{unit(px, 1.8):.2f}"/>')
                else:
                    body += (f'<path d="M16,26 H30 V19 L44,31 L30,43 V36 H16 Z" fill="{INFO[1]}" stroke="{INFO[2]}" '
                             f'stroke-width="{sw:.2f}" stroke-linejoin="round"/>')
        elif kind == "message-new":
            return message_new(px)
        elif kind == "plugins":
            defs = linear("piece", "#c9f29e", "#5fae2a")
            body = (f'<path d="M6,14 H17 C14,6 28,6 25,14 H36 V25 C44,22 44,36 36,33 V44 H6 V33 C14,36 14,22 6,25 Z" '
                    f'fill="url(#piece)" stroke="#2f6a12" stroke-width="{sw:.2f}" stroke-linejoin="round"/>')
        elif kind == "unblock":
            t = unit(px, 2.2)
            body = (f'<circle cx="20" cy="20" r="{17 - t / 2:.2f}" fill="#ffffff" stroke="#a0a0a0" stroke-width="{t:.2f}"/>'
                    f'<path d="M9,31 L31,9" stroke="#a0a0a0" stroke-width="{t:.2f}"/>'
                    f'<circle cx="34" cy="34" r="13" fill="{AVAILABLE[1]}" stroke="{AVAILABLE[2]}" stroke-width="{sw:.2f}"/>'
                    + check_mark(px, 34, 34, 13))
        elif kind == "transfer":
            t = sw
            body = (f'<path d="M4,16 L16,4 L28,16 H21 V30 H11 V16 Z" fill="{AVAILABLE[1]}" stroke="{AVAILABLE[2]}" '
                    f'stroke-width="{t:.2f}" stroke-linejoin="round"/>'
                    f'<path d="M20,32 L32,44 L44,32 H37 V18 H27 V32 Z" fill="{INFO[1]}" stroke="{INFO[2]}" '
                    f'stroke-width="{t:.2f}" stroke-linejoin="round"/>')
        elif kind == "get-attention":
            defs = linear("bell", "#ffe79a", "#e2a100")
            body = (f'<path d="M24,5 C14,5 12,14 12,22 V30 L7,36 H41 L36,30 V22 C36,14 34,5 24,5 Z" '
                    f'fill="url(#bell)" stroke="#7a5a00" stroke-width="{sw:.2f}" stroke-linejoin="round"/>'
                    f'<circle cx="24" cy="40" r="4.5" fill="#7a5a00"/>'
                    f'<path d="M3,12 L8,16 M45,12 L40,16 M2,24 H7 M46,24 H41" stroke="{BUSY[1]}" '
                    f'stroke-width="{unit(px, 1.4):.2f}" stroke-linecap="round"/>')
        elif kind == "select-avatar":
            d2, b2 = person(px, cx=24, top=9, scale=0.86)
            defs = d2 + linear("frame", "#f4f4f4", "#cfd8e3")
            body = (f'<rect x="3" y="3" width="42" height="42" rx="4" fill="url(#frame)" stroke="#5d6b7d" '
                    f'stroke-width="{sw:.2f}"/>'
                    f'<clipPath id="in"><rect x="5" y="5" width="38" height="38" rx="3"/></clipPath>'
                    f'<g clip-path="url(#in)">{b2}</g>')
        return svg(px, px, body, defs, G, G)
    return draw


# --------------------------------------------------------------- protocols

def protocol_icon(kind):
    def draw(px):
        sw = unit(px, 1)
        defs, body = "", ""
        if kind == "jabber":
            body = (f'<path d="{bubble_path(14, 4, 32, 22, tail_left=False)}" fill="{INFO[1]}" stroke="{INFO[2]}" '
                    f'stroke-width="{sw:.2f}"/>'
                    f'<path d="{bubble_path(2, 17, 32, 22)}" fill="{AVAILABLE[1]}" stroke="{AVAILABLE[2]}" '
                    f'stroke-width="{sw:.2f}"/>')
            if px >= 22:
                body += ('<circle cx="10" cy="28" r="2.5" fill="#ffffff"/><circle cx="18" cy="28" r="2.5" fill="#ffffff"/>'
                         '<circle cx="26" cy="28" r="2.5" fill="#ffffff"/>')
        elif kind == "google-talk":
            body = (f'<path d="{bubble_path(3, 3, 42, 32)}" fill="#2f9e57" stroke="#17592f" stroke-width="{sw:.2f}"/>'
                    + letter("g", 24, 27, 30))
        elif kind == "facebook":
            body = (f'<rect x="3" y="3" width="42" height="42" rx="7" fill="#3b5ba0" stroke="#1f3466" stroke-width="{sw:.2f}"/>'
                    + letter("f", 27, 42, 40))
        elif kind == "ostrel":
            return brand_icon(px)
        return svg(px, px, body, defs, G, G)
    return draw


# -------------------------------------------------------------------- skin

def rounded_panel(w, h, r, top, bottom, border, gid="panel"):
    defs = linear(gid, top, bottom)
    body = (f'<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" rx="{r}" fill="url(#{gid})" '
            f'stroke="{border}" stroke-width="1"/>')
    return defs, body


def brand_at(x, y, size, angle=-45.0, gid="b"):
    """The mark placed on a skin at pixel position (x, y)."""
    d, b = brand_ring(size, dot_angle=angle, gid=gid)
    s = size / G
    return d, f'<g transform="translate({x},{y}) scale({s:.4f})">{b}</g>'


def login_bg(_):
    w, h = 320, 460
    defs, body = rounded_panel(w, h, 18, "#1d3f63", "#0d1c2e", "#08111c")
    defs += linear("band", "#2b6f98", "#1d3f63")
    body += ('<path d="M1,19 A18,18 0 0 1 19,1 H301 A18,18 0 0 1 319,19 V150 H1 Z" fill="url(#band)"/>'
             '<path d="M1,150 H319" stroke="#5fb6d6" stroke-opacity="0.5"/>')
    d2, b2 = brand_at(118, 16, 84, gid="mark")
    defs += d2
    body += b2
    body += letter("Ostrel", 160, 134, 24, "#ffffff")
    # recessed wells behind the two entries
    for y in (176, 236):
        body += (f'<rect x="30" y="{y}" width="260" height="30" rx="5" fill="#07111c" fill-opacity="0.55" '
                 f'stroke="#3f6f96" stroke-opacity="0.6"/>')
    return svg(w, h, body, defs)


def join_btn_bg(_):
    w, h = 296, 72
    defs = linear("jb", "#13283f", "#0a1624")
    body = (f'<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" rx="10" fill="url(#jb)" '
            f'stroke="#3f6f96" stroke-opacity="0.7"/>')
    return svg(w, h, body, defs)


def pill_button(label, colours, state, w=136, h=34):
    def draw(_):
        light, base, dark = colours
        if state == "disabled":
            light, base, dark = ("#bdbdbd", "#8d8d8d", "#5d5d5d")
        top, bottom = (light, base) if state != "pressed" else (base, light)
        if state == "hover":
            top = "#ffffff"
        defs = linear("pill", top, bottom)
        dy = 1 if state == "pressed" else 0
        text = "#ffffff" if state != "disabled" else "#e4e4e4"
        body = (f'<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" rx="{h / 2 - 1}" fill="url(#pill)" '
                f'stroke="{dark}"/>'
                f'<text x="{w / 2}" y="{h / 2 + 5 + dy}" font-family="DejaVu Sans" font-weight="bold" font-size="14" '
                f'fill="{dark}" fill-opacity="0.5" text-anchor="middle">{label}</text>'
                f'<text x="{w / 2}" y="{h / 2 + 4 + dy}" font-family="DejaVu Sans" font-weight="bold" font-size="14" '
                f'fill="{text}" text-anchor="middle">{label}</text>')
        return svg(w, h, body, defs)
    return draw


def close_btn(state):
    def draw(_):
        s = 20
        fill = {"normal": "#33597d", "hover": "#d9302c", "pressed": "#8a1714", "disabled": "#3a4650"}[state]
        cross = "#ffffff" if state != "disabled" else "#7d8a96"
        body = (f'<circle cx="10" cy="10" r="9" fill="{fill}" stroke="#0b1a29"/>'
                f'<path d="M6.5,6.5 L13.5,13.5 M13.5,6.5 L6.5,13.5" stroke="{cross}" stroke-width="2" '
                f'stroke-linecap="round"/>')
        return svg(s, s, body)
    return draw


def logo_spinner(frame):
    def draw(_):
        return brand_icon(48, -90 + frame * 30)
    return draw


def notification_bg(_):
    w, h = 230, 88
    defs, body = rounded_panel(w, h, 12, "#ffffff", "#e4edf6", "#6f8aa6")
    d2, b2 = brand_at(12, 22, 44, gid="mark")
    defs += d2
    body += b2
    body += '<path d="M64,14 V74" stroke="#c2d1e0"/>'
    return svg(w, h, body, defs)


def dash_bg(_):
    w, h = 384, 220
    defs, body = rounded_panel(w, h, 12, "#1d3f63", "#0d1c2e", "#08111c")
    d2, b2 = brand_at(14, 12, 40, gid="mark")
    defs += d2
    body += b2
    body += ('<path d="M1,64 H383" stroke="#5fb6d6" stroke-opacity="0.4"/>'
             '<rect x="16" y="76" width="352" height="44" rx="6" fill="#07111c" fill-opacity="0.5"/>')
    return svg(w, h, body, defs)


def dash_glyph(kind):
    """White pictograms for the dashboard's page buttons, 32 units square."""
    if kind == "home":
        return ('<path d="M4,16 L16,5 L28,16 M8,13 V28 H14 V20 H18 V28 H24 V13" fill="none" stroke="#ffffff" '
                'stroke-width="2.5" stroke-linejoin="round" stroke-linecap="round"/>')
    if kind == "buycredits":
        return ('<ellipse cx="16" cy="22" rx="11" ry="5" fill="#ffd24a" stroke="#7a5a00"/>'
                '<rect x="5" y="12" width="22" height="10" fill="#ffd24a"/>'
                '<path d="M5,12 V22 M27,12 V22" stroke="#7a5a00"/>'
                '<ellipse cx="16" cy="12" rx="11" ry="5" fill="#ffe79a" stroke="#7a5a00"/>'
                '<path d="M16,9 V15" stroke="#7a5a00" stroke-width="2"/>')
    if kind == "shop":
        return ('<path d="M6,11 H26 L24,29 H8 Z" fill="#ffffff"/>'
                '<path d="M11,13 V9 A5,5 0 0 1 21,9 V13" fill="none" stroke="#ffffff" stroke-width="2.2"/>')
    if kind == "games":
        return ('<path d="M5,12 H27 A4,4 0 0 1 31,16 L29,24 A3,3 0 0 1 24,25 L21,21 H11 L8,25 A3,3 0 0 1 3,24 L1,16 A4,4 0 0 1 5,12 Z" '
                'fill="#ffffff"/><path d="M7,17 H13 M10,14 V20" stroke="#1d3f63" stroke-width="2"/>'
                '<circle cx="22" cy="15.5" r="1.6" fill="#d9302c"/><circle cx="25" cy="18.5" r="1.6" fill="#43b02a"/>')
    if kind == "communities":
        return ('<circle cx="9" cy="11" r="3.5" fill="#ffffff"/><circle cx="23" cy="11" r="3.5" fill="#ffffff"/>'
                '<circle cx="16" cy="9" r="4.5" fill="#ffffff"/>'
                '<path d="M2,24 C2,16 16,16 16,24 Z M16,24 C16,16 30,16 30,24 Z" fill="#cfe6f5"/>'
                '<path d="M8,27 C8,15 24,15 24,27 Z" fill="#ffffff"/>')
    if kind == "friends":
        return ('<circle cx="11" cy="10" r="4.5" fill="#ffffff"/><path d="M3,27 C3,16 19,16 19,27 Z" fill="#ffffff"/>'
                '<path d="M23,13 C21,9 16,12 19,16 L23,20 L27,16 C30,12 25,9 23,13 Z" fill="#ff7a8a"/>')
    return ""


DASH = (("home", "Home"), ("buycredits", "Credits"), ("shop", "Shop"), ("games", "Games"),
        ("communities", "Groups"), ("friends", "Friends"))


def dash_btn(kind, label, pressed):
    def draw(_):
        w, h = 56, 60
        top, bottom = ("#2b6f98", "#1d3f63") if not pressed else ("#13283f", "#1d4a70")
        dy = 1 if pressed else 0
        defs = linear("btn", top, bottom)
        body = (f'<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" rx="8" fill="url(#btn)" '
                f'stroke="{"#5fb6d6" if not pressed else "#0a1624"}"/>'
                f'<g transform="translate(12,{5 + dy})">{dash_glyph(kind)}</g>'
                f'<text x="{w / 2}" y="{53 + dy}" font-family="DejaVu Sans" font-size="10" fill="#ffffff" '
                f'text-anchor="middle">{label}</text>')
        return svg(w, h, body, defs)
    return draw


def icon_im(px):
    return toolbar_icon("message-new")(px)


def icon_3d(px):
    defs = linear("cube", INWORLD[0], INWORLD[1])
    body = (f'<path d="M24,3 L43,14 V34 L24,45 L5,34 V14 Z" fill="url(#cube)" stroke="{INWORLD[2]}" '
            f'stroke-width="{unit(px, 1):.2f}" stroke-linejoin="round"/>'
            + cube(px, 24, 24, 15, "#ffffff", fill="#ffffff"))
    return svg(px, px, body, defs, G, G)


def icon_friends(px):
    d1, b1 = person(px, cx=31, top=5, scale=0.8, colours=CHAT, gid="p1")
    d2, b2 = person(px, cx=18, top=11, scale=0.95, colours=PERSON, gid="p2")
    return svg(px, px, b1 + b2, d1 + d2, G, G)


def logo(_):
    w, h = 200, 64
    d, b = brand_at(4, 4, 56, gid="mark")
    body = b + letter("Ostrel", 68, 44, 34, BRAND[2], anchor="start")
    return svg(w, h, body, d)


# ------------------------------------------------------------ arrow hints

def arrow_xpm(direction):
    """The drag-and-drop arrow hints, written as XPM with a hard outline."""
    w, h = (13, 16) if direction in ("up", "down") else (16, 13)
    # the arrow pointing down, in a 13 x 16 box; others are rotations of it
    poly = [(4, 0), (9, 0), (9, 8), (13, 8), (6.5, 17), (0, 8), (4, 8)]

    def inside(x, y, pts):
        c = False
        for i in range(len(pts)):
            x1, y1 = pts[i]
            x2, y2 = pts[(i + 1) % len(pts)]
            if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
                c = not c
        return c

    fill = [[False] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            # sample the pixel centre in the down-pointing frame
            sx, sy = x + 0.5, y + 0.5
            if direction == "down":
                px, py = sx, sy
            elif direction == "up":
                px, py = sx, 16 - sy
            elif direction == "right":
                px, py = sy, sx
            else:
                px, py = sy, 16 - sx
            fill[y][x] = inside(px, py, poly)
    rows = []
    for y in range(h):
        row = ""
        for x in range(w):
            if not fill[y][x]:
                row += " "
            else:
                edge = any(not (0 <= y + dy < h and 0 <= x + dx < w and fill[y + dy][x + dx])
                           for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                row += "#" if edge else "."
        rows.append(row)
    name = f"arrow_{direction}_xpm"
    out = [f"/* XPM */", f"static char *{name}[] = {{", f'"{w} {h} 3 1",',
           '"  c None",', '"# c #000000",', f'". c {INFO[1]}",']
    out += [f'"{r}",' for r in rows[:-1]] + [f'"{rows[-1]}"', "};"]
    return "\n".join(out) + "\n"


# ------------------------------------------------------------------ manifest

STATUS = ["available", "away", "busy", "chat", "invisible", "extended-away", "log-in",
          "log-out", "offline", "person", "in_world"]
TRAY = ["available", "invisible", "away", "busy", "xa", "offline", "connect", "pending",
        "email", "ostrel"]
TOOLBAR16 = ["change-bgcolor", "change-fgcolor", "emote-select", "font-face", "font-size-down",
             "font-size-up", "insert", "insert-image", "insert-link", "message-new", "plugins",
             "unblock", "send-file", "transfer", "get-attention"]


def manifest():
    """(relative PNG path, width, height, draw function) for every picture."""
    items = []

    def add(path, size, fn, h=None):
        items.append((path, size, size if h is None else h, fn))

    add("pixmaps/typed.png", 16, typed)
    add("pixmaps/logo.png", 200, logo, 64)
    for k in ("blocked", "founder", "operator", "half-operator", "voice"):
        add(f"pixmaps/emblems/16_{k}.png", 16, emblem(k))
    for k in ("auth", "error", "info", "mail", "question"):
        add(f"pixmaps/dialogs/16_{k}.png", 16, dialog_icon(k))
    for k in ("auth", "cool", "error", "info", "mail", "question", "warning"):
        add(f"pixmaps/dialogs/64_{k}.png", 64, dialog_icon(k))
    for n in range(31):
        add(f"pixmaps/animations/16_process-working{n}.png", 16, process_working(n))
    for n in range(6):
        add(f"pixmaps/animations/16_typing{n}.png", 16, typing(n))
    for k in TOOLBAR16:
        add(f"pixmaps/toolbar/16_{k}.png", 16, toolbar_icon(k))
    add("pixmaps/toolbar/22_select-avatar.png", 22, toolbar_icon("select-avatar"))
    add("pixmaps/toolbar/11_message-new.png", 11, toolbar_icon("message-new"))
    for size in (11, 16, 22, 32, 48):
        for k in STATUS:
            add(f"pixmaps/status/{size}_{k}.png", size, status_icon(k))
    for size in (16, 22, 32, 48):
        for k in TRAY:
            add(f"pixmaps/tray/hicolor/status/{size}_moxtel-tray-{k}.png", size,
                tray_icon(k) if k != "ostrel" else brand_icon)
    for size in (16, 22, 48):
        add(f"pixmaps/protocols/{size}_jabber.png", size, protocol_icon("jabber"))
    for k in ("google-talk", "facebook", "ostrel"):
        add(f"pixmaps/protocols/16_{k}.png", 16, protocol_icon(k))

    o = "pixmaps/ostrel/"
    add(o + "login_bg.png", 320, login_bg, 460)
    add(o + "join_btn_bg.png", 296, join_btn_bg, 72)
    add(o + "notification_bg.png", 230, notification_bg, 88)
    add(o + "dash_bg.png", 384, dash_bg, 220)
    for st in ("normal", "hover", "pressed", "disabled"):
        suffix = "" if st == "normal" else "_" + st
        add(o + f"close_btn{suffix}.png", 20, close_btn(st))
        add(o + f"signin_btn{suffix}.png", 136, pill_button("Sign In", BRAND, st), 34)
        add(o + f"join_btn{suffix}.png", 136, pill_button("Join Now!", XA, st), 34)
    for n in range(12):
        add(o + f"logo_spinner_{n:04d}.png", 48, logo_spinner(n))
    for kind, label in DASH:
        add(o + f"dash_{kind}_btn.png", 56, dash_btn(kind, label, False), 60)
        add(o + f"dash_{kind}_btn_pressed.png", 56, dash_btn(kind, label, True), 60)
    add(o + "icon_im_16.png", 16, icon_im)
    add(o + "icon_3D_24.png", 24, icon_3d)
    for size in (16, 32, 48, 64, 128):
        add(o + f"icon_friends_{size}.png", size, icon_friends)
    return items


XPMS = [f"pixmaps/arrow-{d}.xpm" for d in ("up", "down", "left", "right")]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--svg-dir")
    ap.add_argument("--tree")
    ap.add_argument("--rsvg", default="rsvg-convert")
    ap.add_argument("--list", action="store_true")
    args = ap.parse_args()
    items = manifest()
    if args.list:
        for path, *_ in items:
            print(path)
        for path in XPMS:
            print(path)
        return 0
    if not args.svg_dir or not args.tree:
        ap.error("--svg-dir and --tree are required")
    for path, w, h, fn in items:
        src = os.path.join(args.svg_dir, path[:-4] + ".svg")
        dst = os.path.join(args.tree, path)
        os.makedirs(os.path.dirname(src), exist_ok=True)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        text = fn(w)
        with open(src, "w", encoding="utf-8") as f:
            f.write(text)
        subprocess.run([args.rsvg, "-w", str(w), "-h", str(h), "-f", "png", "-o", dst, src], check=True)
    for path in XPMS:
        dst = os.path.join(args.tree, path)
        with open(dst, "w", encoding="ascii") as f:
            f.write(arrow_xpm(path.split("-")[-1][:-4]))
    return 0


if __name__ == "__main__":
    sys.exit(main())

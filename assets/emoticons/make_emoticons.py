#!/usr/bin/env python3
"""Draws the thirty chat emoticons (64 x 64 animated GIFs, emotion0.gif .. emotion29.gif).

Every face is described by a row of SET below: face colour, eyes, mouth, motion and an
optional extra (tears, hearts, sweat, ...). Each of the FRAMES frames is drawn with
ImageMagick's `convert -draw`, then the frames are joined into a looping GIF.
Run from any folder:  python3 make_emoticons.py [output-folder]
"""
import math
import os
import subprocess
import sys
import tempfile

SIZE = 64
FRAMES = 8
DELAY = 12  # hundredths of a second per frame

# name, face colour, eyes, mouth, motion, extra
SET = [
    ("smile", "#ffd43b", "dot", "smile", "bounce", None),
    ("grin", "#ffd43b", "happy", "grin", "bounce", None),
    ("laugh", "#ffc61a", "happy", "grin", "shake", "tears"),
    ("wink", "#ffd43b", "wink", "smile", "tilt", None),
    ("love", "#ffb3c6", "heart", "smile", "pulse", "hearts"),
    ("cool", "#ffd43b", "shades", "smirk", "tilt", None),
    ("surprise", "#ffe066", "wide", "oh", "pulse", None),
    ("sad", "#9ecbff", "dot", "frown", "still", "tear"),
    ("cry", "#9ecbff", "closed", "wail", "shake", "tears"),
    ("angry", "#ff6b6b", "angry", "frown", "shake", "steam"),
    ("sleepy", "#d0bfff", "closed", "flat", "still", "zzz"),
    ("tongue", "#ffd43b", "dot", "tongue", "bounce", None),
    ("shy", "#ffc9c9", "happy", "smile", "still", "blush"),
    ("dizzy", "#b2f2bb", "cross", "wavy", "spin", None),
    ("sweat", "#ffd43b", "dot", "flat", "still", "sweat"),
    ("kiss", "#ffb3c6", "closed", "kiss", "pulse", "hearts"),
    ("star", "#ffe066", "star", "grin", "bounce", "sparkle"),
    ("think", "#ffd43b", "dot", "smirk", "tilt", "dots"),
    ("sick", "#8ce99a", "closed", "wavy", "shake", None),
    ("shock", "#e7f5ff", "wide", "wail", "shake", None),
    ("proud", "#ffa94d", "happy", "smirk", "bounce", "sparkle"),
    ("blink", "#74c0fc", "dot", "smile", "blink", None),
    ("silly", "#ffd43b", "cross", "tongue", "tilt", None),
    ("nervous", "#ffe066", "wide", "teeth", "shake", "sweat"),
    ("sigh", "#ced4da", "closed", "oh", "still", "puff"),
    ("happy", "#69db7c", "happy", "grin", "pulse", None),
    ("evil", "#b197fc", "angry", "grin", "tilt", None),
    ("money", "#ffd43b", "money", "grin", "bounce", "sparkle"),
    ("frozen", "#a5d8ff", "dot", "teeth", "shake", "snow"),
    ("party", "#ff922b", "happy", "oh", "bounce", "confetti"),
]

OUTLINE = "#7a4a00"


def draw_eyes(kind, cx, cy, t, blink):
    d = []
    lx, rx, ey = cx - 10, cx + 10, cy - 6
    if blink:
        kind = "closed"
    if kind == "dot":
        d += [f"fill #2b2b2b stroke none circle {lx},{ey} {lx+3},{ey}", f"circle {rx},{ey} {rx+3},{ey}"]
    elif kind == "happy":
        d += [f"fill none stroke #2b2b2b stroke-width 3 arc {lx-5},{ey-3} {lx+5},{ey+5} 180,360",
              f"arc {rx-5},{ey-3} {rx+5},{ey+5} 180,360"]
    elif kind == "closed":
        d += [f"fill none stroke #2b2b2b stroke-width 3 arc {lx-5},{ey-5} {lx+5},{ey+3} 0,180",
              f"arc {rx-5},{ey-5} {rx+5},{ey+3} 0,180"]
    elif kind == "wink":
        d += [f"fill #2b2b2b stroke none circle {lx},{ey} {lx+3},{ey}",
              f"fill none stroke #2b2b2b stroke-width 3 line {rx-5},{ey} {rx+5},{ey}"]
    elif kind == "wide":
        r = 6 + (1 if t % 2 else 0)
        d += [f"fill white stroke #2b2b2b stroke-width 1.5 circle {lx},{ey} {lx+r},{ey}",
              f"circle {rx},{ey} {rx+r},{ey}",
              f"fill #2b2b2b stroke none circle {lx},{ey} {lx+2.5},{ey}", f"circle {rx},{ey} {rx+2.5},{ey}"]
    elif kind == "heart":
        for x in (lx, rx):
            d += [f"fill #e03131 stroke none circle {x-2.5},{ey-1} {x},{ey-1}", f"circle {x+2.5},{ey-1} {x+5},{ey-1}",
                  f"polygon {x-5},{ey} {x+5},{ey} {x},{ey+6}"]
    elif kind == "shades":
        d += [f"fill #1c1c1c stroke #1c1c1c stroke-width 2 roundrectangle {lx-8},{ey-5} {lx+7},{ey+5} 3,3",
              f"roundrectangle {rx-7},{ey-5} {rx+8},{ey+5} 3,3", f"line {lx+7},{ey-2} {rx-7},{ey-2}",
              f"fill white stroke none rectangle {lx-5+t%4},{ey-3} {lx-3+t%4},{ey-1}"]
    elif kind == "angry":
        d += [f"fill #2b2b2b stroke none circle {lx},{ey+1} {lx+3},{ey+1}", f"circle {rx},{ey+1} {rx+3},{ey+1}",
              f"fill none stroke #2b2b2b stroke-width 3 line {lx-6},{ey-7} {lx+5},{ey-3}",
              f"line {rx+6},{ey-7} {rx-5},{ey-3}"]
    elif kind == "cross":
        for x in (lx, rx):
            d += [f"fill none stroke #2b2b2b stroke-width 2.5 line {x-4},{ey-4} {x+4},{ey+4}",
                  f"line {x-4},{ey+4} {x+4},{ey-4}"]
    elif kind == "star":
        for x in (lx, rx):
            pts = []
            for k in range(10):
                a = -math.pi / 2 + k * math.pi / 5 + t * 0.2
                rr = 6 if k % 2 == 0 else 2.6
                pts.append(f"{x + rr*math.cos(a):.1f},{ey + rr*math.sin(a):.1f}")
            d += ["fill #f08c00 stroke none polygon " + " ".join(pts)]
    elif kind == "money":
        for x in (lx, rx):
            d += [f"fill none stroke #2f9e44 stroke-width 2 path 'M {x+4},{ey-4} Q {x},{ey-7} {x-3},{ey-3} Q {x-4},{ey} {x},{ey} Q {x+4},{ey} {x+3},{ey+3} Q {x},{ey+7} {x-4},{ey+4}'",
                  f"line {x},{ey-8} {x},{ey+8}"]
    return d


def draw_mouth(kind, cx, cy, t):
    my = cy + 9
    d = []
    if kind == "smile":
        d += [f"fill none stroke #2b2b2b stroke-width 3 arc {cx-10},{my-8} {cx+10},{my+4} 20,160"]
    elif kind == "grin":
        d += [f"fill #5c1a1a stroke #2b2b2b stroke-width 2 path 'M {cx-12},{my-2} Q {cx},{my+14} {cx+12},{my-2} Z'",
              f"fill white stroke none rectangle {cx-9},{my-2} {cx+9},{my+1}"]
    elif kind == "oh":
        r = 4 + (t % 4) * 0.7
        d += [f"fill #5c1a1a stroke #2b2b2b stroke-width 2 ellipse {cx},{my+1} {r},{r+1.5} 0,360"]
    elif kind == "flat":
        d += [f"fill none stroke #2b2b2b stroke-width 3 line {cx-8},{my+1} {cx+8},{my+1}"]
    elif kind == "frown":
        d += [f"fill none stroke #2b2b2b stroke-width 3 arc {cx-10},{my} {cx+10},{my+12} 200,340"]
    elif kind == "wail":
        d += [f"fill #5c1a1a stroke #2b2b2b stroke-width 2 ellipse {cx},{my+2} 9,{5 + t % 3} 0,360"]
    elif kind == "smirk":
        d += [f"fill none stroke #2b2b2b stroke-width 3 path 'M {cx-8},{my+1} Q {cx+4},{my+5} {cx+10},{my-4}'"]
    elif kind == "tongue":
        ty = my + 5 + (t % 4)
        d += [f"fill none stroke #2b2b2b stroke-width 3 line {cx-9},{my} {cx+9},{my}",
              f"fill #ff6b81 stroke #c92a2a stroke-width 1.5 ellipse {cx+2},{ty} 5,{4 + t % 3} 0,180"]
    elif kind == "kiss":
        d += [f"fill #e03131 stroke none circle {cx-2},{my} {cx+1},{my}", f"circle {cx+2},{my+3} {cx+5},{my+3}"]
    elif kind == "wavy":
        pts = " ".join(f"{cx-10+i*2.5:.1f},{my + 2.5*math.sin(i*1.2 + t):.1f}" for i in range(9))
        d += ["fill none stroke #2b2b2b stroke-width 2.5 polyline " + pts]
    elif kind == "teeth":
        d += [f"fill white stroke #2b2b2b stroke-width 2 roundrectangle {cx-11},{my-4} {cx+11},{my+5} 3,3",
              f"line {cx-11},{my} {cx+11},{my}", f"line {cx-4},{my-4} {cx-4},{my+5}", f"line {cx+4},{my-4} {cx+4},{my+5}"]
    return d


def draw_extra(kind, cx, cy, t):
    d = []
    ph = t / FRAMES
    if kind == "tear":
        y = cy + (ph * 18)
        d += [f"fill #4dabf7 stroke none circle {cx-11},{y:.1f} {cx-8},{y:.1f}"]
    elif kind == "tears":
        off = (t % 4) * 3
        d += [f"fill #4dabf7 stroke none polygon {cx-16},{cy-2} {cx-24-off},{cy+4} {cx-18},{cy+8}",
              f"polygon {cx+16},{cy-2} {cx+24+off},{cy+4} {cx+18},{cy+8}"]
    elif kind == "hearts":
        for k, x0 in enumerate((10, 52)):
            y = 22 - ((ph + k * 0.5) % 1) * 20
            d += [f"fill #f03e3e stroke none circle {x0-2},{y:.1f} {x0},{y:.1f}", f"circle {x0+2},{y:.1f} {x0+4},{y:.1f}",
                  f"polygon {x0-4},{y+1:.1f} {x0+4},{y+1:.1f} {x0},{y+6:.1f}"]
    elif kind == "steam":
        s = 2 + (t % 4)
        d += [f"fill white stroke #868e96 stroke-width 1 circle 8,{14 - s} {8 + s},{14 - s}", f"circle 56,{14 - s} {56 + s},{14 - s}"]
    elif kind == "zzz":
        y = 18 - ph * 12
        for x0, y0, w in ((44, y, 8 + t % 3), (53, y - 9, 6)):
            d += [f"fill none stroke #5f3dc4 stroke-width 2 polyline {x0},{y0:.1f} {x0+w},{y0:.1f} {x0},{y0+w:.1f} {x0+w},{y0+w:.1f}"]
    elif kind == "blush":
        a = 0.4 + 0.4 * abs(math.sin(ph * math.pi * 2))
        d += [f"fill rgba(255,80,120,{a:.2f}) stroke none ellipse {cx-15},{cy+3} 5,3 0,360", f"ellipse {cx+15},{cy+3} 5,3 0,360"]
    elif kind == "sweat":
        y = cy - 16 + ph * 10
        d += [f"fill #74c0fc stroke #1c7ed6 stroke-width 1 path 'M {cx+18},{y:.1f} Q {cx+24},{y+9:.1f} {cx+18},{y+10:.1f} Q {cx+12},{y+9:.1f} {cx+18},{y:.1f} Z'"]
    elif kind == "sparkle":
        for k, (x, y) in enumerate(((8, 10), (56, 14), (54, 54))):
            r = 1 + ((t + k * 3) % FRAMES) / 2.0
            d += [f"fill #fab005 stroke none polygon {x},{y-r*2:.1f} {x+r/2:.1f},{y} {x},{y+r*2:.1f} {x-r/2:.1f},{y}",
                  f"polygon {x-r*2:.1f},{y} {x},{y+r/2:.1f} {x+r*2:.1f},{y} {x},{y-r/2:.1f}"]
    elif kind == "dots":
        n = t % 4
        for k in range(n):
            d += [f"fill #495057 stroke none circle {42 + k*6},8 {44 + k*6},8"]
    elif kind == "puff":
        x = 40 + ph * 16
        d += [f"fill rgba(220,230,240,0.9) stroke #adb5bd stroke-width 1 ellipse {x:.1f},{cy+12} {3 + ph*4:.1f},{2 + ph*3:.1f} 0,360"]
    elif kind == "snow":
        for k, x in enumerate((10, 30, 52)):
            y = ((ph + k * 0.33) % 1) * 60
            d += [f"fill white stroke #74c0fc stroke-width 1 circle {x},{y:.1f} {x+2},{y:.1f}"]
    elif kind == "confetti":
        cols = ("#f03e3e", "#37b24d", "#1c7ed6", "#f59f00")
        for k in range(6):
            x = 6 + k * 10
            y = ((ph + k * 0.17) % 1) * 60
            d += [f"fill {cols[k % 4]} stroke none rectangle {x},{y:.1f} {x+3},{y+3:.1f}"]
    return d


def frame_args(face, t):
    _, colour, eyes, mouth, motion, extra = face
    ph = t / FRAMES * 2 * math.pi
    cx, cy, r = 32, 33, 24
    if motion == "bounce":
        cy -= round(abs(math.sin(ph)) * 4)
    elif motion == "shake":
        cx += (-2, 2)[t % 2]
    elif motion == "pulse":
        r += round(math.sin(ph) * 2)
    blink = motion == "blink" and t in (5, 6)
    draw = [f"fill {colour} stroke {OUTLINE} stroke-width 2 circle {cx},{cy} {cx + r},{cy}"]
    draw += draw_eyes(eyes, cx, cy, t, blink)
    draw += draw_mouth(mouth, cx, cy, t)
    draw += draw_extra(extra, cx, cy, t)
    # One MVG text: the graphic state (fill, stroke) carries from one primitive to the next.
    args = ["-size", f"{SIZE}x{SIZE}", "xc:none", "-draw", " ".join(draw)]
    if motion == "tilt":
        args += ["-distort", "SRT", f"{math.sin(ph) * 12:.1f}"]
    elif motion == "spin":
        args += ["-distort", "SRT", f"{t * 360 / FRAMES:.1f}"]
    return args


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
    with tempfile.TemporaryDirectory() as tmp:
        for n, face in enumerate(SET):
            frames = []
            for t in range(FRAMES):
                path = os.path.join(tmp, f"e{n}_{t}.png")
                subprocess.run(["convert", "-background", "none", *frame_args(face, t), path], check=True)
                frames.append(path)
            gif = os.path.join(out, f"emotion{n}.gif")
            subprocess.run(["convert", "-delay", str(DELAY), "-loop", "0", "-dispose", "Background",
                            *frames, "-layers", "OptimizeTransparency", gif], check=True)
            print(gif)


if __name__ == "__main__":
    main()

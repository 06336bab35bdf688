#!/usr/bin/env python3
"""Draws the demo's screen pictures.

  draw_ui.py pics OUT_DIR     the controls' pictures of the start-up and login screens
                              (progress bar, panels, edit box, buttons, radio marks)
  draw_ui.py banner OUT_DIR   the harbour banner that the update brings: its frames and the
                              csprite manifest banner.xml, for rrtool csprite pack

The tests find some of these by colour: the bar's fill (BAR_FILL) and the banner's cloth
(BANNER).
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from draw import Picture, write_manifest  # noqa: E402

BAR_FILL = (70, 210, 110)
BANNER = (170, 40, 50)
GOLD = (240, 200, 90)


def framed(w, h, fill, edge, border=2):
    p = Picture(w, h)
    p.rect(0, 0, w, h, edge)
    p.rect(border, border, w - border, h - border, fill)
    return p


def bar_fill():
    p = Picture(560, 22)
    p.rect(3, 3, 557, 19, BAR_FILL)
    p.rect(3, 3, 557, 7, (140, 240, 170))  # a highlight along the top
    return p


def radio(on):
    p = Picture(24, 24)
    p.ellipse(11.5, 11.5, 11, 11, (220, 220, 230))
    p.ellipse(11.5, 11.5, 8, 8, (30, 36, 48))
    if on:
        p.ellipse(11.5, 11.5, 5, 5, GOLD)
    return p


def banner_frame(step):
    """A cloth banner with a gold edge and a ship; the pennant on the mast waves."""
    w, h = 360, 72
    p = Picture(w, h)
    for x in range(w):
        sag = int(4 * math.sin(math.pi * x / (w - 1)))
        p.rect(x, 4 + sag, x + 1, h - 8 + sag, GOLD)
        p.rect(x, 7 + sag, x + 1, h - 11 + sag, BANNER)
    # The ship: a hull and a sail in the middle.
    cx = w // 2
    for i in range(14):
        p.rect(cx - 40 + i, 44 + i // 2, cx + 40 - i, 45 + i // 2, (60, 30, 20))
    p.rect(cx - 1, 14, cx + 2, 44, (60, 30, 20))
    for i in range(24):
        p.rect(cx + 3, 16 + i, cx + 3 + (24 - i), 17 + i, (245, 240, 225))
    for i in range(10):
        wave = int(2 * math.sin((i + step * 3) * 0.9))
        p.rect(cx + 2 + i, 11 + wave, cx + 3 + i, 15 + wave, GOLD)
    return p


def main():
    what, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    if what == "pics":
        framed(560, 22, (30, 36, 48), (120, 130, 150)).save(os.path.join(out, "bar_back.png"))
        bar_fill().save(os.path.join(out, "bar_fill.png"))
        Picture(2, 2).save(os.path.join(out, "bar_thumb.png"))
        framed(32, 32, (12, 18, 30, 225), (200, 170, 90)).save(os.path.join(out, "panel.png"))
        framed(32, 32, (44, 52, 70), (150, 160, 185)).save(os.path.join(out, "field.png"))
        framed(32, 32, (170, 90, 40), (250, 210, 120), 3).save(os.path.join(out, "button.png"))
        radio(False).save(os.path.join(out, "radio_off.png"))
        radio(True).save(os.path.join(out, "radio_on.png"))
    elif what == "banner":
        for i in range(4):
            banner_frame(i).save(os.path.join(out, "wave%d.png" % i))
        write_manifest(os.path.join(out, "banner.xml"), [
            '<animation name="wave" delay="140">%s</animation>'
            % "".join('<frame file="wave%d.png"/>' % i for i in range(4))])
    else:
        sys.exit("draw_ui.py: unknown picture set '%s' (pics or banner)" % what)


if __name__ == "__main__":
    main()

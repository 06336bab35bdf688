#!/usr/bin/env python3
"""Draws the demo's pictures and writes the descriptions rrtool builds the content from.

    draw.py OUT_DIR

OUT_DIR receives the frames of every csprite next to its manifest (hero/, slime/, bat/,
golem/, ground/) and terrain.xml, the map's description. Everything is drawn here with a
few shapes; nothing is read from outside, so a fresh clone builds the same content every time.
"""
import os
import shutil
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class Picture:
    """An RGBA picture, top row first, with the few shapes the demo's art needs."""

    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = bytearray(bytes(fill) * (w * h))

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 4
            self.px[i:i + 4] = bytes(c if len(c) == 4 else (*c, 255))

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.put(x, y, c)

    def ellipse(self, cx, cy, rx, ry, c):
        for y in range(int(cy - ry), int(cy + ry) + 1):
            for x in range(int(cx - rx), int(cx + rx) + 1):
                if ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0:
                    self.put(x, y, c)

    def save(self, path):
        raw = b"".join(b"\0" + bytes(self.px[y * self.w * 4:(y + 1) * self.w * 4])
                       for y in range(self.h))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            f.write(chunk(b"IEND", b""))


# The hero's tunic is exactly this colour; the demo test finds the hero by it.
TUNIC = (60, 200, 255)


def hero_frame(step):
    """One of four walk steps (0..3), facing right; step -1 is standing."""
    p = Picture(32, 48)
    swing = [0, 4, 0, -4][step] if step >= 0 else 0
    bob = 1 if step in (1, 3) else 0
    # legs
    p.rect(11 + swing, 34, 15 + swing, 46, (40, 50, 90))
    p.rect(17 - swing, 34, 21 - swing, 46, (30, 40, 75))
    p.rect(10 + swing, 45, 16 + swing, 48, (70, 45, 25))
    p.rect(16 - swing, 45, 22 - swing, 48, (70, 45, 25))
    # tunic, belt, arm
    p.rect(9, 18 - bob, 23, 36 - bob, TUNIC)
    p.rect(9, 29 - bob, 23, 31 - bob, (120, 80, 30))
    p.rect(20, 20 - bob + swing // 2, 25, 30 - bob + swing // 2, (230, 190, 150))
    # sword held forward
    p.rect(24, 14 - bob, 26, 30 - bob, (220, 225, 235))
    p.rect(22, 28 - bob, 28, 30 - bob, (150, 110, 40))
    # head and hair
    p.ellipse(16, 11 - bob, 7, 7.5, (235, 195, 155))
    p.rect(9, 2 - bob, 23, 7 - bob, (90, 55, 30))
    p.put(19, 10 - bob, (20, 20, 30))
    p.put(20, 10 - bob, (20, 20, 30))
    return p


def slime_frame(step):
    """A jelly that squashes and stretches; light grey, tinted by the monster table."""
    p = Picture(40, 32)
    squash = [0, 2, 4, 2][step]
    p.ellipse(20, 31 - (12 - squash) / 1.0 + 0.5, 16 + squash, 12 - squash, (200, 200, 200))
    p.ellipse(20, 30 - (12 - squash) - 2 + 6, 12 + squash, 8 - squash / 2, (245, 245, 245))
    eye_y = int(22 + squash)
    p.rect(13, eye_y, 16, eye_y + 4, (20, 20, 20))
    p.rect(24, eye_y, 27, eye_y + 4, (20, 20, 20))
    return p


def bat_frame(step):
    p = Picture(48, 32)
    lift = [-8, -2, 6, -2][step]
    for i in range(16):
        y = 14 + lift * (16 - i) // 16
        p.rect(24 - 6 - i, y, 24 - 5 - i, 18 + (16 - i) // 4, (190, 190, 190))
        p.rect(24 + 5 + i, y, 24 + 6 + i, 18 + (16 - i) // 4, (190, 190, 190))
    p.ellipse(24, 17, 7, 8, (235, 235, 235))
    p.put(21, 15, (255, 40, 40))
    p.put(27, 15, (255, 40, 40))
    return p


def golem_frame(step):
    p = Picture(44, 52)
    arm = [0, 3, 0, -3][step]
    p.rect(12, 40, 19, 52, (170, 170, 170))
    p.rect(25, 40, 32, 52, (170, 170, 170))
    p.rect(8, 16, 36, 42, (220, 220, 220))
    p.rect(1, 18 + arm, 8, 40 + arm, (190, 190, 190))
    p.rect(36, 18 - arm, 43, 40 - arm, (190, 190, 190))
    p.rect(14, 2, 30, 16, (235, 235, 235))
    p.rect(17, 7, 20, 10, (255, 120, 0))
    p.rect(24, 7, 27, 10, (255, 120, 0))
    p.rect(12, 24, 32, 26, (140, 140, 140))
    return p


def tree_picture():
    p = Picture(64, 96)
    p.rect(28, 60, 37, 96, (105, 70, 40))
    p.ellipse(32, 34, 28, 30, (34, 96, 40))
    p.ellipse(26, 26, 16, 16, (50, 122, 52))
    p.ellipse(40, 44, 12, 10, (28, 84, 34))
    return p


def torch_frame(step):
    p = Picture(24, 64)
    p.rect(10, 24, 14, 64, (110, 80, 50))
    p.rect(7, 20, 17, 26, (80, 60, 40))
    h = [14, 17, 12, 16][step]
    p.ellipse(12, 20 - h / 2, 6 - step % 2, h / 2, (255, 150, 30))
    p.ellipse(12, 20 - h / 3, 3, h / 4, (255, 240, 140))
    return p


# Ground slices: the map is SCENE_W x SCENE_H map pixels in TILE-sized slices, each a csprite
# of one ground picture. Kinds: grass, meadow, road, water (blocked), shade (the shadow area).
TILE = 256
SCENE_W, SCENE_H = 5120, 2560
LOGIC_W, LOGIC_H = 60, 30
GROUND = {
    "grass": ((70, 130, 60), (60, 118, 52)),
    "meadow": ((92, 150, 66), (120, 170, 80)),
    "road": ((160, 135, 95), (140, 118, 82)),
    "water": ((45, 95, 160), (70, 125, 185)),
    "shade": ((42, 74, 44), (36, 62, 38)),
}


def ground_picture(kind):
    base, spot = GROUND[kind]
    p = Picture(TILE, TILE, (*base, 255))
    seed = sum(base)
    for i in range(90):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        x, y = seed % TILE, (seed >> 8) % TILE
        p.rect(x, y, x + 3 + seed % 4, y + 2 + (seed >> 4) % 3, (*spot, 255))
    return p


def ground_kind(column, row):
    """Slice kind by its place (both from 1, row 1 at the top of the file)."""
    if column >= 16 and row <= 3:
        return "water"
    if 4 <= column <= 5 and row >= 9:
        return "shade"  # under the old forest's canopy, where the golem waits
    if row == 8:
        return "road"
    return "meadow" if (column * 7 + row * 3) % 5 == 0 else "grass"


def zone_rows():
    """The walk grid, row 0 at the top: water blocked (0), a wall with a gate, the safe zone
    round the start (5) and the old forest's shade (2)."""
    cols = -(-SCENE_W // LOGIC_W)
    rows = -(-SCENE_H // LOGIC_H)
    out = []
    for r in range(rows):
        line = []
        for c in range(cols):
            x, y = c * LOGIC_W, r * LOGIC_H
            column, row = x // TILE + 1, y // TILE + 1
            cell = "1"
            kind = ground_kind(column, row)
            if kind == "water":
                cell = "0"
            elif 1400 <= x < 1460 and not (1800 <= y < 2000):
                cell = "0"  # a wall with a gate
            elif x < 480 and y >= 2000:
                cell = "5"  # the safe zone round the start
            elif kind == "shade":
                cell = "2"
            line.append(cell)
        out.append("".join(line))
    return out


def write_manifest(path, animations):
    with open(path, "w") as f:
        f.write('<csprite premultiplied="false">\n')
        for a in animations:
            f.write(a + "\n")
        f.write("</csprite>\n")


def main():
    out = sys.argv[1]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

    # Hero: a walk facing right with its mirrored twin, and standing.
    os.makedirs(os.path.join(out, "hero"))
    for i in range(4):
        hero_frame(i).save(os.path.join(out, "hero", "walk%d.png" % i))
    hero_frame(-1).save(os.path.join(out, "hero", "stand.png"))
    frames = "".join('<frame file="walk%d.png"/>' % i for i in range(4))
    write_manifest(os.path.join(out, "hero", "hero.xml"), [
        '<animation name="walk" delay="120" sortY="-24" mirrored="walk_left">%s</animation>'
        % frames,
        '<animation name="stand" loop="hold" sortY="-24"><frame file="stand.png"/></animation>',
    ])

    for name, draw, delay in (("slime", slime_frame, 150), ("bat", bat_frame, 90),
                              ("golem", golem_frame, 200)):
        os.makedirs(os.path.join(out, name))
        for i in range(4):
            draw(i).save(os.path.join(out, name, "walk%d.png" % i))
        frames = "".join('<frame file="walk%d.png"/>' % i for i in range(4))
        write_manifest(os.path.join(out, name, name + ".xml"), [
            '<animation name="walk" delay="%d" mirrored="walk_left">%s</animation>'
            % (delay, frames)])

    # Map objects: a still tree and an animated torch.
    os.makedirs(os.path.join(out, "tree"))
    tree_picture().save(os.path.join(out, "tree", "tree.png"))
    write_manifest(os.path.join(out, "tree", "tree.xml"), [
        '<animation name="tree" loop="hold"><frame file="tree.png"/></animation>'])
    os.makedirs(os.path.join(out, "torch"))
    for i in range(4):
        torch_frame(i).save(os.path.join(out, "torch", "burn%d.png" % i))
    write_manifest(os.path.join(out, "torch", "torch.xml"), [
        '<animation name="burn" delay="110">%s</animation>'
        % "".join('<frame file="burn%d.png"/>' % i for i in range(4))])

    # Ground: one picture per kind, one manifest per slice (named as the map names them).
    gdir = os.path.join(out, "ground")
    os.makedirs(gdir)
    for kind in GROUND:
        ground_picture(kind).save(os.path.join(gdir, kind + ".png"))
    columns, rows = SCENE_W // TILE, SCENE_H // TILE
    with open(os.path.join(gdir, "slices.txt"), "w") as f:
        for row in range(1, rows + 1):
            for column in range(1, columns + 1):
                # The map names its slices by row from the bottom (the scene's flags do not
                # say otherwise), while the zone grid and ground_kind count from the top.
                name = "%02d%02d" % (rows - row + 1, column)
                write_manifest(os.path.join(gdir, name + ".xml"), [
                    '<animation name="ground" loop="hold"><frame file="%s.png"/></animation>'
                    % ground_kind(column, row)])
                f.write(name + "\n")

    # The map's description: the slices, map objects and the zone grid.
    with open(os.path.join(out, "terrain.xml"), "w") as f:
        f.write('<terrain width="%d" height="%d" tile="%d" slices="maps/demo/">\n'
                % (SCENE_W, SCENE_H, TILE))
        f.write('  <minimap width="160" height="80" name="demo_mini"/>\n')
        f.write('  <grid flags="1"/>\n')
        with open(os.path.join(HERE, "map_objects.xml")) as objects:
            f.write(objects.read())
        f.write('  <zone logic-width="%d" logic-height="%d">\n' % (LOGIC_W, LOGIC_H))
        for line in zone_rows():
            f.write("    " + line + "\n")
        f.write("  </zone>\n</terrain>\n")


if __name__ == "__main__":
    main()

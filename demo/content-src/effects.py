#!/usr/bin/env python3
"""Draws the demo's effect textures and writes the sources of its 3D models.

    effects.py OUT_DIR

OUT_DIR receives:
  spell/    the spell's glow (spell.png, spell.xml): a white orb, shared by the spell's motes,
            its trail and the creature's mesh (which samples its opaque middle)
  hit/      the hit effect's spark (hit.png, hit.xml), shared by its shards and its sparks
  creature.obj, creature_skeleton.xml
            the creature on the map: boxes seen from above and from the right, each group
            moving with one bone; walk (stomping legs, bobbing body) and wave (the raised arm)
  shard.obj a small four-pointed star, the hit effect's flying shards

Model units are map pixels, y up. The creature's model origin is its waving shoulder, so the
arm turns about the origin (blended weights then only scale the swing); its particle script
moves the technique up by SHOULDER so the effect's own position is the creature's feet.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw import Picture, write_manifest  # noqa: E402

# The colour of the creature's chest (the front of its body), exactly: the demo test finds
# the creature by it.
CHEST = (200, 60, 90)
SPELL_SIZE = 32


def orb(size, core):
    """White, opaque within `core` pixels of the middle, fading to clear at the edge."""
    p = Picture(size, size)
    c = (size - 1) / 2.0
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - c, y - c)
            a = 1.0 if d <= core else max(0.0, 1.0 - (d - core) / (c - core))
            p.put(x, y, (255, 255, 255, int(round(255 * a * a))))
    return p


def spark(size):
    """A four-pointed white star with an opaque middle."""
    p = Picture(size, size)
    c = (size - 1) / 2.0
    for y in range(size):
        for x in range(size):
            dx, dy = abs(x - c), abs(y - c)
            ray = max(0.0, 1.0 - min(dx, dy) / 2.5) * max(0.0, 1.0 - max(dx, dy) / c)
            glow = max(0.0, 1.0 - math.hypot(dx, dy) / 6.0)
            a = min(1.0, ray + glow * 1.5)
            p.put(x, y, (255, 255, 255, int(round(255 * a))))
    return p


# --- the creature ---

YAW, PITCH = math.radians(-28), math.radians(18)


def view(v):
    """Turns a model point so the box tops and right sides face the viewer."""
    x, y, z = v
    x, z = x * math.cos(YAW) + z * math.sin(YAW), -x * math.sin(YAW) + z * math.cos(YAW)
    y, z = y * math.cos(PITCH) - z * math.sin(PITCH), y * math.sin(PITCH) + z * math.cos(PITCH)
    return (x, y, z)


def shade(colour, f):
    return tuple(min(255, int(round(c * f))) for c in colour)


# (centre, size, colour, bone); feet at y 0. Drawn in this order (the entity draws without a
# depth test): what is behind or under comes first.
CREATURE = [
    ((-9, 12, 0), (10, 24, 10), (90, 50, 70), "leg_left"),
    ((9, 12, 0), (10, 24, 10), (90, 50, 70), "leg_right"),
    ((-21, 38, 0), (8, 22, 8), (150, 45, 70), "body"),
    ((0, 40, 0), (34, 32, 20), CHEST, "body"),
    ((0, 65, 0), (22, 18, 18), (225, 170, 140), "body"),
    ((-5, 67, 9.2), (4, 4, 1), (25, 20, 30), "body"),
    ((5, 67, 9.2), (4, 4, 1), (25, 20, 30), "body"),
    ((22, 63, 0), (8, 26, 8), (150, 45, 70), "arm"),
]
SHOULDER_MODEL = (21, 52, 0)
SHOULDER = view(SHOULDER_MODEL)
# Faces of a box: corner offsets (in units of half sizes) and the shading of that side.
FACES = [
    (((-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1)), 1.0),      # front
    (((-1, 1, 1), (1, 1, 1), (1, 1, -1), (-1, 1, -1)), 1.18),     # top
    (((1, -1, 1), (1, -1, -1), (1, 1, -1), (1, 1, 1)), 0.72),     # right
    (((-1, -1, -1), (-1, -1, 1), (-1, 1, 1), (-1, 1, -1)), 0.6),  # left
    (((1, -1, -1), (-1, -1, -1), (-1, 1, -1), (1, 1, -1)), 0.6),  # back
    (((-1, -1, -1), (1, -1, -1), (1, -1, 1), (-1, -1, 1)), 0.5),  # bottom
]


def creature_obj():
    """The creature's boxes as OBJ text, in drawing order: of each box the faces turned towards
    the viewer (a box's visible faces never overlap), each in its bone's group."""
    faces = []
    for order, (centre, size, colour, bone) in enumerate(CREATURE):
        for corners, light in FACES:
            pts = [view(tuple(centre[i] + c[i] * size[i] / 2.0 for i in range(3)))
                   for c in corners]
            # Facing the viewer: the turned face's normal points towards +z.
            ax, ay = pts[1][0] - pts[0][0], pts[1][1] - pts[0][1]
            bx, by = pts[2][0] - pts[0][0], pts[2][1] - pts[0][1]
            if ax * by - ay * bx <= 1e-6:
                continue
            faces.append((order, bone, pts, shade(colour, light)))
    faces.sort(key=lambda f: f[0])
    lines = ["# The demo's creature: written by effects.py", "vt 0.5 0.5"]
    bone = None
    n = 0
    for _, b, pts, colour in faces:
        if b != bone:
            lines.append("g " + b)
            bone = b
        for p in pts:
            x, y, z = (p[i] - SHOULDER[i] for i in range(3))
            lines.append("v %.3f %.3f %.3f %.4f %.4f %.4f" %
                         (x, y, z, colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0))
        lines.append("f %d/1 %d/1 %d/1 %d/1" % (n + 1, n + 2, n + 3, n + 4))
        n += 4
    return "\n".join(lines) + "\n"


def creature_skeleton():
    """Bones and the two animations. walk: the legs stomp in turn and the body bobs (moves
    only); wave: the raised arm swings about the shoulder, the model origin."""
    return """<skeleton name="creature.skeleton">
  <bone name="body"/>
  <bone name="leg_left"/>
  <bone name="leg_right"/>
  <bone name="arm"/>
  <animation name="walk" length="0.8">
    <track bone="leg_left">
      <key time="0"/><key time="0.2" move="0 14 0"/><key time="0.4"/><key time="0.8"/>
    </track>
    <track bone="leg_right">
      <key time="0"/><key time="0.4"/><key time="0.6" move="0 14 0"/><key time="0.8"/>
    </track>
    <track bone="body">
      <key time="0"/><key time="0.2" move="0 6 0"/><key time="0.4"/>
      <key time="0.6" move="0 6 0"/><key time="0.8"/>
    </track>
    <track bone="arm">
      <key time="0"/><key time="0.2" move="0 6 0"/><key time="0.4"/>
      <key time="0.6" move="0 6 0"/><key time="0.8"/>
    </track>
  </animation>
  <animation name="wave" length="0.6">
    <track bone="arm">
      <key time="0" turn="-50"/><key time="0.3" turn="50"/><key time="0.6" turn="-50"/>
    </track>
  </animation>
</skeleton>
"""


def shard_obj():
    """A flat four-pointed star, 20 units across, one colour per ray."""
    lines = ["# The hit effect's shard: written by effects.py", "vt 0.5 0.5"]
    rays = [(0, 10), (10, 0), (0, -10), (-10, 0)]
    colours = [(1.0, 0.95, 0.55), (1.0, 0.75, 0.25), (1.0, 0.95, 0.55), (1.0, 0.75, 0.25)]
    lines.append("v 0 0 0 1 1 1")
    for (x, y), c in zip(rays, colours):
        px, py = -y * 0.25, x * 0.25
        lines.append("v %g %g 0 %g %g %g" % (x, y, *c))
        lines.append("v %g %g 0 %g %g %g" % (px, py, *c))
    for i in range(4):
        tip = 2 + 2 * i
        side = 3 + 2 * i
        prev_side = 3 + 2 * ((i - 1) % 4)
        lines.append("f 1/1 %d/1 %d/1" % (prev_side, tip))
        lines.append("f 1/1 %d/1 %d/1" % (tip, side))
    return "\n".join(lines) + "\n"


def main():
    out = sys.argv[1]
    for name, picture in (("spell", orb(SPELL_SIZE, 5)), ("hit", spark(32))):
        d = os.path.join(out, name)
        os.makedirs(d, exist_ok=True)
        picture.save(os.path.join(d, name + ".png"))
        write_manifest(os.path.join(d, name + ".xml"), [
            '<animation name="%s" loop="hold"><frame file="%s.png"/></animation>' % (name, name)])
    with open(os.path.join(out, "creature.obj"), "w") as f:
        f.write(creature_obj())
    with open(os.path.join(out, "creature_skeleton.xml"), "w") as f:
        f.write(creature_skeleton())
    with open(os.path.join(out, "shard.obj"), "w") as f:
        f.write(shard_obj())
    # The particle script places the technique (the model origin) at the shoulder.
    with open(os.path.join(out, "creature_shoulder.txt"), "w") as f:
        f.write("%.2f %.2f 0\n" % (SHOULDER[0], SHOULDER[1]))


if __name__ == "__main__":
    main()

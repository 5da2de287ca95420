#!/usr/bin/env python3
"""Writes dome.xyz: scattered samples of a smooth, geological-looking field.

Forty vertical wells at scattered positions over a 2000 x 2000 area are
sampled every 20 units from 0 down to -600. The sampled value is a
porosity-like property of a layered sequence: thin horizons whose depth
follows a dome centred in the area, with a gentle regional dip to the
east. The file starts with a "*" header naming the columns (X Y Z and the
value column), as the scattered-point import expects.

The output is deterministic (a fixed seed), so the example built from it
(make_example.sh) is the same on every machine.
"""
import math
import random
import sys

WELLS = 40
TOP, BOTTOM, STEP = 0.0, -600.0, 20.0
SIZE = 2000.0


def dome(x, y):
    """Uplift of the horizons: a dome of 150 units over a regional dip."""
    r2 = (x - 1100.0) ** 2 + (y - 950.0) ** 2
    return 150.0 * math.exp(-r2 / (2.0 * 450.0 ** 2)) - 0.04 * x


def porosity(x, y, z):
    """Layers 150 units thick draped over the dome, with a slow lateral trend."""
    depth = z - dome(x, y)
    return round(0.17 + 0.08 * math.sin(2.0 * math.pi * depth / 150.0) + 0.015 * math.sin(x / 300.0 + y / 500.0), 4)


def main(path):
    rng = random.Random(46)
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("# Scattered samples of a layered sequence over a dome (examples/dome/make_points.py)\n")
        out.write("* X Y Z porosity\n")
        for _ in range(WELLS):
            x = round(rng.uniform(0.0, SIZE), 1)
            y = round(rng.uniform(0.0, SIZE), 1)
            z = TOP
            while z >= BOTTOM:
                out.write(f"{x} {y} {z:g} {porosity(x, y, z)}\n")
                z -= STEP


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "dome.xyz")

"""Evaluates scipy's RBFInterpolator for the gridding oracle tests.

Input file: a line "kernel epsilon degree half [dims]" (half > 0: fit each
node to the points inside its box of half edge `half`, NaN below 5 points;
dims 1 or 2: fit only the first one or two coordinates, as data of that
dimension), the point count, one "x y z value" line per point, the node
count and one "x y z" line per node. Prints one value per node with 17
significant digits.
"""
import sys

import numpy as np
from scipy.interpolate import RBFInterpolator


def main(path):
    with open(path) as f:
        head = f.readline().split()
        kernel, epsilon, degree, half = head[0], float(head[1]), int(head[2]), float(head[3])
        dims = int(head[4]) if len(head) > 4 else 3
        n = int(f.readline())
        pts = np.array([[float(t) for t in f.readline().split()] for _ in range(n)])
        m = int(f.readline())
        nodes = np.array([[float(t) for t in f.readline().split()] for _ in range(m)])
    xyz, values = pts[:, :dims], pts[:, 3]
    nodes = nodes[:, :dims]
    if half <= 0:
        out = RBFInterpolator(xyz, values, kernel=kernel, epsilon=epsilon, degree=degree, smoothing=0.0)(nodes)
    else:
        out = np.full(m, np.nan)
        for i, node in enumerate(nodes):
            sel = np.all(np.abs(xyz - node) <= half, axis=1)
            if sel.sum() >= 5:
                f = RBFInterpolator(xyz[sel], values[sel], kernel=kernel, epsilon=epsilon, degree=degree, smoothing=0.0)
                out[i] = f(node[None, :])[0]
    for v in out:
        print(repr(float(v)))


if __name__ == "__main__":
    main(sys.argv[1])

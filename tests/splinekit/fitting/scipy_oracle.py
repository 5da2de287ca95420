#!/usr/bin/python3
"""Poles of scipy's interpolating and least-squares B-splines for the fitting
tests. Input file: a line "mode k n m" (mode interp or lsq, k the degree, n
points, m knots), then n parameters, m knots and n points of three
coordinates, whitespace separated. Output: the poles, one per line."""
import sys

import numpy as np
from scipy.interpolate import make_interp_spline, make_lsq_spline


def main():
    words = open(sys.argv[1]).read().split()
    mode, k, n, m = words[0], int(words[1]), int(words[2]), int(words[3])
    vals = [float(w) for w in words[4:]]
    x = np.array(vals[:n])
    t = np.array(vals[n:n + m])
    y = np.array(vals[n + m:n + m + 3 * n]).reshape(n, 3)
    if mode == "interp":
        spl = make_interp_spline(x, y, k=k, t=t)
    else:
        spl = make_lsq_spline(x, y, t, k=k)
    for row in spl.c:
        print("%.17g %.17g %.17g" % tuple(row))


main()

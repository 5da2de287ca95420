"""Times scipy's RBFInterpolator for the gridding benchmarks.

Gridding: arguments points file (float64 x y z value per point), kernel,
epsilon, degree, nx, ny, z of the node plane, output file. The nodes span
the unit square (first and last at the edges), x fastest. Writes the values
as float64 and prints three figures: the seconds of fit plus evaluation, of
the fit (the kernel matrix and its solve) and of the evaluation.

Leave-one-out ("loo" first): arguments points file, kernel, epsilon,
degree, the file of the samples to leave out (int32 indices), output file.
For each of those samples fits the others and evaluates the fit at the
sample (scipy has no leave-one-out of its own); writes the predictions as
float64 and prints the processor seconds of all the fits and evaluations.
"""
import sys
import time

import numpy as np
from scipy.interpolate import RBFInterpolator


def leave_one_out():
    pts = np.fromfile(sys.argv[2], dtype=np.float64).reshape(-1, 4)
    kernel, epsilon, degree = sys.argv[3], float(sys.argv[4]), int(sys.argv[5])
    left_out = np.fromfile(sys.argv[6], dtype=np.int32)
    out = np.empty(len(left_out))
    keep = np.ones(len(pts), dtype=bool)
    start = time.process_time()
    for n, k in enumerate(left_out):
        keep[k] = False
        f = RBFInterpolator(pts[keep, :3], pts[keep, 3], kernel=kernel, epsilon=epsilon, degree=degree,
                            smoothing=0.0)
        out[n] = f(pts[k:k + 1, :3])[0]
        keep[k] = True
    end = time.process_time()
    out.astype(np.float64).tofile(sys.argv[7])
    print(end - start)


def main():
    if sys.argv[1] == "loo":
        leave_one_out()
        return
    pts = np.fromfile(sys.argv[1], dtype=np.float64).reshape(-1, 4)
    kernel, epsilon, degree = sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
    nx, ny, z = int(sys.argv[5]), int(sys.argv[6]), float(sys.argv[7])
    gx, gy = np.meshgrid(np.linspace(0.0, 1.0, nx), np.linspace(0.0, 1.0, ny))
    nodes = np.column_stack([gx.ravel(), gy.ravel(), np.full(gx.size, z)])
    start = time.perf_counter()
    f = RBFInterpolator(pts[:, :3], pts[:, 3], kernel=kernel, epsilon=epsilon, degree=degree, smoothing=0.0)
    fitted = time.perf_counter()
    out = f(nodes)
    end = time.perf_counter()
    out.astype(np.float64).tofile(sys.argv[8])
    print(end - start, fitted - start, end - fitted)


if __name__ == "__main__":
    main()

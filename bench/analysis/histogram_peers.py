"""Times the peers of the histogram benchmark on the benchmark's values.

Arguments: value file (float32), bins, range minimum, range maximum.
Times each operation (best of three) and prints one line per peer: name
and seconds.

  numpy             np.histogram in the bins plus mean, var(ddof=1), median
  vtkImageAccumulate  the counts only
"""
import sys
import time

import numpy as np


def best(fn):
    t = None
    for _ in range(3):
        start = time.perf_counter()
        fn()
        e = time.perf_counter() - start
        t = e if t is None else min(t, e)
    return t


def main():
    path, bins, lo, hi = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    a = np.fromfile(path, dtype=np.float32)

    def numpy_all():
        np.histogram(a, bins=bins, range=(lo, hi))
        a.mean()
        a.var(ddof=1)
        np.median(a)

    print("numpy", best(numpy_all), flush=True)

    try:
        import vtk
        from vtk.util import numpy_support
    except ImportError:
        return
    image = vtk.vtkImageData()
    image.SetDimensions(a.size, 1, 1)
    image.GetPointData().SetScalars(numpy_support.numpy_to_vtk(a, deep=True, array_type=vtk.VTK_FLOAT))
    width = (hi - lo) / bins

    def accumulate():
        acc = vtk.vtkImageAccumulate()
        acc.SetInputData(image)
        acc.SetComponentExtent(0, bins - 1, 0, 0, 0, 0)
        acc.SetComponentOrigin(lo, 0, 0)
        acc.SetComponentSpacing(width, 0, 0)
        acc.Update()

    print("vtkImageAccumulate", best(accumulate), flush=True)


if __name__ == "__main__":
    main()

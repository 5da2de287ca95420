"""Times the peers of the resampling benchmark on the benchmark's field.

Arguments: field file (n^3 float32, x fastest), n, new count m, block
size b. Times only each operation (best of three) and prints one line per
peer: name and seconds.

  scipy.zoom        scipy.ndimage.zoom(order=1) to m^3
  vtkImageResample  trilinear to m^3 (output spacing (n-1)/(m-1))
  vtkExtractVOI-2   every second node (sample rate 2)
  vtkExtractVOI     the block of b^3 nodes at the centre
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
    path, n, m, b = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    a = np.fromfile(path, dtype=np.float32).reshape(n, n, n)

    from scipy import ndimage
    print("scipy.zoom", best(lambda: ndimage.zoom(a, m / n, order=1)), flush=True)

    import vtk
    from vtk.util import numpy_support
    image = vtk.vtkImageData()
    image.SetDimensions(n, n, n)
    arr = numpy_support.numpy_to_vtk(a.ravel(), deep=True, array_type=vtk.VTK_FLOAT)
    image.GetPointData().SetScalars(arr)

    def resample():
        r = vtk.vtkImageResample()
        r.SetInputData(image)
        r.SetInterpolationModeToLinear()
        h = (n - 1) / (m - 1)
        r.SetOutputSpacing(h, h, h)
        r.Update()
        return r

    print("vtkImageResample", best(resample), flush=True)

    def voi(rate, lo, hi):
        def run():
            f = vtk.vtkExtractVOI()
            f.SetInputData(image)
            f.SetVOI(lo, hi, lo, hi, lo, hi)
            f.SetSampleRate(rate, rate, rate)
            f.Update()
        return run

    print("vtkExtractVOI-2", best(voi(2, 0, n - 1)), flush=True)
    lo = (n - b) // 2
    print("vtkExtractVOI", best(voi(1, lo, lo + b - 1)), flush=True)


if __name__ == "__main__":
    main()

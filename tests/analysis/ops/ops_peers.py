"""The peers of the dataset-operation tests: scipy, numpy and VTK.

Arguments: operation, input file, output file, d0 d1 d2, parameters.
The input is d0 * d1 * d2 float32 values, d0 varying fastest; the output
is the peer's result as float64 values in the same order.

  zoom n0 n1 n2            scipy.ndimage.zoom(order=1) to counts n0, n1, n2
  blockmean f0 f1 f2       numpy reshape-means over blocks (the rest dropped)
  voi k0 k1 j0 j1 i0 i1    vtkExtractVOI on a vtkImageData
  swap01                   numpy.transpose exchanging axes 0 and 1
"""
import sys

import numpy as np


def main():
    op, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
    d0, d1, d2 = (int(v) for v in sys.argv[4:7])
    p = [int(v) for v in sys.argv[7:]]
    a = np.fromfile(src, dtype=np.float32).reshape(d2, d1, d0)
    if op == "zoom":
        from scipy import ndimage
        n0, n1, n2 = p
        out = ndimage.zoom(a.astype(np.float64), (n2 / d2, n1 / d1, n0 / d0), order=1, mode="nearest")
        assert out.shape == (n2, n1, n0), out.shape
    elif op == "blockmean":
        f0, f1, f2 = p
        n0, n1, n2 = d0 // f0, d1 // f1, d2 // f2
        b = a[: n2 * f2, : n1 * f1, : n0 * f0].astype(np.float64)
        out = b.reshape(n2, f2, n1, f1, n0, f0).mean(axis=(1, 3, 5))
    elif op == "voi":
        import vtk
        from vtk.util import numpy_support
        image = vtk.vtkImageData()
        image.SetDimensions(d0, d1, d2)
        arr = numpy_support.numpy_to_vtk(a.ravel(), deep=True, array_type=vtk.VTK_FLOAT)
        arr.SetName("f")
        image.GetPointData().SetScalars(arr)
        voi = vtk.vtkExtractVOI()
        voi.SetInputData(image)
        voi.SetVOI(*p)
        voi.Update()
        out = numpy_support.vtk_to_numpy(voi.GetOutput().GetPointData().GetScalars()).astype(np.float64)
    elif op == "swap01":
        out = np.transpose(a, (0, 2, 1)).astype(np.float64)  # (i, j, k) -> (i, k, j)
    else:
        raise SystemExit("unknown operation " + op)
    np.ascontiguousarray(out, dtype=np.float64).tofile(dst)


if __name__ == "__main__":
    main()

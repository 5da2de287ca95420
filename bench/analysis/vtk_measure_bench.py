"""Times VTK's measurements for the measurement benchmark.

Arguments: mode and its parameters:
  area FIELD N ISO      vtkFlyingEdges3D + vtkMassProperties on a 256^3 field
  volume FIELD N ISO    vtkTableBasedClipDataSet + vtkIntegrateAttributes
                        (the part at or below ISO)
  mesh FILE             vtkIntegrateAttributes over the tetrahedra in FILE
                        (int32 nodes, tets; float32 positions; int32 tets)
Fields are built as the benchmark builds them (float32, x fastest); only the
filters' Update calls are timed (best of three). Prints: name seconds value.
"""
import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support


def field(kind, n):
    lo, hi = (-1.0, 1.0) if kind == "sphere" else (0.0, 4.0 * np.pi)
    ax = np.linspace(lo, hi, n, dtype=np.float64).astype(np.float32).astype(np.float64)
    z, y, x = np.meshgrid(ax, ax, ax, indexing="ij")
    if kind == "sphere":
        f = np.sqrt(x * x + y * y + z * z)
    else:
        f = np.sin(x) * np.cos(y) + np.sin(y) * np.cos(z) + np.sin(z) * np.cos(x)
    image = vtk.vtkImageData()
    image.SetDimensions(n, n, n)
    image.SetOrigin(lo, lo, lo)
    s = (hi - lo) / (n - 1)
    image.SetSpacing(s, s, s)
    arr = numpy_support.numpy_to_vtk(f.astype(np.float32).ravel(), deep=True, array_type=vtk.VTK_FLOAT)
    arr.SetName("f")
    image.GetPointData().SetScalars(arr)
    return image


def best_of(run):
    best, value = None, 0.0
    for _ in range(3):
        start = time.perf_counter()
        value = run()
        t = time.perf_counter() - start
        best = t if best is None else min(best, t)
    return best, value


def area(kind, n, iso):
    image = field(kind, n)

    def run():
        c = vtk.vtkFlyingEdges3D()
        c.SetInputData(image)
        c.SetValue(0, iso)
        c.ComputeNormalsOff()
        c.ComputeGradientsOff()
        c.ComputeScalarsOff()
        m = vtk.vtkMassProperties()
        m.SetInputConnection(c.GetOutputPort())
        m.Update()
        return m.GetSurfaceArea()

    t, v = best_of(run)
    print("vtk-area", t, v, flush=True)


def volume(kind, n, iso):
    image = field(kind, n)

    def run():
        c = vtk.vtkTableBasedClipDataSet()
        c.SetInputData(image)
        c.SetValue(iso)
        c.SetInsideOut(1)
        i = vtk.vtkIntegrateAttributes()
        i.SetInputConnection(c.GetOutputPort())
        i.Update()
        return i.GetOutput().GetCellData().GetArray("Volume").GetValue(0)

    t, v = best_of(run)
    print("vtk-volume", t, v, flush=True)


def mesh(path):
    raw = open(path, "rb").read()
    nodes, tets = (int(x) for x in np.frombuffer(raw, dtype=np.int32, count=2))
    pos = np.frombuffer(raw, dtype=np.float32, count=3 * nodes, offset=8)
    cells = np.frombuffer(raw, dtype=np.int32, count=4 * tets, offset=8 + 12 * nodes)
    points = vtk.vtkPoints()
    points.SetData(numpy_support.numpy_to_vtk(pos.reshape(nodes, 3).copy(), deep=True))
    grid = vtk.vtkUnstructuredGrid()
    grid.SetPoints(points)
    conn = np.empty((tets, 5), dtype=np.int64)
    conn[:, 0] = 4
    conn[:, 1:] = cells.reshape(tets, 4)
    array = vtk.vtkCellArray()
    array.SetCells(tets, numpy_support.numpy_to_vtkIdTypeArray(conn.ravel(), deep=True))
    grid.SetCells(vtk.VTK_TETRA, array)

    def run():
        i = vtk.vtkIntegrateAttributes()
        i.SetInputData(grid)
        i.Update()
        return i.GetOutput().GetCellData().GetArray("Volume").GetValue(0)

    t, v = best_of(run)
    print("vtk-mesh", t, v, flush=True)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "mesh":
        mesh(sys.argv[2])
    else:
        {"area": area, "volume": volume}[mode](sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))

"""Times VTK's contouring of a tetrahedral mesh for the mesh isosurface benchmark.

Arguments: mesh file, iso value. The file holds (little-endian) the node
count and element count as int32, then the node positions (float32 x, y, z),
the elements (int32, four node indices each) and one float32 value per
node, exactly as the benchmark's mesh. Loads them once into a
vtkUnstructuredGrid of tetrahedra and times only each filter's Update.
Prints one line per filter: name, seconds (best of three), triangles.
"""
import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support


def main():
    path, iso = sys.argv[1], float(sys.argv[2])
    with open(path, "rb") as f:
        nodes, elements = np.frombuffer(f.read(8), dtype="<i4")
        points = np.frombuffer(f.read(12 * nodes), dtype="<f4").reshape(nodes, 3)
        tets = np.frombuffer(f.read(16 * elements), dtype="<i4").reshape(elements, 4)
        values = np.frombuffer(f.read(4 * nodes), dtype="<f4")

    grid = vtk.vtkUnstructuredGrid()
    pts = vtk.vtkPoints()
    pts.SetData(numpy_support.numpy_to_vtk(points.copy(), deep=True, array_type=vtk.VTK_FLOAT))
    grid.SetPoints(pts)
    conn = np.hstack([np.full((elements, 1), 4, dtype=np.int64), tets.astype(np.int64)]).ravel()
    cells = vtk.vtkCellArray()
    cells.SetCells(int(elements), numpy_support.numpy_to_vtkIdTypeArray(conn, deep=True))
    grid.SetCells(vtk.VTK_TETRA, cells)
    arr = numpy_support.numpy_to_vtk(values.copy(), deep=True, array_type=vtk.VTK_FLOAT)
    arr.SetName("f")
    grid.GetPointData().SetScalars(arr)

    def run(name, make):
        best, tris = None, 0
        for _ in range(3):
            f = make()
            f.SetInputData(grid)
            f.SetValue(0, iso)
            start = time.perf_counter()
            f.Update()
            t = time.perf_counter() - start
            tris = f.GetOutput().GetNumberOfCells()
            best = t if best is None else min(best, t)
        print(name, best, tris, flush=True)

    def contour():
        f = vtk.vtkContourFilter()
        f.ComputeNormalsOff()
        f.ComputeScalarsOff()
        return f

    def linear():
        f = vtk.vtkContour3DLinearGrid()
        f.ComputeNormalsOff()
        f.ComputeScalarsOff()
        f.MergePointsOff()
        return f

    vtk.vtkSMPTools.SetBackend("Sequential")
    run("vtkContourFilter", contour)
    run("vtkContour3DLinearGrid-1thread", linear)


if __name__ == "__main__":
    main()

"""VTK's measurements of the fields the measurement tests write.

Usage: vtk_measure.py area|volume|mesh FILE

area and volume files: int32 n0 n1 n2 (x fastest), float64 origin[3],
spacing[3], threshold, int32 side (volume: 0 above, 1 at or below), then
float32 field[n] and float32 weight[n]. mesh files: int32 nodes, tets,
float32 positions[3 * nodes], int32 tets[4 * tets], float32 weight[nodes].

area: vtkFlyingEdges3D at the threshold, vtkMassProperties for the area
and vtkIntegrateAttributes for the integral of the weight over it.
volume: vtkTableBasedClipDataSet at the threshold (the side kept as the
file says), vtkIntegrateAttributes for the volume and the weight's integral.
mesh: vtkIntegrateAttributes over the tetrahedra.
Prints "<measure> <value> <weighted>".
"""
import sys

import numpy as np
import vtk
from vtk.util import numpy_support


def image_from(path):
    raw = open(path, "rb").read()
    dims = np.frombuffer(raw, dtype=np.int32, count=3, offset=0)
    doubles = np.frombuffer(raw, dtype=np.float64, count=7, offset=12)
    side = int(np.frombuffer(raw, dtype=np.int32, count=1, offset=68)[0])
    n = int(dims[0]) * int(dims[1]) * int(dims[2])
    field = np.frombuffer(raw, dtype=np.float32, count=n, offset=72)
    weight = np.frombuffer(raw, dtype=np.float32, count=n, offset=72 + 4 * n)
    image = vtk.vtkImageData()
    image.SetDimensions(int(dims[0]), int(dims[1]), int(dims[2]))
    image.SetOrigin(*doubles[0:3])
    image.SetSpacing(*doubles[3:6])
    f = numpy_support.numpy_to_vtk(field.copy(), deep=True, array_type=vtk.VTK_FLOAT)
    f.SetName("f")
    w = numpy_support.numpy_to_vtk(weight.copy(), deep=True, array_type=vtk.VTK_FLOAT)
    w.SetName("w")
    image.GetPointData().AddArray(f)
    image.GetPointData().AddArray(w)
    image.GetPointData().SetActiveScalars("f")
    return image, float(doubles[6]), side


def integrate(data):
    integ = vtk.vtkIntegrateAttributes()
    integ.SetInputData(data)
    integ.Update()
    out = integ.GetOutput()
    return out


def area(path):
    image, threshold, _ = image_from(path)
    contour = vtk.vtkFlyingEdges3D()
    contour.SetInputData(image)
    contour.SetValue(0, threshold)
    contour.ComputeNormalsOff()
    contour.ComputeGradientsOff()
    contour.ComputeScalarsOff()
    contour.InterpolateAttributesOn()
    contour.Update()
    surface = contour.GetOutput()
    mass = vtk.vtkMassProperties()
    mass.SetInputData(surface)
    mass.Update()
    out = integrate(surface)
    w = out.GetPointData().GetArray("w")
    print("area", repr(mass.GetSurfaceArea()), repr(w.GetValue(0) if w else 0.0))


def volume(path):
    image, threshold, side = image_from(path)
    clip = vtk.vtkTableBasedClipDataSet()
    clip.SetInputData(image)
    clip.SetValue(threshold)
    clip.SetInsideOut(1 if side == 1 else 0)
    clip.Update()
    out = integrate(clip.GetOutput())
    v = out.GetCellData().GetArray("Volume")
    w = out.GetPointData().GetArray("w")
    print("volume", repr(v.GetValue(0) if v else 0.0), repr(w.GetValue(0) if w else 0.0))


def mesh(path):
    raw = open(path, "rb").read()
    nodes, tets = (int(x) for x in np.frombuffer(raw, dtype=np.int32, count=2))
    pos = np.frombuffer(raw, dtype=np.float32, count=3 * nodes, offset=8)
    cells = np.frombuffer(raw, dtype=np.int32, count=4 * tets, offset=8 + 12 * nodes)
    weight = np.frombuffer(raw, dtype=np.float32, count=nodes, offset=8 + 12 * nodes + 16 * tets)
    points = vtk.vtkPoints()
    points.SetData(numpy_support.numpy_to_vtk(pos.reshape(nodes, 3).astype(np.float64), deep=True))
    grid = vtk.vtkUnstructuredGrid()
    grid.SetPoints(points)
    conn = np.empty((tets, 5), dtype=np.int64)
    conn[:, 0] = 4
    conn[:, 1:] = cells.reshape(tets, 4)
    ids = numpy_support.numpy_to_vtkIdTypeArray(conn.ravel(), deep=True)
    array = vtk.vtkCellArray()
    array.SetCells(tets, ids)
    grid.SetCells(vtk.VTK_TETRA, array)
    w = numpy_support.numpy_to_vtk(weight.copy(), deep=True, array_type=vtk.VTK_FLOAT)
    w.SetName("w")
    grid.GetPointData().AddArray(w)
    out = integrate(grid)
    v = out.GetCellData().GetArray("Volume")
    wi = out.GetPointData().GetArray("w")
    print("volume", repr(v.GetValue(0)), repr(wi.GetValue(0) if wi else 0.0))


if __name__ == "__main__":
    {"area": area, "volume": volume, "mesh": mesh}[sys.argv[1]](sys.argv[2])

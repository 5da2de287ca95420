"""Times VTK's isosurface filters for the isosurface benchmark.

Arguments: field ("sphere" or "gyroid"), n (nodes per axis), iso value,
and optionally --once: one sequential vtkFlyingEdges3D and one
vtkMarchingCubes update only (for instruction counts under callgrind).
Builds the same float32 field on the same lattice as the benchmark (x
fastest), loads it once into a vtkImageData and times only each filter's
Update. Prints one line per filter: name, seconds (best of seven, as the
benchmark takes its own: the machine may be shared), triangles, and the
process's processor seconds of the same runs (best of seven; for the
sequential filter the work of one thread, whatever else the machine runs).
"""
import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support


def field(kind, n):
    if kind == "sphere":
        lo, hi = -1.0, 1.0
    else:
        lo, hi = 0.0, 4.0 * np.pi
    ax = np.linspace(lo, hi, n, dtype=np.float64).astype(np.float32).astype(np.float64)
    z, y, x = np.meshgrid(ax, ax, ax, indexing="ij")
    if kind == "sphere":
        f = np.sqrt(x * x + y * y + z * z)
    else:
        f = np.sin(x) * np.cos(y) + np.sin(y) * np.cos(z) + np.sin(z) * np.cos(x)
    return f.astype(np.float32), lo, (hi - lo) / (n - 1)


def image_of(kind, n):
    """The field on its lattice as a vtkImageData."""
    values, origin, spacing = field(kind, n)
    image = vtk.vtkImageData()
    image.SetDimensions(n, n, n)
    image.SetOrigin(origin, origin, origin)
    image.SetSpacing(spacing, spacing, spacing)
    arr = numpy_support.numpy_to_vtk(values.ravel(), deep=True, array_type=vtk.VTK_FLOAT)
    arr.SetName("f")
    image.GetPointData().SetScalars(arr)
    return image


def main():
    kind, n, iso = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    image = image_of(kind, n)

    once = len(sys.argv) > 4 and sys.argv[4] == "--once"

    def run(name, make):
        best, best_cpu, tris = None, None, 0
        for _ in range(1 if once else 7):
            f = make()
            f.SetInputData(image)
            f.SetValue(0, iso)
            start = time.perf_counter()
            cpu = time.process_time()
            f.Update()
            t = time.perf_counter() - start
            cpu = time.process_time() - cpu
            tris = f.GetOutput().GetNumberOfCells()
            best = t if best is None else min(best, t)
            best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
        print(name, best, tris, best_cpu, flush=True)

    def mc():
        f = vtk.vtkMarchingCubes()
        f.ComputeNormalsOn()
        f.ComputeGradientsOff()
        f.ComputeScalarsOff()
        return f

    def fe():
        f = vtk.vtkFlyingEdges3D()
        f.ComputeNormalsOn()
        f.ComputeGradientsOff()
        f.ComputeScalarsOff()
        return f

    smp = vtk.vtkSMPTools
    run("vtkMarchingCubes", mc)
    smp.SetBackend("Sequential")
    run("vtkFlyingEdges3D-1thread", fe)
    if once:
        return
    smp.SetBackend("STDThread")
    smp.Initialize(0)
    run("vtkFlyingEdges3D-threads", fe)


if __name__ == "__main__":
    main()

"""Times VTK's isosurface filters for the isosurface benchmark.

Arguments: field ("sphere" or "gyroid"), n (nodes per axis), iso value,
and then either
  --once    one vtkMarchingCubes and one sequential vtkFlyingEdges3D update
            only (for instruction counts under callgrind), or
  --serve   one update per filter name read from standard input
            ("vtkMarchingCubes", "vtkFlyingEdges3D-1thread",
            "vtkFlyingEdges3D-threads"; an empty line or end of input ends),
            so that the benchmark alternates its own runs with the peer's,
or nothing: every filter, best of seven runs each.
Builds the same float32 field on the same lattice as the benchmark (x
fastest), loads it once into a vtkImageData and times only each filter's
Update. Prints one line per run (per filter without --serve): name,
seconds, triangles and the process's processor seconds of the same run (for
the sequential filters the work of one thread, whatever else the machine
runs).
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


def contour_filter(kind):
    """A new filter of the class: normals on, gradients and scalars off."""
    f = kind()
    f.ComputeNormalsOn()
    f.ComputeGradientsOff()
    f.ComputeScalarsOff()
    return f


# Filter name: the filter's class and the SMP backend it runs on.
FILTERS = {
    "vtkMarchingCubes": (vtk.vtkMarchingCubes, "Sequential"),
    "vtkFlyingEdges3D-1thread": (vtk.vtkFlyingEdges3D, "Sequential"),
    "vtkFlyingEdges3D-threads": (vtk.vtkFlyingEdges3D, "STDThread"),
}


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
    mode = sys.argv[4] if len(sys.argv) > 4 else ""
    image = image_of(kind, n)
    smp = vtk.vtkSMPTools
    backend = [None]

    def once(name):
        kind_of_filter, wanted = FILTERS[name]
        if backend[0] != wanted:
            smp.SetBackend(wanted)
            if wanted != "Sequential":
                smp.Initialize(0)
            backend[0] = wanted
        f = contour_filter(kind_of_filter)
        f.SetInputData(image)
        f.SetValue(0, iso)
        start = time.perf_counter()
        cpu = time.process_time()
        f.Update()
        t = time.perf_counter() - start
        cpu = time.process_time() - cpu
        return t, f.GetOutput().GetNumberOfCells(), cpu

    if mode == "--serve":
        print("ready", flush=True)
        for line in sys.stdin:
            name = line.strip()
            if not name:
                break
            if name not in FILTERS:
                print(name, "unknown", flush=True)
                continue
            t, tris, cpu = once(name)
            print(name, t, tris, cpu, flush=True)
        return
    names = ["vtkMarchingCubes", "vtkFlyingEdges3D-1thread"]
    if mode != "--once":
        names.append("vtkFlyingEdges3D-threads")
    for name in names:
        runs = [once(name) for _ in range(1 if mode == "--once" else 7)]
        print(name, min(r[0] for r in runs), runs[-1][1], min(r[2] for r in runs), flush=True)


if __name__ == "__main__":
    main()

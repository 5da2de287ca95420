"""Frames of VTK turning an isosurface, for the view benchmark.

Arguments: field ("sphere" or "gyroid"), n (nodes per axis), iso value,
the window's size in pixels, and the number of turning frames. Builds the
field of the isosurface benchmark (bench/display/vtk_iso.py), contours it
once with vtkFlyingEdges3D (normals on, scalars off), shows it through a
vtkPolyDataMapper in an off-screen render window of that size, and turns
the camera's azimuth by one degree between frames. Prints "first" (the
first frame, the geometry uploaded), "turning" (the mean of the turning
frames), both processor milliseconds with the drawing finished,
"first_wall" and "turning_wall" (the same elapsed) and "triangles".
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "display"))

import vtk  # noqa: E402

from vtk_iso import image_of  # noqa: E402


def main():
    kind, n, iso, size, frames = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    contour = vtk.vtkFlyingEdges3D()
    contour.SetInputData(image_of(kind, n))
    contour.SetValue(0, iso)
    contour.ComputeNormalsOn()
    contour.ComputeGradientsOff()
    contour.ComputeScalarsOff()
    contour.Update()
    mapper = vtk.vtkPolyDataMapper()
    mapper.SetInputData(contour.GetOutput())
    mapper.ScalarVisibilityOff()
    actor = vtk.vtkActor()
    actor.SetMapper(mapper)
    renderer = vtk.vtkRenderer()
    renderer.AddActor(actor)
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetSize(size, size)
    window.AddRenderer(renderer)
    renderer.ResetCamera()
    camera = renderer.GetActiveCamera()
    camera.Azimuth(225)
    camera.Elevation(35)

    def frame():
        window.Render()
        window.WaitForCompletion()

    start, cpu = time.perf_counter(), time.process_time()
    frame()
    first, first_cpu = time.perf_counter() - start, time.process_time() - cpu
    start, cpu = time.perf_counter(), time.process_time()
    for _ in range(frames):
        camera.Azimuth(1)
        frame()
    turning, turning_cpu = (time.perf_counter() - start) / frames, (time.process_time() - cpu) / frames
    print("first", first_cpu * 1e3, flush=True)
    print("turning", turning_cpu * 1e3, flush=True)
    print("first_wall", first * 1e3, flush=True)
    print("turning_wall", turning * 1e3, flush=True)
    print("triangles", contour.GetOutput().GetNumberOfCells(), flush=True)


if __name__ == "__main__":
    main()

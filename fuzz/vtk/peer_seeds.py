#!/usr/bin/python3
"""Seeds of fuzz_vtk written by VTK itself (python3-vtk9): the four forms
the reader takes (image data, structured grid, polydata, unstructured grid)
in every encoding VTK writes (ascii, base64 inline, appended raw, appended
base64, zlib-compressed inline and appended, big endian, UInt32 headers),
near and at map coordinates; polydata with lines and polygons; image data
with a direction. The datasets are the ones of the tests' peer
(tests/exchange/vtk/vtk_oracle.py), small, so a second run writes the same
bytes. Files this script wrote before (peer_*) are replaced.

    /usr/bin/python3 fuzz/vtk/peer_seeds.py   # writes fuzz/corpus/vtk/peer_*
"""
import glob
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "exchange", "vtk"))
import vtk  # noqa: E402
import vtk_oracle  # noqa: E402

OUT = os.path.join(ROOT, "fuzz", "corpus", "vtk")
FORMS = [("image", "vti"), ("structured", "vts"), ("poly", "vtp"), ("unstructured", "vtu")]
ENCODINGS = ["ascii", "base64", "raw", "appended-base64", "zlib", "base64-zlib", "bigendian", "uint32"]


def main():
    os.makedirs(OUT, exist_ok=True)
    for old in glob.glob(os.path.join(OUT, "peer_*")):
        os.remove(old)
    for form, ext in FORMS:
        for encoding in ENCODINGS:
            vtk_oracle.write(form, encoding, os.path.join(OUT, "peer_%s_%s.%s" % (form, encoding, ext)), False)
        vtk_oracle.write(form, "raw", os.path.join(OUT, "peer_%s_far.%s" % (form, ext)), True)
    # Polydata of lines and polygons with normals (what a display export holds).
    sphere = vtk.vtkSphereSource()
    sphere.SetThetaResolution(6)
    sphere.SetPhiResolution(4)
    sphere.Update()
    edges = vtk.vtkExtractEdges()
    edges.SetInputConnection(sphere.GetOutputPort())
    edges.Update()
    for name, data in (("sphere", sphere.GetOutput()), ("edges", edges.GetOutput())):
        for encoding in ("ascii", "raw", "zlib"):
            w = vtk.vtkXMLPolyDataWriter()
            w.SetInputData(data)
            w.SetFileName(os.path.join(OUT, "peer_poly_%s_%s.vtp" % (name, encoding)))
            w.SetHeaderTypeToUInt64()
            if encoding == "ascii":
                w.SetDataModeToAscii()
            else:
                w.SetDataModeToAppended()
                w.EncodeAppendedDataOff()
            if encoding == "zlib":
                w.SetCompressorTypeToZLib()
            else:
                w.SetCompressorTypeToNone()
            w.Write()
    # Image data turned by a direction.
    image = vtk_oracle.known("image", True)
    image.SetDirectionMatrix(0, -1, 0, 1, 0, 0, 0, 0, 1)
    w = vtk.vtkXMLImageDataWriter()
    w.SetInputData(image)
    w.SetFileName(os.path.join(OUT, "peer_image_direction.vti"))
    w.SetCompressorTypeToNone()
    w.SetDataModeToAppended()
    w.EncodeAppendedDataOff()
    w.Write()


if __name__ == "__main__":
    main()

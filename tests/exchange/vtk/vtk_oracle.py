#!/usr/bin/python3
"""VTK itself (python3-vtk9) as the peer of the VTK file tests.

    vtk_oracle.py dump FILE...
        what VTK reads from each FILE (after a line FILE path), one line each:
        FORM <class>, DIMS nx ny nz (structured), ORIGIN / SPACING / DIRECTION
        (image data), NPOINTS n, POINT x y z (every point, %.17g),
        NCELLS n, CELL type id... (every cell), NORMALS 0|1,
        ARRAY name type components hex-of-the-values (little endian).
    vtk_oracle.py write FORM ENCODING OUT [WHERE] [FORM ENCODING OUT [WHERE]]...
        VTK writes a known dataset: FORM image|structured|poly|unstructured,
        ENCODING ascii|base64|raw|appended-base64|zlib|base64-zlib|bigendian|uint32;
        WHERE "far" puts it at map coordinates, "map" with its first point
        at (512000, 6100000, -200), "near" (or none) near 0.
    vtk_oracle.py same TOLERANCE A B [A B]...
        prints SAME for each pair that holds the same form, dimensions,
        cells, point positions within TOLERANCE times the size, and arrays
        equal bit for bit; else DIFFER and what differs.
    vtk_oracle.py multiblock FILE
        the blocks of a .vtm: BLOCK name points cells normals colours.
"""
import sys

import numpy as np
import vtk
from vtk.util import numpy_support as ns


def reader_for(path):
    ext = path.rsplit(".", 1)[-1].lower()
    r = {
        "vti": vtk.vtkXMLImageDataReader,
        "vts": vtk.vtkXMLStructuredGridReader,
        "vtp": vtk.vtkXMLPolyDataReader,
        "vtu": vtk.vtkXMLUnstructuredGridReader,
        "vtm": vtk.vtkXMLMultiBlockDataReader,
    }[ext]()
    r.SetFileName(path)
    r.Update()
    return r.GetOutputDataObject(0)


def array_bytes(a):
    n = ns.vtk_to_numpy(a)
    return np.ascontiguousarray(n).astype(n.dtype.newbyteorder("<")).tobytes().hex()


def dump(path):
    d = reader_for(path)
    out = ["FORM " + d.GetClassName()]
    if d.IsA("vtkImageData") or d.IsA("vtkStructuredGrid"):
        out.append("DIMS %d %d %d" % d.GetDimensions())
    if d.IsA("vtkImageData"):
        out.append("ORIGIN %.17g %.17g %.17g" % d.GetOrigin())
        out.append("SPACING %.17g %.17g %.17g" % d.GetSpacing())
        m = d.GetDirectionMatrix()
        out.append("DIRECTION " + " ".join("%.17g" % m.GetElement(r, c) for r in range(3) for c in range(3)))
    out.append("NPOINTS %d" % d.GetNumberOfPoints())
    for i in range(d.GetNumberOfPoints()):
        out.append("POINT %.17g %.17g %.17g" % d.GetPoint(i))
    out.append("NCELLS %d" % d.GetNumberOfCells())
    if d.IsA("vtkUnstructuredGrid") or d.IsA("vtkPolyData"):
        for c in range(d.GetNumberOfCells()):
            cell = d.GetCell(c)
            ids = [cell.GetPointId(k) for k in range(cell.GetNumberOfPoints())]
            out.append("CELL %d %s" % (cell.GetCellType(), " ".join(map(str, ids))))
    pd = d.GetPointData()
    out.append("NORMALS %d" % (1 if pd.GetNormals() is not None else 0))
    for k in range(pd.GetNumberOfArrays()):
        a = pd.GetArray(k)
        if a is None:
            continue
        out.append("ARRAY %s %s %d %s" % (a.GetName(), a.GetDataTypeAsString().replace(" ", "_"),
                                          a.GetNumberOfComponents(), array_bytes(a)))
    print("\n".join(out))


def known(form, where):
    """The dataset VTK writes: 4 x 3 x 2 nodes, a Float32 field with a NaN,
    an Int16 field, a Float64 field of two components."""
    base = {"far": (512345.25, 6123456.5, -1234.0), "map": (512000.0, 6100000.0, -200.0)}.get(where, (1.5, -2.0, 0.25))
    nx, ny, nz = 4, 3, 2
    if form == "image":
        d = vtk.vtkImageData()
        d.SetDimensions(nx, ny, nz)
        d.SetOrigin(*base)
        d.SetSpacing(10.0, 20.0, 5.0)
    elif form == "structured":
        d = vtk.vtkStructuredGrid()
        d.SetDimensions(nx, ny, nz)
        pts = vtk.vtkPoints()
        pts.SetDataTypeToDouble()
        for k in range(nz):
            for j in range(ny):
                for i in range(nx):
                    pts.InsertNextPoint(base[0] + 10 * i + 0.5 * j, base[1] + 20 * j + 0.25 * k * i, base[2] + 5 * k + 0.1 * i)
        d.SetPoints(pts)
    else:
        pts = vtk.vtkPoints()
        pts.SetDataTypeToDouble()
        coords = []
        for k in range(nz):
            for j in range(ny):
                for i in range(nx):
                    coords.append((base[0] + 10 * i + 0.37 * j * j, base[1] + 20 * j - 0.11 * i, base[2] + 5 * k + 0.01 * i * j))
        for c in coords:
            pts.InsertNextPoint(*c)
        if form == "poly":
            d = vtk.vtkPolyData()
            d.SetPoints(pts)
            verts = vtk.vtkCellArray()
            for i in range(len(coords)):
                verts.InsertNextCell(1)
                verts.InsertCellPoint(i)
            d.SetVerts(verts)
        else:
            d = vtk.vtkUnstructuredGrid()
            d.SetPoints(pts)
            # Five tetrahedra in each of the 3 x 2 x 1 cells.
            def node(i, j, k):
                return i + nx * (j + ny * k)
            for j in range(ny - 1):
                for i in range(nx - 1):
                    c = [node(i, j, 0), node(i + 1, j, 0), node(i + 1, j + 1, 0), node(i, j + 1, 0),
                         node(i, j, 1), node(i + 1, j, 1), node(i + 1, j + 1, 1), node(i, j + 1, 1)]
                    for t in ((0, 1, 3, 4), (1, 2, 3, 6), (1, 4, 5, 6), (3, 4, 6, 7), (1, 3, 4, 6)):
                        ids = [c[q] for q in t]
                        p = [coords[q] for q in ids]
                        a = np.subtract(p[1], p[0]); b = np.subtract(p[2], p[0]); e = np.subtract(p[3], p[0])
                        if np.dot(np.cross(a, b), e) < 0:
                            ids[1], ids[2] = ids[2], ids[1]
                        d.InsertNextCell(vtk.VTK_TETRA, 4, ids)
    n = nx * ny * nz
    f32 = np.array([np.sin(0.3 * i) * 100 for i in range(n)], dtype=np.float32)
    f32[5] = np.nan
    a = ns.numpy_to_vtk(f32, deep=1)
    a.SetName("porosity")
    d.GetPointData().AddArray(a)
    d.GetPointData().SetActiveScalars("porosity")
    i16 = np.array([(i * 37) % 200 - 100 for i in range(n)], dtype=np.int16)
    a = ns.numpy_to_vtk(i16, deep=1, array_type=vtk.VTK_SHORT)
    a.SetName("facies")
    d.GetPointData().AddArray(a)
    f64 = np.array([[i * 0.1, -i * 1e-7 + 1e5] for i in range(n)], dtype=np.float64)
    a = ns.numpy_to_vtk(f64, deep=1)
    a.SetName("gradient")
    d.GetPointData().AddArray(a)
    return d


def write(form, encoding, out, where):
    d = known(form, where)
    w = {"image": vtk.vtkXMLImageDataWriter, "structured": vtk.vtkXMLStructuredGridWriter,
         "poly": vtk.vtkXMLPolyDataWriter, "unstructured": vtk.vtkXMLUnstructuredGridWriter}[form]()
    w.SetInputData(d)
    w.SetFileName(out)
    w.SetCompressorTypeToNone()
    w.SetHeaderTypeToUInt64()
    if encoding == "ascii":
        w.SetDataModeToAscii()
    elif encoding in ("base64", "base64-zlib"):
        w.SetDataModeToBinary()
    else:
        w.SetDataModeToAppended()
    if encoding == "raw" or encoding == "zlib" or encoding == "bigendian" or encoding == "uint32":
        w.EncodeAppendedDataOff()
    if encoding in ("zlib", "base64-zlib"):
        w.SetCompressorTypeToZLib()
        w.SetBlockSize(64)  # several blocks per array
    if encoding == "bigendian":
        w.SetByteOrderToBigEndian()
    if encoding == "uint32":
        w.SetHeaderTypeToUInt32()
    if encoding == "appended-base64":
        w.EncodeAppendedDataOn()
    if not w.Write():
        sys.exit(1)


def same(a_path, b_path, tol):
    a, b = reader_for(a_path), reader_for(b_path)
    diffs = []
    if a.GetClassName() != b.GetClassName():
        diffs.append("form %s %s" % (a.GetClassName(), b.GetClassName()))
    if a.GetNumberOfPoints() != b.GetNumberOfPoints() or a.GetNumberOfCells() != b.GetNumberOfCells():
        diffs.append("counts")
    if hasattr(a, "GetDimensions") and hasattr(b, "GetDimensions") and a.GetDimensions() != b.GetDimensions():
        diffs.append("dims")
    if not diffs:
        pa = np.array([a.GetPoint(i) for i in range(a.GetNumberOfPoints())])
        pb = np.array([b.GetPoint(i) for i in range(b.GetNumberOfPoints())])
        size = max(1.0, float(np.max(np.ptp(pa, axis=0)))) if len(pa) else 1.0
        if len(pa) and np.max(np.abs(pa - pb)) > tol * size:
            diffs.append("points %g" % (np.max(np.abs(pa - pb)) / size))
        for c in range(a.GetNumberOfCells() if (a.IsA("vtkUnstructuredGrid") or a.IsA("vtkPolyData")) else 0):
            ca, cb = a.GetCell(c), b.GetCell(c)
            if ca.GetCellType() != cb.GetCellType() or \
               [ca.GetPointId(k) for k in range(ca.GetNumberOfPoints())] != [cb.GetPointId(k) for k in range(cb.GetNumberOfPoints())]:
                diffs.append("cell %d" % c)
                break
        pa_, pb_ = a.GetPointData(), b.GetPointData()
        for k in range(pa_.GetNumberOfArrays()):
            x = pa_.GetArray(k)
            y = pb_.GetArray(x.GetName())
            if y is None:
                diffs.append("array %s missing" % x.GetName())
            elif x.GetDataType() != y.GetDataType() or x.GetNumberOfComponents() != y.GetNumberOfComponents():
                diffs.append("array %s type" % x.GetName())
            elif array_bytes(x) != array_bytes(y):
                diffs.append("array %s values" % x.GetName())
    print("SAME" if not diffs else "DIFFER " + "; ".join(diffs))


def multiblock(path):
    m = reader_for(path)
    it = m.NewIterator()
    it.InitTraversal()
    while not it.IsDoneWithTraversal():
        d = it.GetCurrentDataObject()
        name = it.GetCurrentMetaData().Get(vtk.vtkCompositeDataSet.NAME()) or "-"
        pd = d.GetPointData()
        print("BLOCK %s %d %d %d %d" % (name.replace(" ", "_"), d.GetNumberOfPoints(), d.GetNumberOfCells(),
                                        1 if pd.GetNormals() is not None else 0,
                                        1 if pd.GetArray("Colors") is not None else 0))
        it.GoToNextItem()


if __name__ == "__main__":
    cmd = sys.argv[1]
    args = sys.argv[2:]
    if cmd == "dump":
        for path in args:
            print("FILE " + path)
            dump(path)
    elif cmd == "write":
        while args:
            where = args[3] if len(args) > 3 and args[3] in ("far", "near", "map") else None
            write(args[0], args[1], args[2], where)
            args = args[4:] if where else args[3:]
    elif cmd == "same":
        tol = float(args[0])
        for i in range(1, len(args) - 1, 2):
            same(args[i], args[i + 1], tol)
    elif cmd == "multiblock":
        multiblock(sys.argv[2])

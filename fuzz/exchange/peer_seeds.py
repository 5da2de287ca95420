#!/usr/bin/python3
"""Seeds written by peers: for the CSV sample reader, tables by Python's csv
module (quoted names and text fields with separators, doubled quotes and
line ends; every quoting style; comma, semicolon and tab dialects); for the
design-file fuzz targets, DXF drawings by
ezdxf (every entity kind the DXF reader converts and some it passes over,
layers, paper space, object coordinate systems, several versions, and
ezdxf's small R12 stream writer) and DGN files by GDAL's DGN driver
(ogr2ogr: points, lines, long lines that become complex chains, shapes,
holes, text, 2D and 3D seeds, units and origins).

ezdxf's meta data (time stamps, GUIDs) are its fixed test values and
string hashing is fixed, so a second run writes the same bytes. Files this script wrote before (peer_*)
are replaced.

    /usr/bin/python3 fuzz/exchange/peer_seeds.py   # writes fuzz/corpus/{sample_csv,dxf,dgn}/peer_*
    /usr/bin/python3 fuzz/exchange/peer_seeds.py sample_csv   # one target's seeds only
"""
import csv
import glob
import io
import json
import math
import os
import subprocess
import sys
import tempfile

import ezdxf
from ezdxf.addons import r12writer
from ezdxf.math import closed_uniform_bspline, rational_bspline_from_arc

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PREFIX = "peer_"
ezdxf.options.write_fixed_meta_data_for_testing = True


def dxf_text(doc):
    stream = io.StringIO()
    doc.write(stream)
    return stream.getvalue().encode("ascii", "replace")


def drawing(version, layers=True):
    doc = ezdxf.new(version)
    if layers:
        doc.layers.add("ROADS", color=1)
        doc.layers.add("RIVERS", color=5, linetype="DASHED" if "DASHED" in doc.linetypes else "CONTINUOUS")
        doc.layers.add("OFF", color=3).off()
    return doc


def curves(msp):
    """Lines, circles and arcs, one of each in 3D, on several layers."""
    msp.add_line((0, 0), (10, 5), dxfattribs={"layer": "ROADS"})
    msp.add_line((1, 2, 3), (4, 5, -6), dxfattribs={"color": 3})
    msp.add_circle((5, 5), 2.5, dxfattribs={"layer": "RIVERS"})
    msp.add_arc((0, 0), 3, 30, 250)
    msp.add_arc((2, 1), 1.5, 300, 45, dxfattribs={"layer": "OFF"})  # across zero degrees
    # Object coordinate systems: a circle and an arc seen from below.
    msp.add_circle((1, 1), 1, dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_arc((3, 1, 2), 2, 0, 90, dxfattribs={"extrusion": (0.6, 0, 0.8)})


def polylines(msp, version):
    bulged = [(0, 0, 0, 0, 0.5), (4, 0, 0, 0, -1), (4, 3, 0, 0, 0), (0, 3, 0, 0, 0.25)]
    if version != "R12":
        msp.add_lwpolyline(bulged, format="xyseb", close=True, dxfattribs={"layer": "ROADS"})
        msp.add_lwpolyline([(0, 0), (1, 1), (2, 0)], dxfattribs={"const_width": 0.2, "elevation": 2.0})
        msp.add_lwpolyline([(0, 0, 0.3), (2, 0, 0), (2, 2, -0.3)], format="xyb",
                           dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_polyline2d([(0, 0), (3, 1), (5, -1)], format="xy", close=False)
    p = msp.add_polyline2d([(0, 0, 0.4), (3, 0, 0), (3, 2, -0.4), (0, 2, 0)], format="xyb", close=True)
    p.dxf.layer = "RIVERS"
    msp.add_polyline3d([(0, 0, 0), (1, 2, 3), (4, 5, 6), (7, 0, 1)])
    face = msp.add_polyface()
    face.append_faces([[(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], [(1, 0, 0), (2, 0, 1), (2, 1, 1), (1, 1, 0)]])
    mesh = msp.add_polymesh(size=(3, 3))
    for m in range(3):
        for n in range(3):
            mesh.set_mesh_vertex((m, n), (m, n, math.sin(m + n)))


def splines(msp):
    msp.add_spline(fit_points=[(0, 0), (1, 2), (3, 2), (4, 0), (6, -1)])
    msp.add_open_spline([(0, 0, 0), (1, 2, 0), (3, 2, 1), (4, 0, 0), (6, -1, 0)], degree=3)
    msp.add_rational_spline([(0, 0), (1, 1), (2, 0), (3, 1)], weights=[1, 0.5, 2, 1], degree=2)
    closed = msp.add_spline()
    closed.apply_construction_tool(closed_uniform_bspline([(0, 0), (2, 0), (2, 2), (0, 2)], order=4))
    closed.closed = True
    msp.add_spline().apply_construction_tool(rational_bspline_from_arc(center=(1, 1), radius=2, end_angle=360))
    msp.add_spline([(0, 0), (5, 0)], degree=1)
    msp.add_ellipse((1, 2), major_axis=(3, 1), ratio=0.4)
    msp.add_ellipse((0, 0, 1), major_axis=(0, 2, 0), ratio=0.5, start_param=0.5, end_param=4.0,
                    dxfattribs={"layer": "RIVERS"})
    msp.add_ellipse((0, 0), major_axis=(1, 0, 0), ratio=1.0, dxfattribs={"extrusion": (0, 0, -1)})


def others(doc, msp):
    """Entities the reader passes over or reaches through blocks: text,
    points, solids, faces, a hatch, an insert with attributes."""
    msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 1), (0, 1, 1)])
    msp.add_3dface([(0, 0, 0), (2, 0, 0), (2, 2, 0)])  # a triangle: the fourth corner repeats the third
    msp.add_solid([(0, 0), (1, 0), (0, 1), (1, 1)])
    msp.add_text("peer seed", dxfattribs={"height": 0.5, "insert": (1, 1), "rotation": 30})
    msp.add_point((2, 3, 4))
    block = doc.blocks.new("MARK")
    block.add_circle((0, 0), 0.5)
    block.add_line((-1, 0), (1, 0))
    block.add_attdef("TAG", (0, -1))
    ref = msp.add_blockref("MARK", (5, 5), dxfattribs={"xscale": 2, "yscale": 2, "rotation": 45})
    ref.add_attrib("TAG", "A1", (5, 3))
    if doc.dxfversion > "AC1009":
        msp.add_mtext("two\\Plines", dxfattribs={"char_height": 0.3})
        hatch = msp.add_hatch(color=2)
        hatch.paths.add_polyline_path([(0, 0), (4, 0), (4, 4), (0, 4)], is_closed=True)
        msp.add_xline((0, 0), (1, 1))


def paper(doc):
    layout = doc.layouts.get("Layout1")
    layout.add_line((0, 0), (100, 50))
    layout.add_circle((50, 50), 10)


def dxf_seeds():
    out = {}
    for version in ("R12", "R2000", "R2018"):
        doc = drawing(version)
        doc.header["$INSBASE"] = (10, 20, 0)
        doc.header["$INSUNITS"] = 6
        msp = doc.modelspace()
        curves(msp)
        polylines(msp, version)
        if version != "R12":
            splines(msp)
        others(doc, msp)
        paper(doc)
        out["ezdxf_all_%s.dxf" % version.lower()] = dxf_text(doc)
    # One kind a drawing, on the smallest tables ezdxf writes.
    for name, fill in (("curves", curves), ("splines", splines),
                       ("polylines", lambda m: polylines(m, "R2000"))):
        doc = drawing("R2000")
        fill(doc.modelspace())
        out["ezdxf_%s_r2000.dxf" % name] = dxf_text(doc)
    doc = drawing("R12", layers=False)
    doc.header["$INSUNITS"] = 1
    polylines(doc.modelspace(), "R12")
    out["ezdxf_polylines_r12.dxf"] = dxf_text(doc)
    # The stream writer: an ENTITIES section alone.
    for fixed_tables in (False, True):
        stream = io.StringIO()
        with r12writer(stream, fixed_tables=fixed_tables) as r12:
            r12.add_line((0, 0), (17, 23), layer="ROADS", color=2)
            r12.add_circle((0, 0), radius=2)
            r12.add_arc((0, 0), radius=3, start=0, end=175)
            r12.add_solid([(0, 0), (1, 0), (0, 1), (1, 1)])
            r12.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 1), (0, 1, 1)])
            r12.add_point((1.5, 1.5, 0))
            r12.add_polyline_2d([(0, 0, 0, 0, 0.5), (2, 0, 0, 0, 0), (2, 2, 0, 0, -1)], format="xyseb", closed=True)
            r12.add_polyline([(0, 0, 0), (1, 2, 3), (4, 5, 6)])
            r12.add_polyface([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], [(0, 1, 2, 3)])
            r12.add_polymesh([(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 1)], size=(2, 2))
            r12.add_text("r12", insert=(0, 0), height=1.0)
        out["ezdxf_r12writer%s.dxf" % ("_tables" if fixed_tables else "")] = stream.getvalue().encode("ascii")
    return out


def feature(geometry, style=None, **fields):
    props = dict(fields)
    if style:
        props["style"] = style
    return {"type": "Feature", "properties": props, "geometry": geometry}


def dgn_layers():
    """Named GeoJSON collections of the shapes the DGN writer turns into
    elements; the style field becomes the features' style string."""
    ring = [[0, 0], [10, 0], [10, 8], [0, 8], [0, 0]]
    hole = [[2, 2], [4, 2], [4, 4], [2, 4], [2, 2]]
    long_line = [[i * 0.5, math.sin(i * 0.3) * 3] for i in range(130)]  # more than one element holds
    space = [[i, i * 0.5, math.cos(i) * 2] for i in range(6)]
    return {
        "lines": [feature({"type": "LineString", "coordinates": [[0, 0], [3, 4], [7, 1]]}, "PEN(c:#FF0000,w:2px)"),
                  feature({"type": "LineString", "coordinates": long_line}, "PEN(c:#00FF00)"),
                  feature({"type": "MultiLineString", "coordinates": [[[0, 0], [1, 1]], [[2, 2], [3, 1], [4, 4]]]})],
        "shapes": [feature({"type": "Polygon", "coordinates": [ring]}, "BRUSH(fc:#0000FF);PEN(c:#000000)"),
                   feature({"type": "Polygon", "coordinates": [ring, hole]}),
                   feature({"type": "MultiPolygon", "coordinates": [[[[20, 20], [22, 20], [21, 23], [20, 20]]],
                                                                    [[[30, 30], [31, 30], [31, 31], [30, 30]]]]})],
        "points": [feature({"type": "Point", "coordinates": [5, 5]}, 'LABEL(t:"peer",s:2g,a:30,c:#FF00FF)'),
                   feature({"type": "Point", "coordinates": [1, 2]}, 'LABEL(t:"seed text")'),
                   feature({"type": "Point", "coordinates": [3, 3]})],
        "space": [feature({"type": "LineString", "coordinates": space}, "PEN(c:#808080)"),
                  feature({"type": "Polygon", "coordinates": [[[0, 0, 1], [4, 0, 2], [4, 4, 3], [0, 0, 1]]]}),
                  feature({"type": "Point", "coordinates": [1, 1, 7]}, 'LABEL(t:"z")')],
    }


def dgn_seeds(folder):
    out = {}
    layers = dgn_layers()
    everything = [f for fs in layers.values() for f in fs]
    cases = [(name, feats, []) for name, feats in layers.items()]
    cases += [("all_3d", everything, ["-dsco", "3D=YES"]),
              ("all_units", everything, ["-dsco", "MASTER_UNIT_NAME=m", "-dsco", "SUB_UNIT_NAME=cm",
                                         "-dsco", "SUB_UNITS_PER_MASTER_UNIT=100", "-dsco", "UOR_PER_SUB_UNIT=10"]),
              ("all_origin_3d", everything, ["-dsco", "3D=YES", "-dsco", "ORIGIN=-1000,2000,50"]),
              ("all_colour_table", everything, ["-dsco", "COPY_SEED_FILE_COLOR_TABLE=YES"])]
    for name, feats, opts in cases:
        src = os.path.join(folder, name + ".geojson")
        with open(src, "w") as f:
            json.dump({"type": "FeatureCollection", "features": feats}, f)
        dst = os.path.join(folder, name + ".dgn")
        if os.path.exists(dst):
            os.remove(dst)
        sql = "SELECT *, style AS OGR_STYLE FROM %s" % name if any("style" in f["properties"] for f in feats) else None
        args = ["ogr2ogr", "-f", "DGN", *opts, dst, src]
        if sql:
            args += ["-sql", sql]
        done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=dict(os.environ, GDAL_PAM_ENABLED="NO"))
        if done.returncode != 0:
            sys.exit("%s failed: %s" % (" ".join(args), done.stderr.decode(errors="replace")))
        with open(dst, "rb") as f:
            out["ogr2ogr_%s.dgn" % name] = f.read()
    return out


def csv_seeds():
    """Samples with a text column whose fields need quotes, written by the
    csv module in its dialects and quoting styles."""
    header = ['hole "id", text', "easting", "northing", "elevation", "gold", "copper"]
    rows = []
    for i in range(20):
        name = 'DH-%d, "%s"' % (i, "north" if i % 2 else "south\nside")
        rows.append([name, 512000.5 + 10 * i, 6100200.25 + 5 * i, -0.125 * i, 0.1 * i, repr(1e-3 * i)])
    out = {}
    styles = (("quoted", {}), ("quote_all", {"quoting": csv.QUOTE_ALL}),
              ("quote_nonnumeric", {"quoting": csv.QUOTE_NONNUMERIC}),
              ("semicolon", {"delimiter": ";"}), ("tab", {"dialect": "excel-tab"}),
              ("unix", {"dialect": "unix"}))
    for name, options in styles:
        stream = io.StringIO(newline="")
        writer = csv.writer(stream, **options)
        writer.writerow(header)
        writer.writerows(rows)
        out["python_%s.csv" % name] = stream.getvalue().encode("utf-8")
    return out


def main():
    # ezdxf writes some objects in the order of a set of strings: string
    # hashes fixed, so that a second run writes the same bytes.
    if os.environ.get("PYTHONHASHSEED") != "0":
        os.execve(sys.executable, [sys.executable] + sys.argv, dict(os.environ, PYTHONHASHSEED="0"))
    only = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="peer_seeds.") as folder:
        made = {"sample_csv": csv_seeds}
        made["dxf"] = dxf_seeds
        made["dgn"] = lambda: dgn_seeds(folder)
        made = {target: make() for target, make in made.items() if not only or target in only}
    for target, files in made.items():
        corpus = os.path.join(ROOT, "fuzz", "corpus", target)
        for old in glob.glob(os.path.join(corpus, PREFIX + "*")):
            os.remove(old)
        for name, data in sorted(files.items()):
            with open(os.path.join(corpus, PREFIX + name), "wb") as f:
                f.write(data)
        print("%-4s %3d files, %d bytes" % (target, len(files), sum(map(len, files.values()))), file=sys.stderr)


if __name__ == "__main__":
    main()

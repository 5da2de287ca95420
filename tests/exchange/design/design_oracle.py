#!/usr/bin/python3
"""Peers and fixtures of the design-file codec tests.

  dgn-fixture OUT        writes a 3-D DGN file holding the element kinds GDAL
                         does not write (arcs, ellipses, cones, B-spline
                         curves, curves, complex chains and shapes, a solid),
                         with a writer of its own, and prints what each
                         element holds, one line per element.
  ogr FILE               runs ogr2ogr (GDAL) on a DGN or DXF file and prints
                         one line per feature: the fields, the style and
                         every coordinate of its geometry.
  extent FILE            prints the extent ogrinfo reports.
  ezdxf-fixtures DIR     writes release-12 and 2018 drawings with ezdxf and
                         prints ezdxf's own values of their entities.
  ezdxf-read FILE        reads a DXF file with ezdxf and prints its entities.
  curve-fixtures DIR     writes DXF and DGN drawings of B-spline curves and
                         prints each curve's points from a peer (ezdxf,
                         SciPy).
  aci                    prints ezdxf's RGB of colour indices 1 to 255.
"""
import math
import re
import struct
import subprocess
import sys


# ------------------------------------------------------------------ DGN bytes

def i32(v):
    b = struct.pack('<i', int(v))
    return bytes([b[2], b[3], b[0], b[1]])


def u16(v):
    return struct.pack('<H', int(v))


def offset(v):
    """A range value in binary offset form (v + 2^31), as the signed word."""
    u = (int(v) + (1 << 31)) & 0xFFFFFFFF
    return u - (1 << 32) if u >= (1 << 31) else u


def vax(d):
    """IEEE double to VAX D-floating (four little-endian words, high first)."""
    if d == 0.0:
        return bytes(8)
    bits = struct.unpack('<Q', struct.pack('<d', d))[0]
    sign = bits >> 63
    exp = ((bits >> 52) & 0x7FF) - 1023 + 129
    frac = (bits & ((1 << 52) - 1)) << 3
    v = (sign << 63) | (exp << 55) | frac
    words = [(v >> 48) & 0xFFFF, (v >> 32) & 0xFFFF, (v >> 16) & 0xFFFF, v & 0xFFFF]
    return b''.join(struct.pack('<H', w) for w in words)


class Dgn:
    def __init__(self, sub_per_master=1000, uor_per_sub=10, origin=(0.0, 0.0, 0.0), master=b'm ', sub=b'mm'):
        self.per_master = sub_per_master * uor_per_sub
        self.origin = origin
        tcb = bytearray(1536)
        tcb[0], tcb[1] = 8, 9
        tcb[2:4] = u16((1536 - 4) // 2)
        tcb[1112:1116] = i32(sub_per_master)
        tcb[1116:1120] = i32(uor_per_sub)
        tcb[1120:1122] = master
        tcb[1122:1124] = sub
        tcb[1214] |= 0x40
        for k in range(3):
            tcb[1240 + 8 * k:1248 + 8 * k] = vax(origin[k] * self.per_master)
        self.data = bytearray(tcb)
        self.lines = []

    def uor(self, p):
        return [round((p[k] + self.origin[k]) * self.per_master) for k in range(3)]

    def element(self, etype, level, body, pts, color=0, weight=0, complex_=False, props=0, gg=0):
        size = 36 + len(body)
        e = bytearray(size)
        e[0] = level | (0x80 if complex_ else 0)
        e[1] = etype
        e[2:4] = u16((size - 4) // 2)
        if pts:
            lo = [min(p[k] for p in pts) for k in range(3)]
            hi = [max(p[k] for p in pts) for k in range(3)]
        else:
            lo = hi = [0, 0, 0]
        for k in range(3):
            e[4 + 4 * k:8 + 4 * k] = i32(offset(lo[k]))
            e[16 + 4 * k:20 + 4 * k] = i32(offset(hi[k]))
        e[28:30] = u16(gg)
        e[30:32] = u16((size - 32) // 2)
        e[32:34] = u16(props)
        e[34] = (weight << 3) & 0xF8
        e[35] = color
        e[36:] = body
        self.data += e
        return len(e)

    def points_body(self, pts):
        body = u16(len(pts))
        for p in pts:
            q = self.uor(p)
            body += i32(q[0]) + i32(q[1]) + i32(q[2])
        return body

    def line(self, a, b, level, color, complex_=False):
        qa, qb = self.uor(a), self.uor(b)
        body = b''.join(i32(v) for v in qa + qb)
        return self.element(3, level, body, [qa, qb], color, complex_=complex_)

    def string(self, etype, pts, level, color, complex_=False):
        return self.element(etype, level, self.points_body(pts), [self.uor(p) for p in pts], color,
                            complex_=complex_)

    def quat_z(self, degrees):
        # A rotation by a about z is stored as the quaternion of -a.
        a = -math.radians(degrees) / 2
        return [int(math.cos(a) * 2147483647), 0, 0, int(math.sin(a) * 2147483647)]

    def arc(self, etype, centre, a, b, rotation, start, sweep, level, color, complex_=False):
        q = self.quat_z(rotation)
        c = [(centre[k] + self.origin[k]) * self.per_master for k in range(3)]
        body = b''
        if etype == 16:
            body += i32(int(round(start * 360000)))
            mag = int(round(abs(sweep) * 360000))
            sw = bytearray(i32(mag))
            if sweep < 0:
                sw[1] |= 0x80
            body += bytes(sw)
        body += vax(a * self.per_master) + vax(b * self.per_master)
        body += b''.join(i32(v) for v in q)
        body += vax(c[0]) + vax(c[1]) + vax(c[2])
        r = max(a, b)
        box = [self.uor([centre[0] - r, centre[1] - r, centre[2] - r]), self.uor([centre[0] + r, centre[1] + r, centre[2] + r])]
        return self.element(etype, level, body, box, color, complex_=complex_)

    def cone(self, c1, r1, c2, r2, level, color, solid=True):
        body = u16(0) + i32(-2147483648) + i32(0) + i32(0) + i32(0)
        for c, r in ((c1, r1), (c2, r2)):
            body += b''.join(vax((c[k] + self.origin[k]) * self.per_master) for k in range(3))
            body += vax(r * self.per_master)
        r = max(r1, r2)
        box = [self.uor([min(c1[0], c2[0]) - r, min(c1[1], c2[1]) - r, min(c1[2], c2[2])]),
               self.uor([max(c1[0], c2[0]) + r, max(c1[1], c2[1]) + r, max(c1[2], c2[2])])]
        return self.element(23, level, body, box, color, props=0 if solid else 0x8000)

    def complex_header(self, etype, count, words, pts, level, color):
        body = u16(words + 5) + u16(count) + bytes(8)
        return self.element(etype, level, body, pts, color)

    def spline(self, poles, order, level, color, knots=(), weights=(), closed=False):
        # Header (type 27), one pole element (type 21), then the interior
        # knots (26) and the weights (28) when given, as fractions of 2^31 - 1.
        pole_body = self.points_body(poles)
        knot_body = b''.join(i32(int(v * 2147483647)) for v in knots)
        weight_body = b''.join(i32(int(v * 2147483647)) for v in weights)
        parts = [b for b in (knot_body, weight_body) if b]
        desc = (36 + len(pole_body) + sum(36 + len(b) for b in parts)) // 2
        flags = ((order - 2) & 0x0F) | (0x40 if weights else 0) | (0x80 if closed else 0)
        body = i32(desc) + bytes([flags, 0]) + u16(len(poles)) + u16(len(knots))
        box = [self.uor(p) for p in poles]
        self.element(27, level, body, box, color)
        self.element(21, level, pole_body, box, color, complex_=True)
        if knots:
            self.element(26, level, knot_body, box, color, complex_=True)
        if weights:
            self.element(28, level, weight_body, box, color, complex_=True)

    def finish(self, path):
        with open(path, 'wb') as f:
            f.write(self.data + b'\xff\xff')


def dgn_fixture(path):
    """Every element kind our reader converts; one line per top-level element
    with what a reader must find (master units relative to the origin)."""
    d = Dgn(origin=(100.0, 200.0, 0.0))
    out = []
    d.line((1, 2, 3), (4, 5, 6), 1, 3)
    out.append('line 3 1 3 1 2 3 4 5 6')
    d.string(4, [(0, 0, 0), (1, 0, 0.5), (1, 1, 1)], 2, 4)
    out.append('string 4 2 4 0 0 0 1 0 0.5 1 1 1')
    d.string(6, [(0, 0, 0), (2, 0, 0), (2, 2, 0), (0, 0, 0)], 3, 5)
    out.append('shape 6 3 5 0 0 0 2 0 0 2 2 0 0 0 0')
    d.string(11, [(0, 0, 0), (1, 1, 0), (2, 0, 0), (3, 1, 0), (4, 0, 0), (5, 1, 0)], 4, 6)
    out.append('curve 11 4 6 0 0 0 1 1 0 2 0 0 3 1 0 4 0 0 5 1 0')
    d.arc(15, (10, 20, 5), 4.0, 2.0, 0.0, 0, 360, 5, 7)
    out.append('ellipse 15 5 7 10 20 5 4 2 0 0 360')
    d.arc(16, (-5, 3, 1), 3.0, 3.0, 0.0, 30.0, 120.0, 6, 1)
    out.append('arc 16 6 1 -5 3 1 3 3 0 30 120')
    d.arc(16, (0, 0, 2), 2.0, 1.0, 90.0, 10.0, -60.0, 6, 2)
    out.append('arc 16 6 2 0 0 2 2 1 90 10 -60')
    d.cone((0, 0, 0), 2.0, (0, 0, 5), 1.0, 7, 3)
    out.append('cone 23 7 3 0 0 0 2 0 0 5 1')
    d.spline([(0, 0, 0), (1, 2, 0), (3, 3, 1), (5, 0, 0), (6, 1, 0)], 4, 8, 4)
    out.append('bspline 27 8 4 order 4 0 0 0 1 2 0 3 3 1 5 0 0 6 1 0')
    # Complex chain: a line, an arc and a line string of five points.
    comp = bytearray()
    start = len(d.data)
    d.data += bytes(48)  # header placeholder
    w1 = d.line((0, 0, 0), (1, 0, 0), 9, 5, complex_=True)
    w2 = d.arc(16, (2, 0, 0), 1.0, 1.0, 0.0, 180.0, -180.0, 9, 5, complex_=True)
    w3 = d.string(4, [(3, 0, 0), (4, 1, 0), (5, 0, 0), (6, 1, 0), (7, 0, 0)], 9, 5, complex_=True)
    body = bytes(d.data[start + 48:])
    del d.data[start:]
    d.complex_header(12, 3, (w1 + w2 + w3) // 2, [d.uor((0, -1, 0)), d.uor((7, 1, 0))], 9, 5)
    d.data += body
    out.append('chain 12 9 5 components 3 16 4')
    # Complex shape of two line strings closing a square.
    start = len(d.data)
    w1 = d.string(4, [(0, 0, 0), (4, 0, 0), (4, 4, 0)], 10, 6, complex_=True)
    w2 = d.string(4, [(4, 4, 0), (0, 4, 0), (0, 0, 0)], 10, 6, complex_=True)
    body = bytes(d.data[start:])
    del d.data[start:]
    d.complex_header(14, 2, (w1 + w2) // 2, [d.uor((0, 0, 0)), d.uor((4, 4, 0))], 10, 6)
    d.data += body
    out.append('cshape 14 10 6 components 4 4')
    # A solid: header (type 19) with two shapes as its boundary.
    start = len(d.data)
    w1 = d.string(6, [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 0, 0)], 11, 7, complex_=True)
    w2 = d.string(6, [(0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 0, 1)], 11, 7, complex_=True)
    body = bytes(d.data[start:])
    del d.data[start:]
    d.element(19, 11, u16((w1 + w2) // 2 + 6) + u16(2) + bytes([0, 0]) + bytes(8),
              [d.uor((0, 0, 0)), d.uor((1, 1, 1))], 7)
    d.data += body
    out.append('solid 19 11 7 components 6 6')
    d.finish(path)
    print('\n'.join(out))


# ------------------------------------------------------------------ GDAL

WKT_NUMBER = re.compile(r'-?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?')


def ogr(path):
    layer = 'elements' if path.lower().endswith('.dgn') else 'entities'
    cmd = ['ogr2ogr', '-q', '-f', 'CSV', '/vsistdout/', path, '-lco', 'GEOMETRY=AS_WKT',
           '-dialect', 'OGRSQL', '-sql', 'SELECT *, OGR_STYLE FROM ' + layer]
    text = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    import csv
    import io
    rows = list(csv.DictReader(io.StringIO(text)))
    for row in rows:
        wkt = row.get('WKT', '')
        kind = wkt.split('(')[0].strip().split(' ')[0] if wkt else 'NONE'
        nums = WKT_NUMBER.findall(wkt.split('(', 1)[1]) if '(' in wkt else []
        style = row.get('OGR_STYLE', '')
        m = re.search(r'c:#([0-9a-fA-F]{6})', style)
        pen = m.group(1).lower() if m else '-'
        m = re.search(r'fc:#([0-9a-fA-F]{6})', style)
        brush = m.group(1).lower() if m else '-'
        if layer == 'elements':
            fields = [row.get('Type', ''), row.get('Level', ''), row.get('ColorIndex', '')]
        else:
            fields = [row.get('Layer', ''), row.get('SubClasses', '').replace(' ', '') or '-', '0']
        print(' '.join(['F', kind] + [f or '-' for f in fields] + [pen, brush, str(len(nums))] + nums))


def extent(path):
    text = subprocess.run(['ogrinfo', '-al', '-so', path], check=True, capture_output=True, text=True).stdout
    m = re.search(r'Extent: \(([^,]+), ([^)]+)\) - \(([^,]+), ([^)]+)\)', text)
    print(' '.join(m.groups()) if m else 'none')


# ------------------------------------------------------------------ ezdxf

def ezdxf_entity_line(e):
    t = e.dxftype()
    layer = e.dxf.layer
    color = e.dxf.color if e.dxf.hasattr('color') else 256
    vals = []
    if t == 'LINE':
        vals = list(e.dxf.start) + list(e.dxf.end)
    elif t == 'CIRCLE':
        vals = list(e.dxf.center) + [e.dxf.radius]
    elif t == 'ARC':
        vals = list(e.dxf.center) + [e.dxf.radius, e.dxf.start_angle, e.dxf.end_angle]
    elif t == 'ELLIPSE':
        vals = list(e.dxf.center) + list(e.dxf.major_axis) + [e.dxf.ratio, e.dxf.start_param, e.dxf.end_param]
    elif t == 'LWPOLYLINE':
        vals = [int(e.closed)] + [v for p in e.get_points('xyb') for v in p] + [e.dxf.elevation]
    elif t == 'POLYLINE':
        vals = [int(e.is_closed)] + [v for p in e.points() for v in p]
    elif t == '3DFACE':
        vals = [v for k in range(4) for v in e[k]]
    elif t == 'SPLINE':
        vals = [e.dxf.degree] + [v for p in e.control_points for v in p] + [v for p in e.fit_points for v in p]
    print(' '.join(['E', t, layer, str(color)] + ['%.17g' % v for v in vals]))


def ezdxf_fixtures(folder):
    import ezdxf
    for ver in ('R12', 'R2018'):
        d = ezdxf.new(ver)
        d.header['$INSBASE'] = (1.5, -2.0, 3.0)
        if ver != 'R12':
            d.header['$INSUNITS'] = 4
        d.layers.add('walls', color=3)
        d.layers.add('12', color=5)
        m = d.modelspace()
        m.add_line((0, 0, 0), (1, 2, 3), dxfattribs={'layer': 'walls'})
        m.add_line((5, 5, 5), (6, 7, 8), dxfattribs={'layer': '12', 'color': 256})
        m.add_arc((5, 5, 0), 2, 30, 120, dxfattribs={'color': 1})
        m.add_circle((1, 1, 1), 3, dxfattribs={'color': 40})
        m.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 1)], dxfattribs={'color': 2})
        m.add_3dface([(0, 0, 0), (2, 0, 0), (2, 2, 0), (0, 2, 0)], dxfattribs={'color': 3})
        m.add_polyline3d([(0, 0, 0), (1, 1, 1), (2, 0, 2)], dxfattribs={'color': 4})
        m.add_polyline2d([(0, 0), (3, 0), (3, 3)], dxfattribs={'closed': True, 'color': 6})
        if ver != 'R12':
            m.add_ellipse((0, 0, 0), major_axis=(4, 1, 0), ratio=0.5, start_param=0.3, end_param=2.0)
            m.add_ellipse((1, 2, 3), major_axis=(0, 3, 0), ratio=0.25)
            m.add_lwpolyline([(0, 0, 0, 0, 1.0), (4, 0, 0, 0, 0), (4, 4, 0, 0, 0)], format='xyseb',
                             dxfattribs={'closed': True, 'elevation': 2.0})
            m.add_lwpolyline([(0, 0), (1, 0), (1, 1)], dxfattribs={'color': 30})
            m.add_open_spline([(0, 0, 0), (1, 2, 0), (3, 3, 1), (5, 0, 0)], degree=3)
        path = '%s/ezdxf_%s.dxf' % (folder, ver)
        d.saveas(path)
        print('FILE', path)
        for e in d.modelspace():
            ezdxf_entity_line(e)


def ezdxf_read(path):
    import ezdxf
    d = ezdxf.readfile(path)
    print('VERSION', d.dxfversion)
    print('INSBASE', ' '.join('%.17g' % v for v in d.header.get('$INSBASE', (0, 0, 0))))
    for e in d.modelspace():
        ezdxf_entity_line(e)


def curve_line(name, points):
    print(' '.join(['CURVE', name, str(len(points))] + ['%.17g' % v for p in points for v in p]))


def curve_fixtures(folder):
    """Drawings of B-spline curves of every form the reference geometry
    draws, and each curve's points from a peer, densely: ezdxf's own
    construction of a SPLINE (control points, or fit points with end
    tangents), SciPy's cubic spline through fit points (natural ends, or
    periodic for a closed spline: the curve CAD programs draw through fit
    points without tangents), and SciPy's B-spline of a DGN curve's poles,
    knots and weights. One FILE line per drawing, then one CURVE line per
    curve in file order: name, count, coordinates."""
    import ezdxf
    import numpy
    from scipy.interpolate import BSpline, CubicSpline
    samples = 2000

    def through(points, closed):
        pts = numpy.array(points, dtype=float)
        if closed:
            pts = numpy.vstack([pts, pts[:1]])
        s = numpy.concatenate([[0.0], numpy.cumsum(numpy.linalg.norm(numpy.diff(pts, axis=0), axis=1))])
        cs = CubicSpline(s, pts, bc_type='periodic' if closed else 'natural')
        return cs(numpy.linspace(0.0, s[-1], samples))

    d = ezdxf.new('R2000')
    d.header['$INSUNITS'] = 6
    m = d.modelspace()
    fit = [(0, 0, 0), (3, 4, 0), (7, 3, 1), (10, 8, 0), (14, 2, 0)]
    curves = []
    e = m.add_open_spline([(0, 0, 0), (0, 10, 0), (10, 10, 0), (10, 0, 0), (15, 5, 2)], degree=3)
    curves.append(('open-cubic', e, None))
    e = m.add_rational_spline([(5, 0, 0), (5, 5, 0), (0, 5, 0)], [1.0, math.sqrt(0.5), 1.0], degree=2)
    curves.append(('quarter-circle', e, None))
    e = m.add_open_spline([(0, 0, 0), (2, 6, 0), (5, -1, 3), (9, 7, 0), (12, 0, 1), (16, 4, 0)], degree=3,
                          knots=[0, 0, 0, 0, 0.1, 0.5, 1, 1, 1, 1])
    curves.append(('non-uniform', e, None))
    e = m.add_spline(fit)
    e.dxf.start_tangent = (1, 0, 0)
    e.dxf.end_tangent = (0, -1, 0)
    curves.append(('fit-tangents', e, None))
    e = m.add_spline(fit)
    curves.append(('fit-natural', e, through(fit, False)))
    # A closed spline of control points: its poles wrap round over a
    # knot vector that is not clamped, the curve runs from knot 3 to knot 8.
    from ezdxf.math import closed_uniform_bspline
    loop = closed_uniform_bspline([(0, 0, 0), (10, 0, 0), (12, 9, 0), (5, 14, 1), (-2, 8, 0)], order=4)
    e = m.add_spline()
    e.apply_construction_tool(loop)
    e.closed = True
    t = numpy.array(loop.knots())
    span = numpy.linspace(t[3], t[len(t) - 4], samples)
    curves.append(('closed-control', e, BSpline(t, numpy.array(loop.control_points), 3)(span)))
    closed = [(0, 0, 0), (10, 0, 0), (12, 8, 0), (3, 10, 0)]
    e = m.add_spline(closed)
    e.closed = True
    curves.append(('fit-closed', e, through(closed, True)))
    path = folder + '/curves.dxf'
    d.saveas(path)
    print('FILE', path)
    for name, e, points in curves:
        if points is None:
            points = [tuple(p) for p in e.construction_tool().approximate(samples)]
        curve_line(name, points)

    g = Dgn(sub_per_master=1000, uor_per_sub=10)
    q = lambda v: int(v * 2147483647) / 2147483647
    poles = [(0, 0, 0), (4, 8, 0), (9, 1, 2), (13, 6, 0)]
    weights = [0.5, 0.25, 1.0, 0.5]
    g.spline(poles, 3, 1, 3, knots=[0.3], weights=weights)
    w = numpy.array([q(v) for v in weights])
    hom = BSpline(numpy.array([0, 0, 0, q(0.3), 1, 1, 1]), numpy.array(poles, dtype=float) * w[:, None], 2)
    den = BSpline(numpy.array([0, 0, 0, q(0.3), 1, 1, 1]), w, 2)
    u = numpy.linspace(0.0, 1.0, samples)
    dgn_curves = [('dgn-rational', hom(u) / den(u)[:, None])]
    square = [(0, 0, 0), (10, 0, 0), (12, 9, 0), (5, 14, 1), (-2, 8, 0)]
    g.spline(square, 4, 1, 3, closed=True)
    n, k = len(square), 4
    wrapped = numpy.array(square + square[:k - 1], dtype=float)
    knots = numpy.arange(-(k - 1), n + k) / n
    dgn_curves.append(('dgn-closed', BSpline(knots, wrapped, k - 1)(u)))
    # Closed with the interior knots of one period: the period's knots
    # repeat before and after it, shifted by its length.
    inner = [0.1, 0.3, 0.6, 0.8]
    g.spline(square, 4, 1, 3, knots=inner, closed=True)
    t = [0.0] + [q(v) for v in inner] + [1.0]
    knots = numpy.array([t[n - j] - 1 for j in range(k - 1, 0, -1)] + t + [t[j] + 1 for j in range(1, k)])
    dgn_curves.append(('dgn-closed-knots', BSpline(knots, wrapped, k - 1)(u)))
    path = folder + '/curves.dgn'
    g.finish(path)
    print('FILE', path)
    for name, points in dgn_curves:
        curve_line(name, points)


def aci():
    from ezdxf.colors import aci2rgb
    print(' '.join('%d,%d,%d' % tuple(aci2rgb(i)) for i in range(1, 256)))


if __name__ == '__main__':
    cmd = sys.argv[1]
    if cmd == 'dgn-fixture':
        dgn_fixture(sys.argv[2])
    elif cmd == 'ogr':
        ogr(sys.argv[2])
    elif cmd == 'extent':
        extent(sys.argv[2])
    elif cmd == 'ezdxf-fixtures':
        ezdxf_fixtures(sys.argv[2])
    elif cmd == 'ezdxf-read':
        ezdxf_read(sys.argv[2])
    elif cmd == 'curve-fixtures':
        curve_fixtures(sys.argv[2])
    elif cmd == 'aci':
        aci()
    else:
        sys.exit('unknown command ' + cmd)

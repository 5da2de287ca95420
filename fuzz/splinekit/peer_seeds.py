#!/usr/bin/python3
"""Seeds of the splinekit fuzz targets made from curves that ezdxf (a peer
B-spline implementation) builds: rational arcs and ellipses, interpolating
and uniform splines, and a torus as the tensor product of two of ezdxf's
rational circles. Each seed is written in the splinekit text form with the
target's optional first line.

    /usr/bin/python3 fuzz/splinekit/peer_seeds.py   # writes fuzz/corpus/<target>/ezdxf_*.txt
"""
import math
import os

from ezdxf.math import (ConstructionEllipse, closed_uniform_bspline, global_bspline_interpolation,
                        open_uniform_bspline, rational_bspline_from_arc, rational_bspline_from_ellipse)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def num(x):
    return " %.17g" % x


def weights_of(spline):
    w = spline.weights()
    return list(w) if len(w) else None


def curve_text(spline, planar=False, closed=False):
    """The text form of an ezdxf BSpline: Cartesian poles, then the weights."""
    poles = [tuple(p) for p in spline.control_points]
    w = weights_of(spline)
    knots = list(spline.knots())
    out = ["BScurve", "order %d" % spline.order, "periodic 0", "non_uniform 1", "num_poles %d" % len(poles)]
    for p in poles:
        out += [num(c) for c in p] + [""]
    out.pop()
    out.append("rational %d" % (1 if w else 0))
    if w:
        out += [num(x) for x in w]
    out.append("num_knots %d" % len(knots))
    out += [num(k) for k in knots]
    out += ["planar %d" % (1 if planar else 0), "phy_closed %d" % (1 if closed else 0), "num_boundaries 0"]
    return "\n".join(out) + "\n"


def surface_text(u, v, poles, weights):
    """Tensor-product surface of the knot data of ezdxf splines u and v;
    poles[j][i] and weights[j][i] with i along u."""
    uk, vk = list(u.knots()), list(v.knots())
    nu, nv = len(poles[0]), len(poles)
    out = ["BSsurface", "u_order %d" % u.order, "v_order %d" % v.order, "u_periodic 0", "v_periodic 0",
           "u_non_uniform 1", "v_non_uniform 1", "u_num_poles %d" % nu, "v_num_poles %d" % nv]
    for row in poles:
        for p in row:
            out += [num(c) for c in p] + [""]
    out.pop()
    out.append("rational %d" % (1 if weights else 0))
    if weights:
        out += [num(x) for row in weights for x in row]
    out.append("u_num_knots %d" % len(uk))
    out += [num(k) for k in uk]
    out.append("v_num_knots %d" % len(vk))
    out += [num(k) for k in vk]
    out += ["planar 0", "u_phy_closed 1", "v_phy_closed 1", "pos_orient 1", "on_off 1", "num_boundaries 0"]
    return "\n".join(out) + "\n"


def torus_text(major, minor):
    """The torus about z: ezdxf's rational base circle (in the xz plane about
    (major, 0, 0)) along u, turned by ezdxf's rational unit circle along v."""
    base = rational_bspline_from_arc(center=(0, 0), radius=minor, start_angle=0, end_angle=360)
    turn = rational_bspline_from_arc(center=(0, 0), radius=1, start_angle=0, end_angle=360)
    bw, tw = weights_of(base), weights_of(turn)
    poles, weights = [], []
    for j, t in enumerate(turn.control_points):
        row, wrow = [], []
        for i, b in enumerate(base.control_points):
            r = major + b[0]
            row.append((r * t[0], r * t[1], b[1]))
            wrow.append(bw[i] * tw[j])
        poles.append(row)
        weights.append(wrow)
    return surface_text(base, turn, poles, weights)


def sine_points(n, amp, x0=0.0):
    return [(x0 + i, amp * math.sin(0.9 * i), 0.0) for i in range(n)]


def main():
    arc = rational_bspline_from_arc(center=(1, 1), radius=2, start_angle=30, end_angle=250)
    circle = rational_bspline_from_arc(center=(0, 0), radius=3, start_angle=0, end_angle=360)
    ellipse = rational_bspline_from_ellipse(ConstructionEllipse(center=(1, 2, 0), major_axis=(3, 1, 0), ratio=0.4))
    fit = global_bspline_interpolation(sine_points(9, 1.5), degree=3)
    fit5 = global_bspline_interpolation(sine_points(12, 0.8), degree=5)
    space = global_bspline_interpolation([(math.cos(a), math.sin(a), 0.3 * a) for a in
                                          [0.5 * k for k in range(10)]], degree=3)
    uniform = open_uniform_bspline([(0, 0, 0), (1, 2, 0), (3, 2.5, 0), (4, 0, 0), (6, -1, 0), (7, 1, 0)], order=4)
    closed = closed_uniform_bspline([(0, 0, 0), (3, 0, 0), (3, 2, 0), (0, 2, 0)], order=4)
    seeds = {
        "bstext": {
            "ezdxf_arc.txt": curve_text(arc, planar=True),
            "ezdxf_ellipse.txt": curve_text(ellipse, planar=True, closed=True),
            "ezdxf_closed_uniform.txt": curve_text(closed, planar=True),
            "ezdxf_torus.txt": torus_text(4.0, 1.0),
        },
        "bsextend": {
            "ezdxf_fit_target.txt": "P 10 2 0 1.5 0.3 1 0.5 0\n" + curve_text(fit, planar=True),
            "ezdxf_arc_ellipse.txt": "P 4 4 0 2 0.4 0 1 0\n" + curve_text(arc, planar=True)
                                     + curve_text(ellipse, planar=True),
            "ezdxf_quintic.txt": "P 14 0 0 3 0.2 1 0 0\n" + curve_text(fit5, planar=True),
        },
        "bsintersect": {
            "ezdxf_fit_ellipse_torus.txt": curve_text(fit, planar=True) + curve_text(ellipse, planar=True)
                                           + torus_text(4.0, 1.0) + "-8 0.5 0.2 1 0 0\n",
            "ezdxf_space_circle_torus.txt": curve_text(space) + curve_text(circle, planar=True)
                                            + torus_text(2.0, 0.75) + "2 0 -3 0 0 1\n",
            "ezdxf_arc_uniform.txt": curve_text(arc, planar=True) + curve_text(uniform, planar=True),
        },
        "bsoffset": {
            "ezdxf_fit.txt": "O 0.3 1 1 1 0 0 0\n" + curve_text(fit, planar=True),
            "ezdxf_ellipse_inside.txt": "O -0.2 -1 1 1 0 0 0\n" + curve_text(ellipse, planar=True, closed=True),
            "ezdxf_uniform_law.txt": "L 0.1 0.5 1 1 1\n" + curve_text(uniform, planar=True),
            "ezdxf_closed_uniform.txt": "O 0.25 1 2 0 0 0 0\n" + curve_text(closed, planar=True),
        },
        "bscmpoffset": {
            "ezdxf_chain.txt": "M 0 1 1 0 1 0 0 1\nK 51 0.3\n" + curve_text(arc, planar=True) + "K 52 0.3\n"
                               + curve_text(uniform, planar=True) + "K 53 0.3\n" + curve_text(fit, planar=True),
            "ezdxf_quintic_pair.txt": "M 1 0 1 0 1 0 0 1\n" + curve_text(fit5, planar=True)
                                      + curve_text(arc, planar=True),
        },
    }
    for target, files in seeds.items():
        folder = os.path.join(ROOT, "fuzz", "corpus", target)
        for name, text in files.items():
            with open(os.path.join(folder, name), "w", encoding="ascii") as f:
                f.write(text)


if __name__ == "__main__":
    main()

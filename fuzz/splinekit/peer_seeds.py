#!/usr/bin/python3
"""Seeds of the splinekit fuzz targets made from curves that peer B-spline
implementations build. ezdxf: rational arcs and ellipses, interpolating
and uniform splines, and a torus as the tensor product of two of ezdxf's
rational circles. SciPy (FITPACK and its B-spline builders): interpolating
splines of degrees 1 to 7, smoothing and least-squares fits, periodic fits,
splines with repeated inner knots, and tensor-product surfaces z = f(x, y)
fitted by bisplrep. Each seed is written in the splinekit text form with
the target's optional first line; the data come from fixed formulas and a
seeded generator, so a second run writes the same files.

    /usr/bin/python3 fuzz/splinekit/peer_seeds.py   # writes fuzz/corpus/<target>/{ezdxf,scipy}_*.txt
"""
import math
import os

import numpy as np
from scipy import interpolate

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


class SciPyCurve:
    """A SciPy B-spline of one or more coordinates in the shape curve_text
    and surface_text read (ezdxf's): order, poles (z 0 when planar),
    knots, no weights."""

    def __init__(self, knots, coefficients, degree):
        knots = np.asarray(knots, dtype=float)
        n = len(knots) - degree - 1
        c = np.asarray(coefficients, dtype=float).reshape(len(coefficients), -1)[:, :n] \
            if isinstance(coefficients, list) else np.asarray(coefficients, dtype=float)[:n]
        c = c.T if isinstance(coefficients, list) else c.reshape(n, -1)
        if c.shape[1] == 1:  # a function y(x): x at the Greville abscissae (exact for x itself)
            c = np.column_stack([[sum(knots[i + 1:i + degree + 1]) / degree for i in range(n)], c])
        c = np.hstack([c, np.zeros((n, 3 - c.shape[1]))]) if c.shape[1] < 3 else c
        self.order = degree + 1
        self.control_points = [tuple(p) for p in c]
        self._knots = list(knots)

    @classmethod
    def of(cls, spline):
        """From a scipy.interpolate.BSpline."""
        return cls(spline.t, spline.c, spline.k)

    def knots(self):
        return self._knots

    def weights(self):
        return []


def interp(sites, points, k, **kw):
    """SciPy's interpolating spline of degree k through points at sites;
    even degrees get their knots between the sites (SciPy's default, not a
    knot, takes odd degrees only)."""
    if k % 2 == 0 and "bc_type" not in kw:
        mids = (sites[:-1] + sites[1:]) / 2
        inner = mids[k // 2:k // 2 + len(sites) - k - 1]
        kw["t"] = np.r_[[sites[0]] * (k + 1), inner, [sites[-1]] * (k + 1)]
    return SciPyCurve.of(interpolate.make_interp_spline(sites, points, k=k, **kw))


def scipy_curves():
    """Named SciPy splines, planar unless named space."""
    rng = np.random.default_rng(20261214)
    t = np.linspace(0.0, 6.0, 11)
    wave = np.column_stack([t, np.sin(t) * 1.5])
    noisy = np.column_stack([t, np.sin(t) + rng.normal(0, 0.05, t.size)])
    loop = np.column_stack([np.cos(np.linspace(0, 2 * np.pi, 13)) * 3, np.sin(np.linspace(0, 2 * np.pi, 13)) * 2])
    helix = np.column_stack([np.cos(t), np.sin(t), 0.2 * t])
    out = {}
    for k in (1, 2, 3, 5, 7):
        out["interp_k%d" % k] = interp(np.linspace(0, 1, 11), wave, k)
    out["interp_chord"] = interp(np.concatenate([[0], np.cumsum(np.hypot(*np.diff(wave, axis=0).T))]), wave, 3)
    out["interp_clamped_ends"] = interp(np.linspace(0, 1, 11), wave, 3,
                                        bc_type=([(1, [1.0, 0.0])], [(2, [0.0, 0.0])]))
    out["interp_periodic"] = interp(np.linspace(0, 1, 13), loop, 3, bc_type="periodic")
    out["interp_space"] = interp(np.linspace(0, 1, 11), helix, 4)
    inner = np.r_[[0.0] * 4, 1.5, 3.0, 3.0, 3.0, 4.5, [6.0] * 4]  # a double and a triple inner knot
    out["lsq_multiple_knots"] = SciPyCurve.of(interpolate.make_lsq_spline(t, noisy, inner, k=3))
    out["smoothing"] = SciPyCurve.of(interpolate.make_smoothing_spline(t, noisy[:, 1], lam=0.1))
    for k, smooth in ((1, 0.1), (2, 0.05), (3, 0.02), (5, 0.01)):
        tck, _ = interpolate.splprep(noisy.T, k=k, s=smooth)
        out["splprep_k%d" % k] = SciPyCurve(tck[0], tck[1], tck[2])
    tck, _ = interpolate.splprep(loop.T, k=3, s=0.05, per=1)
    out["splprep_periodic"] = SciPyCurve(tck[0], tck[1], tck[2])
    tck, _ = interpolate.splprep(helix.T, k=3, s=0.0)
    out["splprep_space"] = SciPyCurve(tck[0], tck[1], tck[2])
    return out


def scipy_surface():
    """z = f(x, y) fitted by bisplrep, as a parametric surface: its poles
    stand at the Greville abscissae of the knots in x and y (exact for the
    linear x and y coordinates)."""
    x, y = np.meshgrid(np.linspace(0, 4, 7), np.linspace(0, 3, 6))
    z = np.sin(x) * np.cos(y)
    tx, ty, c, kx, ky = interpolate.bisplrep(x.ravel(), y.ravel(), z.ravel(), kx=3, ky=2, s=0.01)
    nx, ny = len(tx) - kx - 1, len(ty) - ky - 1
    gx = [sum(tx[i + 1:i + kx + 1]) / kx for i in range(nx)]
    gy = [sum(ty[j + 1:j + ky + 1]) / ky for j in range(ny)]
    u, v = SciPyCurve(tx, np.zeros(nx), kx), SciPyCurve(ty, np.zeros(ny), ky)
    poles = [[(gx[i], gy[j], c[i * ny + j]) for i in range(nx)] for j in range(ny)]
    return surface_text(u, v, poles, None).replace("u_phy_closed 1\nv_phy_closed 1", "u_phy_closed 0\nv_phy_closed 0")


def scipy_seeds():
    cv = scipy_curves()
    surface = scipy_surface()
    text = {name: curve_text(c, planar=not name.endswith("space"), closed="periodic" in name)
            for name, c in cv.items()}
    seeds = {"bstext": {"scipy_%s.txt" % name: body for name, body in text.items()}}
    seeds["bstext"]["scipy_bisplrep_surface.txt"] = surface
    seeds["bsextend"] = {
        "scipy_%s.txt" % name: "P 7 1 0 1.5 0.4 1 0.5 0\n" + text[name] + second
        for name, second in (("interp_k2", ""), ("interp_k7", ""), ("splprep_k3", text["interp_k1"]),
                             ("lsq_multiple_knots", ""), ("smoothing", text["splprep_k2"]),
                             ("interp_space", ""))}
    seeds["bsintersect"] = {
        "scipy_interp_smoothing_surface.txt": text["interp_k3"] + text["smoothing"] + surface + "2 1.5 -3 0 0 1\n",
        "scipy_periodic_lsq.txt": text["splprep_periodic"] + text["lsq_multiple_knots"],
        "scipy_k5_k7.txt": text["interp_k5"] + text["interp_k7"],
        "scipy_space_surface.txt": text["splprep_space"] + text["interp_k1"] + surface,
    }
    seeds["bsoffset"] = {
        "scipy_interp_k3.txt": "O 0.2 1 1 1 0 0 0\n" + text["interp_k3"],
        "scipy_interp_k2_left.txt": "O 0.3 -1 2 0 0 0 0\n" + text["interp_k2"],
        "scipy_lsq_multiple_knots.txt": "O 0.1 0 1 1 3 5 0\n" + text["lsq_multiple_knots"],
        "scipy_splprep_periodic.txt": "O -0.25 -1 1 1 0 0 0\n" + text["splprep_periodic"],
        "scipy_smoothing_law.txt": "L 0.05 0.3 1 1 0\n" + text["smoothing"] + text["interp_k1"],
        "scipy_k5_linear_law.txt": "L 0.1 0.2 -1 1 1\n" + text["interp_k5"],
    }
    # Every planar curve offset with every corner and loop code in turn,
    # to either side and by the direction point, near and far (loops).
    planar = [name for name in sorted(text) if not name.endswith("space")]
    for i, name in enumerate(planar):
        d = (0.2, 0.6, -0.15, 1.5)[i % 4]
        side = (1, -1, 0)[i % 3]
        seeds["bsoffset"]["scipy_%s_codes.txt" % name] = "O %g %d %d %d 0.5 -2 0\n" % (d, side, i % 4, (i // 4) % 4) \
                                                         + text[name]
        law = text[planar[(i + 1) % len(planar)]]
        seeds["bsoffset"]["scipy_%s_law.txt" % name] = "L %g %g %d %d %d\n" % (d, d / 2, side or 1, (i + 2) % 4, i % 2) \
                                                       + text[name] + law
    seeds["bscmpoffset"] = {
        "scipy_chain.txt": "M 0 1 1 0 1 0 0 1\nK 51 0.2\n" + text["interp_k3"] + "K 52 0.2\n"
                           + text["splprep_k2"] + "K 53 0.2\n" + text["interp_k1"],
        "scipy_closed.txt": "M 1 1 0 1 0 0 0 1\n" + text["interp_periodic"],
        "scipy_multiple_knots_pair.txt": "M 1 0 1 0 1 0 0 1\nK 53 -0.15\n" + text["lsq_multiple_knots"]
                                         + text["interp_k2"],
    }
    return seeds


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
    for target, files in scipy_seeds().items():
        seeds.setdefault(target, {}).update(files)
    for target, files in seeds.items():
        folder = os.path.join(ROOT, "fuzz", "corpus", target)
        for name, text in files.items():
            with open(os.path.join(folder, name), "w", encoding="ascii") as f:
                f.write(text)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes closed_forms.inc: pairs of planar cubic B-spline curves with
rational poles and knots, and their crossings from exact resultants.

For every pair of spans the two polynomial pieces are X1(s) = X2(t),
Y1(s) = Y2(t); the resultant in t gives a polynomial in s whose real roots in
the span are refined to 40 digits, each with the t that solves both
equations. Crossings found from two span pairs (on a knot) are kept once.

Run: python3 closed_forms.py > closed_forms.inc   (needs python3-sympy)
"""
import random
import sys

import sympy as sp
from sympy.functions.special.bsplines import bspline_basis_set

s, t = sp.symbols('s t', real=True)
DIGITS = 40


def pieces(poles, knots, var):
    """Polynomial (x, y) of each non-empty span of a clamped cubic."""
    basis = bspline_basis_set(3, knots, var)
    out = []
    for i in range(3, len(knots) - 4):
        a, b = knots[i], knots[i + 1]
        if a == b:
            continue
        mid = (a + b) / 2
        xs, ys = 0, 0
        for j, bj in enumerate(basis):
            piece = None
            for expr, cond in bj.args:
                if cond.subs(var, mid) == True:  # noqa: E712
                    piece = expr
                    break
            if piece is None:
                continue
            xs += poles[j][0] * piece
            ys += poles[j][1] * piece
        out.append((a, b, sp.expand(xs), sp.expand(ys)))
    return out


def crossings(c1, c2):
    found = []
    for a1, b1, x1, y1 in pieces(c1[0], c1[1], s):
        for a2, b2, x2, y2 in pieces(c2[0], c2[1], t):
            f = sp.Poly(x1 - x2, t)
            g = sp.Poly(y1 - y2, t)
            r = sp.Poly(sp.resultant(f.as_expr(), g.as_expr(), t), s)
            if r.is_zero or r.degree() < 1:
                continue
            for root in sp.Poly(r, s).nroots(n=DIGITS, maxsteps=500):
                if abs(sp.im(root)) > 1e-25:
                    continue
                sr = sp.re(root)
                if sr < a1 - sp.Rational(1, 10**20) or sr > b1 + sp.Rational(1, 10**20):
                    continue
                ft = sp.Poly(f.as_expr().subs(s, sr), t)
                for tr in ft.nroots(n=DIGITS, maxsteps=500):
                    if abs(sp.im(tr)) > 1e-25:
                        continue
                    trr = sp.re(tr)
                    if trr < a2 - sp.Rational(1, 10**20) or trr > b2 + sp.Rational(1, 10**20):
                        continue
                    if abs(g.as_expr().subs({s: sr, t: trr})) > 1e-12:
                        continue
                    px = x1.subs(s, sr)
                    py = y1.subs(s, sr)
                    if any(abs(px - q[2]) < 1e-15 and abs(py - q[3]) < 1e-15 for q in found):
                        continue
                    found.append((sr, trr, px, py))
    found.sort(key=lambda q: q[0])
    return found


def curve(rng, spans, shift):
    n = spans + 3
    poles = [(sp.Rational(rng.randint(0, 40), 10) + shift[0], sp.Rational(rng.randint(0, 40), 10) + shift[1])
             for _ in range(n)]
    inner = sorted(sp.Rational(rng.randint(1, 99), 100) for _ in range(spans - 1))
    knots = [sp.Integer(0)] * 4 + inner + [sp.Integer(1)] * 4
    return poles, knots


def emit(name, c):
    poles, knots = c
    print('    {%d, {%s},' % (len(poles), ', '.join('%s, %s, 0' % (sp.N(p[0], 17), sp.N(p[1], 17)) for p in poles)))
    print('     {%s}},' % ', '.join(str(sp.N(k, 17)) for k in knots))


def main():
    rng = random.Random(20240611)
    cases = []
    while len(cases) < 12:
        c1 = curve(rng, rng.randint(1, 3), (0, 0))
        c2 = curve(rng, rng.randint(1, 3), (0, 0))
        xs = crossings(c1, c2)
        if not xs:
            continue
        cases.append((c1, c2, xs))
    print('// Written by closed_forms.py: cubic pairs and their crossings from exact')
    print('// resultants (sympy, 40 digits). Do not edit.')
    print('static const ClosedFormCase kClosedForms[] = {')
    for c1, c2, xs in cases:
        print('  {')
        emit('a', c1)
        emit('b', c2)
        print('    %d, {' % len(xs))
        for q in xs:
            print('      {%s, %s, %s, %s},' % tuple(sp.N(v, 20) for v in q))
        print('    }},')
    print('};')


if __name__ == '__main__':
    sys.exit(main())

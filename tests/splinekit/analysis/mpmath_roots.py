#!/usr/bin/python3
"""Real roots in an interval by mpmath at 80 digits, the reference of the
root-finding tests.

Reads lines from the file named on the command line; every number is a
double written in hexadecimal (C's %a), so it is read exactly.

  poly LO HI C0 C1 ... Cn        the polynomial sum Ci x^i
  perp LO HI QX QY QZ R0X R0Y R0Z R0W R1X ...
                                 the perpendicularity polynomial of one span
                                 in power form (rows x, y, z, w) and a point:
                                 (P - w q) . (P' w - P w'), formed exactly

Writes one line per input line:

  R r1 r2 ... | A a1 a2 ...

R: the real roots in [LO, HI] (ascending, as %a); A: the real parts in
[LO, HI] of the roots off the real axis by less than 1e-6 (roots that a
double-precision solver may fairly take for real ones).
"""
import multiprocessing
import sys

import mpmath

mpmath.mp.dps = 80


def poly_roots(coeffs, lo, hi):
    coeffs = list(coeffs)
    while coeffs and coeffs[-1] == 0:
        coeffs.pop()
    if len(coeffs) < 2:
        return [], []
    # The coefficients are exact; the roots are needed to far more digits
    # than a double holds, not to all 80.
    with mpmath.workdps(40):
        roots = mpmath.polyroots(coeffs[::-1], maxsteps=400, extraprec=80)
    real, near = [], []
    for z in roots:
        re, im = mpmath.re(z), abs(mpmath.im(z))
        if not lo <= re <= hi:
            continue
        if im < mpmath.mpf('1e-25'):
            real.append(re)
        elif im < mpmath.mpf('1e-6'):
            near.append(re)
    return sorted(real), sorted(near)


def perp_coeffs(q, rows):
    p = len(rows) - 1
    d = [[rows[m][c] - rows[m][3] * q[c] for c in range(3)] for m in range(p + 1)]
    n = []
    for k in range(2 * p):
        acc = [mpmath.mpf(0)] * 3
        for j in range(max(k - p, 0), min(p - 1, k) + 1):
            for c in range(3):
                acc[c] += (j + 1) * (rows[j + 1][c] * rows[k - j][3] -
                                     rows[k - j][c] * rows[j + 1][3])
        n.append(acc)
    b = []
    for l in range(3 * p):
        acc = mpmath.mpf(0)
        for k in range(max(l - p, 0), min(2 * p - 1, l) + 1):
            acc += sum(d[l - k][c] * n[k][c] for c in range(3))
        b.append(acc)
    return b


def solve(line):
    words = line.split()
    kind = words[0]
    nums = [mpmath.mpf(float.fromhex(w)) for w in words[1:]]
    lo, hi = nums[0], nums[1]
    if kind == 'poly':
        coeffs = nums[2:]
    else:
        q = nums[2:5]
        flat = nums[5:]
        rows = [flat[i:i + 4] for i in range(0, len(flat), 4)]
        coeffs = perp_coeffs(q, rows)
    real, near = poly_roots(coeffs, lo, hi)
    return ('R ' + ' '.join(float(r).hex() for r in real) + ' | A ' +
            ' '.join(float(r).hex() for r in near))


def main():
    with open(sys.argv[1]) as f:
        lines = [line for line in f if line.split()]
    # Two processes: the polynomials are independent.
    with multiprocessing.Pool(2) as pool:
        out = pool.map(solve, lines, chunksize=1)
    print('\n'.join(out))


if __name__ == '__main__':
    main()

// BSmdistcvcv against OpenCASCADE (GeomAPI_ExtremaCurveCurve::LowerDistance),
// SISL (s1955, closest points of two curves) and the dense reference on
// disjoint pairs: ours never above the reference by more than 1e-9; the
// differences to the peers are printed.
#include <GeomAPI_ExtremaCurveCurve.hxx>
#include <Standard_Failure.hxx>

#include <cstdio>
#include <cstdlib>

#include "../intersect/peers.h"
#include "cvcv_reference.h"

using namespace xtest;

// Builds 80 curve pairs from a fixed seed and holds the distance from BSmdistcvcv under three
// upper bounds: the sampled reference, OpenCASCADE and SISL. The bounds are one-sided, so a result
// smaller than a peer's passes. Each worst value is the largest signed difference, and one still
// at -1e300 in the printed line means that comparison never ran.
TEST_F(EvalTest, CurveDistanceMatchesOpenCascadeSislAndReference) {
  std::mt19937 gen(61);
  double worst_ref = -1e300, worst_occt = -1e300, worst_sisl = -1e300;
  int pairs = 0;
  for (int i = 0; i < 80; ++i) {
    Owned a = random_curve(gen, 3 + i % 3, 5 + i % 6, false, i % 4 == 0);
    Owned b0 = random_curve(gen, 3 + i % 2, 4 + i % 5, false, i % 5 == 0);
    Owned b = moved(b0->cv, Motion{{1, 1, 0}, 0.4 * i, {0.3, 0.2, 0.6}});
    double *p1 = nullptr, *p2 = nullptr, d = 0;
    TRVpoint *q1 = nullptr, *q2 = nullptr;
    int num = 0;
    BSrc rc = 0;
    BSmdistcvcv(&a->cv, &b->cv, &num, &p1, &p2, &q1, &q2, &d, &rc);
    ASSERT_EQ(rc, 0);
    for (void *p : {static_cast<void *>(p1), static_cast<void *>(p2), static_cast<void *>(q1), static_cast<void *>(q2)})
      if (p) BSdbgfree(p);
    // The returned arrays are already released and the SISL curves not yet made, so skipping here
    // leaves nothing to free.
    if (d == 0.0) continue;
    ++pairs;
    const double ref = reference_distance(a->cv, b->cv);
    EXPECT_LE(d, ref + 1e-9) << "pair " << i;
    worst_ref = std::max(worst_ref, d - ref);
    // OpenCASCADE reports failure by throwing; such a pair adds no bound from it, and the SISL
    // comparison still runs.
    try {
      GeomAPI_ExtremaCurveCurve ext(peers::occt3d(a->cv), peers::occt3d(b->cv));
      if (ext.NbExtrema() > 0) {
        const double occ = ext.LowerDistance();
        EXPECT_LE(d, occ + 1e-9) << "pair " << i;
        worst_occt = std::max(worst_occt, d - occ);
      }
    } catch (const Standard_Failure &) {
    }
    SISLCurve *sa = peers::sisl(a->cv), *sb = peers::sisl(b->cv);
    int jpt = 0, jcrv = 0, stat = 0;
    double *g1 = nullptr, *g2 = nullptr;
    SISLIntcurve **wc = nullptr;
    s1955(sa, sb, 1e-12, 1e-9, &jpt, &g1, &g2, &jcrv, &wc, &stat);
    double sd = 1e300;
    // Distances are measured again on our own curves from the parameters s1955 returns. With jpt
    // zero, sd stays 1e300 and is not compared.
    for (int k = 0; k < jpt; ++k) sd = std::min(sd, dist(at(a->cv, g1[k]).data(), at(b->cv, g2[k]).data()));
    if (jpt > 0) {
      EXPECT_LE(d, sd + 1e-9) << "pair " << i;
      worst_sisl = std::max(worst_sisl, d - sd);
    }
    if (g1) free(g1);
    if (g2) free(g2);
    if (wc) freeIntcrvlist(wc, jcrv);
    freeCurve(sa);
    freeCurve(sb);
  }
  std::printf("%d disjoint pairs: largest (ours - reference) %.3g, (ours - LowerDistance) %.3g, (ours - s1955) %.3g\n",
              pairs, worst_ref, worst_occt, worst_sisl);
}

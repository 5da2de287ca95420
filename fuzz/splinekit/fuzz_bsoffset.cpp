// Fuzz target of the curve offset. The input is an optional first line
// "O d side code1 code2 qx qy qz" (distance, side: 0 the direction point
// chooses, positive right and negative left about +z, corner and loop codes,
// direction point; any may be non-finite) followed by a curve in the text
// form (order up to 16, up to 200 poles). The offset runs with the tracked
// allocator at level 20: a crash, an overwritten guard, a block left behind,
// a changed tolerance table, a non-finite input that is not refused with
// BSINARG, or a success whose result is not a finite record aborts.
// A first line "L d1 d2 side code1 linear" offsets the curve by a distance
// law instead (BSxycvoffwl; side positive right, otherwise left): a straight
// blend from d1 to d2 when linear is nonzero, else the course of a law
// curve read after the curve (missing or hostile ones included).
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "splinekit.h"

namespace {

constexpr int kMaxPoles = 200;

FILE *open_input(const uint8_t *data, size_t size) {
  FILE *fp = std::tmpfile();
  if (fp == nullptr) return nullptr;
  if (size > 0) std::fwrite(data, 1, size, fp);
  std::rewind(fp);
  return fp;
}

bool finite_record(const TRVbsp_curve *cv) {
  for (TRVlong i = 0; i < 3 * cv->num_poles; ++i)
    if (!std::isfinite(cv->poles[i])) return false;
  for (TRVlong i = 0; i < cv->num_knots; ++i)
    if (!std::isfinite(cv->knots[i])) return false;
  if (cv->rational)
    for (TRVlong i = 0; i < cv->num_poles; ++i)
      if (!std::isfinite(cv->weights[i])) return false;
  return true;
}

std::array<double, BS_NUM_PARAMETERS> saved_table;

bool usable_record(const TRVbsp_curve *cv) {
  return cv->order >= 1 && cv->order <= 16 && cv->num_poles >= 1 && cv->num_poles <= kMaxPoles &&
         cv->num_boundaries == 0;
}

// The law offset of cv (read with code read_rc; freed here), with a law
// curve read next from fp when the law is not a straight blend.
void law_offset(TRVbsp_curve *cv, BSrc read_rc, double d1, double d2, double side, int code1,
                bool linear, FILE *fp) {
  BSrc rc = 0, frc = 0;
  TRVbsp_curve *law_cv = nullptr;
  if (!linear) {
    BSreadcv(fp, &law_cv, &rc);
    if (rc != 0 || !usable_record(law_cv)) {
      if (law_cv) BSfreecv(&frc, law_cv);
      law_cv = nullptr;
    }
  }
  if (read_rc == 0 && usable_record(cv)) {
    const bool finite = finite_record(cv) && std::isfinite(d1) && std::isfinite(d2) &&
                        (!law_cv || finite_record(law_cv));
    TRVbsp_curve *off = nullptr;
    double normal[3] = {0, 0, 1};
    BSxycvoffwl(cv, d1, d2, linear ? 1 : 0, law_cv, 0.0, 1.0, static_cast<TRVshort>(code1), normal,
                side > 0.0 ? 1 : -1, &off, &rc);
    if (!finite && rc != BSINARG) std::abort();
    if (rc != 0 && off != nullptr) std::abort();
    if (rc == 0 && (off == nullptr || !finite_record(off))) std::abort();
    if (off) BSfreecv(&frc, off);
  }
  if (law_cv) BSfreecv(&frc, law_cv);
  if (cv) BSfreecv(&frc, cv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  BSdbglev = 20;
  BSdbginit();
  std::memcpy(saved_table.data(), BSparameters, sizeof BSparameters);
  FILE *fp = open_input(data, size);
  if (fp == nullptr) return 0;
  double d = 0.5, d2 = 0.5, side = 0.0, q[3] = {0.0, -1.0, 0.0};
  int code1 = 0, code2 = 0;
  bool law_path = false, linear = true;
  char line[512];
  if (std::fgets(line, sizeof line, fp) && line[0] == 'O') {
    double v[7];
    const int n = std::sscanf(line + 1, "%lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3],
                              &v[4], &v[5], &v[6]);
    if (n >= 1) d = v[0];
    if (n >= 2) side = v[1];
    if (n >= 3 && std::isfinite(v[2])) code1 = static_cast<int>(std::fmod(v[2], 4.0));
    if (n >= 4 && std::isfinite(v[3])) code2 = static_cast<int>(std::fmod(v[3], 4.0));
    if (n >= 7) q[0] = v[4], q[1] = v[5], q[2] = v[6];
  } else if (line[0] == 'L') {
    law_path = true;
    double v[5];
    const int n = std::sscanf(line + 1, "%lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4]);
    if (n >= 1) d = v[0];
    if (n >= 2) d2 = v[1];
    if (n >= 3) side = v[2];
    if (n >= 4 && std::isfinite(v[3])) code1 = static_cast<int>(std::fmod(v[3], 4.0));
    if (n >= 5) linear = v[4] != 0.0;
  } else {
    std::rewind(fp);
  }
  TRVbsp_curve *cv = nullptr;
  BSrc rc = 0, frc = 0;
  BSreadcv(fp, &cv, &rc);
  if (law_path) {
    law_offset(cv, rc, d, d2, side, code1, linear, fp);
    cv = nullptr;
  } else if (rc == 0 && cv->order >= 1 && cv->order <= 16 && cv->num_poles >= 1 &&
      cv->num_poles <= kMaxPoles && cv->num_boundaries == 0) {
    const bool finite = finite_record(cv) && std::isfinite(d) &&
                        (side != 0.0 || (std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2])));
    TRVbsp_curve *off = nullptr, **loops = nullptr;
    int num = 0;
    double normal[3] = {0, 0, 1};
    TRVshort right = side > 0 ? 1 : 0;
    BScvoffsetd(cv, d, q, side != 0.0 ? 1 : 0, code1, code2, &right, normal, &off, &num, &loops,
                &rc);
    if (!finite && rc != BSINARG) std::abort();
    if (rc != 0 && (off != nullptr || num != 0)) std::abort();
    if (rc == 0 && (off == nullptr || !finite_record(off))) std::abort();
    if (off) BSfreecv(&frc, off);
    for (int i = 0; i < num; ++i) BSfreecv(&frc, loops[i]);
    if (loops) BSdbgfree(loops);
  }
  if (cv) BSfreecv(&frc, cv);
  std::fclose(fp);
  if (BSlist_al.number != 0) std::abort();
  if (std::memcmp(saved_table.data(), BSparameters, sizeof BSparameters) != 0) std::abort();
  return 0;
}

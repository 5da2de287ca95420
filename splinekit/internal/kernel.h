// Internal helpers shared by the library's routines (not part of the C
// interface). Every routine uses them so that the return-code convention,
// tolerance overrides and scratch arrays are written once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "splinekit.h"

namespace splinekit {

// The return-code convention of every routine: the caller's code is set to 0
// on entry; when the scope ends with a non-zero code, it is logged under the
// routine's own name. A null rc pointer is tolerated (the code then lives in
// the scope). Typical use:
//
//   void BSfoo(..., BSrc *rc) {
//     RcScope status(rc, "BSfoo");
//     if (bad) { status.fail(BSINARG); return; }
//     BSbar(..., &status.code());          // a callee's code passes on
//     if (status.failed()) return;          // and is logged again as "BSfoo"
//   }
class RcScope {
 public:
  RcScope(BSrc *rc, const char *name) : rc_(rc ? rc : &local_), name_(name) { *rc_ = 0; }
  ~RcScope() {
    if (*rc_ != 0) BSdbgrc(*rc_, name_);
  }
  RcScope(const RcScope &) = delete;
  RcScope &operator=(const RcScope &) = delete;

  BSrc &code() { return *rc_; }
  BSrc *ptr() { return rc_; }
  bool failed() const { return *rc_ != 0; }
  bool ok() const { return *rc_ == 0; }
  // Stores a failure code; returns FALSE for "return status.fail(x);".
  TRVboolean fail(BSrc code) {
    *rc_ = code;
    return FALSE;
  }

 private:
  BSrc local_ = 0;
  BSrc *rc_;
  const char *name_;
};

// Sets one BSparameters slot for the lifetime of the object and restores the
// previous value on every exit. The value goes through BSchangepar with a code
// variable of its own, so the caller's rc is never touched.
class ScopedParameter {
 public:
  ScopedParameter(int index, double value) : index_(index) {
    if (index < 0 || index >= BS_NUM_PARAMETERS) return;
    saved_ = BSparameters[index];
    BSrc own = 0;
    active_ = BSchangepar(&own, index, value) != 0;
  }
  ~ScopedParameter() {
    if (!active_) return;
    BSrc own = 0;
    BSchangepar(&own, index_, saved_);
  }
  ScopedParameter(const ScopedParameter &) = delete;
  ScopedParameter &operator=(const ScopedParameter &) = delete;
  bool active() const { return active_; }

 private:
  int index_;
  double saved_ = 0.0;
  bool active_ = false;
};

// The whole tolerance table saved when the object is made and put back as it
// was when it goes out of scope: for steps that derive every dependent
// tolerance from a new basis (BSchgdeppar) and must leave the caller's table,
// values of its own included, as they found it.
class ScopedTable {
 public:
  ScopedTable() { std::memcpy(saved_, BSparameters, sizeof saved_); }
  ~ScopedTable() { std::memcpy(BSparameters, saved_, sizeof saved_); }
  ScopedTable(const ScopedTable &) = delete;
  ScopedTable &operator=(const ScopedTable &) = delete;

 private:
  double saved_[BS_NUM_PARAMETERS];
};

// A work array: N entries of local storage, a temporary-path block (BSdbgsalloc)
// when more are needed, released when the object goes out of scope. ok() is
// false when the block could not be had (report rc 33, BSNOSTKMEMORY).
template <class T, std::size_t N>
class ScratchArray {
 public:
  explicit ScratchArray(std::int64_t count) {
    if (count >= 0 && static_cast<std::uint64_t>(count) <= N) {
      data_ = local_;
      return;
    }
    const std::int64_t bytes = count * static_cast<std::int64_t>(sizeof(T));
    if (count < 0 || count > std::numeric_limits<int>::max() / static_cast<std::int64_t>(sizeof(T)))
      return;
    data_ = static_cast<T *>(BSdbgsalloc(static_cast<int>(bytes)));
    heap_ = data_ != nullptr;
  }
  ~ScratchArray() {
    if (heap_) BSdbgsfree(data_);
  }
  ScratchArray(const ScratchArray &) = delete;
  ScratchArray &operator=(const ScratchArray &) = delete;
  bool ok() const { return data_ != nullptr; }
  T *data() { return data_; }
  const T *data() const { return data_; }
  T &operator[](std::size_t i) { return data_[i]; }
  const T &operator[](std::size_t i) const { return data_[i]; }

 private:
  T local_[N > 0 ? N : 1];
  T *data_ = nullptr;
  bool heap_ = false;
};

// Byte count of count elements of size elem as the int the allocator takes;
// -1 when it does not fit (the allocator then refuses it like any bad size).
inline int alloc_bytes(std::int64_t count, std::size_t elem) {
  if (count <= 0) return 0;
  const std::int64_t limit = std::numeric_limits<int>::max() / static_cast<std::int64_t>(elem);
  if (count > limit) return -1;
  return static_cast<int>(count * static_cast<std::int64_t>(elem));
}

// Heap-path array of count doubles (null when count is 0 or less, too large, or
// memory runs out).
inline double *alloc_doubles(std::int64_t count) {
  const int bytes = alloc_bytes(count, sizeof(double));
  return bytes < 0 ? nullptr : static_cast<double *>(BSdbgalloc(bytes));
}
inline double *salloc_doubles(std::int64_t count) {
  const int bytes = alloc_bytes(count, sizeof(double));
  return bytes < 0 ? nullptr : static_cast<double *>(BSdbgsalloc(bytes));
}

// Entries of the node values and of the refined knot vector that
// BSinsparkts may write for a knot vector of num_knots knots of this order:
// its callers' arrays hold this many, and it refuses what would need more.
inline std::int64_t insparkts_room(std::int64_t num_knots, int order) {
  return 4 * (num_knots - order) + 8;
}

// BScveval (0, 1 or 2 derivatives) for the iterations that evaluate Bezier
// spans at every step: the same rows, bit for bit, without the checks of
// the public entry on the spans of the orders its fixed path serves; every
// other curve, and every failure, goes through BScveval.
void eval_span(const TRVbsp_curve *curve, double par, int num_deriv, double (*eval)[3], BSrc *rc);

// Whether two parameters are one double, bit for bit: the rows evaluated at
// the one are those of the other (an iteration whose step on one curve
// rounds away keeps that curve's rows instead of evaluating them again).
inline bool same_par(double a, double b) {
  std::uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// The length of the control polygon as BScumdist gives it (points stored
// multiplied by their weights when weights is not null), with the length of
// each leg in legs[i] (points i and i + 1), for legs not null. A polygon that
// shares its points from some index on with another shares those legs to
// the last bit, and summing the legs in order gives its length again.
double polygon_legs(long num_pts, const double *points, const double *weights, double *legs);

// BScvkttol2 of a curve whose control polygon length (BScumdist) is known
// (order >= 1, num_poles >= order). When least_step is given, least_step[i]
// for i from order to num_poles is the least step |knots[j] - knots[j - 1]|
// above the close-to-zero tolerance over j >= i (infinity when there is
// none): the pass over the knots stops where no later step can lower the
// tolerance, with the same answer.
double knot_tol_of_length(int order, const double *knots, long num_poles, double length,
                          const double *least_step = nullptr);

}  // namespace splinekit

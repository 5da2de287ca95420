// Sorting: the generic quicksort over BSsort_element, triples, index sorts and
// an in-place quicksort of doubles.
#include <utility>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// Exchange sort for short ranges: after step i, e[i] is the largest of e[0..i].
void exchangeBSsort(BSsort_comparison cmp, int n, BSsort_element *e, BSrc *rc) {
  for (int i = n - 1; i >= 1; --i) {
    for (int j = 0; j < i; ++j) {
      const int c = cmp(&e[i], &e[j], rc);
      if (*rc != 0) return;
      if (c < 0) std::swap(e[i], e[j]);
    }
  }
}

// Pivot: the larger of e[0] and the first element that differs from it.
bool findpivotBSsort(BSsort_comparison cmp, int n, BSsort_element *e, BSsort_element *pivot, BSrc *rc) {
  for (int k = 1; k < n; ++k) {
    const int c = cmp(&e[k], &e[0], rc);
    if (*rc != 0) return false;
    if (c != 0) {
      *pivot = c > 0 ? e[k] : e[0];
      return true;
    }
  }
  return false;
}

int partitionBSsort(BSsort_comparison cmp, int n, BSsort_element *e, BSsort_element *pivot, BSrc *rc) {
  int left = 0;
  int right = n - 1;
  while (right >= left) {
    std::swap(e[left], e[right]);
    while (left < n) {
      const int c = cmp(&e[left], pivot, rc);
      if (*rc != 0) return 0;
      if (c >= 0) break;
      ++left;
    }
    while (right >= 0) {
      const int c = cmp(&e[right], pivot, rc);
      if (*rc != 0) return 0;
      if (c < 0) break;
      --right;
    }
  }
  return left;
}

void sortBSsort(int border, BSsort_comparison cmp, int n, BSsort_element *e, BSrc *rc) {
  // Recurse into the smaller part and loop on the larger one, so the depth
  // stays logarithmic whatever the input order.
  while (n > 1) {
    if (n < border) {
      exchangeBSsort(cmp, n, e, rc);
      return;
    }
    BSsort_element pivot;
    if (!findpivotBSsort(cmp, n, e, &pivot, rc)) return;
    const int below = partitionBSsort(cmp, n, e, &pivot, rc);
    if (*rc != 0) return;
    if (below <= 0 || below >= n) {
      // Only an inconsistent comparison gets here; finish without recursing.
      exchangeBSsort(cmp, n, e, rc);
      return;
    }
    if (below < n - below) {
      sortBSsort(border, cmp, below, e, rc);
      if (*rc != 0) return;
      e += below;
      n -= below;
    } else {
      sortBSsort(border, cmp, n - below, e + below, rc);
      if (*rc != 0) return;
      n = below;
    }
  }
}

int comparetriplesBSsorttrpls(BSsort_element *a, BSsort_element *b, BSrc *rc) {
  return BStrplcomp(a->d_ptr, b->d_ptr, rc);
}

}  // namespace

extern "C" {

void BSsort(int border, BSsort_comparison comparison, int n, BSsort_element *elements, BSrc *rc) {
  RcScope status(rc, "BSsort");
  if (n <= 1) return;
  if (comparison == nullptr || elements == nullptr) {
    status.fail(BSINARG);
    return;
  }
  sortBSsort(border, comparison, n, elements, status.ptr());
}

void BSsorttrpls(int n, double **triples, BSrc *rc) {
  RcScope status(rc, "BSsorttrpls");
  if (n <= 1) return;
  const int bytes = splinekit::alloc_bytes(n, sizeof(BSsort_element));
  auto *elements = bytes < 0 ? nullptr : static_cast<BSsort_element *>(BSdbgsalloc(bytes));
  if (elements == nullptr) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  for (int i = 0; i < n; ++i) elements[i].d_ptr = triples[i];
  BSsort(20, comparetriplesBSsorttrpls, n, elements, status.ptr());
  if (status.ok())
    for (int i = 0; i < n; ++i) triples[i] = elements[i].d_ptr;
  BSdbgsfree(elements);
}

int BStrplcomp(const double *trip1, const double *trip2, BSrc *rc) {
  if (rc) *rc = 0;
  for (int c = 0; c < 3; ++c) {
    if (trip1[c] < trip2[c]) return -1;
    if (trip1[c] > trip2[c]) return 1;
  }
  return 0;
}

}  // extern "C"

namespace {

template <class T>
void tagsort(int n, const T *values, int *subs) {
  for (int i = 0; i < n; ++i) subs[i] = i;
  for (int end = n - 1; end > 0; --end) {
    bool swapped = false;
    for (int c = 0; c < end; ++c) {
      if (values[subs[c + 1]] < values[subs[c]]) {
        std::swap(subs[c], subs[c + 1]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

}  // namespace

extern "C" {

TRVboolean BStagsort(BSrc *rc, const int *num_values, const double *values, int *subs) {
  RcScope status(rc, "BStagsort");
  if (num_values == nullptr || *num_values <= 0) return status.fail(BSINARG);
  tagsort(*num_values, values, subs);
  return TRUE;
}

void BStagsorti(const int *num_values, const int *values, int *subs, BSrc *rc) {
  RcScope status(rc, "BStagsorti");
  if (num_values == nullptr || *num_values <= 0) {
    status.fail(BSINARG);
    return;
  }
  tagsort(*num_values, values, subs);
}

}  // extern "C"

namespace {

// One partition step of BSquicksort: values[lb] is lifted out as the insert
// value and the range is split around its final position.
int placeBSquicksort(int lb, int ub, double *values) {
  const double insert = values[lb];
  int down = lb;
  int up = ub;
  while (down != up) {
    if (down < up && values[up] >= insert) {
      --up;
      continue;
    }
    if (down != up) {
      values[down] = values[up];
      while (down < up && values[down] <= insert) ++down;
      if (down != up) values[up] = values[down];
    }
  }
  values[down] = insert;
  return down;
}

}  // namespace

extern "C" TRVboolean BSquicksort(BSrc *rc, const int *lb, const int *ub, const int * /*num_values*/,
                                  double *values) {
  if (rc) *rc = 0;
  int lo = *lb;
  int hi = *ub;
  // Recurse into the smaller part, iterate on the larger: bounded depth even
  // for sorted input, same result.
  while (lo < hi) {
    const int p = placeBSquicksort(lo, hi, values);
    if (p - lo < hi - p) {
      const int l = lo, u = p - 1;
      BSquicksort(rc, &l, &u, nullptr, values);
      lo = p + 1;
    } else {
      const int l = p + 1, u = hi;
      BSquicksort(rc, &l, &u, nullptr, values);
      hi = p - 1;
    }
  }
  return TRUE;
}

#include "analysis/ops/axis_order.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "analysis/ops/ops_common.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"

constexpr int AxisPermutationTable[6][3] = {{0, 1, 2}, {1, 0, 2}, {0, 2, 1}, {2, 0, 1}, {1, 2, 0}, {2, 1, 0}};

namespace {

// Method names, letters from the slowest to the fastest index.
constexpr const char* kMethodNames[16] = {"",   "I",  "J",  "K",   "IJ",  "JI",  "IK",  "KI",
                                          "JK", "KJ", "IJK", "IKJ", "JIK", "JKI", "KIJ", "KJI"};
constexpr char kAxisLetter[3] = {'K', 'J', 'I'};

constexpr int letter_axis(char c) { return c == 'K' ? 0 : c == 'J' ? 1 : 2; }

constexpr bool same_name(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

struct RelabelTable {
  std::uint8_t t[6][16] = {};
  constexpr RelabelTable() {
    for (int r = 0; r < 6; ++r)
      for (int m = 0; m < 16; ++m) {
        char name[4] = {};
        for (int i = 0; kMethodNames[m][i]; ++i)
          name[i] = kAxisLetter[AxisPermutationTable[r][letter_axis(kMethodNames[m][i])]];
        for (int n = 0; n < 16; ++n)
          if (same_name(name, kMethodNames[n])) t[r][m] = static_cast<std::uint8_t>(n);
      }
  }
};

constexpr RelabelTable kRelabel{};

int row_of(std::uint8_t state) { return std::min(state & 7, 5); }

// Does the coordinate array of `axis` (x 0, y 1, z 2) use the letter of grid axis k?
bool method_uses(int method, int array_axis, int k) {
  if (method == kIndexDelta) return array_axis == k;  // x along K, y along J, z along I
  for (const char* p = kMethodNames[method]; *p; ++p)
    if (letter_axis(*p) == k) return true;
  return false;
}

int relabel(int row, int method) { return AxisRelabelTable[row][method & 15]; }

std::size_t element_bytes(const Field* f) {
  return std::size_t(std::max(1, VMnumber_type_size(f->number_type))) * std::size_t(std::max(1, f->order));
}

// The node counts a field's values are stored with while the field is in
// permutation row `row`. The grid's counts are the counts as loaded moved
// by the grid's own row (count at position p[t] = loaded count t); the
// values of row `row` have the loaded count t at position row[t]. The two
// rows differ whenever the grid and the values were reordered separately.
void value_counts(const StructuredGrid* g, int row, std::size_t counts[3]) {
  const int* pg = AxisPermutationTable[row_of(g->orientation[kAxisObjectGrid])];
  const int* pv = AxisPermutationTable[row];
  for (int t = 0; t < 3; ++t) counts[pv[t]] = g->dims[pg[t]];
}

}  // namespace

const std::uint8_t AxisRelabelTable[6][16] = {
#define ROW(r) {kRelabel.t[r][0], kRelabel.t[r][1], kRelabel.t[r][2], kRelabel.t[r][3], kRelabel.t[r][4], kRelabel.t[r][5], \
                kRelabel.t[r][6], kRelabel.t[r][7], kRelabel.t[r][8], kRelabel.t[r][9], kRelabel.t[r][10],              \
                kRelabel.t[r][11], kRelabel.t[r][12], kRelabel.t[r][13], kRelabel.t[r][14], kRelabel.t[r][15]}
    ROW(0), ROW(1), ROW(2), ROW(3), ROW(4), ROW(5)
#undef ROW
};

int InverseAxisRow(int row) { return row == 3 ? 4 : row == 4 ? 3 : row; }

AxisEnableMasks GeometryEnableMasks(const StructuredGrid* g, int object) {
  AxisEnableMasks m;
  if (!g) return m;
  if (object == kAxisObjectGrid) {
    // Rows that keep in place every axis carrying a DELTA array.
    m.rows = 0;
    for (int r = 0; r < 6; ++r) {
      bool ok = true;
      for (int a = 0; a < 3; ++a)
        if (g->methods[a] == kIndexDelta && AxisPermutationTable[r][a] != a) ok = false;
      if (ok) m.rows |= 1u << r;
    }
    return m;
  }
  const int method = g->methods[object];
  m.rows = 1;
  if (method == kIndexDelta) return m;
  int letters = 0;
  for (int k = 0; k < 3; ++k)
    if (method_uses(method, object, k)) {
      m.reversals |= 1u << k;
      ++letters;
    }
  if (letters == 3) {
    m.rows = 0x3F;
  } else if (letters == 2) {
    // The one row that exchanges the array's two letters.
    for (int r = 1; r < 6; ++r) {
      bool keeps = true;
      for (int k = 0; k < 3; ++k) {
        const bool used = (m.reversals >> k) & 1;
        if (!used && AxisPermutationTable[r][k] != k) keeps = false;
        if (used && AxisPermutationTable[r][k] == k) keeps = false;
      }
      if (keeps) m.rows |= 1u << r;
    }
  }
  return m;
}

void ReverseGeometryAxis(StructuredGrid* g, int object, int k) {
  if (!g || object < 0 || object > 2 || k < 0 || k > 2) return;
  std::uint8_t& state = g->orientation[object];
  state ^= static_cast<std::uint8_t>(1u << (3 + k));
  const int s = AxisPermutationTable[row_of(state)][k];
  // Byte strides per grid axis (strides[][0] is axis 2, [2] axis 0).
  const long long st[3] = {g->strides[object][2], g->strides[object][1], g->strides[object][0]};
  const long long ext[3] = {st[0] ? g->dims[0] : 1, st[1] ? g->dims[1] : 1, st[2] ? g->dims[2] : 1};
  if (st[s] == 0) {
    g->flags |= kGridTransformChanged;
    return;
  }
  const int o1 = (s + 1) % 3, o2 = (s + 2) % 3;
  char* base = reinterpret_cast<char*>(g->coords[object]);
  for (long long p = 0; p < ext[o2]; ++p)
    for (long long q = 0; q < ext[o1]; ++q) {
      char* line = base + p * st[o2] + q * st[o1];
      for (long long lo = 0, hi = ext[s] - 1; lo < hi; ++lo, --hi) {
        float a, b;
        std::memcpy(&a, line + lo * st[s], 4);
        std::memcpy(&b, line + hi * st[s], 4);
        std::memcpy(line + lo * st[s], &b, 4);
        std::memcpy(line + hi * st[s], &a, 4);
      }
    }
  g->flags |= kGridTransformChanged;
}

void PermuteGeometryAxes(StructuredGrid* g, int object, int r) {
  if (!g || object < 0 || object > 3 || r < 0 || r > 5) return;
  std::uint8_t& state = g->orientation[object];
  const int q = row_of(state);
  state = static_cast<std::uint8_t>((state & ~7u) | unsigned(r));
  auto remethod = [&](int array) {
    VMset_coord_index_method(g, array, relabel(r, relabel(InverseAxisRow(q), g->methods[array])));
  };
  if (object != kAxisObjectGrid) {
    remethod(object);
  } else {
    // Position q[t] holds the count of the axis loaded as t; it moves to r[t].
    unsigned original[3];
    for (int t = 0; t < 3; ++t) original[t] = g->dims[AxisPermutationTable[q][t]];
    for (int t = 0; t < 3; ++t) g->dims[AxisPermutationTable[r][t]] = original[t];
    g->plane_sizes[0] = int(g->dims[1] * g->dims[2]);
    g->plane_sizes[1] = int(g->dims[0] * g->dims[2]);
    g->plane_sizes[2] = int(g->dims[0] * g->dims[1]);
    for (int a = 0; a < 3; ++a) remethod(a);
  }
  g->flags |= kGridTransformChanged;
}

void ReverseValueAxis(Field* f, int k) {
  if (!f || k < 0 || k > 2 || f->grid == nullptr || f->grid->type != kGridStructured) return;
  const auto* g = static_cast<const StructuredGrid*>(f->grid);
  const int row = row_of(f->orientation);
  const int s = AxisPermutationTable[row][k];
  // Walked with the counts the values are stored with, not the grid's.
  std::size_t dims[3];
  value_counts(g, row, dims);
  const std::size_t eb = element_bytes(f);
  const bool values = quandor::analysis::ops::is_value_field(f) && f->values;
  // A value block smaller than the grid says is left alone, its state too.
  if (values && dims[0] * dims[1] * dims[2] * eb > f->value_bytes) return;
  f->orientation ^= static_cast<std::uint8_t>(1u << (3 + k));
  f->flags |= kFieldChanged;
  if (!values) return;
  const std::size_t st[3] = {eb, eb * dims[0], eb * dims[0] * dims[1]};
  const int o1 = (s + 1) % 3, o2 = (s + 2) % 3;
  char* base = static_cast<char*>(f->values);
  char tmp[64];
  for (std::size_t p = 0; p < dims[o2]; ++p)
    for (std::size_t q = 0; q < dims[o1]; ++q) {
      char* line = base + p * st[o2] + q * st[o1];
      for (long long lo = 0, hi = (long long)dims[s] - 1; lo < hi; ++lo, --hi) {
        for (std::size_t off = 0; off < eb; off += sizeof tmp) {
          const std::size_t n = std::min(sizeof tmp, eb - off);
          std::memcpy(tmp, line + lo * st[s] + off, n);
          std::memcpy(line + lo * st[s] + off, line + hi * st[s] + off, n);
          std::memcpy(line + hi * st[s] + off, tmp, n);
        }
      }
    }
}

int PermuteValueAxes(Field* f, int r) {
  if (!f || r < 0 || r > 5 || f->grid == nullptr || f->grid->type != kGridStructured) return kStatusBadArgument;
  if (!quandor::analysis::ops::is_value_field(f) || !f->values) {
    f->orientation = static_cast<std::uint8_t>((f->orientation & ~7u) | unsigned(r));
    f->flags |= kFieldChanged;
    return kStatusSuccess;
  }
  const auto* g = static_cast<const StructuredGrid*>(f->grid);
  const std::size_t eb = element_bytes(f);
  const std::size_t nodes = std::size_t(g->dims[0]) * g->dims[1] * g->dims[2];
  const std::size_t bytes = nodes * eb;
  if (bytes > f->value_bytes || !quandor::analysis::ops::fits_memory_budget(bytes)) return kStatusNoMemory;
  char* buffer = new (std::nothrow) char[bytes];
  if (!buffer) return kStatusNoMemory;
  const int q = row_of(f->orientation);
  f->orientation = static_cast<std::uint8_t>((f->orientation & ~7u) | unsigned(r));
  char* values = static_cast<char*>(f->values);
  // Walks every node in the nesting of a row (p[2] outermost, p[0] innermost)
  // over the counts the values of that row are stored with: both walks visit
  // the nodes in the order as loaded.
  auto walk = [&](int row, auto&& visit) {
    const int* p = AxisPermutationTable[row];
    std::size_t dims[3];
    value_counts(g, row, dims);
    const std::size_t st[3] = {eb, eb * dims[0], eb * dims[0] * dims[1]};
    std::size_t n = 0;
    for (std::size_t c = 0; c < dims[p[2]]; ++c)
      for (std::size_t b = 0; b < dims[p[1]]; ++b)
        for (std::size_t a = 0; a < dims[p[0]]; ++a, ++n)
          visit(values + c * st[p[2]] + b * st[p[1]] + a * st[p[0]], buffer + n * eb);
  };
  walk(q, [eb](const char* v, char* b) { std::memcpy(b, v, eb); });
  walk(r, [eb](char* v, const char* b) { std::memcpy(v, b, eb); });
  delete[] buffer;
  f->flags |= kFieldChanged;
  return kStatusSuccess;
}

void ChooseGeometryRow(StructuredGrid* g, int object, int row) {
  if (!g || object < 0 || object > 3) return;
  for (int k = 0; k < 3; ++k)
    if (g->orientation[object] & (1u << (3 + k))) ReverseGeometryAxis(g, object, k);
  PermuteGeometryAxes(g, object, row);
}

int ChooseValueRow(Field* f, int row) {
  if (!f) return kStatusBadArgument;
  for (int k = 0; k < 3; ++k)
    if (f->orientation & (1u << (3 + k))) ReverseValueAxis(f, k);
  return PermuteValueAxes(f, row);
}

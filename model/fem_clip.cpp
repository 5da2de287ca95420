// Clipping a tetrahedral mesh by a node value: keeps the part where
// value >= threshold.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "model/placement.h"
#include "model/fem_mesh.h"
#include "model/field.h"
#include "model/status_codes.h"
#include "model/workspace.h"

namespace {

constexpr std::uint32_t kEnd = 0xFFFFFFFFu;

// A vertex of the clipped mesh: source node a (a == b) or the point on the
// source edge a-b (a < b) where the value equals the threshold.
struct ClipVertex {
  int a;
  int b;
  std::uint32_t next;  // hash chain
};

// The work area of one clipping, freed with it whatever the outcome.
class MeshClipper {
 public:
  MeshClipper(const FemMesh* mesh, const float* values, float threshold, std::uint64_t kept)
      : mesh_(mesh), values_(values), threshold_(threshold) {
    const auto n = static_cast<std::uint64_t>(mesh->node_count);
    const auto e = static_cast<std::uint64_t>(mesh->element_count);
    // Tables sized from the share of kept nodes, grown by doubling.
    const std::uint64_t d = (kept * e) / (3 * n);
    const std::uint64_t capacity = kept + d + 1;
    buckets_.assign(static_cast<std::size_t>(capacity), kEnd);
    vertices_.reserve(static_cast<std::size_t>(capacity));
    elements_.reserve(static_cast<std::size_t>(4 * 3 * capacity));
  }

  // Classifies and cuts every source element; false for a combination of
  // prism diagonals that cannot occur with distinct vertex numbers.
  bool run() {
    const int* q = mesh_->elements;
    for (int e = 0; e < mesh_->element_count; ++e, q += 4)
      if (!clip_element(q)) return false;
    return true;
  }

  const std::vector<ClipVertex>& vertices() const { return vertices_; }
  const std::vector<int>& elements() const { return elements_; }
  float value(int node) const { return values_[node]; }
  float threshold() const { return threshold_; }
  // Edge parameter of vertex v (0 for a source node).
  float parameter(const ClipVertex& v) const {
    if (v.a == v.b) return 0.0f;
    return (threshold_ - values_[v.a]) / (values_[v.b] - values_[v.a]);
  }

 private:
  std::uint32_t vertex(int x, int y) {
    if (x > y) std::swap(x, y);
    const std::uint64_t key = static_cast<std::uint64_t>(mesh_->node_count) * static_cast<std::uint64_t>(x) +
                              static_cast<std::uint64_t>(y);
    const std::size_t bucket = static_cast<std::size_t>(key % buckets_.size());
    std::uint32_t* link = &buckets_[bucket];
    while (*link != kEnd) {
      const std::uint32_t index = *link;
      ClipVertex& v = vertices_[index];
      if (v.a == x && v.b == y) {
        // Move to the front of its chain.
        *link = v.next;
        v.next = buckets_[bucket];
        buckets_[bucket] = index;
        return index;
      }
      link = &v.next;
    }
    if (vertices_.size() >= static_cast<std::size_t>(kMaxModelCount)) throw std::bad_alloc();
    if (vertices_.size() == vertices_.capacity()) vertices_.reserve(2 * vertices_.size());
    const auto index = static_cast<std::uint32_t>(vertices_.size());
    vertices_.push_back({x, y, buckets_[bucket]});
    buckets_[bucket] = index;
    return index;
  }
  std::uint32_t vertex(int x) { return vertex(x, x); }

  void add(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    if (elements_.size() / 4 >= kMaxModelCount / 4) throw std::bad_alloc();
    if (elements_.size() + 4 > elements_.capacity()) elements_.reserve(2 * elements_.capacity() + 4);
    elements_.insert(elements_.end(), {static_cast<int>(a), static_cast<int>(b), static_cast<int>(c), static_cast<int>(d)});
  }

  // Prism (a, b, c, d, e, f): triangles (a, c, e) and (b, d, f); each
  // quadrilateral is split by the diagonal that avoids its highest vertex
  // number, which neighbouring cuts of the same face choose alike.
  bool prism(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e, std::uint32_t f) {
    const std::uint32_t top1 = std::max({a, b, c, d});
    const bool ad = top1 == b || top1 == c;  // else b-c
    const std::uint32_t top2 = std::max({a, b, e, f});
    const bool be = top2 == a || top2 == f;  // else a-f
    const std::uint32_t top3 = std::max({c, d, e, f});
    const bool de = top3 == c || top3 == f;  // else c-f
    if (!ad && be && de) {
      add(e, f, d, b), add(a, e, c, b), add(e, c, b, d);
    } else if (!ad && !be && !de) {
      add(c, d, b, f), add(c, f, b, a), add(a, e, c, f);
    } else if (!ad && be && !de) {
      add(c, d, b, f), add(e, c, f, b), add(a, e, c, b);
    } else if (ad && be && de) {
      add(e, f, d, b), add(e, a, d, b), add(a, e, c, d);
    } else if (ad && !be && !de) {
      add(a, f, d, b), add(a, c, d, f), add(a, e, c, f);
    } else if (ad && !be && de) {
      add(a, f, d, b), add(a, e, d, f), add(a, e, c, d);
    } else {
      return false;
    }
    return true;
  }

  // Pyramid with apex a over the base (b, c, d, e): split by the base
  // diagonal that avoids the highest base vertex, like the prism faces.
  void pyramid(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e) {
    if (std::max(c, e) >= std::max(b, d)) {
      add(a, b, c, d);
      add(a, b, d, e);
    } else {
      add(a, b, c, e);
      add(a, c, d, e);
    }
  }

  bool clip_element(const int* q) {
    const float t = threshold_;
    auto v = [this](int node) { return values_[node]; };
    int M = q[0], S = q[1];
    if (v(M) < v(S)) std::swap(M, S);
    int T = q[2];
    if (v(T) > v(M)) std::swap(M, T);
    int L = q[3];
    if (v(L) > v(M)) std::swap(M, L);
    if (v(T) > v(S)) std::swap(S, T);
    if (v(L) > v(S)) std::swap(S, L);
    if (v(L) > v(T)) std::swap(T, L);

    if (!(v(M) > t)) return true;  // at or below the threshold (or not a number): nothing kept
    if (v(L) >= t) {
      const auto l = vertex(L), tt = vertex(T), s = vertex(S), m = vertex(M);
      add(m, s, tt, l);
    } else if (v(S) < t) {
      const auto ms = vertex(M, S), ml = vertex(M, L), mt = vertex(M, T), m = vertex(M);
      add(m, mt, ml, ms);
    } else if (v(S) == t && v(T) == t) {
      const auto s = vertex(S), ml = vertex(M, L), tt = vertex(T), m = vertex(M);
      add(m, tt, ml, s);
    } else if (v(S) == t && v(T) < t) {
      const auto s = vertex(S), ml = vertex(M, L), mt = vertex(M, T), m = vertex(M);
      add(m, mt, ml, s);
    } else if (v(S) > t && v(T) < t) {
      const auto st = vertex(S, T), mt = vertex(M, T), s = vertex(S), m = vertex(M), sl = vertex(S, L),
                 ml = vertex(M, L);
      return prism(ml, sl, m, s, mt, st);
    } else if (v(S) > t && v(T) == t) {
      const auto m = vertex(M), s = vertex(S), sl = vertex(S, L), ml = vertex(M, L), tt = vertex(T);
      pyramid(tt, ml, sl, s, m);
    } else if (v(S) > t && v(T) > t) {
      const auto tl = vertex(T, L), tt = vertex(T), sl = vertex(S, L), s = vertex(S), ml = vertex(M, L),
                 m = vertex(M);
      return prism(m, ml, s, sl, tt, tl);
    }
    return true;
  }

  const FemMesh* mesh_;
  const float* values_;
  float threshold_;
  std::vector<std::uint32_t> buckets_;
  std::vector<ClipVertex> vertices_;
  std::vector<int> elements_;
};

// A value field that the clipping can carry: order 1, or constant.
bool clippable(const Field* f) {
  return !f || (f->flags & (kFieldCoordinate | kFieldConstant)) || f->order == 1;
}

// Creates the clipped copy of source field `src` on `mesh`.
int clip_field(Field** out, const Field* src, FemMesh* mesh, const MeshClipper& clip) {
  *out = nullptr;
  const auto& verts = clip.vertices();
  Field* f = nullptr;
  const int code = VMcreate_field(&f, mesh, src->flags & ~static_cast<std::uint32_t>(kFieldEmbedded), src->number_type,
                                  src->order, mesh->node_count);
  if (code != kStatusSuccess) return code;
  // The scale and the void mark travel with the values.
  f->multiplier = src->multiplier;
  f->void_value = src->void_value;
  if (f->flags & kFieldConstant) {
    std::memcpy(f->values, src->values, f->value_bytes);
  } else if (!(f->flags & kFieldCoordinate)) {
    const bool has_void = (src->flags & kFieldVoid) != 0;
    for (std::size_t n = 0; n < verts.size(); ++n) {
      const ClipVertex& v = verts[n];
      const double va = src->get_value(src, static_cast<std::size_t>(v.a));
      double value = va;
      if (v.a != v.b) {
        const double vb = src->get_value(src, static_cast<std::size_t>(v.b));
        if (has_void && (va == src->void_value || vb == src->void_value))
          value = src->void_value;  // no interpolation into missing data
        else
          value = va + (vb - va) * clip.parameter(v);
      }
      f->set_value(f, n, value);
    }
  }
  std::memcpy(f->name, src->name, sizeof f->name);
  std::memcpy(f->units, src->units, sizeof f->units);
  f->source_column = src->source_column;
  f->file_ref = src->file_ref;
  f->orientation = src->orientation;
  if (VMset_field_description(f, src->description) != kStatusSuccess) {
    VMfree_field(f);
    return kStatusNoMemory;
  }
  VMupdate_field_range(f);
  *out = f;
  return kStatusSuccess;
}

}  // namespace

int VMfem_clip_by_value(Dataset** out, Dataset* dataset, const float* values, double threshold) {
  *out = nullptr;
  if (!dataset) return kStatusSuccess;
  if (dataset->type != kGridFemMesh || !dataset->grid || dataset->grid->type != kGridFemMesh || !values)
    return kStatusBadArgument;
  const auto* src = static_cast<const FemMesh*>(dataset->grid);
  const auto t = static_cast<float>(threshold);

  // Refuse what the case analysis cannot handle before anything is built.
  const int* q = src->elements;
  for (int e = 0; e < src->element_count; ++e, q += 4) {
    for (int v = 0; v < 4; ++v)
      if (q[v] < 0 || q[v] >= src->node_count) return kStatusBadArgument;
    if (q[0] == q[1] || q[0] == q[2] || q[0] == q[3] || q[1] == q[2] || q[1] == q[3] || q[2] == q[3])
      return kStatusBadArgument;
  }
  for (int s = 0; s < dataset->nfields; ++s)
    if (!clippable(dataset->fields[s])) return kStatusBadArgument;

  std::uint64_t kept = 0;
  for (int n = 0; n < src->node_count; ++n) kept += (values[n] >= t) ? 1 : 0;
  if (kept == 0) return kStatusSuccess;
  if (kept == static_cast<std::uint64_t>(src->node_count)) {
    *out = dataset;
    return kStatusSuccess;
  }

  try {
    MeshClipper clip(src, values, t, kept);
    if (!clip.run()) return kStatusBadArgument;
    const auto& verts = clip.vertices();
    const auto& els = clip.elements();

    FemMesh* mesh = nullptr;
    int code = VMcreate_fem_mesh(&mesh, src->box, static_cast<int>(els.size() / 4), static_cast<int>(verts.size()), 0);
    if (code != kStatusSuccess) return code;
    VMcopy_grid_placement(mesh, src);
    if (!els.empty()) std::memcpy(mesh->elements, els.data(), els.size() * sizeof(int));
    for (std::size_t n = 0; n < verts.size(); ++n) {
      const ClipVertex& v = verts[n];
      const float* pa = src->nodes + 3 * static_cast<std::size_t>(v.a);
      const float* pb = src->nodes + 3 * static_cast<std::size_t>(v.b);
      const float s = clip.parameter(v);
      for (int a = 0; a < 3; ++a) mesh->nodes[3 * n + a] = v.a == v.b ? pa[a] : pa[a] + s * (pb[a] - pa[a]);
    }
    VMfem_volume(mesh);
    code = VMcalc_fem_boundary(mesh);
    if (code != kStatusSuccess) {
      VMfree_fem_mesh(mesh);
      return code;
    }

    Dataset* ds = nullptr;
    code = VMcreate_dataset(&ds, dataset->name, dataset->description, kGridFemMesh, mesh, dataset->nfields, 0);
    if (code != kStatusSuccess) {
      VMfree_fem_mesh(mesh);
      return code;
    }
    ds->reserved[0] = dataset->reserved[0];
    ds->reserved[1] = dataset->reserved[1];
    ds->flags = kDatasetCreated | kDatasetDerived;
    for (int s = 0; s < dataset->nfields; ++s) {
      const Field* f = dataset->fields[s];
      if (!f) continue;
      code = clip_field(&ds->fields[s], f, mesh, clip);
      if (code != kStatusSuccess) {
        VMfree_dataset(ds);
        return code;
      }
    }
    *out = ds;
    return kStatusSuccess;
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  } catch (const std::length_error&) {
    return kStatusNoMemory;
  }
}

/*
 * Converts structured grids to tetrahedral meshes, derives their boundary faces and neighbour
 * links, measures volume and builds mesh datasets. VMcreate_fem_mesh allocates the arrays that the
 * conversion and the dataset copy fill. The boundary list comes from the conversion, a copy or
 * VMcalc_fem_boundary, and VMcalc_fem_adjacency encodes positions in that list, so the list must
 * be final before adjacency runs. VMfem_volume also modifies the mesh: it reorders the nodes of
 * negatively oriented elements and renumbers faces to match. The dataset functions own a new mesh
 * until VMcreate_dataset succeeds, then release it through the dataset.
 */
#include "model/fem_mesh.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "model/field.h"
#include "model/placement.h"
#include "model/status_codes.h"
#include "platform/sys/fail_inject.h"
#include "model/workspace.h"

namespace {

// Ends a hash chain or the free list. Pool indices must stay below it, which the size checks in
// VMcalc_fem_boundary ensure.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Allocates count * per items of T, uninitialised, to be released with std::free. The flag ok is
// only ever lowered, so a caller can make several allocations and test it once at the end.
template <typename T>
T* alloc_array(std::int64_t count, std::uint64_t per, bool& ok) {
  std::size_t bytes = 0;
  if (!checked_array_bytes(count, per, sizeof(T), bytes)) {
    ok = false;
    return nullptr;
  }
  // An empty array is a null pointer with ok untouched, so null alone does not mean failure.
  if (bytes == 0) return nullptr;
  T* p = static_cast<T*>(quandor::sys::fail::malloc(bytes));
  if (!p) ok = false;
  return p;
}

// Widens the float coordinates to double, so the differences in the determinant are taken in
// double. The node index is not checked here.
void element_position(const FemMesh* m, int node, double p[3]) {
  for (int a = 0; a < 3; ++a) p[a] = m->nodes[3 * static_cast<std::size_t>(node) + a];
}

bool element_nodes_valid(const int* q, int node_count) {
  for (int v = 0; v < 4; ++v)
    if (q[v] < 0 || q[v] >= node_count) return false;
  return true;
}

// Compares all six pairs of the four corners; one repeated node makes the element flat.
bool element_degenerate(const int* q) {
  return q[0] == q[1] || q[0] == q[2] || q[0] == q[3] || q[1] == q[2] || q[1] == q[3] || q[2] == q[3];
}

}  // namespace

int VMcreate_fem_mesh(FemMesh** out, const float box[6], int element_count, int node_count, int boundary_count) {
  *out = nullptr;
  if (element_count < 0 || node_count < 0 || boundary_count < 0) return kStatusBadArgument;
  // Zeroed memory leaves every array pointer null, so VMfree_fem_mesh can release a partly built
  // mesh, and neighbours stays null until adjacency is computed. With a null box the box stays
  // zero too.
  auto* m = static_cast<FemMesh*>(quandor::sys::fail::calloc(1, sizeof(FemMesh)));
  if (!m) return kStatusNoMemory;
  m->type = kGridFemMesh;
  if (box) std::memcpy(m->box, box, sizeof m->box);
  m->node_count = node_count;
  VMidentity_matrix(m->matrix);
  VMidentity_matrix(m->combined);
  m->element_count = element_count;
  m->boundary_count = boundary_count;
  bool ok = true;
  m->nodes = alloc_array<float>(node_count, 3, ok);
  m->elements = alloc_array<int>(element_count, 4, ok);
  m->boundary_elements = alloc_array<int>(boundary_count, 1, ok);
  m->boundary_faces = alloc_array<std::uint8_t>(boundary_count, 1, ok);
  if (!ok) {
    VMfree_fem_mesh(m);
    return kStatusNoMemory;
  }
  *out = m;
  return kStatusSuccess;
}

int VMfree_fem_mesh(FemMesh* mesh) {
  if (!mesh) return kStatusSuccess;
  // std::free accepts null, so empty arrays and a missing neighbour table need no test.
  std::free(mesh->nodes);
  std::free(mesh->elements);
  std::free(mesh->neighbours);
  std::free(mesh->boundary_elements);
  std::free(mesh->boundary_faces);
  std::free(mesh);
  return kStatusSuccess;
}

int VMgrid_to_fem_mesh(FemMesh** out, const StructuredGrid* grid, const std::atomic<int>* stop) {
  *out = nullptr;
  if (!grid || grid->type != kGridStructured) return kStatusBadArgument;
  const unsigned d0 = grid->dims[0], d1 = grid->dims[1], d2 = grid->dims[2];
  // Cells along an axis are one fewer than its nodes. An axis with a single node gives zero cells,
  // and the result is then a mesh with nodes but no elements or boundary faces.
  const std::uint64_t g = d0 > 1 ? d0 - 1 : 0, h = d1 > 1 ? d1 - 1 : 0, l = d2 > 1 ? d2 - 1 : 0;
  std::uint64_t cells = 0, elements = 0;
  // The limit is divided by four because each element stores four node indices, and the length of
  // that index array must stay within the count limit as well.
  if (!checked_count3(g, h, l, cells) || !checked_mul(cells, 5, elements) || elements > kMaxModelCount / 4)
    return kStatusNoMemory;
  // Each outer cell face is cut into two triangles and each plane has an opposite one, hence the
  // factor 4. For g=2, h=1, l=3 this gives 4 * (2 + 6 + 3) = 44 faces and 6 * 5 = 30 elements. The
  // boundary loops below must add exactly this many.
  const std::uint64_t faces = cells ? 4 * (g * h + g * l + h * l) : 0;
  if (faces > kMaxModelCount) return kStatusNoMemory;

  FemMesh* m = nullptr;
  // The node array is sized from grid->node_count but filled from the three dimensions, so the
  // grid must keep node_count equal to their product.
  const int code = VMcreate_fem_mesh(&m, grid->box, static_cast<int>(elements), grid->node_count, static_cast<int>(faces));
  if (code != kStatusSuccess) return code;

  // Frees the mesh when the flag is raised, so a caller must return at once and not touch m again.
  // Relaxed order is enough because no other data is read on the strength of the flag.
  auto stopped = [&] {
    if (!stop || !stop->load(std::memory_order_relaxed)) return false;
    VMfree_fem_mesh(m);
    return true;
  };

  // Nodes in grid node order.
  std::size_t n = 0;
  for (std::uint64_t i = 0; i < d2; ++i)
    for (std::uint64_t j = 0; j < d1; ++j) {
      if (stopped()) return kStatusStopped;
      for (std::uint64_t k = 0; k < d0; ++k, ++n)
        for (int a = 0; a < 3; ++a) m->nodes[3 * n + a] = VMgrid_coordinate(grid, a, i, j, k);
    }

  // Five tetrahedra per cell; the split alternates with the cell's parity so
  // that the face diagonals of neighbouring cells meet.
  int* e = m->elements;
  for (std::uint64_t i = 0; i < l; ++i)
    for (std::uint64_t j = 0; j < h; ++j) {
      if (stopped()) return kStatusStopped;
      for (std::uint64_t k = 0; k < g; ++k) {
        // The corner digits are the offsets along i, j and k. The numbering matches the node loop
        // above, where k runs fastest: one step in j adds d0 and one step in i adds d0 * d1.
        const int p000 = static_cast<int>((i * d1 + j) * d0 + k);
        const int p001 = p000 + 1;
        const int p010 = p000 + static_cast<int>(d0);
        const int p011 = p010 + 1;
        const int p100 = p000 + static_cast<int>(d0 * d1);
        const int p101 = p100 + 1;
        const int p110 = p100 + static_cast<int>(d0);
        const int p111 = p110 + 1;
        // The parity flips between cells that share a face. An even cell cuts its high-k face
        // along p001-p111; the next cell in k is odd and cuts its low-k face along p000-p110,
        // which are the same two nodes. In both splits the fifth tetrahedron is the central one
        // and touches no outer cell face.
        if ((i ^ j ^ k) & 1) {
          const int t[20] = {p000, p011, p010, p110, p000, p001, p011, p101, p011, p101,
                             p111, p110, p100, p110, p101, p000, p000, p101, p011, p110};
          std::memcpy(e, t, sizeof t);
        } else {
          const int t[20] = {p000, p001, p010, p100, p001, p011, p010, p111, p001, p101,
                             p111, p100, p100, p110, p111, p010, p100, p001, p010, p111};
          std::memcpy(e, t, sizeof t);
        }
        e += 20;
      }
    }

  // Boundary faces as (element, local face), plane by plane.
  if (cells) {
    int* be = m->boundary_elements;
    std::uint8_t* bf = m->boundary_faces;
    std::size_t b = 0;
    // Appends one face; the position b becomes the boundary number that the neighbour table refers
    // to.
    auto add = [&](std::uint64_t element, int face) {
      be[b] = static_cast<int>(element);
      bf[b] = static_cast<std::uint8_t>(face);
      ++b;
    };
    // Cell number in the order of the element loop, so the tetrahedra of cell c are elements 5c to
    // 5c+4. The face numbers below depend on the node order in the two tables above; changing
    // either table means checking them all again.
    auto cell = [&](std::uint64_t i, std::uint64_t j, std::uint64_t k) { return (i * h + j) * g + k; };
    auto odd = [](std::uint64_t i, std::uint64_t j, std::uint64_t k) { return ((i ^ j ^ k) & 1) != 0; };
    // In the plane i = 0, face 3 is (q0, q1, q2). In an even cell, elements 0 and 1 give p000,
    // p001, p010 and p001, p011, p010, which together cover the square. The odd split uses the
    // same elements and face numbers here.
    for (std::uint64_t j = 0; j < h; ++j)
      for (std::uint64_t k = 0; k < g; ++k) {
        const std::uint64_t c = cell(0, j, k);
        add(5 * c, 3);
        add(5 * c + 1, 3);
      }
    for (std::uint64_t j = 0; j < h; ++j)
      for (std::uint64_t k = 0; k < g; ++k) {
        const std::uint64_t c = cell(l - 1, j, k);
        add(5 * c + 2, 0);
        add(5 * c + 3, 3);
      }
    for (std::uint64_t j = 0; j < h; ++j)
      for (std::uint64_t i = 0; i < l; ++i) {
        const std::uint64_t c = cell(i, j, g - 1);
        // The two splits list the corners of element 1 differently: the corner with low k is q0 in
        // an odd cell and q2 in an even one, and the outer face is the one opposite it.
        add(5 * c + 1, odd(i, j, g - 1) ? 0 : 2);
        add(5 * c + 2, 3);
      }
    for (std::uint64_t j = 0; j < h; ++j)
      for (std::uint64_t i = 0; i < l; ++i) {
        const std::uint64_t c = cell(i, j, 0);
        add(5 * c, 1);
        add(5 * c + 3, 2);
      }
    for (std::uint64_t i = 0; i < l; ++i)
      for (std::uint64_t k = 0; k < g; ++k) {
        const std::uint64_t c = cell(i, 0, k);
        // On the two j planes even the elements that touch the boundary depend on parity: 1 and 3
        // for odd cells at j = 0, but 0 and 2 for even ones.
        if (odd(i, 0, k)) {
          add(5 * c + 1, 2);
          add(5 * c + 3, 1);
        } else {
          add(5 * c, 2);
          add(5 * c + 2, 2);
        }
      }
    for (std::uint64_t i = 0; i < l; ++i)
      for (std::uint64_t k = 0; k < g; ++k) {
        const std::uint64_t c = cell(i, h - 1, k);
        if (odd(i, h - 1, k)) {
          add(5 * c, 0);
          add(5 * c + 2, 1);
        } else {
          add(5 * c + 1, 0);
          add(5 * c + 3, 0);
        }
      }
  }
  VMcopy_grid_placement(m, grid);
  *out = m;
  return kStatusSuccess;
}

// Toggles each face in a hash table: the first meeting inserts it, the second removes it, a third
// inserts it again. Records still in use at the end are the boundary. Node indices are not
// validated here, and an existing neighbour table is left as it is.
int VMcalc_fem_boundary(FemMesh* mesh) {
  if (!mesh) return kStatusBadArgument;
  std::free(mesh->boundary_elements);
  std::free(mesh->boundary_faces);
  mesh->boundary_elements = nullptr;
  mesh->boundary_faces = nullptr;
  mesh->boundary_count = 0;

  // Links are pool indices, not pointers, so they stay valid when the pool is resized.
  struct FaceRecord {
    int nodes[3];  // sorted descending
    int element;
    std::uint32_t next;  // chain or free-list link
    std::uint8_t face;
    bool used;
  };
  const auto n = static_cast<std::uint64_t>(std::max(0, mesh->node_count));
  // Setting the low bit keeps the size odd and at least 1, so the modulo below is defined even for
  // a mesh without nodes.
  const std::uint64_t table_size = (3 * n) | 1;
  const std::uint64_t pool_start = 2 * n + 2;
  if (table_size >= kNone || pool_start >= kNone) return kStatusNoMemory;
  try {
    std::vector<std::uint32_t> buckets(table_size, kNone);
    std::vector<FaceRecord> pool;
    std::uint32_t free_list = kNone;
    // Adds pool records [from, to) to the free list in index order.
    auto grow = [&](std::uint64_t to) {
      if (to >= kNone) throw std::bad_alloc();
      const std::size_t from = pool.size();
      pool.resize(static_cast<std::size_t>(to));
      // Pushing from the highest index down leaves the lowest new record at the front of the free
      // list.
      for (std::size_t r = pool.size(); r-- > from;) {
        pool[r].next = free_list;
        pool[r].used = false;
        free_list = static_cast<std::uint32_t>(r);
      }
    };
    grow(pool_start);
    const int* q = mesh->elements;
    for (int e = 0; e < mesh->element_count; ++e, q += 4) {
      for (int f = 0; f < 4; ++f) {
        int t[3] = {q[kFemFaceNodes[f][0]], q[kFemFaceNodes[f][1]], q[kFemFaceNodes[f][2]]};
        // Two elements list a shared face in different corner orders; sorting makes them equal, so
        // (2, 9, 5) and (5, 2, 9) both become (9, 5, 2). With 10 nodes the table has 31 buckets,
        // and 9 ^ 5 ^ 2 = 14 selects bucket 14.
        std::sort(t, t + 3, [](int a, int b) { return a > b; });
        const std::uint64_t hash =
            (static_cast<std::uint32_t>(t[0]) ^ static_cast<std::uint32_t>(t[1]) ^ static_cast<std::uint32_t>(t[2])) %
            table_size;
        // Points at whichever index leads to the current record, the bucket head or the previous
        // record's next, so removal needs no special case for the first one.
        std::uint32_t* link = &buckets[hash];
        bool matched = false;
        while (*link != kNone) {
          FaceRecord& r = pool[*link];
          if (r.nodes[0] == t[0] && r.nodes[1] == t[1] && r.nodes[2] == t[2]) {
            // Seen twice: an inner face. Back to the front of the free list.
            const std::uint32_t index = *link;
            *link = r.next;
            r.used = false;
            r.next = free_list;
            free_list = index;
            matched = true;
            break;
          }
          link = &r.next;
        }
        if (matched) continue;
        // Grows by half, and by at least one record. Resizing can move the pool and leave link
        // dangling, so the insertion below goes through buckets[hash] and takes its record
        // reference only afterwards.
        if (free_list == kNone) grow(pool.size() + std::max<std::size_t>(1, pool.size() / 2));
        const std::uint32_t index = free_list;
        FaceRecord& r = pool[index];
        free_list = r.next;
        std::copy(t, t + 3, r.nodes);
        r.element = e;
        r.face = static_cast<std::uint8_t>(f);
        r.used = true;
        r.next = buckets[hash];
        buckets[hash] = index;
      }
    }
    std::uint64_t count = 0;
    // Counted first so that the arrays get their exact size; a closed mesh without boundary gives
    // zero and two null arrays.
    for (const FaceRecord& r : pool) count += r.used ? 1 : 0;
    if (count > kMaxModelCount) return kStatusNoMemory;
    bool ok = true;
    int* be = alloc_array<int>(static_cast<std::int64_t>(count), 1, ok);
    std::uint8_t* bf = alloc_array<std::uint8_t>(static_cast<std::int64_t>(count), 1, ok);
    if (!ok) {
      std::free(be);
      std::free(bf);
      return kStatusNoMemory;
    }
    std::size_t b = 0;
    // The list follows pool slots, which are reused after a match, so it is not sorted by element.
    for (const FaceRecord& r : pool) {
      if (!r.used) continue;
      be[b] = r.element;
      bf[b] = r.face;
      ++b;
    }
    mesh->boundary_elements = be;
    mesh->boundary_faces = bf;
    mesh->boundary_count = static_cast<int>(count);
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  }
  return kStatusSuccess;
}

// Finds the element across each face by intersecting the element lists of its three nodes. A null
// mesh counts as success; a bad or inconsistent mesh loses its neighbour table, so no half-filled
// one remains.
int VMcalc_fem_adjacency(FemMesh* mesh) {
  if (!mesh) return kStatusSuccess;
  if (mesh->type != kGridFemMesh) return kStatusBadArgument;
  const int ne = mesh->element_count;
  const int nn = mesh->node_count;
  // Element numbers and complemented boundary numbers must stay clear of the
  // "unknown" marker bit.
  if (ne >= kFemNoNeighbour || mesh->boundary_count >= kFemNoNeighbour) return kStatusBadArgument;
  bool ok = true;
  // An existing table is refilled in place, which requires that element_count has not grown since
  // it was allocated.
  if (!mesh->neighbours) {
    mesh->neighbours = alloc_array<int>(ne, 4, ok);
    if (!ok) return kStatusNoMemory;
  }
  int* nb = mesh->neighbours;
  const int* el = mesh->elements;
  // The mesh was changed only in its neighbour table, so dropping that is the whole clean-up.
  auto fail = [mesh]() {
    std::free(mesh->neighbours);
    mesh->neighbours = nullptr;
    return kStatusBadArgument;
  };
  auto report = [el](int e) {
    const int* q = el + 4 * static_cast<std::size_t>(e);
    std::fprintf(stderr, "VMcalc_fem_adjacency(): tetrahedron %d (%d,%d,%d,%d) ", e, q[0], q[1], q[2], q[3]);
  };
  std::fill(nb, nb + 4 * static_cast<std::size_t>(ne), kFemNoNeighbour);
  for (int b = 0; b < mesh->boundary_count; ++b) {
    const int e = mesh->boundary_elements[b];
    const int f = mesh->boundary_faces[b];
    // The face is stored unsigned, so only its upper bound needs a test.
    if (e < 0 || e >= ne || f > 3) return fail();
    // The complement is negative even for boundary 0, which becomes -1, so it cannot be confused
    // with an element number.
    nb[4 * static_cast<std::size_t>(e) + f] = ~b;
  }
  try {
    // Per-node lists of the elements using the node, ascending.
    std::vector<int> head(static_cast<std::size_t>(std::max(0, nn)), -1);
    // Slot 4e + v holds the element after e in the list of the node at corner v of e, so all lists
    // share one array.
    std::vector<int> next(4 * static_cast<std::size_t>(ne), -1);
    // Each element is pushed at the front of its lists, so running downwards leaves them
    // ascending, as the intersection below needs.
    for (int e = ne - 1; e >= 0; --e) {
      const int* q = el + 4 * static_cast<std::size_t>(e);
      if (!element_nodes_valid(q, nn)) {
        report(e);
        std::fprintf(stderr, "refers to a missing node\n");
        return fail();
      }
      // Distinct corners matter later: with a repeated node, the search for the corner outside a
      // shared face could run past the fourth one.
      if (element_degenerate(q)) {
        report(e);
        std::fprintf(stderr, "is degenerate\n");
        return fail();
      }
      for (int v = 0; v < 4; ++v) {
        next[4 * static_cast<std::size_t>(e) + v] = head[static_cast<std::size_t>(q[v])];
        head[static_cast<std::size_t>(q[v])] = e;
      }
    }
    // The successor of element e in the list of node `node`.
    auto successor = [&](int e, int node) {
      const int* q = el + 4 * static_cast<std::size_t>(e);
      for (int v = 0; v < 4; ++v)
        if (q[v] == node) return next[4 * static_cast<std::size_t>(e) + v];
      return -1;
    };
    // Looks only above c, so a pair of neighbours is found once, from its lower-numbered element.
    auto first_after = [&](int node, int c) {
      int e = head[static_cast<std::size_t>(node)];
      while (e >= 0 && e <= c) e = successor(e, node);
      return e;
    };
    for (int c = 0; c < ne; ++c) {
      const int* qc = el + 4 * static_cast<std::size_t>(c);
      for (int f = 0; f < 4; ++f) {
        if (!(nb[4 * static_cast<std::size_t>(c) + f] & kFemNoNeighbour)) continue;
        // The three corners other than f span the face opposite f; their order does not matter for
        // the search.
        const int g = qc[(f + 1) % 4], h = qc[(f + 2) % 4], o = qc[(f + 3) % 4];
        int a = first_after(g, c), b = first_after(h, c), d = first_after(o, c);
        int u = -1;
        while (a >= 0 && b >= 0 && d >= 0) {
          if (a == b && b == d) {
            u = a;
            break;
          }
          // All three cursors advance to the largest of them, since no smaller element can be in
          // every list. With cursors at 4, 7 and 9 and the lists (4, 9), (7, 9) and (9), the first
          // two move to 9 and the match is element 9. A list that runs out ends the search.
          const int top = std::max({a, b, d});
          while (a >= 0 && a < top) a = successor(a, g);
          while (b >= 0 && b < top) b = successor(b, h);
          while (d >= 0 && d < top) d = successor(d, o);
        }
        // No higher element shares the face, so its entry stays as it was.
        if (u < 0) continue;
        const int* qu = el + 4 * static_cast<std::size_t>(u);
        // Finds the corner of u that is not on the shared face; by the numbering of local faces
        // its position is also the number of that face in u.
        int m = 0;
        while (m < 4 && (qu[m] == g || qu[m] == h || qu[m] == o)) ++m;
        // If the remaining corner is the same as well, both elements have the same four nodes.
        if (qu[m] == qc[f]) {
          report(c);
          std::fprintf(stderr, "duplicates tetrahedron %d\n", u);
          return fail();
        }
        // The link is written on both sides together, and only if the far side is still unknown. A
        // far side already claimed by a boundary face or another element means that the mesh is
        // inconsistent.
        int& back = nb[4 * static_cast<std::size_t>(u) + m];
        if (back == kFemNoNeighbour) {
          nb[4 * static_cast<std::size_t>(c) + f] = u;
          back = c;
        } else {
          report(u);
          std::fprintf(stderr, "face %d already connected to ", m);
          if (back < 0)
            std::fprintf(stderr, "boundary %d\n", ~back);
          else
            std::fprintf(stderr, "element %d\n", back);
          return fail();
        }
      }
    }
  } catch (const std::bad_alloc&) {
    std::free(mesh->neighbours);
    mesh->neighbours = nullptr;
    return kStatusNoMemory;
  }
  return kStatusSuccess;
}

// Expands the triple product directly. For the corners (0,0,0), (1,0,0), (0,1,0), (0,0,1) it gives
// 1, a volume of 1/6. The four indices must be valid; VMfem_volume checks them first.
double VMfem_element_determinant(const FemMesh* m, const int* q) {
  double p0[3], p1[3], p2[3], p3[3];
  element_position(m, q[0], p0);
  element_position(m, q[1], p1);
  element_position(m, q[2], p2);
  element_position(m, q[3], p3);
  const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const double b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  const double c[3] = {p3[0] - p0[0], p3[1] - p0[1], p3[2] - p0[2]};
  return a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// Adds up the determinants and turns negatively oriented elements round on the way, so the node
// order in elements may differ after the call. Elements with node indices out of range are
// skipped.
double VMfem_volume(FemMesh* mesh) {
  if (!mesh || !mesh->elements) return 0.0;
  double sum = 0.0;
  int* q = mesh->elements;
  std::vector<bool> swapped;
  for (int e = 0; e < mesh->element_count; ++e, q += 4) {
    if (!element_nodes_valid(q, mesh->node_count)) continue;
    double det = VMfem_element_determinant(mesh, q);
    if (!(det >= 0.0)) {
      // Exchanging two corners negates the determinant, so the sign is flipped without computing
      // it again.
      std::swap(q[1], q[2]);
      det = -det;
      try {
        // The marks are allocated at the first exchange, so a mesh that is already well oriented
        // needs no extra memory and skips the pass below.
        if (swapped.empty()) swapped.resize(static_cast<std::size_t>(mesh->element_count));
        swapped[static_cast<std::size_t>(e)] = true;
      } catch (const std::bad_alloc&) {
        // Without the mark the face numbers below cannot be kept in step:
        // drop the neighbour table, which is rebuilt on demand.
        std::free(mesh->neighbours);
        mesh->neighbours = nullptr;
      }
    }
    sum += det;
  }
  // Exchanging q1 and q2 exchanges local faces 1 and 2 (the faces opposite
  // them): keep the boundary list and the neighbour table naming the same faces.
  if (!swapped.empty()) {
    for (int b = 0; b < mesh->boundary_count; ++b) {
      const int e = mesh->boundary_elements[b];
      std::uint8_t& f = mesh->boundary_faces[b];
      // 3 - f turns 1 into 2 and 2 into 1; faces 0 and 3 keep their numbers because their opposite
      // corners did not move.
      if (e >= 0 && e < mesh->element_count && swapped[static_cast<std::size_t>(e)] && (f == 1 || f == 2))
        f = static_cast<std::uint8_t>(3 - f);
    }
    if (mesh->neighbours)
      for (int e = 0; e < mesh->element_count; ++e)
        if (swapped[static_cast<std::size_t>(e)])
          std::swap(mesh->neighbours[4 * static_cast<std::size_t>(e) + 1], mesh->neighbours[4 * static_cast<std::size_t>(e) + 2]);
  }
  // Each determinant is six times a volume, so one division at the end is enough.
  return sum / 6.0;
}

namespace {

// Deep copy of the first `count` field slots of `src` into the same slots of
// `dst`, pointed at `grid`; empty slots stay empty.
int copy_value_fields(Dataset* dst, const Dataset* src, int count, Grid* grid) {
  for (int s = 0; s < count && s < src->nfields && s < dst->nfields; ++s) {
    const Field* f = src->fields[s];
    if (!f) continue;
    Field* copy = nullptr;
    const int code = VMcopy_field(&copy, f);
    // Copies made so far stay in dst, and the caller releases them by freeing the dataset.
    if (code != kStatusSuccess) return code;
    // The copy must refer to the new mesh before its accessors are bound.
    copy->grid = grid;
    VMbind_field_accessors(copy);
    dst->fields[s] = copy;
  }
  return kStatusSuccess;
}

// Uses the same test as the copy loop in VMgrid_dataset_to_fem, so the slots reserved there
// exactly fit the fields copied.
int value_field_count(const Dataset* ds) {
  int n = 0;
  for (int s = 0; s < ds->nfields; ++s)
    if (ds->fields[s] && !(ds->fields[s]->flags & kFieldCoordinate)) ++n;
  return n;
}

}  // namespace

int VMgrid_dataset_to_fem(Dataset** out, Dataset* dataset, const std::atomic<int>* stop) {
  *out = nullptr;
  // Success with a null result: callers must check the pointer as well as the status.
  if (!dataset) return kStatusSuccess;
  if (dataset->type != kGridStructured || !dataset->grid || dataset->grid->type != kGridStructured)
    return kStatusBadArgument;
  FemMesh* mesh = nullptr;
  int code = VMgrid_to_fem_mesh(&mesh, static_cast<StructuredGrid*>(dataset->grid), stop);
  if (code != kStatusSuccess) return code;
  const int values = value_field_count(dataset);
  Dataset* ds = nullptr;
  // Six slots are added after the value fields for the coordinate fields. With 2 value fields the
  // dataset has 8 slots and the coordinates start at slot 2.
  code = VMcreate_dataset(&ds, "Irreg1", dataset->description, kGridFemMesh, mesh, values + 6, 0);
  if (code != kStatusSuccess) {
    VMfree_fem_mesh(mesh);
    return code;
  }
  int slot = 0;
  for (int s = 0; s < dataset->nfields && code == kStatusSuccess; ++s) {
    const Field* f = dataset->fields[s];
    if (!f || (f->flags & kFieldCoordinate)) continue;
    Field* copy = nullptr;
    // Mesh nodes keep the grid's node order, so node values carry over without reordering.
    code = VMcopy_field(&copy, f);
    if (code != kStatusSuccess) break;
    copy->grid = mesh;
    VMbind_field_accessors(copy);
    ds->fields[slot++] = copy;
  }
  if (code == kStatusSuccess) code = VMadd_coordinate_fields_at(ds, values);
  if (code != kStatusSuccess) {
    // The dataset holds the mesh by now, so freeing the mesh separately would free it twice.
    VMfree_dataset(ds);
    return code;
  }
  *out = ds;
  return kStatusSuccess;
}

int VMcopy_fem_dataset(Dataset** out, Dataset* dataset) {
  *out = nullptr;
  if (!dataset) return kStatusSuccess;
  // The last six slots are taken to be coordinate fields; fewer than six would make the value
  // count negative below.
  if (dataset->type != kGridFemMesh || !dataset->grid || dataset->grid->type != kGridFemMesh || dataset->nfields < 6)
    return kStatusBadArgument;
  const auto* src = static_cast<const FemMesh*>(dataset->grid);
  FemMesh* mesh = nullptr;
  // The copy starts without a neighbour table, which is not carried over from the source.
  int code = VMcreate_fem_mesh(&mesh, src->box, src->element_count, src->node_count, src->boundary_count);
  if (code != kStatusSuccess) return code;
  VMcopy_grid_placement(mesh, src);
  // Arrays of zero length may be null, and memcpy must not be given null pointers even for zero
  // bytes.
  if (src->element_count) std::memcpy(mesh->elements, src->elements, 4 * sizeof(int) * static_cast<std::size_t>(src->element_count));
  if (src->node_count) std::memcpy(mesh->nodes, src->nodes, 3 * sizeof(float) * static_cast<std::size_t>(src->node_count));
  if (src->boundary_count) {
    std::memcpy(mesh->boundary_elements, src->boundary_elements, sizeof(int) * static_cast<std::size_t>(src->boundary_count));
    std::memcpy(mesh->boundary_faces, src->boundary_faces, static_cast<std::size_t>(src->boundary_count));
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
  // Value fields keep their slot numbers, gaps included, unlike the conversion, which closes gaps.
  // Coordinate fields are added anew for the copied mesh instead of being copied.
  code = copy_value_fields(ds, dataset, dataset->nfields - 6, mesh);
  if (code == kStatusSuccess) code = VMadd_coordinate_fields_at(ds, dataset->nfields - 6);
  if (code != kStatusSuccess) {
    VMfree_dataset(ds);
    return code;
  }
  *out = ds;
  return kStatusSuccess;
}

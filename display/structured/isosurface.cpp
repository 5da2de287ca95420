// Isosurfaces by marching cubes over the two-worker row pipeline.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "display/structured/internal.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "platform/sys/abort_flag.h"

using namespace quandor::display::detail;

int g_lightingPreference = 1;

// Drawing many recorded strips with one call (OpenGL 1.4; the GL library
// exports it).
extern "C" void glMultiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,
                                    GLsizei drawcount);

namespace {

// Everything one isosurface pass keeps per cell.
struct CellState {
  NodeVertex edge[12];
  CornerMark snap[12];
  int snapped;
  double t[12];  // where each edge vertex lies between the edge's corners
  int column;    // the cell whose edge vertices the slots hold (-2: none)
  // Per cut edge: from its corner below the threshold to its corner above
  // (the direction of rising values there).
  float uphill[12][3];
};

// The edges a cell shares with the cell before it along the row, as (edge
// of the cell before, edge of this cell): both join the same two nodes in
// the same direction, so their vertices are the same.
constexpr int kSharedEdges[4][2] = {{1, 3}, {5, 7}, {9, 8}, {10, 11}};

// out = a + t (b - a) per component; out never overlaps a or b.
inline void lerp3(float* __restrict out, const float* a, const float* b, float t) {
  const float r[3] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
  out[0] = r[0], out[1] = r[1], out[2] = r[2];
}

// The vertex of the edge from corner a to corner b at tf into o (normal,
// position), its normal finished as finish_normals finishes a gradient
// normal (scaled by flip / length).
inline void ready_edge(float* __restrict o, const NodeVertex& a, const NodeVertex& b, float tf, float flip) {
  lerp3(o + 3, a.position, b.position, tf);
  float n[3];
  lerp3(n, a.normal, b.normal, tf);
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length > 0.0f) {
    const float s = flip / length;
    o[0] = n[0] * s, o[1] = n[1] * s, o[2] = n[2] * s;
  } else {
    o[0] = n[0], o[1] = n[1], o[2] = n[2];
  }
}

// The recorded strips of a pass in the ready modes, drawn from their
// records: while a chunk of the cache fills, its strips are listed, and
// when the writer leaves the chunk (and when the pass ends) they are drawn
// in record order with one call, GL reading the vertices where the records
// hold them. The records of the pass all have an even number of words, so
// within one chunk every strip's vertices start on words of the same
// parity: with the arrays' stride at two words, vertex q of a strip whose
// data starts at word d is array element d / 2 + q times the vertex's
// words / 2. The strips are the same GL triangle strips, drawn in the same
// order, as the cells would draw them one by one, at a fraction of the
// calls. A strip that finds no room (memory ran out) is drawn on its own
// after those listed before it.
class RecordedStripDrawer {
 public:
  explicit RecordedStripDrawer(bool colors) : colors_(colors), step_(colors ? 5 : 3) {}
  ~RecordedStripDrawer() {
    draw_listed();
    if (arrays_) glPopClientAttrib();
    if (colors_ && last_color_) glColor4fv(last_color_);  // as the strips left it, one by one
  }
  RecordedStripDrawer(const RecordedStripDrawer&) = delete;
  RecordedStripDrawer& operator=(const RecordedStripDrawer&) = delete;

  // Reserves the record of a strip of n vertices (at most six) in `color`
  // (colours only), returns where its vertices go (null: nothing records,
  // draw it with draw_alone) and lists it for drawing.
  float* strip(int n, const float* color) {
    float* const d = VMcache_reserve_strip(std::uint32_t(n), 1, colors_ ? 1 : 0);
    if (!d) {
      draw_listed();
      return nullptr;
    }
    if (g_cacheChunk != chunk_) start_chunk(g_cacheChunk);
    const GLuint first = GLuint((d - base_) / 2), step = step_;
    GLuint* const list = next_index_;
    // Six indices whatever n: the ones past n are overwritten or unused.
    list[0] = first, list[1] = first + step, list[2] = first + 2 * step;
    list[3] = first + 3 * step, list[4] = first + 4 * step, list[5] = first + 5 * step;
    next_index_ += n;
    counts_[strips_] = GLsizei(n);
    lists_[strips_] = list;
    ++strips_;
    last_color_ = color;
    return d;
  }

  // The same for the `count` strips of n[0], n[1], ... vertices of one
  // cell, reserved together when they fit in the current chunk (else null:
  // reserve them one by one); the vertices of each strip follow the strip
  // before two words (opcode and count) after its last vertex.
  float* strips(int count, const std::uint8_t* n, const float* color) {
    float* const d = VMcache_reserve_strips(count, n, 1, colors_ ? 1 : 0);
    if (!d) return nullptr;
    if (g_cacheChunk != chunk_) start_chunk(g_cacheChunk);
    GLuint first = GLuint((d - base_) / 2);
    const GLuint step = step_;
    for (int q = 0; q < count; ++q) {
      GLuint* const list = next_index_;
      list[0] = first, list[1] = first + step, list[2] = first + 2 * step;
      list[3] = first + 3 * step, list[4] = first + 4 * step, list[5] = first + 5 * step;
      next_index_ += n[q];
      counts_[strips_] = GLsizei(n[q]);
      lists_[strips_] = list;
      ++strips_;
      first += GLuint(n[q]) * step + 1;  // the vertices, then the opcode and count
    }
    last_color_ = color;
    return d;
  }

  // A strip that is not recorded, drawn vertex by vertex.
  void draw_alone(const float* const* nv, int n, const float* color) {
    if (colors_) glColor4fv(color);
    glBegin(GL_TRIANGLE_STRIP);
    for (int q = 0; q < n; ++q) glNormal3fv(nv[q]), glVertex3fv(nv[q] + 3);
    glEnd();
    last_color_ = nullptr;
  }

 private:
  void start_chunk(CacheChunk* chunk) {
    draw_listed();
    chunk_ = chunk;
    // Where the pass's records start in this chunk decides the parity.
    base_ = reinterpret_cast<const float*>(chunk->words.data()) + (chunk->write_index & 1u);
    // A strip record has at least 20 words and as many as its vertices
    // (six words each); six indices are written per strip.
    const std::size_t words = chunk->words.size();
    indices_.resize(words / 6 + 8);
    counts_.resize(words / 20 + 1);
    lists_.resize(words / 20 + 1);
    next_index_ = indices_.data();
    strips_ = 0;
  }

  void draw_listed() {
    if (!strips_) return;
    if (!arrays_) {
      // GL's client array state is given back when the pass ends.
      glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      glDisableClientState(GL_EDGE_FLAG_ARRAY);
      glDisableClientState(GL_INDEX_ARRAY);
      glEnableClientState(GL_NORMAL_ARRAY);
      glEnableClientState(GL_VERTEX_ARRAY);
      if (colors_)
        glEnableClientState(GL_COLOR_ARRAY);
      else
        glDisableClientState(GL_COLOR_ARRAY);
      arrays_ = true;
    }
    const int normal_at = colors_ ? 4 : 0;
    if (colors_) glColorPointer(4, GL_FLOAT, 2 * sizeof(float), base_);
    glNormalPointer(GL_FLOAT, 2 * sizeof(float), base_ + normal_at);
    glVertexPointer(3, GL_FLOAT, 2 * sizeof(float), base_ + normal_at + 3);
    glMultiDrawElements(GL_TRIANGLE_STRIP, counts_.data(), GL_UNSIGNED_INT,
                        reinterpret_cast<const void* const*>(lists_.data()), GLsizei(strips_));
    next_index_ = indices_.data();
    strips_ = 0;
  }

  const bool colors_;
  const GLuint step_;  // array elements (two words each) per vertex
  bool arrays_ = false;
  CacheChunk* chunk_ = nullptr;
  const float* base_ = nullptr;  // array element 0 of the chunk
  std::vector<GLuint> indices_;
  GLuint* next_index_ = nullptr;
  std::vector<GLsizei> counts_;
  std::vector<const GLuint*> lists_;
  int strips_ = 0;
  const float* last_color_ = nullptr;
};

// A case's primitives as the cells record them: the number of strips (a
// group of separate triangles is a strip of three each), their vertex
// counts, and the edges of their vertices, strip after strip.
struct CaseStrips {
  std::uint8_t count;
  std::uint8_t n[5];
  std::int8_t edges[16];
};

const CaseStrips* case_strips() {
  static const std::vector<CaseStrips> table = [] {
    std::vector<CaseStrips> t(256, CaseStrips{});
    for (int cs = 0; cs < 256; ++cs) {
      const CubeCase& cc = g_cubeCaseTable[cs];
      CaseStrips& x = t[std::size_t(cs)];
      int at = 0;
      for (int g = 0; g < 2; ++g) {
        const int kind = cc.group[g][0], count = cc.group[g][1];
        if (kind == 1) {
          x.n[x.count++] = std::uint8_t(count);
          at += count;
        } else if (kind == 2) {
          for (int q = 0; q < count; ++q, at += 3) x.n[x.count++] = 3;
        }
      }
      std::copy(cc.edges, cc.edges + at, x.edges);
    }
    return t;
  }();
  return table.data();
}

// The cells of the ready modes: every edge vertex made once per row pair it
// belongs to, in slots by column, finished for GL (normal at unit length
// times the lighting flip, then position), and each cell's strips written
// straight from the slots into their records. The slots of an edge that a
// cell shares with the cell before it along the row, or with the cell
// below it in the row pair before (when that pair was drawn just before),
// already hold its vertex: the same two nodes in the same order give the
// same vertex, whichever cell makes it. Every cut cell of a drawn row pair
// is drawn, and an edge cut in one of its cells is cut in all of them, so
// a slot read was written by the cell before.
class ReadyCells {
 public:
  ReadyCells(int columns, double threshold, float flip, bool colors)
      : threshold_(threshold), flip_(flip), colors_(colors), drawer_(colors) {
    for (int a = 0; a < kSlotArrays; ++a) {
      store_[a].resize(std::size_t(columns + 2) * 6);
      slots_[a] = store_[a].data();
    }
  }

  // The row pair (row, row + 1) of the plane pair from plane k: its rows.
  void start_row_pair(int k, int row, const NodeVertex* r0, const NodeVertex* s0, const NodeVertex* r1,
                      const NodeVertex* s1) {
    below_ = k == plane_ && row == row_ + 1;
    plane_ = k, row_ = row;
    column_ = -2;
    // The slots of the edges at row + 1 become those at row of the next pair.
    std::swap(slots_[kXk0], slots_[kXk1]);
    std::swap(slots_[kXl0], slots_[kXl1]);
    std::swap(slots_[kZ0], slots_[kZ1]);
    const NodeVertex* const rows[4] = {r0, s0, r1, s1};
#pragma GCC unroll 12
    for (int e = 0; e < 12; ++e) {
      slot_[e] = slots_[kEdgeSlots[e]] + 6 * kEdgeColumn[e];
      const int a = g_cubeEdgeCorners[0][e], b = g_cubeEdgeCorners[1][e];
      from_[e] = rows[kCornerRow[a]] + kCornerColumn[a];
      to_[e] = rows[kCornerRow[b]] + kCornerColumn[b];
    }
  }

  // Draws the row pair's cells v in [first, last) that `cut` flags (every
  // one when it is null), case_of(v) giving each cell's case (0 and 255
  // draw nothing); `corner_colors`: the row whose node v colours cell v,
  // when strips take one. False when the abort flag stopped the pair (the
  // cells before it are drawn).
  template <class CaseOf>
  bool row_pair(const std::uint64_t* cut, int first, int last, CaseOf&& case_of, const NodeVertex* corner_colors) {
    return for_each_cell(cut, first, last, [&](int v) {
      if (g_abortRequested.load(std::memory_order_relaxed)) return false;
      const int cs = case_of(v);
      if (cs == 0 || cs == 255) return true;
      edges(v, cs);
      strips(v, cs, corner_colors ? corner_colors[v].color : nullptr);
      return true;
    });
  }

 private:
  // The vertices of cell v's cut edges (case cs) that the cells before did
  // not make, into their slots.
  void edges(int v, int cs) {
    unsigned todo = g_cubeCaseTable[cs].edge_mask;
    if (v == column_ + 1) todo &= ~kAlongRow;
    if (below_) todo &= ~kFromBelow;
    column_ = v;
    const std::ptrdiff_t at = 6 * std::ptrdiff_t(v);
    for (; todo; todo &= todo - 1) {
      const int e = __builtin_ctz(todo);
      const NodeVertex& a = from_[e][v];
      const NodeVertex& b = to_[e][v];
      const double t = (threshold_ - double(a.scan_value)) / (double(b.scan_value) - double(a.scan_value));
      ready_edge(slot_[e] + at, a, b, static_cast<float>(t), flip_);
    }
  }

  // The strips of cell v (case cs) from the slots (`color`: the cell's
  // colour where strips take one).
  void strips(int v, int cs, const float* color) {
    const std::ptrdiff_t at = 6 * std::ptrdiff_t(v);
    const CaseStrips& k = strips_[cs];
    const std::int8_t* list = k.edges;
    float* d = drawer_.strips(k.count, k.n, color);
    if (!d) {
      for (int q = 0; q < k.count; list += k.n[q], ++q) strip(list, k.n[q], at, color);
      return;
    }
    for (int q = 0; q < k.count; ++q) {
      d = vertices(d, list, k.n[q], at, color) + 2;  // then the next strip's opcode and count
      list += k.n[q];
    }
  }

  // Writes the record's vertices of the strip through the slots `list` of
  // cell `at` / 6 (the colour first, when strips take one); returns where
  // they end.
  float* vertices(float* d, const std::int8_t* list, int n, std::ptrdiff_t at, const float* color) const {
    if (colors_) {
      for (int q = 0; q < n; ++q, d += 10) {
        std::memcpy(d, color, 4 * sizeof(float));
        std::memcpy(d + 4, slot_[list[q]] + at, 6 * sizeof(float));
      }
    } else {
      for (int q = 0; q < n; ++q, d += 6) std::memcpy(d, slot_[list[q]] + at, 6 * sizeof(float));
    }
    return d;
  }

  // The slot arrays: x edges of plane k at rows row and row + 1, of plane
  // k + 1 at both rows, y edges of both planes, z edges at both rows; by
  // column.
  enum { kXk0, kXk1, kXl0, kXl1, kYk, kYl, kZ0, kZ1, kSlotArrays };
  static constexpr std::uint8_t kEdgeSlots[12] = {kXk0, kYk, kXk1, kYk, kXl0, kYl, kXl1, kYl, kZ0, kZ0, kZ1, kZ1};
  static constexpr std::uint8_t kEdgeColumn[12] = {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0};
  // Corner c of cell v is node v + kCornerColumn[c] of row kCornerRow[c]
  // (rows r0, s0, r1, s1).
  static constexpr std::uint8_t kCornerRow[8] = {0, 0, 1, 1, 2, 2, 3, 3};
  static constexpr std::uint8_t kCornerColumn[8] = {0, 1, 1, 0, 0, 1, 1, 0};
  // Edges whose vertex the cell before along the row made (its edges 1, 5,
  // 9, 10), and those the cell below made in the pair before (its 2, 6,
  // 11, 10).
  static constexpr unsigned kAlongRow = (1u << 3) | (1u << 7) | (1u << 8) | (1u << 11);
  static constexpr unsigned kFromBelow = (1u << 0) | (1u << 4) | (1u << 8) | (1u << 9);

  // One strip of a cell reserved on its own (its cell's strips did not fit
  // in the chunk together), or drawn alone when nothing records.
  void strip(const std::int8_t* list, int n, std::ptrdiff_t at, const float* color) {
    if (float* d = drawer_.strip(n, color)) {
      vertices(d, list, n, at, color);
      return;
    }
    const float* nv[6];
    for (int q = 0; q < n; ++q) nv[q] = slot_[list[q]] + at;
    drawer_.draw_alone(nv, n, color);
  }

  const double threshold_;
  const float flip_;
  const bool colors_;
  const CaseStrips* const strips_ = case_strips();
  RecordedStripDrawer drawer_;
  std::vector<float> store_[kSlotArrays];
  float* slots_[kSlotArrays] = {};
  // Per edge of the row pair's cells: the slot of cell 0 and the nodes it
  // joins in cell 0 (cell v: v slots and nodes on).
  float* slot_[12] = {};
  const NodeVertex* from_[12] = {};
  const NodeVertex* to_[12] = {};
  int plane_ = -2, row_ = -2;
  bool below_ = false;
  int column_ = -2;
};

bool valid_block(const StructuredGrid* grid, const IndexBlock* b) {
  return b->i0 <= b->i1 && b->j0 <= b->j1 && b->k0 <= b->k1 && b->i1 < grid->dims[0] && b->j1 < grid->dims[1] &&
         b->k1 < grid->dims[2];
}

}  // namespace

namespace quandor::display::detail {
bool structured_args(const StructuredGrid* grid, const IndexBlock* block) {
  return grid && block && grid->type == kGridStructured && valid_block(grid, block);
}
}  // namespace quandor::display::detail

int VMdraw_isosurface(const StructuredGrid* grid, const Field* iso_field, const Field* color_field,
                      const IndexBlock* block, double threshold) {
  if (!structured_args(grid, block) || !iso_field || !iso_field->get_value) return kStatusBadArgument;
  if (!color_field || !color_field->get_value) color_field = iso_field;
  // Half-cell colouring (mode 8) draws each cell in the colour of its corner-0 node.
  const WholeCellColouring whole_cells;
  const int mode = g_drawColorMode;
  const bool symbolic = (color_field->flags & kFieldSymbol) != 0;
  const bool values = g_drawValueColors && !symbolic && color_field != iso_field;
  RowSet set(grid, color_field, 1, 0, 2, values ? 1 : 0, kScanFieldGradient);
  RowJob& job = set.job;
  job.scan_field = iso_field;
  job.threshold = threshold;
  job.edge_ends = 1;
  const float alpha = job.alpha;
  ClassCursor cursor{};
  if (mode != 1) VMinit_class_cursor(&cursor, alpha);

  // The template edge vertex: the threshold's colour and a zero normal.
  NodeVertex tmpl{};
  tmpl.field_value = static_cast<float>(threshold);
  tmpl.color_value = tmpl.field_value;
  tmpl.color[3] = alpha;
  if (mode != 1 && mode != 7) {
    cursor.vertex = &tmpl;
    VMclass_of_value(&cursor);
  }
  CellState cell;
  for (auto& e : cell.edge) e = tmpl;
  const bool flat = !g_drawNormals && mode != 6;
  const bool lerp_normals = g_drawNormals && mode != 6;
  const float flip = g_lightingPreference == 0 ? -1.0f : 1.0f;
  // Mode 6 draws contours without lighting; every other mode gets its
  // normals at unit length and facing the lit side.
  const NormalFinish finish{cell.uphill, flat, flip};
  const NormalFinish* shading = mode != 6 ? &finish : nullptr;
  // Gradient normals in the modes that draw whole strips in one colour or
  // none, recorded into a graphics cache: each edge vertex made once.
  const bool ready_modes = shading && !flat && lerp_normals && (mode == 1 || mode == 7);
  std::optional<ReadyCells> ready;
  const bool inline_rows = pipeline_inline();

  // A failed start or setup is shown by its routine and returned; a
  // synchronisation failure is shown and ends the pass.
  const int status = sweep_plane_pairs(set, block, [&](GridRow** rows, int vf, int vl, const PairBits& bits) {
    const NodeVertex* r0 = rows[0]->vertices;
    const NodeVertex* s0 = rows[1]->vertices;
    const NodeVertex* r1 = rows[7]->vertices;
    const NodeVertex* s1 = rows[8]->vertices;
    cell.column = -2;
    const bool use_ready = ready_modes && set.capture.positions && ExportCaptureMode != 1 && g_graphicsCaching == 1;
    if (use_ready) {
      if (!ready) ready.emplace(int(block->i1 - block->i0) + 1, threshold, flip, mode == 7);
      ready->start_row_pair(rows[0]->fixed_index, rows[0]->row_index, r0, s0, r1, s1);
    }
    if (bits.cut && !inline_rows) {
      // The row workers computed the rows a while ago and they have left
      // the caches: ask for the corners of all the pair's cut cells before
      // the first is drawn (rows computed on this thread were computed
      // just before).
      for_each_cell(bits.cut, vf, vl, [&](int v) {
        for (const NodeVertex* row : {r0, s0, r1, s1}) {
          __builtin_prefetch(row + v);
          __builtin_prefetch(reinterpret_cast<const char*>(row + v + 2) - 1);
        }
        return true;
      });
    }
    // The case of cell v from the nodes above the threshold, or from the
    // corners' scan values when every node of the rows was computed.
    auto case_of = [&](int v) {
      if (bits.cut) return cell_case(bits, v);
      const NodeVertex* c[8] = {&r0[v], &r0[v + 1], &s0[v + 1], &s0[v], &r1[v], &r1[v + 1], &s1[v + 1], &s1[v]};
      int cs = 0;
      for (int q = 0; q < 8; ++q)
        if (double(c[q]->scan_value) > threshold) cs |= 1 << (7 - q);
      return cs;
    };
    if (use_ready) return ready->row_pair(bits.cut, vf, vl, case_of, mode == 7 ? r0 : nullptr);
    // Cells the check worker found uncut give case 0 or 255; with sparse
    // rows their corners were not computed, so they are passed over here.
    return for_each_cell(bits.cut, vf, vl, [&](int v) {
      if (g_abortRequested.load(std::memory_order_relaxed)) return false;
      const int cs = case_of(v);
      if (cs == 0 || cs == 255) return true;
      const CubeCase& cc = g_cubeCaseTable[cs];
      const NodeVertex* c[8] = {&r0[v], &r0[v + 1], &s0[v + 1], &s0[v], &r1[v], &r1[v + 1], &s1[v + 1], &s1[v]};
      cell.snapped = 0;
      unsigned todo = cc.edge_mask;
      auto snap = [&](int e, double t) {
        cell.t[e] = t;
        cell.snap[e].coincides = 0;
        if ((t >= -0.005 && t <= 0.005) || (t >= 0.995 && t <= 1.005)) {
          cell.snap[e] = {1, t < 0.5 ? g_cubeEdgeCorners[0][e] : g_cubeEdgeCorners[1][e]};
          ++cell.snapped;
        }
      };
      if (v == cell.column + 1) {
        // The cell before computed the vertices of the face between them.
        for (const auto& shared : kSharedEdges) {
          const unsigned bit = 1u << shared[1];
          if (!(todo & bit)) continue;
          cell.edge[shared[1]] = cell.edge[shared[0]];
          for (int x = 0; x < 3; ++x) cell.uphill[shared[1]][x] = cell.uphill[shared[0]][x];
          snap(shared[1], cell.t[shared[0]]);
          todo &= ~bit;
        }
      }
      cell.column = v;
      for (unsigned mask = todo; mask; mask &= mask - 1) {
        const int e = __builtin_ctz(mask);  // the cut edges in edge order
        const NodeVertex& a = *c[g_cubeEdgeCorners[0][e]];
        const NodeVertex& b = *c[g_cubeEdgeCorners[1][e]];
        NodeVertex& out = cell.edge[e];
        const double t = (threshold - double(a.scan_value)) / (double(b.scan_value) - double(a.scan_value));
        const float tf = static_cast<float>(t);
        snap(e, t);
        lerp3(out.position, a.position, b.position, tf);
        const bool a_high = double(a.scan_value) > threshold;
        for (int x = 0; x < 3; ++x)
          cell.uphill[e][x] = a_high ? a.position[x] - b.position[x] : b.position[x] - a.position[x];
        if (values) {
          out.field_value = a.field_value + tf * (b.field_value - a.field_value);
          if (mode != 1 && mode != 7) {
            out.color_value = out.field_value;
            cursor.vertex = &out;  // the cached band first, a search only when it leaves it
            VMclass_of_value(&cursor);
          }
        }
        if (lerp_normals) lerp3(out.normal, a.normal, b.normal, tf);
      }
      draw_case_groups(cc.group, cc.edges, cell.edge, flat, cell.snap, cell.snapped, c[0]->color, &set.capture,
                       shading);
      return true;
    });
  });
  ready.reset();  // draws the strips still listed
  return status;
}

// Value bands on block faces: the part of a constant-index face where the
// band field lies in LOW < value <= HIGH, swept row by row with one worker
// and covered cell by cell from a table of 81 cases.
#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "display/structured/internal.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "platform/sys/abort_flag.h"

using namespace quandor::display::detail;

// First mask for a corner above HIGH, second for one inside the band. In the low byte, bit k means
// corner k is above HIGH and bit 4 + k that it is above LOW. The high byte toggles the corner's
// two edges, LOW crossings in bits 8..11 and HIGH crossings in bits 12..15, so edges with both
// ends on the same side cancel.
const std::uint16_t g_bandCornerMasks[4][2] = {{0x9911, 0x0910}, {0x3322, 0x0320}, {0x6644, 0x0640}, {0xCC88, 0x0C80}};

namespace {

// One case per corner-state combination: its code, its two primitive
// headers {type, count} (1 strip, 2 separate triangles) and its slots
// (0-3 corners c0-c3, 4-7 LOW points l0-l3, 8-11 HIGH points h0-h3).
struct BandRow {
  // The low byte of the corner code, for instance 0xF8 when all four corners are above LOW and
  // corner 3 is also above HIGH.
  int code;
  // The count is in vertices for a strip but in triangles for type 2, so {1, 4}, {2, 1} uses 4 + 3
  // = 7 slots. The second group reads on where the first one ends.
  std::int8_t header[2][2];
  // The longest row, BHLH, needs 4 + 9 = 13 entries; the rest stay zero.
  std::int8_t slots[16];
};

// In the letters after each row, L is at or below LOW, B inside the band and H above HIGH, for
// corners c0 to c3 in turn. HLLL is 0x11 with slots 11 8 7 4: the strip between the two HIGH
// points and the two LOW points around corner 0. A row must name just crossing points that its own
// corner states produce.
constexpr BandRow kRows[] = {
    {0xF0, {{1, 4}, {0, 0}}, {1, 2, 0, 3}},  // BBBB
    {0xF8, {{1, 4}, {2, 1}}, {0, 1, 11, 10, 1, 2, 10}},  // BBBH
    {0x70, {{1, 4}, {2, 1}}, {0, 1, 7, 6, 6, 1, 2}},  // BBBL
    {0xF4, {{1, 4}, {2, 1}}, {3, 0, 10, 9, 9, 0, 1}},  // BBHB
    {0xFC, {{1, 4}, {0, 0}}, {11, 0, 9, 1}},  // BBHH
    {0x74, {{1, 6}, {0, 0}}, {7, 0, 6, 1, 10, 9}},  // BBHL
    {0xB0, {{1, 4}, {2, 1}}, {3, 0, 6, 5, 0, 1, 5}},  // BBLB
    {0xB8, {{1, 6}, {0, 0}}, {11, 0, 10, 1, 6, 5}},  // BBLH
    {0x30, {{1, 4}, {0, 0}}, {7, 0, 5, 1}},  // BBLL
    {0xF2, {{1, 5}, {0, 0}}, {0, 8, 3, 9, 2}},  // BHBB
    {0xFA, {{1, 4}, {1, 4}}, {0, 8, 11, 10, 8, 9, 10, 2}},  // BHBH
    {0x72, {{1, 4}, {1, 4}}, {0, 8, 7, 6, 8, 9, 6, 2}},  // BHBL
    {0xF6, {{1, 4}, {0, 0}}, {3, 0, 10, 8}},  // BHHB
    {0xFE, {{2, 1}, {0, 0}}, {11, 0, 8}},  // BHHH
    {0x76, {{1, 4}, {2, 1}}, {0, 8, 7, 6, 6, 8, 10}},  // BHHL
    {0xB2, {{1, 4}, {1, 4}}, {8, 9, 0, 3, 9, 5, 3, 6}},  // BHLB
    {0xBA, {{1, 4}, {2, 3}}, {11, 8, 10, 6, 11, 0, 8, 6, 8, 5, 5, 8, 9}},  // BHLH
    {0x32, {{1, 5}, {0, 0}}, {0, 8, 7, 9, 5}},  // BHLL
    {0xD0, {{1, 5}, {0, 0}}, {0, 4, 3, 5, 2}},  // BLBB
    {0xD8, {{1, 4}, {1, 4}}, {0, 4, 11, 10, 4, 5, 10, 2}},  // BLBH
    {0x50, {{2, 2}, {0, 0}}, {7, 0, 4, 5, 2, 6}},  // BLBL
    {0xD4, {{1, 6}, {0, 0}}, {10, 3, 9, 0, 5, 4}},  // BLHB
    {0xDC, {{1, 5}, {0, 0}}, {0, 4, 11, 5, 9}},  // BLHH
    {0x54, {{1, 4}, {2, 1}}, {6, 5, 10, 9, 7, 0, 4}},  // BLHL
    {0x90, {{1, 4}, {0, 0}}, {3, 0, 6, 4}},  // BLLB
    {0x98, {{1, 4}, {2, 1}}, {11, 0, 10, 6, 6, 0, 4}},  // BLLH
    {0x10, {{2, 1}, {0, 0}}, {7, 0, 4}},  // BLLL
    {0xF1, {{1, 5}, {0, 0}}, {3, 11, 2, 8, 1}},  // HBBB
    {0xF9, {{1, 4}, {0, 0}}, {10, 8, 2, 1}},  // HBBH
    {0x71, {{1, 6}, {0, 0}}, {11, 8, 7, 1, 6, 2}},  // HBBL
    {0xF5, {{1, 6}, {0, 0}}, {3, 11, 10, 8, 9, 1}},  // HBHB
    {0xFD, {{2, 1}, {0, 0}}, {8, 1, 9}},  // HBHH
    {0x75, {{1, 6}, {2, 1}}, {11, 8, 7, 1, 6, 10, 1, 9, 10}},  // HBHL
    {0xB1, {{1, 6}, {0, 0}}, {3, 11, 6, 8, 5, 1}},  // HBLB
    {0xB9, {{1, 4}, {2, 1}}, {10, 8, 6, 5, 5, 8, 1}},  // HBLH
    {0x31, {{1, 5}, {0, 0}}, {7, 11, 5, 8, 1}},  // HBLL
    {0xF3, {{1, 4}, {0, 0}}, {3, 11, 2, 9}},  // HHBB
    {0xFB, {{2, 1}, {0, 0}}, {10, 9, 2}},  // HHBH
    {0x73, {{1, 4}, {2, 1}}, {11, 9, 7, 6, 6, 9, 2}},  // HHBL
    {0xF7, {{2, 1}, {0, 0}}, {3, 11, 10}},  // HHHB
    {0x77, {{1, 4}, {0, 0}}, {7, 11, 6, 10}},  // HHHL
    {0xB3, {{1, 4}, {2, 1}}, {3, 11, 6, 5, 5, 11, 9}},  // HHLB
    {0xBB, {{1, 4}, {0, 0}}, {10, 9, 6, 5}},  // HHLH
    {0x33, {{1, 4}, {0, 0}}, {7, 11, 5, 9}},  // HHLL
    {0xD1, {{1, 5}, {2, 1}}, {11, 8, 3, 4, 5, 3, 5, 2}},  // HLBB
    {0xD9, {{1, 5}, {0, 0}}, {8, 4, 10, 5, 2}},  // HLBH
    {0x51, {{1, 4}, {2, 1}}, {11, 8, 7, 4, 5, 2, 6}},  // HLBL
    {0xD5, {{1, 5}, {2, 1}}, {3, 11, 10, 8, 4, 10, 4, 9}},  // HLHB
    {0xDD, {{1, 4}, {0, 0}}, {8, 4, 9, 5}},  // HLHH
    {0x55, {{1, 4}, {1, 4}}, {11, 8, 7, 4, 6, 5, 10, 9}},  // HLHL
    {0x91, {{1, 5}, {0, 0}}, {3, 11, 6, 8, 4}},  // HLLB
    {0x99, {{1, 4}, {0, 0}}, {10, 8, 6, 4}},  // HLLH
    {0x11, {{1, 4}, {0, 0}}, {11, 8, 7, 4}},  // HLLL
    {0xE0, {{1, 5}, {0, 0}}, {3, 7, 2, 4, 1}},  // LBBB
    {0xE8, {{1, 5}, {2, 1}}, {7, 4, 11, 1, 2, 11, 2, 10}},  // LBBH
    {0x60, {{1, 4}, {0, 0}}, {4, 1, 6, 2}},  // LBBL
    {0xE4, {{1, 6}, {0, 0}}, {3, 7, 10, 4, 9, 1}},  // LBHB
    {0xEC, {{1, 5}, {0, 0}}, {11, 7, 9, 4, 1}},  // LBHH
    {0x64, {{1, 5}, {0, 0}}, {1, 9, 4, 10, 6}},  // LBHL
    {0xA0, {{2, 2}, {0, 0}}, {3, 7, 6, 4, 1, 5}},  // LBLB
    {0xA8, {{1, 4}, {2, 1}}, {11, 7, 10, 6, 4, 1, 5}},  // LBLH
    {0x20, {{2, 1}, {0, 0}}, {4, 1, 5}},  // LBLL
    {0xE2, {{1, 5}, {2, 1}}, {7, 4, 3, 8, 9, 3, 9, 2}},  // LHBB
    {0xEA, {{1, 5}, {1, 4}}, {10, 11, 2, 7, 4, 4, 8, 2, 9}},  // LHBH
    {0x62, {{1, 5}, {0, 0}}, {4, 8, 6, 9, 2}},  // LHBL
    {0xE6, {{1, 5}, {0, 0}}, {3, 7, 10, 4, 8}},  // LHHB
    {0xEE, {{1, 4}, {0, 0}}, {7, 4, 11, 8}},  // LHHH
    {0x66, {{1, 4}, {0, 0}}, {6, 4, 10, 8}},  // LHHL
    {0xA2, {{2, 1}, {1, 4}}, {3, 7, 6, 4, 8, 5, 9}},  // LHLB
    {0xAA, {{1, 4}, {1, 4}}, {11, 7, 10, 6, 4, 8, 5, 9}},  // LHLH
    {0x22, {{1, 4}, {0, 0}}, {4, 8, 5, 9}},  // LHLL
    {0xC0, {{1, 4}, {0, 0}}, {3, 7, 2, 5}},  // LLBB
    {0xC8, {{2, 1}, {1, 4}}, {5, 11, 7, 11, 5, 10, 2}},  // LLBH
    {0x40, {{2, 1}, {0, 0}}, {5, 2, 6}},  // LLBL
    {0xC4, {{1, 5}, {0, 0}}, {5, 9, 7, 10, 3}},  // LLHB
    {0xCC, {{1, 4}, {0, 0}}, {11, 7, 9, 5}},  // LLHH
    {0x44, {{1, 4}, {0, 0}}, {6, 5, 10, 9}},  // LLHL
    {0x80, {{2, 1}, {0, 0}}, {3, 7, 6}},  // LLLB
    {0x88, {{1, 4}, {0, 0}}, {11, 7, 10, 6}},  // LLLH
};

// Turns the rows into a case table plus a lookup by code byte, once, so that the drawing needs no
// search.
struct BandTables {
  BandCase cases[81];
  std::int8_t index[256];
  BandTables() {
    std::memset(cases, 0, sizeof cases);
    // Bytes that no row uses stay at 0, and case 0 has empty headers.
    std::memset(index, 0, sizeof index);
    int next = 1;
    for (const BandRow& r : kRows) {
      // The whole cell is case 80; the others are numbered 1..78.
      const int number = r.code == 0xF0 ? 80 : next++;
      BandCase& c = cases[number];
      // The sizes come from BandCase, so its two arrays must not be larger than those of BandRow.
      std::memcpy(c.header, r.header, sizeof c.header);
      std::memcpy(c.slots, r.slots, sizeof c.slots);
      index[r.code] = std::int8_t(number == 80 ? 79 : number);  // 0xF0 never reads the index
    }
  }
};

const BandTables& band_tables() {
  // Built on first use, which lets the two table pointers be set during static initialisation.
  // They point into this object and stay valid with it.
  static const BandTables t;
  return t;
}

}  // namespace

const std::int8_t* const g_bandCaseIndex = band_tables().index;
const BandCase* const g_bandCaseTable = band_tables().cases;

namespace quandor::display::detail {

// Builds the crossing points of a face cell and draws the case's primitives.
// `c` holds the four corners (copied); returns nothing.
void draw_band_cell(NodeVertex slot[12], double low, double high, bool values, bool symbolic, ClassCursor* cursor,
                    StripCapture* capture, const float* cell_color, const NormalFinish* finish) {
  // The caller fills slots 0..3 with the corners, in order round the cell; slots 4..11 are written
  // here as needed. Corner states are judged by scan_value, which may belong to another field than
  // the colours.
  const int mode = g_drawColorMode;
  unsigned code = 0;
  for (int k = 0; k < 4; ++k) {
    const double v = slot[k].scan_value;
    if (v > high)
      code ^= g_bandCornerMasks[k][0];
    else if (v > low)
      code ^= g_bandCornerMasks[k][1];
  }
  // No corner above LOW, or all four above HIGH: the cell has no part in the band.
  const unsigned cs = code & 0xFF;
  if (cs == 0x00 || cs == 0xFF) return;
  int number = 80;
  CornerMark marks[12] = {};
  int mark_count = 0;
  // A cell wholly inside the band has no crossings and uses case 80 directly, without the index.
  if (cs != 0xF0) {
    // Bits 0..3 are the LOW points of edges 0..3 and bits 4..7 the HIGH points, going to slots
    // 4..7 and 8..11. An edge from below LOW to above HIGH has both.
    for (int bit = 0; bit < 8; ++bit) {
      if (!(code & (1u << (8 + bit)))) continue;
      const int e = bit & 3;
      const double T = bit < 4 ? low : high;
      const int s = (bit < 4 ? 4 : 8) + e;
      const NodeVertex& P = slot[e];
      // Edge e runs from corner e to the next one, and edge 3 wraps back to corner 0.
      const NodeVertex& Q = slot[(e + 1) & 3];
      NodeVertex& out = slot[s];
      // Copying P first gives a defined value to fields not interpolated below, such as the normal
      // when normals are off and the colour of a symbolic field.
      out = P;
      // The edge is crossed, so the two values differ. With LOW 2, HIGH 6 and corners 8 and 1, the
      // HIGH point lies at 2/7 and the LOW point at 6/7 of the edge.
      const float t = static_cast<float>((T - double(P.scan_value)) / (double(Q.scan_value) - double(P.scan_value)));
      VMlerp_point(&P, &Q, &out, t);
      if (g_drawNormals && mode != 6) VMlerp_normal(&P, &Q, &out, t);
      for (int x = 0; x < 3; ++x) out.grid_index[x] = P.grid_index[x] + t * (Q.grid_index[x] - P.grid_index[x]);
      out.field_value = values ? P.field_value + t * (Q.field_value - P.field_value) : 0.0f;
      out.scan_value = static_cast<float>(T);
      // The colour is looked up from the interpolated value rather than blended from the corners,
      // whose colours may belong to different classes. The skipped modes do not touch the cursor.
      if (!symbolic && mode != 1 && mode != 8 && mode != 7) {
        out.color_value = out.field_value;
        cursor->vertex = &out;
        VMclass_of_value(cursor);
      }
      // Notes crossings that practically coincide with a corner, and which corner that is. On edge
      // 3, t = 0.9998 refers to corner 0.
      if ((t >= -0.0005f && t <= 0.0005f) || (t >= 0.9995f && t <= 1.0005f)) {
        marks[s] = {1, t < 0.5f ? e : (e + 1) & 3};
        ++mark_count;
      }
    }
    number = g_bandCaseIndex[cs];
  }
  const BandCase& bc = g_bandCaseTable[number];
  // Without normals there is nothing to shade smoothly, so the groups are drawn flat; mode 6 is
  // excepted.
  const bool flat = !g_drawNormals && mode != 6;
  draw_case_groups(bc.header, bc.slots, slot, flat, marks, mark_count, cell_color, capture, finish);
}

}  // namespace quandor::display::detail

int VMdraw_band_face(const StructuredGrid* grid, const Field* band_field, const Field* color_field,
                     const IndexBlock* block, double low, double high, int index, int axis_a, int axis_b,
                     int axis_c) {
  return VMdraw_block_band_face(grid, band_field, color_field, block, low, high, index, axis_a, axis_b, axis_c, 0);
}

// Bad arguments, an index outside the block and a failed worker start are treated as nothing to
// draw: the result is success here too.
int VMdraw_block_band_face(const StructuredGrid* grid, const Field* band_field, const Field* color_field,
                           const IndexBlock* block, double low, double high, int index, int axis_a, int axis_b,
                           int axis_c, int turn_normals) {
  if (!structured_args(grid, block) || !band_field || axis_a < 0 || axis_a > 2 || axis_b < 0 || axis_b > 2 ||
      axis_c < 0 || axis_c > 2)
    return kStatusSuccess;
  // The band field doubles as the colour field. Symbolic fields take no value colours, which also
  // stops draw_band_cell from classing their crossing points.
  if (!color_field) color_field = band_field;
  const bool symbolic = (color_field->flags & kFieldSymbol) != 0;
  const bool values = g_drawValueColors && !symbolic;
  // From here on, leaving the function requires stop_face_row_worker first, even when the start
  // itself failed.
  if (quandor::display::start_face_row_worker() != kStatusSuccess) {
    // The start routine has shown the failure once; nothing is recorded.
    quandor::display::stop_face_row_worker();
    return kStatusSuccess;
  }
  // Reads the block as first and last index per axis, one pair after another from i0, so axis d
  // uses b[2 * d] and b[2 * d + 1]. This relies on the block's fields staying in that order.
  const std::uint32_t* b = &block->i0;
  // The face must lie within the block along axis_c, and axis_a needs at least two nodes to give a
  // row of cells.
  if (index < int(b[2 * axis_c]) || index > int(b[2 * axis_c + 1]) || b[2 * axis_a] == b[2 * axis_a + 1]) {
    quandor::display::stop_face_row_worker();
    return kStatusSuccess;
  }
  RowSet set(grid, color_field, axis_a, axis_b, axis_c, values ? 1 : 0, kScanField);
  RowJob& job = set.job;
  // The band is cut on this field while colours come from color_field, so one field can be shown
  // where another lies within limits.
  job.scan_field = band_field;
  const int mode = g_drawColorMode;
  // Stays zeroed in mode 8, where draw_band_cell does not use it. In the other modes one cursor
  // serves the whole face, so the last band carries over from cell to cell.
  ClassCursor cursor{};
  if (mode != 8) VMinit_class_cursor(&cursor, job.alpha);
  const bool seven = mode == 8;
  // Must outlive the sweep, since finish points to it.
  const NormalFinish turned{nullptr, false, -1.0f};
  const NormalFinish* finish = turn_normals ? &turned : nullptr;
  // Mode 8 works on half cells: a block with 4 cells along axis_b has 9 vertices per row instead
  // of 5. A single node gives 1 and the inner loop draws nothing.
  const int vcount = seven ? 2 * int(b[2 * axis_b + 1] - b[2 * axis_b]) + 1 : int(b[2 * axis_b + 1] - b[2 * axis_b]) + 1;
  sweep_face_rows(set, block, index, [&](GridRow** rows) {
    // With half cells, three rows bound two strips, rows 0 to 1 and rows 1 to 2; otherwise one
    // strip lies between two rows.
    const int passes = seven ? 2 : 1;
    for (int p = 0; p < passes; ++p) {
      const GridRow* A = rows[p];
      const GridRow* B = rows[p + 1];
      // Rows 0 and 2 hold the nodes and row 1 the points halfway, so colours are taken from the
      // node row next to the strip.
      const GridRow* node_row = seven ? rows[p == 0 ? 0 : 2] : nullptr;
      for (int v = 0; v + 1 < vcount; ++v) {
        NodeVertex slot[12];
        // The corners go round the cell, along row A and back along row B, as the edge numbering
        // in draw_band_cell needs. They are copies, so the shared rows stay unchanged for the
        // neighbouring cells.
        slot[0] = A->vertices[v];
        slot[1] = A->vertices[v + 1];
        slot[2] = B->vertices[v + 1];
        slot[3] = B->vertices[v];
        const float* color;
        // In mode 8, v + v % 2 picks the nearest node column: v = 1 and v = 2 both use column 2,
        // so the pieces around a node share its colour. Otherwise the cell takes the colour of the
        // first-row vertex with the smaller grid_index[2], or of the second one when they are
        // equal.
        if (seven)
          color = node_row->vertices[v + (v % 2)].color;
        else
          color = slot[1].grid_index[2] > slot[0].grid_index[2] ? A->vertices[v].color : A->vertices[v + 1].color;
        draw_band_cell(slot, low, high, values, symbolic, &cursor, &set.capture, color, finish);
      }
    }
    return true;
  });
  // The worker is stopped before set and its job go out of scope.
  quandor::display::stop_face_row_worker();
  return kStatusSuccess;
}

// Helpers shared by the grid library's sources.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "gridding/gridlib/gridlib.h"

namespace gridlib {

// Stores a status in gr_last_status and, when given, through the argument.
inline int32_t set_status(int32_t *status, int32_t code) {
    gr_last_status = code;
    if (status != nullptr) *status = code;
    return code;
}
inline int fail(int32_t *status, int32_t code) {
    set_status(status, code);
    return 1;
}
inline void begin(int32_t *status) { set_status(status, kGrSuccess); }

// Bytes per cell in memory of a data type; 0 when unsupported.
inline int cell_bytes_of(int data_type) {
    switch (data_type) {
        case 2: case 29: case 9: case 24: return 1;
        case 3: case 10: return 2;
        case 4: return 4;
        default: return 0;
    }
}
inline bool one_bit(int data_type) { return data_type == 9 || data_type == 24; }
inline bool rows_are_lines(const GridHeader *g) { return (g->scan_order & 4) != 0; }
inline int32_t line_count(const GridHeader *g) { return rows_are_lines(g) ? g->rows : g->columns; }
inline int32_t line_cells(const GridHeader *g) { return rows_are_lines(g) ? g->columns : g->rows; }

inline uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t rd32(const uint8_t *p) { return rd16(p) | (static_cast<uint32_t>(rd16(p + 2)) << 16); }
inline void wr16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void wr32(uint8_t *p, uint32_t v) {
    wr16(p, v & 0xFFFF);
    wr16(p + 2, v >> 16);
}

// Copies a text of at most n bytes and terminates it inside the n bytes.
inline void copy_text(char *dst, const char *src, size_t n) {
    size_t len = 0;
    while (len + 1 < n && src[len] != 0) ++len;
    std::memset(dst, 0, n);
    std::memcpy(dst, src, len);
}

// Reads one stored cell of `bytes` width as a raw unsigned pattern.
inline uint32_t load_raw(const uint8_t *p, int bytes) {
    switch (bytes) {
        case 1: return *p;
        case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
        default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}
inline void store_raw(uint8_t *p, int bytes, uint32_t v) {
    switch (bytes) {
        case 1: *p = static_cast<uint8_t>(v); break;
        case 2: { const uint16_t w = static_cast<uint16_t>(v); std::memcpy(p, &w, 2); break; }
        default: std::memcpy(p, &v, 4); break;
    }
}
// Fills `count` cells with a value.
void fill_cells(uint8_t *p, int64_t count, int bytes, int32_t value);

// Creates a new file exclusively (mode 0600) under `pattern` with the
// counter, trying the next counter values when a name is taken. Returns the
// open descriptor and the name, or -1.
int create_exclusive(const char *prefix, int *counter, std::string *name);

// Reads or writes one scan line of a grid between a raster file and cells
// in memory (one byte per one-bit cell). The scratch buffer is the caller's;
// reading uses it only for one-bit lines.
int read_line(RFILE *h, int data_type, int32_t cells, uint8_t *line, uint8_t *scratch);
int write_line(RFILE *h, int data_type, int32_t cells, const uint8_t *line, uint8_t *scratch);
// Bytes of one line of `cells` as the raster line calls fill or take it
// (the scratch of the line routines).
size_t scratch_bytes(int data_type, int32_t cells);
// Checks `bytes` that reading `path` is about to allocate for cells: 0 when
// the file justifies them, else the status (kGrIoFailed beyond what the
// file's size justifies, kGrNoMemory beyond the memory budget).
int32_t check_read_allocation(const char *path, uint64_t bytes);

// Bytes of the cells a grid declares (rows x columns x cell width).
uint64_t declared_cell_bytes(const GridHeader *g);
// Checks that the file `path` can hold the cells the grid read from it
// declares: 0, or kGrIoFailed when the declared cells lie beyond what the
// file's size justifies (its lines are not in the file). Grids that keep
// their cells in the file (line blocks, tiles read from a source) are held
// to this, not to the memory budget.
int32_t check_declared_cells(const char *path, const GridHeader *g);

// Visits every cell of a grid once, in storage order, as runs of cells
// stored next to each other: `visit` receives the first cell of a run (in
// the grid's cell width) and the number of cells in it. Cells in memory
// make one run; a line-block grid gives its lines, reading each block that
// is not in memory once; a tile-buffered grid gives the part of each line
// that lies in one tile (tiles are swapped in as a walk cell by cell would
// swap them); a scan-line output grid is changed over to tiles first, as
// any read of it is. 0, or 1 with the status in gr_last_status (kGrIoFailed
// for a block or tile that cannot be read, kGrRefused for a grid without
// cells).
using CellRunVisitor = std::function<void(const uint8_t *cells, int64_t count)>;
int visit_cell_runs(GridHeader *g, const CellRunVisitor &visit);

// Frees packets, sign packet, extra bytes and colour table of a record.
void release_descriptive(GridHeader *grid);

}  // namespace gridlib

// The grid library: two-dimensional integer surface grids with their
// geometry, void marker, range, value units and application packets, read
// from and written to raster files through librastkit's C interface.
//
// Every operation sets gr_last_status to kGrSuccess on entry and stores the
// status of its outcome there and through its status argument. Results are
// 0 (success), 1 (failure) or 2 (usable with a warning status).
//
// Cells live in one of several storage kinds: in memory (kinds 1, 8, 9),
// line blocks read from a raster file (2), tiles buffered in a temporary
// file (4, and 36 after a change-over) and scan-line output (16). The
// GridAccess handlers bound by GRbind_access serve every kind; GRget_value,
// GRput_value and their index forms go through them. GRminmax, which visits
// every cell, reads the storage run by run instead (each block of lines is
// read once for the whole walk).
//
// Handler values are carried as 64-bit integers so that unsigned 32-bit
// cells and the range checks of 32-bit puts are exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "rastkit.h"

// ---- status codes ------------------------------------------------------------
inline constexpr int32_t kGrSuccess = 0x0FC78009;
inline constexpr int32_t kGrRefused = 0x0FC78012;         // storage refuses access, or usage log
inline constexpr int32_t kGrOpenFailed = 0x0FC7804A;
inline constexpr int32_t kGrIoFailed = 0x0FC78052;         // raster read, write or position
inline constexpr int32_t kGrBadDataType = 0x0FC78062;
inline constexpr int32_t kGrBadOpenMode = 0x0FC7806A;
inline constexpr int32_t kGrBadFactor = 0x0FC78082;
inline constexpr int32_t kGrOutOfRange = 0x0FC7808A;
inline constexpr int32_t kGrBadStorage = 0x0FC78092;
inline constexpr int32_t kGrBadApplication = 0x0FC7809A;
inline constexpr int32_t kGrBadVersion = 0x0FC780A2;
inline constexpr int32_t kGrNoMemory = 0x0FC780AA;
inline constexpr int32_t kGrDataTypeMasked = 0x0FC780CA;
inline constexpr int32_t kGrApplicationMasked = 0x0FC780D2;
inline constexpr int32_t kGrUnsigned32 = 0x0FC780DA;       // warning
inline constexpr int32_t kGrBadPacket = 0x0FC780FA;
inline constexpr int32_t kGrUnknownUnits = 0x0FC78160;
inline constexpr int32_t kGrVoidCell = 0x0FC78168;         // warning
inline constexpr int32_t kGrVersionConverted = 0x0FC78170; // warning
inline constexpr int32_t kGrFactorCorrected = 0x0FC78178;  // warning

// Storage kinds.
inline constexpr uint8_t kGrStoreMemory = 9;
inline constexpr uint8_t kGrStoreLineBlocks = 2;
inline constexpr uint8_t kGrStoreTiles = 4;
inline constexpr uint8_t kGrStoreTilesChanged = 36;
inline constexpr uint8_t kGrStoreScanline = 16;

// Masks that accept every application type and every grid data type.
inline constexpr int32_t kGrAllApplications = 895;
inline constexpr int32_t kGrAllDataTypes = 1006;

extern int32_t gr_last_status;

// ---- what a grid file may make the library allocate -------------------------
// The cells of a grid come from the lines of its file. A run-length or
// Group 4 coded line may stand for many cells, but a skipped line number, or
// a line past the last record, stands for a line of zeros without a byte in
// the file: a header of a few hundred bytes could declare gigabytes. So the
// cell block of GRread with its line scratch, and the line table, block pool
// and scratch of line-block input, are held to what the file's size
// justifies: at most kGrCellBytesPerFileByte bytes per byte of the file
// (a run of thousands of cells per byte of real data stays below it), never
// less than kGrUnbackedCellBytes (any small grid reads, whatever its coding),
// and never more than the memory budget (QUANDOR_MEMORY_BUDGET). A grid
// beyond what its file justifies fails with kGrIoFailed (its lines are not
// in the file), one beyond the budget with kGrNoMemory. An in-memory image
// ("/INMEM/<id>"), whose size the library cannot see, is allowed the floor.
inline constexpr uint64_t kGrUnbackedCellBytes = uint64_t{16} << 20;
inline constexpr uint64_t kGrCellBytesPerFileByte = 4096;
// The bytes reading `path` may allocate for cells on the strength of its
// size (before the budget).
uint64_t GRbacked_cell_bytes(const char *path);

// ---- packets -------------------------------------------------------------------
struct GridPacket {
    uint16_t type;
    uint16_t subtype;
    int32_t length;   // 16-bit words of the whole packet, head included
    uint8_t *bytes;   // length x 2 bytes, head included
    GridPacket *next;
};

// The grid application packet (type 6, subtype 1): 1024 bytes kept as they
// are in the file so reserved fields travel unchanged; the named fields are
// reached through accessors at their offsets (little-endian).
struct GridAppPacket {
    uint8_t bytes[1024];

    uint16_t type() const;
    uint16_t subtype() const;
    int32_t length() const;
    void set_length(int32_t words);
    uint16_t version() const;
    void set_version(uint16_t v);
    int32_t value_factor() const;
    void set_value_factor(int32_t factor);
    double storage_matrix(int i) const;  // element i of 16, rows first
    void set_storage_matrix(int i, double v);
    const char *value_units() const;     // 32 bytes, terminated by the accessor's copy
    void set_value_units(const char *name);
    uint16_t extra_bytes() const;        // offset 1018
    void set_extra_bytes(uint16_t n);

    uint16_t u16(int offset) const;
    void set_u16(int offset, uint16_t v);
    uint32_t u32(int offset) const;
    void set_u32(int offset, uint32_t v);
    double f64(int offset) const;
    void set_f64(int offset, double v);
    void set_text(int offset, int size, const char *text);

 private:
    mutable char units_[33];
};

// ---- handlers ------------------------------------------------------------------
struct GridHeader;
using GridGetAt = int64_t (*)(GridHeader *grid, int64_t index);
using GridGetRc = int64_t (*)(GridHeader *grid, int32_t row, int32_t column);
using GridPutAt = int (*)(GridHeader *grid, int64_t index, int64_t value);
using GridPutRc = int (*)(GridHeader *grid, int32_t row, int32_t column, int64_t value);

struct GridAccess {
    GridGetAt get_at;
    GridGetRc get_rc;
    GridPutAt put_at;
    GridPutRc put_rc;
    GridGetRc spare_a;
    GridGetRc spare_b;
};

struct GridTileEntry {
    uint8_t *buffer;   // null when the tile is not in memory
    int32_t next;      // next entry in load order, -1 at the end
    uint8_t in_file;   // written to the tile file at least once
    uint8_t modified;
};

struct GridBlockSlot {
    int32_t block;  // -1 when empty
    int32_t stamp;
};

// Bytes of a grid's colour-table buffer: the raster library's whole table,
// 256 entries of 8 bytes (index, red, green, blue as 16-bit words, an 8-bit
// intensity in the high byte), the form every format reads and writes; its
// readers may fill all 256 whatever the image's own entry count.
inline constexpr size_t kGrPaletteTableBytes = 256 * 8;

struct GridPalette {
    int32_t type;
    int32_t entries;
    int32_t space;
    uint8_t *table;  // kGrPaletteTableBytes, or null
};

struct GridHeader {
    int16_t reserved0;
    int16_t header_words;
    int16_t data_type;
    int16_t application;
    double origin[3];
    double cell_size[3];     // column spacing, row spacing, z spacing
    double grid_matrix[16];
    int32_t rows;
    int32_t columns;
    int16_t reserved1;
    uint8_t scan_order;      // 4 set: scan lines are rows; low bits 2: rows reversed
    uint8_t line_headers;
    uint8_t reserved2[4];
    double rotation;
    double axis_angle;
    int16_t aux_word;
    char name[67];         // 66 characters and a terminator
    char name_b[66];
    char name_c[66];
    char description[81];  // 80 characters and a terminator
    double minimum;
    double maximum;
    uint8_t header_version;
    uint8_t *cells;
    uint8_t storage;

    // line-block input
    uint8_t **line_table;
    GridBlockSlot *block_table;
    uint8_t *block_pool;
    int32_t reserved3;
    int32_t lines_per_block;
    int32_t block_slots;
    int32_t block_shift;
    int32_t block_clock;

    // scan-line output
    uint8_t *line_buffer;
    int32_t last_index;
    int32_t line_length;     // cells
    char *file_name;
    RFILE *raster;

    // tiles
    GridTileEntry *tile_table;
    int32_t oldest_tile;
    int32_t newest_tile;
    FILE *tile_file;
    uint8_t *tile_pool;
    char *copy_name;
    int32_t tiles_down;
    int32_t tiles_across;
    int32_t tile_shift;
    int32_t tile_mask;
    int32_t resident_tiles;

    void *reserved4;
    uint8_t reserved5[128];
    void *reserved6;

    GridAccess access;
    uint8_t has_void;
    int32_t void_value;
    int32_t tile_side;
    int32_t file_tile_side;
    int32_t file_tiles_across;
    int32_t file_tiles_down;
    GridPalette palette;
    GridPacket *sign_packet;
    int16_t unsigned_cells;
    uint8_t reserved7[6];
    GridAppPacket app_packet;
    int32_t app_extra_length;
    uint8_t *app_extra;
    GridPacket *packets;
    int32_t reserved8;
    double world_matrix[16];
    double world_inverse[16];
};

struct GridCreateParams {
    int32_t data_type;
    int32_t rows;
    int32_t columns;
    int32_t value_factor;
    char units[32];
    char description[81];  // 80 characters and a terminator
    double row_spacing;
    double column_spacing;
    double origin_x;
    double origin_y;
    double rotation;
    double axis_angle;
    double minimum;
    double maximum;
    uint8_t scan_order;
};

// ---- header and cell access ----------------------------------------------------
GridHeader *GRnew();
int GRinit_header(GridHeader *grid, int32_t *status);
GridHeader *GRcreate(const GridCreateParams *params, const double *fill);
int GRfree(GridHeader *grid, int32_t *status);
int GRrelease_storage(GridHeader *grid, int32_t *status);
int GRalloc_cells(GridHeader *grid, int32_t *status);
double GRdefault_fill(const GridHeader *grid);
int GRfill(GridHeader *grid, double value, int32_t *status);
int GRset_transform(GridHeader *grid, int32_t *status);
int GRworld_to_cell(const GridHeader *grid, double x, double y, double *column, double *row, int32_t *status);
int GRcell_to_world(const GridHeader *grid, double column, double row, double *x, double *y, int32_t *status);
int GRget_value(GridHeader *grid, int32_t row, int32_t column, double *value, int32_t *status);
int GRput_value(GridHeader *grid, int32_t row, int32_t column, double value, int32_t *status);
int GRget_at_index(GridHeader *grid, int64_t index, double *value, int32_t *status);
int GRput_at_index(GridHeader *grid, int64_t index, double value, int32_t *status);
int GRminmax(GridHeader *grid, int32_t *status);
int GRtype_range(const GridHeader *grid, double *lowest, double *highest, int32_t *status);
int GRcell_bytes(const GridHeader *grid, int32_t *bytes, int32_t *status);
int GRbind_access(GridHeader *grid);
int GRupdate_world_matrix(GridHeader *grid, int32_t *status);
void GRidentity(double *matrix);
void GRprint(const char *text);
int64_t GRrefuse_read(GridHeader *grid, int64_t index);
int64_t GRrefuse_read(GridHeader *grid, int32_t row, int32_t column);
int GRrefuse_write(GridHeader *grid, int64_t index, int64_t value);
int GRrefuse_write(GridHeader *grid, int32_t row, int32_t column, int64_t value);

// ---- reading -------------------------------------------------------------------
int GRread_header(const char *path, GridHeader *grid, int32_t app_mask, int32_t type_mask, int32_t *status);
int GRread(const char *path, GridHeader *grid, int32_t app_mask, int32_t type_mask, int32_t *status);
int GRopen_raster(const char *path, int mode, RFILE **handle, int32_t *status);
int GRheader_from_raster(RFILE *handle, GridHeader *grid, int32_t app_mask, int32_t type_mask, int32_t *status);
int GRgeometry_from_matrix(GridHeader *grid, int32_t *status);
void GRswap_cell_sizes(GridHeader *grid);

// ---- packets and units ----------------------------------------------------------
extern uint8_t *gr_packet_buffer;
extern int gr_packet_error;

GridPacket *GRread_packets(RFILE *handle);
GridPacket *GRnew_packet(int32_t words);
void GRpush_packet(GridPacket **list, GridPacket *node);
int GRremove_packet(GridPacket **list, GridPacket *node);
void GRfree_packets(GridPacket *list);
GridPacket *GRfind_packet(GridPacket **list, int type, int subtype, GridPacket **copy);
GridPacket *GRcopy_packets(const GridPacket *list);
int GRwrite_packets(RFILE *handle, const GridPacket *list);
int GRput_packets(RFILE *handle, int32_t words);
int GRrewrite_packets(RFILE *handle, const GridPacket *list);
void GRfree_packet_buffer();
void GRdump_packets(const GridPacket *list);
void GRpacket_error(int code, const char *text);
int GRdefault_app_packet(GridHeader *grid, int32_t *status);
int GRload_app_packet(GridHeader *grid, const GridPacket *node, int32_t *status);
int GRconvert_old_app_data(GridHeader *grid, const uint8_t *block, int32_t *status);
int GRapp_packet_node(const GridHeader *grid, GridPacket **node, int32_t *status);
int GRlookup_units(char *name, double *metres, int32_t *status);
int GRset_units(GridHeader *grid, int32_t factor, const char *name, int32_t *status);
int GRfactor_from_units(const GridHeader *grid, int32_t *factor, const char *name, int32_t *status);

// ---- writing and scan-line output --------------------------------------------------
int GRwrite_header(RFILE *handle, GridHeader *grid, int32_t *status);
int GRcopy_header(const GridHeader *source, GridHeader *target, int32_t *status);
int GRflush_line(GridHeader *grid);
int GRchange_to_tiling(GridHeader *grid, int64_t index);
int GRchange_to_tiling_rc(GridHeader *grid, int32_t row, int32_t column);
// Creates a scan-line output grid in `target` shaped like `templ`: opens
// `path` for writing, writes the header and sets up the line buffer.
int GRopen_scanline_output(const GridHeader *templ, const char *path, GridHeader *target, int32_t *status);

// ---- tile buffering and line-block input ----------------------------------------------
int GRopen_output(const GridHeader *templ, const char *source, GridHeader *target, int32_t tile_side,
                  int32_t *status);
int GRswap_tile(GridHeader *grid, int32_t tile);
int GRread_tile(GridHeader *grid, int32_t tile);
int GRreplace_tile(GridHeader *grid, int32_t tile);
const char *GRtemp_dir();
int GRlog_in_use(const char *name, int32_t *status);
int GRchoose_block(GridHeader *grid, int32_t line, int32_t *first, int32_t *end, int32_t *slot);
int GRread_block(GridHeader *grid, int32_t line, int32_t first, int32_t end, int32_t slot);
// Opens `path` as a line-block input grid: the header is read into `grid`
// and its scan lines are kept `lines_per_block` (a power of two) at a time
// in `slots` blocks.
int GRopen_line_blocks(const char *path, GridHeader *grid, int32_t lines_per_block, int32_t slots,
                       int32_t *status);

// Grid files: round trips of every data type, application type and scan
// order through GRwrite_header and scan lines back into GRread, checked
// against the raster library's own reader; hand-made fixtures for version-2
// headers, row reversal, matrices and hostile headers.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/gridding/gridlib/gr_test_util.h"

namespace {

using grtest::GridPtr;
using grtest::TempFolder;

// The value stored in cell i of a grid: within the range of its cell type.
int64_t pattern(int data_type, bool is_unsigned, int64_t i) {
  switch (data_type) {
    case 9: case 24: return (i * 7 + i / 3) % 3 == 0 ? 1 : 0;
    case 2: case 29: return is_unsigned ? (i * 37) % 256 : (i * 37) % 255 - 127;
    case 3: case 10: return is_unsigned ? (i * 4099) % 65536 : (i * 4099) % 65535 - 32767;
    default: return is_unsigned ? (i * 2654435761LL) % 4294967296LL : (i * 2654435761LL) % 4294967295LL - 2147483647;
  }
}

struct RoundTrip {
  int data_type;
  int application;
  uint8_t scan;
};

GridPtr build(const RoundTrip& c, int rows, int columns) {
  GridPtr g = grtest::make_grid(c.data_type, rows, columns, c.scan);
  g->application = static_cast<int16_t>(c.application);
  g->unsigned_cells = (c.application == 1 || c.application == 2) ? 0 : 1;
  GRbind_access(g.get());
  const int64_t n = int64_t{rows} * columns;
  for (int64_t i = 0; i < n; ++i) EXPECT_EQ(g->access.put_at(g.get(), i, pattern(c.data_type, g->unsigned_cells, i)), 0);
  g->origin[0] = 500000.5;
  g->origin[1] = 4200000.25;
  g->cell_size[0] = 12.5;
  g->cell_size[1] = 25;
  g->rotation = 30;
  g->axis_angle = 90;
  GRset_transform(g.get(), nullptr);
  std::snprintf(g->name, sizeof g->name, "top of zone %d", c.application);
  std::snprintf(g->description, sizeof g->description, "surface grid type %d", c.data_type);
  GRminmax(g.get(), nullptr);
  if (c.application != 1) {
    GRset_units(g.get(), 100, "ft", nullptr);
  } else {
    GRset_units(g.get(), 1000, "m", nullptr);
  }
  g->app_packet.bytes[700] = 0x33;  // a reserved byte travels unchanged
  GridPacket* p = GRnew_packet(12);
  p->type = 9;
  p->subtype = 3;
  p->bytes[0] = 9;
  p->bytes[2] = 3;
  p->bytes[4] = 8;  // words after the head
  for (int i = 8; i < 24; ++i) p->bytes[i] = static_cast<uint8_t>(i * 5);
  GRpush_packet(&g->packets, p);
  return g;
}

// Writes a grid through a scan-line output grid, cell by cell in storage order.
void write_grid(const GridHeader* g, const std::string& path) {
  GridHeader* out = GRnew();
  int32_t st = 0;
  ASSERT_EQ(GRopen_scanline_output(g, path.c_str(), out, &st), 0) << std::hex << st;
  const int64_t n = int64_t{g->rows} * g->columns;
  for (int64_t i = 0; i < n; ++i) {
    ASSERT_EQ(out->access.put_at(out, i, const_cast<GridHeader*>(g)->access.get_at(const_cast<GridHeader*>(g), i)), 0);
  }
  EXPECT_EQ(out->storage, kGrStoreScanline);
  GRfree(out, &st);
  EXPECT_EQ(st, kGrSuccess);
}

bool rows_are_lines_of(const GridHeader* g) { return (g->scan_order & 4) != 0; }

int hdr_int(RFILE* h, int id) {
  int v = 0;
  rkl_get_hdr_data(h, id, &v);
  return v;
}

TEST(GridFiles, RoundTripEveryTypeApplicationAndScanOrder) {
  TempFolder folder;
  const int types[] = {2, 3, 4, 9, 10, 24, 29};
  const int apps[] = {0, 1, 2, 3, 4, 6, 7, 8, 9};
  const uint8_t scans[] = {4, 0};
  int count = 0;
  for (int type : types)
    for (int app : apps)
      for (uint8_t scan : scans) {
        const RoundTrip c{type, app, scan};
        const int rows = 5, columns = type == 24 ? 40 : 7;
        GridPtr g = build(c, rows, columns);
        const std::string path = folder.file("grid" + std::to_string(count++) + ".trv");
        write_grid(g.get(), path);
        GridPtr back(GRnew());
        int32_t st = 0;
        const int r = GRread(path.c_str(), back.get(), kGrAllApplications, kGrAllDataTypes, &st);
        const bool u32 = type == 4 && app != 1 && app != 2;
        EXPECT_EQ(r, u32 ? 2 : 0) << type << "/" << app << "/" << int(scan) << std::hex << " " << st;
        EXPECT_EQ(st, u32 ? kGrUnsigned32 : kGrSuccess);
        const char* what = "";
        SCOPED_TRACE(testing::Message() << "type " << type << " app " << app << " scan " << int(scan) << what);
        EXPECT_EQ(back->data_type, type);
        EXPECT_EQ(back->application, app);
        EXPECT_EQ(back->rows, rows);
        EXPECT_EQ(back->columns, columns);
        EXPECT_EQ(back->scan_order, scan);
        EXPECT_EQ(back->unsigned_cells, g->unsigned_cells);
        EXPECT_STREQ(back->name, g->name);
        EXPECT_STREQ(back->description, g->description);
        EXPECT_NEAR(back->origin[0], g->origin[0], 1e-6);
        EXPECT_NEAR(back->origin[1], g->origin[1], 1e-6);
        EXPECT_NEAR(back->cell_size[0], g->cell_size[0], 1e-9);
        EXPECT_NEAR(back->cell_size[1], g->cell_size[1], 1e-9);
        EXPECT_NEAR(back->rotation, 30, 1e-9);
        EXPECT_NEAR(back->axis_angle, 90, 1e-9);
        {
          EXPECT_EQ(back->minimum, g->minimum);
          EXPECT_EQ(back->maximum, g->maximum);
        }
        EXPECT_EQ(back->app_packet.value_factor(), g->app_packet.value_factor());
        EXPECT_STREQ(back->app_packet.value_units(), g->app_packet.value_units());
        EXPECT_EQ(std::memcmp(back->app_packet.bytes + 8, g->app_packet.bytes + 8, 1010), 0);
        ASSERT_NE(back->packets, nullptr);
        EXPECT_EQ(back->packets->type, 9);
        EXPECT_EQ(back->packets->length, 12);
        EXPECT_EQ(std::memcmp(back->packets->bytes, g->packets->bytes, 24), 0);
        EXPECT_EQ(back->packets->next, nullptr);
        ASSERT_NE(back->cells, nullptr);
        int32_t bytes = 0;
        GRcell_bytes(back.get(), &bytes, nullptr);
        EXPECT_EQ(std::memcmp(back->cells, g->cells, static_cast<size_t>(rows * columns * bytes)), 0);

        // The raster library's own reader sees the header the grid wrote.
        RFILE* h = rkl_open_r(path.c_str());
        ASSERT_NE(h, nullptr);
        RasterStat stat{};
        ASSERT_EQ(rkl_get_stat(h, &stat), 0);
        EXPECT_EQ(stat.xsize, scan & 4 ? columns : rows);
        EXPECT_EQ(stat.ysize, scan & 4 ? rows : columns);
        EXPECT_EQ(hdr_int(h, 3), type);
        EXPECT_EQ(hdr_int(h, 10), app);
        EXPECT_EQ(hdr_int(h, 9), scan);
        EXPECT_EQ(hdr_int(h, 21), 3);
        EXPECT_EQ(hdr_int(h, 33), type == 10 ? 16 : 0);
        EXPECT_EQ(hdr_int(h, 7), 512 + 12);
        const int mask = (type == 3 || type == 10) ? 0xFFFF : type == 4 ? -1 : 0xFF;
        EXPECT_EQ(hdr_int(h, 22) & mask, static_cast<int>(static_cast<int64_t>(g->minimum)) & mask);
        EXPECT_EQ(hdr_int(h, 23) & mask, static_cast<int>(static_cast<int64_t>(g->maximum)) & mask);
        rkl_close(h);
      }
}

// Raw lines for a hand-made file: rows of 16-bit samples.
struct RawFile {
  int data_type = 3;
  int xsize = 0, ysize = 0;
  int app = 4;
  int scan = 4;
  std::vector<double> matrix;
  std::vector<std::vector<uint16_t>> lines;
  bool version2 = false;
  uint8_t old_block[24] = {};
  std::vector<uint8_t> packets;
};

void write_raw(const RawFile& f, const std::string& path) {
  RFILE* h = rkl_open_w(path.c_str());
  ASSERT_NE(h, nullptr);
  int v = f.xsize;
  ASSERT_EQ(rkl_set_hdr_data(h, 1, &v), 0);
  v = f.ysize;
  ASSERT_EQ(rkl_set_hdr_data(h, 2, &v), 0);
  v = f.data_type;
  ASSERT_EQ(rkl_set_hdr_data(h, 3, &v), 0) << std::hex << rkl_int_error;
  v = f.app;
  ASSERT_EQ(rkl_set_hdr_data(h, 10, &v), 0);
  v = f.scan;
  ASSERT_EQ(rkl_set_hdr_data(h, 9, &v), 0);
  if (!f.matrix.empty()) {
    ASSERT_EQ(rkl_set_hdr_data(h, 4, const_cast<double*>(f.matrix.data())), 0);
  }
  if (f.version2) {
    double origin[3] = {100, 200, 0}, sizes[3] = {2, 3, 0}, rot = 0, axis = 90;
    ASSERT_EQ(rkl_set_hdr_data(h, 27, origin), 0);
    ASSERT_EQ(rkl_set_hdr_data(h, 28, sizes), 0);
    ASSERT_EQ(rkl_set_hdr_data(h, 29, &rot), 0);
    ASSERT_EQ(rkl_set_hdr_data(h, 30, &axis), 0);
    ASSERT_EQ(hdr_int(h, 21), 2);
  }
  std::vector<uint8_t> packets = f.packets;
  if (!packets.empty()) {
    v = static_cast<int>(packets.size() / 2);
    ASSERT_EQ(rkl_set_hdr_data(h, 7, &v), 0);
    ASSERT_EQ(rkl_put_packet_data(h, packets.data()), 0);
  }
  ASSERT_EQ(rkl_write_header(h), 0) << std::hex << rkl_int_error;
  for (const auto& line : f.lines) {
    std::vector<uint16_t> copy = line;
    copy.resize(copy.size() + 8);
    ASSERT_EQ(rkl_put_line(h, copy.data()), 0) << std::hex << rkl_int_error;
  }
  rkl_close(h);
  if (f.version2) {
    // The old application block sits inside the header, where the raster
    // library does not write: it is patched in by hand.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(768);
    file.write(reinterpret_cast<const char*>(f.old_block), 24);
  }
}

TEST(GridFiles, RowReversalByRowsAndByColumns) {
  TempFolder folder;
  // Scan lines are rows, 3 rows reversed: first and last change places.
  RawFile rows;
  rows.xsize = 2;
  rows.ysize = 3;
  rows.scan = 4 | 2;
  rows.lines = {{1, 2}, {3, 4}, {5, 6}};
  write_raw(rows, folder.file("rows.trv"));
  GridPtr g(GRnew());
  int32_t st = 0;
  ASSERT_EQ(GRread(folder.file("rows.trv").c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
  EXPECT_EQ(g->scan_order, 4);
  const double want_rows[3][2] = {{5, 6}, {3, 4}, {1, 2}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) {
      double v = 0;
      GRget_value(g.get(), r, c, &v, &st);
      EXPECT_EQ(v, want_rows[r][c]);
    }
  // The header alone is not turned round.
  GridPtr h(GRnew());
  ASSERT_EQ(GRread_header(folder.file("rows.trv").c_str(), h.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
  EXPECT_EQ(h->scan_order, 6);

  // Scan lines are columns, 4 rows: rows 0/3 and 1/2 change places in
  // every column.
  RawFile cols;
  cols.xsize = 4;  // a line is one column of 4 rows
  cols.ysize = 2;
  cols.scan = 2;
  cols.lines = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  write_raw(cols, folder.file("cols.trv"));
  ASSERT_EQ(GRread(folder.file("cols.trv").c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
  EXPECT_EQ(g->scan_order, 0);
  EXPECT_EQ(g->rows, 4);
  EXPECT_EQ(g->columns, 2);
  const double want_cols[4][2] = {{4, 8}, {3, 7}, {2, 6}, {1, 5}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 2; ++c) {
      double v = 0;
      GRget_value(g.get(), r, c, &v, &st);
      EXPECT_EQ(v, want_cols[r][c]) << r << "," << c;
    }
}

TEST(GridFiles, MatrixRecovery) {
  struct Case {
    double m00, m10, m01, m11;
    double sx, sy, rotation, axis;
  };
  const Case cases[] = {
      {2, 0, 0, 3, 2, 3, 0, 90},
      {0, 2, -3, 0, 2, 3, 90, 90},
      {-2, 0, 0.5, -3, std::sqrt(4.0), std::sqrt(9.25), 180, 360 - std::acos(0.5 / std::sqrt(9.25)) * 180 / M_PI - 180},
      {std::sqrt(3.0), 1, -1.5, 1.5 * std::sqrt(3.0), 2, 3, 30, 90},
  };
  for (const Case& c : cases) {
    GridPtr g(GRnew());
    GRidentity(g->grid_matrix);
    g->grid_matrix[0] = c.m00;
    g->grid_matrix[4] = c.m10;
    g->grid_matrix[1] = c.m01;
    g->grid_matrix[5] = c.m11;
    g->grid_matrix[3] = 10;
    g->grid_matrix[7] = 20;
    int32_t st = 0;
    EXPECT_EQ(GRgeometry_from_matrix(g.get(), &st), 0);
    EXPECT_NEAR(g->cell_size[0], c.sx, 1e-12);
    EXPECT_NEAR(g->cell_size[1], c.sy, 1e-12);
    EXPECT_NEAR(g->rotation, c.rotation, 1e-9);
    EXPECT_NEAR(g->axis_angle, c.axis, 1e-9);
    EXPECT_EQ(g->origin[0], 10);
    EXPECT_EQ(g->origin[1], 20);
  }
  // An all-zero file matrix becomes the identity.
  TempFolder folder;
  RawFile f;
  f.xsize = 2;
  f.ysize = 2;
  f.matrix.assign(16, 0.0);
  f.lines = {{1, 2}, {3, 4}};
  write_raw(f, folder.file("zero.trv"));
  GridPtr g(GRnew());
  int32_t st = 0;
  ASSERT_EQ(GRread(folder.file("zero.trv").c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
  EXPECT_EQ(g->cell_size[0], 1);
  EXPECT_EQ(g->cell_size[1], 1);
  EXPECT_EQ(g->origin[0], 0);
  EXPECT_EQ(g->origin[1], 0);
  EXPECT_EQ(g->rotation, 0);
  EXPECT_EQ(g->axis_angle, 90);
}

TEST(GridFiles, VersionTwoHeaderWithOldBlock) {
  TempFolder folder;
  RawFile f;
  f.app = 1;
  f.xsize = 3;
  f.ysize = 2;
  f.version2 = true;
  f.old_block[4] = 100;
  f.old_block[8] = 'c';
  f.old_block[9] = 'm';
  f.lines = {{1, 2, 3}, {4, 0x8000, 6}};
  write_raw(f, folder.file("v2.trv"));
  GridPtr g(GRnew());
  int32_t st = 0;
  ASSERT_EQ(GRread(folder.file("v2.trv").c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), 2);
  EXPECT_EQ(st, kGrVersionConverted);
  EXPECT_EQ(g->header_version, 3);
  EXPECT_DOUBLE_EQ(g->origin[0], 100);
  EXPECT_DOUBLE_EQ(g->origin[1], 200);
  EXPECT_DOUBLE_EQ(g->cell_size[0], 2);
  EXPECT_DOUBLE_EQ(g->cell_size[1], 3);
  EXPECT_DOUBLE_EQ(g->axis_angle, 90);
  EXPECT_EQ(g->app_packet.value_factor(), 100);
  EXPECT_STREQ(g->app_packet.value_units(), "cm");
  EXPECT_DOUBLE_EQ(g->app_packet.storage_matrix(10), 0.0001);
  EXPECT_EQ(g->app_packet.bytes[10], 1);
  double v = 0;
  EXPECT_EQ(GRget_value(g.get(), 1, 1, &v, &st), 2);
  EXPECT_EQ(v, -32768);
  GridPtr h(GRnew());
  ASSERT_EQ(GRread_header(folder.file("v2.trv").c_str(), h.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
  EXPECT_EQ(st, kGrSuccess);
  EXPECT_EQ(h->header_version, 3);
  EXPECT_EQ(h->cells, nullptr);
}

TEST(GridFiles, HeaderTestsAndMasks) {
  TempFolder folder;
  struct Case {
    int data_type;
    int app;
    int32_t app_mask, type_mask;
    int result;
    int32_t status;
  };
  const Case cases[] = {
      {3, 5, kGrAllApplications, kGrAllDataTypes, 1, kGrBadApplication},
      {3, 3, kGrAllApplications & ~0x8, kGrAllDataTypes, 1, kGrApplicationMasked},
      {3, 3, 0x10008, kGrAllDataTypes, 0, kGrSuccess},
      {6, 4, kGrAllApplications, kGrAllDataTypes, 1, kGrBadDataType},
      {3, 4, kGrAllApplications, kGrAllDataTypes & ~0x4, 1, kGrDataTypeMasked},
      {3, 4, kGrAllApplications, 0x4, 0, kGrSuccess},
      {4, 4, kGrAllApplications, kGrAllDataTypes, 0, kGrUnsigned32},
      {4, 2, kGrAllApplications, kGrAllDataTypes, 0, kGrSuccess},
  };
  int n = 0;
  for (const Case& c : cases) {
    RawFile f;
    f.data_type = c.data_type;
    f.app = c.app;
    f.xsize = 2;
    f.ysize = 2;
    f.lines = {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}};
    const std::string path = folder.file("h" + std::to_string(n++) + ".trv");
    write_raw(f, path);
    GridPtr g(GRnew());
    int32_t st = 0;
    EXPECT_EQ(GRread_header(path.c_str(), g.get(), c.app_mask, c.type_mask, &st), c.result) << c.data_type << "/" << c.app;
    EXPECT_EQ(st, c.status) << c.data_type << "/" << c.app;
    EXPECT_EQ(gr_last_status, c.status);
    const int r = GRread(path.c_str(), g.get(), c.app_mask, c.type_mask, &st);
    if (c.result == 1) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(st, c.status);
      EXPECT_EQ(g->cells, nullptr);
    } else {
      EXPECT_EQ(r, c.status == kGrUnsigned32 ? 2 : 0);
      EXPECT_NE(g->cells, nullptr);
    }
  }
  GridPtr g(GRnew());
  int32_t st = 0;
  EXPECT_EQ(GRread(folder.file("missing.trv").c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), 1);
  EXPECT_EQ(st, kGrOpenFailed);
  RFILE* h = nullptr;
  EXPECT_EQ(GRopen_raster(folder.file("h0.trv").c_str(), 2, &h, &st), 1);
  EXPECT_EQ(st, kGrBadOpenMode);
}

// A packet area: head {type, subtype, words} and `words` data words.
void add_packet(std::vector<uint8_t>& area, int type, int subtype, uint32_t words, size_t data_words) {
  auto put16 = [&](uint32_t v) {
    area.push_back(static_cast<uint8_t>(v));
    area.push_back(static_cast<uint8_t>(v >> 8));
  };
  put16(type);
  put16(subtype);
  put16(words & 0xFFFF);
  put16(words >> 16);
  for (size_t i = 0; i < data_words; ++i) put16(static_cast<uint32_t>(i));
}

TEST(GridFiles, HostilePacketLengthsAreRefused) {
  TempFolder folder;
  struct Case {
    const char* what;
    std::vector<uint8_t> area;
    int32_t status;
  };
  std::vector<Case> cases;
  {
    Case c{"short application packet", {}, kGrBadPacket};
    add_packet(c.area, 6, 1, 96, 96);
    cases.push_back(c);
  }
  {
    Case c{"packet past the area", {}, kGrBadPacket};
    add_packet(c.area, 9, 1, 4, 4);
    add_packet(c.area, 9, 2, 5000, 4);
    cases.push_back(c);
  }
  {
    Case c{"plain packets", {}, kGrSuccess};
    add_packet(c.area, 9, 1, 4, 4);
    add_packet(c.area, 9, 2, 0, 0);
    cases.push_back(c);
  }
  int n = 0;
  for (const Case& c : cases) {
    RawFile f;
    f.xsize = 2;
    f.ysize = 1;
    f.lines = {{1, 2}};
    f.packets = c.area;
    const std::string path = folder.file("p" + std::to_string(n++) + ".trv");
    write_raw(f, path);
    GridPtr g(GRnew());
    int32_t st = 0;
    EXPECT_EQ(GRread_header(path.c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), 0) << c.what;
    EXPECT_EQ(st, c.status) << c.what;
    // The grid falls back to the default application packet.
    EXPECT_EQ(g->app_packet.value_factor(), 1) << c.what;
    EXPECT_EQ(GRread(path.c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), 0) << c.what;
  }
}

// Header fields of the file format patched by hand: pixels per line and
// number of lines (little-endian 32-bit words at 184 and 188).
void patch_size(const std::string& path, int32_t xsize, int32_t ysize) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  const int32_t words[2] = {xsize, ysize};
  for (int i = 0; i < 2; ++i) {
    uint8_t b[4];
    for (int k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(static_cast<uint32_t>(words[i]) >> (8 * k));
    file.seekp(184 + 4 * i);
    file.write(reinterpret_cast<const char*>(b), 4);
  }
}

// A run-length grid (data type 10, scan-line records) of two real lines,
// whose header then declares `xsize` cells on each of `ysize` lines: lines
// past the last record read as zeros without a byte in the file.
std::string hostile_grid(const TempFolder& folder, const std::string& name, int32_t xsize, int32_t ysize) {
  RawFile f;
  f.data_type = 10;
  f.xsize = 64;
  f.ysize = 2;
  // The raster library takes the line as bytes: every pixel 7, then 9.
  f.lines = {std::vector<uint16_t>(64, 0x0707), std::vector<uint16_t>(64, 0x0909)};
  const std::string path = folder.file(name);
  write_raw(f, path);
  patch_size(path, xsize, ysize);
  return path;
}

// What a grid file makes the library allocate is bounded by the bytes it
// holds: cells, line scratch, line table and block pool alike.
TEST(GridFiles, CellsBeyondWhatTheFileHoldsAreRefused) {
  TempFolder folder;
  struct Case {
    const char* what;
    int32_t xsize, ysize;
    int32_t status;  // GRread
  };
  const Case cases[] = {
      {"16,777,216 lines past two records (2 GiB of cells)", 64, 16777216, kGrIoFailed},
      {"200,000 lines past two records (25 MB of cells)", 64, 200000, kGrIoFailed},
      {"two lines of 67,108,864 cells (256 MiB of cells and scratch)", 67108864, 2, kGrIoFailed},
      {"lines past the records within what the file justifies", 64, 50000, kGrSuccess},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = hostile_grid(folder, "h" + std::to_string(n++) + ".trv", c.xsize, c.ysize);
    GridPtr g(GRnew());
    int32_t st = 0;
    ASSERT_EQ(GRread_header(path.c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
    const int expected = c.status == kGrSuccess ? 0 : 1;
    EXPECT_EQ(GRread(path.c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), expected);
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(gr_last_status, c.status);
    if (c.status == kGrSuccess) {
      ASSERT_NE(g->cells, nullptr);
      double v = 0;
      EXPECT_EQ(GRget_value(g.get(), 1, 5, &v, &st), 0);
      EXPECT_EQ(v, 9.0);
      EXPECT_EQ(GRget_value(g.get(), c.ysize - 1, 5, &v, &st), 0);
      EXPECT_EQ(v, 0.0);
    } else {
      EXPECT_EQ(g->cells, nullptr);
    }
    // Line-block input leaves the lines in the file, but a walk over the
    // grid visits every cell it declares: it is refused as GRread is.
    GridPtr blocks(GRnew());
    EXPECT_EQ(GRopen_line_blocks(path.c_str(), blocks.get(), 4, 2, &st), expected);
    EXPECT_EQ(st, c.status);
    if (c.status == kGrSuccess) {
      EXPECT_EQ(GRminmax(blocks.get(), &st), 0);
      EXPECT_EQ(blocks->minimum, 0.0);
      EXPECT_EQ(blocks->maximum, 9.0);
    }
    // Tile buffering copies the untiled file into a tiled one: the copy
    // writes every cell the grid declares, and is refused as GRread is.
    GridPtr templ(GRnew()), tiles(GRnew());
    ASSERT_EQ(GRread_header(path.c_str(), templ.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
    EXPECT_EQ(GRopen_output(templ.get(), path.c_str(), tiles.get(), -1, &st), expected);
    EXPECT_EQ(st, c.status);
    if (c.status == kGrSuccess) {
      double v = 0;
      EXPECT_EQ(GRget_value(tiles.get(), 1, 5, &v, &st), 0);
      EXPECT_EQ(v, 9.0);
      EXPECT_EQ(GRget_value(tiles.get(), c.ysize - 1, 5, &v, &st), 0);
      EXPECT_EQ(v, 0.0);
    }
    tiles.reset();
    for (const auto& name : folder.entries()) EXPECT_NE(name.rfind("ti", 0), 0u) << "copy left behind: " << name;
  }
  // A grid with no lines needs neither cells nor a line scratch.
  {
    const std::string path = hostile_grid(folder, "empty.trv", 67108864, 0);
    GridPtr g(GRnew());
    int32_t st = 0;
    EXPECT_EQ(GRread(path.c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
    EXPECT_EQ(g->rows, 0);
  }
  // A real run-length grid of 18 MB of cells in a file of some 40 KB reads.
  {
    RawFile f;
    f.data_type = 10;
    f.xsize = 3000;
    f.ysize = 3000;
    f.lines.assign(3000, std::vector<uint16_t>(3000, 0x0505));  // every pixel 5
    const std::string path = folder.file("constant.trv");
    write_raw(f, path);
    EXPECT_LT(std::filesystem::file_size(path), 64u << 10);
    GridPtr g(GRnew());
    int32_t st = 0;
    ASSERT_EQ(GRread(path.c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), 0) << std::hex << st;
    double v = 0;
    EXPECT_EQ(GRget_value(g.get(), 2999, 2999, &v, &st), 0);
    EXPECT_EQ(v, 5.0);
  }
  // The memory budget bounds what a large file may ask for.
  {
    const grtest::ScopedEnv budget("QUANDOR_MEMORY_BUDGET", "1M");
    const std::string path = hostile_grid(folder, "budget.trv", 64, 50000);
    GridPtr g(GRnew());
    int32_t st = 0;
    EXPECT_EQ(GRread(path.c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), 1);
    EXPECT_EQ(st, kGrNoMemory);
    // Line blocks hold a few lines at a time: the budget does not bound
    // the cells they declare.
    GridPtr blocks(GRnew());
    EXPECT_EQ(GRopen_line_blocks(path.c_str(), blocks.get(), 4, 2, &st), 0) << std::hex << st;
  }
}

// An in-memory image's size is not known to the library: it is allowed the
// floor.
TEST(GridFiles, InMemoryImagesAreAllowedTheFloor) {
  TempFolder folder;
  for (int32_t lines : {50000, 200000}) {
    const std::string path = hostile_grid(folder, "m.trv", 64, lines);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RasterMemFile mem{};
    mem.buffer = bytes.data();
    mem.size = static_cast<int32_t>(bytes.size());
    const int id = rkl_register_memfile(&mem);
    ASSERT_GT(id, 0);
    const std::string name = "/INMEM/" + std::to_string(id);
    GridPtr g(GRnew());
    int32_t st = 0;
    const bool fits = uint64_t{64} * 2 * static_cast<uint64_t>(lines) <= kGrUnbackedCellBytes;
    EXPECT_EQ(GRread(name.c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), fits ? 0 : 1) << lines;
    EXPECT_EQ(st, fits ? kGrSuccess : kGrIoFailed);
    rkl_unregister_memfile(id);
  }
}

// Grid files of a few hundred bytes (found by fuzzing) that declare grids
// of 2.6e10 16-bit and 2.2e11 one-bit cells, their lines being columns:
// opened as line blocks, from the file and from memory as the fuzz target
// does, they are refused instead of walked cell by cell.
TEST(GridFiles, LineBlocksOfCellsTheFileCannotHoldAreRefused) {
  const char* names[] = {"repro-line-blocks-16-bit-columns-196608x131072.trv",
                         "repro-line-blocks-one-bit-columns-1130480x196608.trv"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string path = std::string(QUANDOR_SOURCE_DIR) + "/fuzz/corpus/gridlib/" + name;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_LT(bytes.size(), 4096u);
    RasterMemFile mem{};
    mem.buffer = bytes.data();
    mem.size = static_cast<int32_t>(bytes.size());
    const int id = rkl_register_memfile(&mem);
    ASSERT_GT(id, 0);
    for (const std::string& source : {path, "/INMEM/" + std::to_string(id)}) {
      mem.position = 0;
      GridPtr g(GRnew());
      int32_t st = 0;
      ASSERT_EQ(GRread_header(source.c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
      EXPECT_FALSE(rows_are_lines_of(g.get()));
      EXPECT_GT(int64_t{g->rows} * g->columns, int64_t{1} << 34);
      mem.position = 0;
      GridPtr blocks(GRnew());
      EXPECT_EQ(GRopen_line_blocks(source.c_str(), blocks.get(), 4, 2, &st), 1);
      EXPECT_EQ(st, kGrIoFailed);
      EXPECT_EQ(blocks->line_table, nullptr);
    }
    rkl_unregister_memfile(id);
  }
}

TEST(GridFiles, SignPacketAndColourTable) {
  TempFolder folder;
  // Application 0 with a sign packet that says signed: the range is read signed.
  GridPtr g = grtest::make_grid(2, 2, 2, 4);
  g->application = 0;
  g->unsigned_cells = 1;
  GRbind_access(g.get());
  for (int i = 0; i < 4; ++i) g->access.put_at(g.get(), i, 250 + i % 2);
  g->minimum = 250;
  g->maximum = 255;
  GridPacket* sign = GRnew_packet(240);
  sign->type = 4;
  sign->subtype = 1;
  sign->bytes[0] = 4;
  sign->bytes[2] = 1;
  sign->bytes[4] = 236;
  GRpush_packet(&g->packets, sign);
  g->palette.type = 2;
  g->palette.entries = 3;
  // The library's entries {slot, red, green, blue}, 8 bits in the high byte.
  g->palette.table = static_cast<uint8_t*>(std::calloc(kGrPaletteTableBytes, 1));
  for (int i = 0; i < 3; ++i) {
    const uint16_t e[4] = {static_cast<uint16_t>(i), static_cast<uint16_t>((30 * i + 10) << 8),
                           static_cast<uint16_t>((30 * i + 20) << 8), static_cast<uint16_t>((30 * i + 30) << 8)};
    std::memcpy(g->palette.table + 8 * i, e, sizeof e);
  }
  const std::string path = folder.file("signed.trv");
  write_grid(g.get(), path);
  GridPtr back(GRnew());
  int32_t st = 0;
  ASSERT_EQ(GRread(path.c_str(), back.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
  ASSERT_NE(back->sign_packet, nullptr);
  EXPECT_EQ(back->packets, nullptr);
  EXPECT_EQ(back->unsigned_cells, 0);
  EXPECT_EQ(back->minimum, -6);
  EXPECT_EQ(back->maximum, -1);
  EXPECT_EQ(back->palette.type, 2);
  EXPECT_EQ(back->palette.entries, 3);
  ASSERT_NE(back->palette.table, nullptr);
  EXPECT_EQ(std::memcmp(back->palette.table, g->palette.table, 3 * 8), 0);

  // Writing a grid that holds a signed sign packet writes application 2
  // and leaves the grid without it.
  const std::string path2 = folder.file("signed2.trv");
  RFILE* h = rkl_open_w(path2.c_str());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(GRwrite_header(h, back.get(), &st), 0);
  EXPECT_EQ(back->sign_packet, nullptr);
  rkl_close(h);
  h = rkl_open_r(path2.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(hdr_int(h, 10), 2);
  rkl_close(h);
}

// GIF pictures (written by ImageMagick) read as grid files: the reader
// fills the library's whole table of 256 entries whatever the picture's own
// count. The pictures of n colours hold colour k = (37k + 11, 91k + 5,
// 255 - 2k) mod 256 at pixel i, k = i mod n, row after row. Cells of many
// colours name the entry of their pixel's colour; two-colour pictures read
// as one-bit cells, one value for each colour.
TEST(GridFiles, PicturesReadWithTheWholeColourTable) {
  struct Case {
    const char* file;
    int width, height, colours;
    bool known_pixels;
  };
  const Case cases[] = {
      {"gif_2_colours_1x1.gif", 1, 1, 2, false},
      {"gif_2_colours_5x3.gif", 5, 3, 2, true},
      {"gif_16_colours_8x4.gif", 8, 4, 16, true},
      {"gif_128_colours_16x9.gif", 16, 9, 128, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(QUANDOR_SOURCE_DIR) + "/tests/gridding/gridlib/data/" + c.file;
    int32_t st = 0;
    GridPtr head(GRnew());
    ASSERT_EQ(GRread_header(path.c_str(), head.get(), kGrAllApplications, kGrAllDataTypes, &st), 0) << std::hex << st;
    EXPECT_EQ(head->palette.entries, c.colours);
    GridPtr g(GRnew());
    ASSERT_EQ(GRread(path.c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), 0) << std::hex << st;
    const bool one_bit = c.colours == 2;
    EXPECT_EQ(g->data_type, one_bit ? 9 : 29);
    EXPECT_EQ(g->rows, c.height);
    EXPECT_EQ(g->columns, c.width);
    EXPECT_EQ(g->palette.type, 2);
    EXPECT_EQ(g->palette.entries, c.colours);
    ASSERT_NE(g->palette.table, nullptr);
    uint16_t entry[256][4];
    std::memcpy(entry, g->palette.table, sizeof entry);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(entry[i][0], i);
    std::vector<int> colour_of_cell(256, -1), cell_of_colour(static_cast<size_t>(c.colours), -1);
    for (int r = 0; c.known_pixels && r < c.height; ++r) {
      for (int col = 0; col < c.width; ++col) {
        double v = -1;
        ASSERT_EQ(GRget_value(g.get(), r, col, &v, &st), 0);
        ASSERT_TRUE(v >= 0 && v < c.colours) << v;
        const int cell = static_cast<int>(v), k = (r * c.width + col) % c.colours;
        if (colour_of_cell[cell] < 0) colour_of_cell[cell] = k;
        if (cell_of_colour[k] < 0) cell_of_colour[k] = cell;
        EXPECT_EQ(colour_of_cell[cell], k) << r << "," << col;
        EXPECT_EQ(cell_of_colour[k], cell) << r << "," << col;
        if (one_bit) continue;
        const uint16_t* e = entry[cell];
        EXPECT_EQ(e[1] >> 8, (37 * k + 11) % 256) << r << "," << col;
        EXPECT_EQ(e[2] >> 8, (91 * k + 5) % 256) << r << "," << col;
        EXPECT_EQ(e[3] >> 8, (255 - 2 * k) % 256) << r << "," << col;
      }
    }
    // A copy of the header carries the whole table.
    GridPtr copy(GRnew());
    ASSERT_EQ(GRcopy_header(g.get(), copy.get(), &st), 0);
    ASSERT_NE(copy->palette.table, nullptr);
    EXPECT_EQ(std::memcmp(copy->palette.table, g->palette.table, kGrPaletteTableBytes), 0);
  }
}

// A GIF picture (written by ImageMagick) read as a grid and written by the
// grid library as a TRVN grid file: the file carries the picture's colour
// table, the grid read back has the same entries, and the raster library
// shows the same colours for every pixel of both files.
TEST(GridFiles, PictureColourTableSurvivesATrvnGridFile) {
  TempFolder folder;
  const std::string gif = std::string(QUANDOR_SOURCE_DIR) + "/tests/gridding/gridlib/data/gif_16_colours_8x4.gif";
  int32_t st = 0;
  GridPtr g(GRnew());
  ASSERT_EQ(GRread(gif.c_str(), g.get(), kGrAllApplications, kGrAllDataTypes, &st), 0) << std::hex << st;
  ASSERT_EQ(g->palette.entries, 16);
  ASSERT_NE(g->palette.table, nullptr);
  const std::string path = folder.file("picture.trv");
  write_grid(g.get(), path);
  GridPtr back(GRnew());
  ASSERT_EQ(GRread(path.c_str(), back.get(), kGrAllApplications, kGrAllDataTypes, &st), 0) << std::hex << st;
  EXPECT_EQ(back->palette.type, 2);
  ASSERT_EQ(back->palette.entries, 16);
  ASSERT_NE(back->palette.table, nullptr);
  uint16_t entry[16][4];
  std::memcpy(entry, back->palette.table, sizeof entry);
  // Each entry is one of the picture's 16 colours (see the test above), each
  // colour once, in the picture's own order.
  std::vector<int> seen(16, 0);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(entry[i][0], i);
    int colour = -1;
    for (int k = 0; k < 16; ++k)
      if (entry[i][1] == ((37 * k + 11) % 256) << 8 && entry[i][2] == ((91 * k + 5) % 256) << 8 &&
          entry[i][3] == (255 - 2 * k) << 8)
        colour = k;
    ASSERT_GE(colour, 0) << "entry " << i;
    ++seen[static_cast<size_t>(colour)];
  }
  EXPECT_EQ(seen, std::vector<int>(16, 1));
  EXPECT_EQ(std::memcmp(back->palette.table, g->palette.table, 16 * 8), 0);
  // The colours of the pixels, through each file's own table.
  auto colours = [](const std::string& file) {
    std::vector<uint8_t> out;
    RFILE* h = rkl_open_r(file.c_str());
    EXPECT_NE(h, nullptr) << file;
    if (h == nullptr) return out;
    int width = 0, height = 0;
    rkl_get_hdr_data(h, 1, &width);
    rkl_get_hdr_data(h, 2, &height);
    std::vector<uint8_t> r(static_cast<size_t>(width)), gr(r.size()), b(r.size());
    for (int y = 0; y < height; ++y) {
      EXPECT_EQ(rkl_get_rgb_line(h, r.data(), gr.data(), b.data()), 0) << file << " line " << y;
      for (int x = 0; x < width; ++x) out.insert(out.end(), {r[x], gr[x], b[x]});
    }
    rkl_close(h);
    return out;
  };
  const std::vector<uint8_t> from_gif = colours(gif);
  ASSERT_EQ(from_gif.size(), 8u * 4u * 3u);
  EXPECT_EQ(colours(path), from_gif);
}

TEST(GridFiles, WriteHeaderReportsRefusedHeaderData) {
  TempFolder folder;
  GridPtr g = grtest::make_grid(2, 40, 40, 4);
  g->file_tile_side = 48;  // not a tile size the raster library takes
  RFILE* h = rkl_open_w(folder.file("bad.trv").c_str());
  ASSERT_NE(h, nullptr);
  int32_t st = 0;
  EXPECT_EQ(GRwrite_header(h, g.get(), &st), 1);
  EXPECT_EQ(st, kGrIoFailed);
  rkl_close(h);
  g->data_type = 6;
  h = rkl_open_w(folder.file("bad2.trv").c_str());
  EXPECT_EQ(GRwrite_header(h, g.get(), &st), 1);
  EXPECT_EQ(st, kGrBadDataType);
  rkl_close(h);
}

TEST(GridFiles, LongTextsAreTerminated) {
  TempFolder folder;
  GridPtr g = grtest::make_grid(2, 1, 2, 4);
  std::memset(g->name, 'N', 66);
  std::memset(g->description, 'D', 80);
  const std::string path = folder.file("texts.trv");
  write_grid(g.get(), path);
  GridPtr back(GRnew());
  int32_t st = 0;
  ASSERT_EQ(GRread_header(path.c_str(), back.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
  // The raster library keeps at most 65 characters of a name.
  EXPECT_GE(std::strlen(back->name), 65u);
  EXPECT_LE(std::strlen(back->name), 66u);
  EXPECT_LE(std::strlen(back->description), 80u);
  EXPECT_GE(std::strlen(back->description), 79u);
}

}  // namespace

namespace {

// Packets of a file opened for modification are rewritten in place while
// the spare space after the packet area allows.
TEST(GridFiles, RewritePacketsInPlace) {
  TempFolder folder;
  GridPtr g = build({2, 4, 4}, 3, 4);
  const std::string path = folder.file("rewrite.trv");
  write_grid(g.get(), path);
  RFILE* h = nullptr;
  int32_t st = 0;
  ASSERT_EQ(GRopen_raster(path.c_str(), 3, &h, &st), 0);
  GridPacket* list = GRread_packets(h);
  ASSERT_NE(list, nullptr);
  int spare = 0;
  ASSERT_EQ(rkl_get_hdr_data(h, 401, &spare), 0);
  // Too large for the spare space: refused, nothing written.
  GridPacket* huge = GRnew_packet(spare + 8);
  huge->type = 9;
  huge->subtype = 9;
  const uint32_t words = static_cast<uint32_t>(huge->length - 4);
  std::memcpy(huge->bytes + 4, &words, 4);
  huge->bytes[0] = 9;
  huge->bytes[2] = 9;
  GRpush_packet(&list, huge);
  EXPECT_EQ(GRrewrite_packets(h, list), 5);
  EXPECT_EQ(GRremove_packet(&list, huge), 0);
  // A small extra packet fits.
  GridPacket* extra = GRnew_packet(8);
  extra->type = 9;
  extra->subtype = 4;
  extra->bytes[0] = 9;
  extra->bytes[2] = 4;
  extra->bytes[4] = 4;
  extra->bytes[10] = 0x77;
  GridPacket** tail = &list;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = extra;
  EXPECT_EQ(GRrewrite_packets(h, list), 0);
  // The packets reach the file with the header.
  EXPECT_EQ(rkl_write_header(h), 0) << std::hex << rkl_int_error;
  rkl_close(h);
  GRfree_packet_buffer();
  GRfree_packets(list);
  GridPtr back(GRnew());
  ASSERT_EQ(GRread(path.c_str(), back.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
  ASSERT_NE(back->packets, nullptr);
  ASSERT_NE(back->packets->next, nullptr);
  EXPECT_EQ(back->packets->next->subtype, 4);
  EXPECT_EQ(back->packets->next->bytes[10], 0x77);
}

}  // namespace

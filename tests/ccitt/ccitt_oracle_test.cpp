// The CCITT codec against libtiff (libtiff-tools): streams we write are
// decoded by libtiff to the same bitmap, and streams libtiff writes are
// decoded by us to the same bitmap.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/ccitt/ccitt_test_util.h"

using namespace ccitt_test;
namespace fs = std::filesystem;

namespace {

// ---- a minimal TIFF writer and reader (one strip, bilevel) ----------------------

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
// Low half first, so 0x12345678 is written as the bytes 78 56 34 12.
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// What build_tiff needs for one image. The strip must already be coded as compression, fill_order
// and t4_options claim, because build_tiff copies it unchanged.
struct TiffOut {
  int width = 0;
  int height = 0;
  int compression = 1;  // 1 none, 2 MH, 3 G3, 4 G4
  int fill_order = 1;
  uint32_t t4_options = 0;
  std::vector<uint8_t> strip;
};

// Little-endian TIFF, Photometric 0 (0 = white), one strip.
std::vector<uint8_t> build_tiff(const TiffOut& t) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  // TIFF wants directory entries in ascending tag order. The list ends at 279, so the optional 292
  // or 293 can be appended without sorting.
  std::vector<Entry> e = {{256, 4, static_cast<uint32_t>(t.width)},
                          {257, 4, static_cast<uint32_t>(t.height)},
                          {258, 3, 1},
                          {259, 3, static_cast<uint32_t>(t.compression)},
                          {262, 3, 0},
                          {266, 3, static_cast<uint32_t>(t.fill_order)},
                          {273, 4, 0},  // strip offset, filled below
                          {277, 3, 1},
                          {278, 4, static_cast<uint32_t>(t.height)},
                          {279, 4, static_cast<uint32_t>(t.strip.size())}};
  if (t.compression == 3) e.push_back({292, 4, t.t4_options});
  if (t.compression == 4) e.push_back({293, 4, 0});
  // A directory is a 2-byte count, 12 bytes an entry and a 4-byte link to the next one. Ten
  // entries make 2 + 120 + 4 = 126 bytes, so the strip starts at 8 + 126 = 134; with an eleventh
  // entry it starts at 146.
  const uint32_t ifd_size = 2 + 12 * static_cast<uint32_t>(e.size()) + 4;
  const uint32_t data_offset = 8 + ifd_size;
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  put32(out, 8);
  put16(out, static_cast<uint32_t>(e.size()));
  for (auto& x : e) {
    put16(out, x.tag);
    put16(out, x.type);
    put32(out, 1);
    // The strip offset depends on the number of entries, so it is put in only here, once the list
    // is complete.
    const uint32_t v = x.tag == 273 ? data_offset : x.value;
    // Type 3 is a 16-bit value. It fills the first two bytes of the 4-byte value field and the
    // other two are padding; type 4 uses all four.
    if (x.type == 3) {
      put16(out, v);
      put16(out, 0);
    } else {
      put32(out, v);
    }
  }
  // A zero link ends the chain of directories, so the file holds a single image.
  put32(out, 0);
  out.insert(out.end(), t.strip.begin(), t.strip.end());
  return out;
}

// Packs the bitmap one bit a pixel, leftmost pixel in the highest bit, with each row starting on a
// new byte. At width 13 the stride is 2, and pixel x = 9 sets 0x40 in the row's second byte. A set
// bit is black, which agrees with the Photometric 0 that build_tiff writes.
std::vector<uint8_t> uncompressed_strip(const Bitmap& b) {
  const int stride = (b.width + 7) / 8;
  std::vector<uint8_t> s(static_cast<size_t>(stride) * b.height, 0);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.at(x, y)) s[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return s;
}

// The part of a TIFF directory the tests look at. The defaults of fill_order and t4_options stand
// when a file leaves those tags out.
struct TiffIn {
  int width = 0;
  int height = 0;
  int compression = 0;
  int photometric = 0;
  int fill_order = 1;
  uint32_t t4_options = 0;
  std::vector<uint8_t> data;  // all strips, concatenated
};

// Reads the first directory of a TIFF in either byte order. It gives nullopt for a file shorter
// than the header, for strip offsets and byte counts that differ in number, and for a strip that
// runs past the end of the file. Tags it does not know are passed over.
std::optional<TiffIn> parse_tiff(const std::vector<uint8_t>& f) {
  if (f.size() < 8) return std::nullopt;
  const bool le = f[0] == 'I';
  // A read past the end gives 0 instead of touching memory outside the file. rd32 is built from
  // two of these reads and so has the same bound.
  auto rd16 = [&](size_t o) -> uint32_t {
    if (o + 2 > f.size()) return 0;
    return le ? (f[o] | f[o + 1] << 8) : (f[o] << 8 | f[o + 1]);
  };
  auto rd32 = [&](size_t o) -> uint32_t {
    return le ? (rd16(o) | rd16(o + 2) << 16) : (rd16(o) << 16 | rd16(o + 2));
  };
  TiffIn t;
  const size_t ifd = rd32(4);
  const uint32_t n = rd16(ifd);
  std::vector<uint32_t> offsets, counts;
  auto values = [&](size_t entry) {
    const uint32_t type = rd16(entry + 2);
    const uint32_t cnt = rd32(entry + 4);
    const uint32_t size = type == 3 ? 2 : 4;
    size_t at = entry + 8;
    // Values that fit in four bytes sit in the entry itself; otherwise the entry holds their file
    // offset. Two 16-bit values (4 bytes) are inline, three (6 bytes) are elsewhere.
    if (cnt * size > 4) at = rd32(entry + 8);
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < cnt; ++i) v.push_back(size == 2 ? rd16(at + 2 * i) : rd32(at + 4 * i));
    return v;
  };
  for (uint32_t i = 0; i < n; ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    const uint32_t tag = rd16(entry);
    const auto v = values(entry);
    // An entry with a count of 0 has no v[0] to read.
    if (v.empty()) continue;
    switch (tag) {
      case 256: t.width = static_cast<int>(v[0]); break;
      case 257: t.height = static_cast<int>(v[0]); break;
      case 259: t.compression = static_cast<int>(v[0]); break;
      case 262: t.photometric = static_cast<int>(v[0]); break;
      case 266: t.fill_order = static_cast<int>(v[0]); break;
      case 273: offsets = v; break;
      case 279: counts = v; break;
      case 292: t.t4_options = v[0]; break;
      default: break;
    }
  }
  if (offsets.size() != counts.size()) return std::nullopt;
  for (size_t i = 0; i < offsets.size(); ++i) {
    // The sum is done in size_t, because two 32-bit values could wrap around and pass the test.
    if (size_t{offsets[i]} + counts[i] > f.size()) return std::nullopt;
    t.data.insert(t.data.end(), f.begin() + offsets[i], f.begin() + offsets[i] + counts[i]);
  }
  return t;
}

// Pixels of an uncompressed bilevel TIFF as a bitmap (1 = black).
std::optional<Bitmap> tiff_pixels(const TiffIn& t) {
  if (t.compression != 1) return std::nullopt;
  const int stride = (t.width + 7) / 8;
  // Checked once for the whole image, so the pixel loop can index the data without further tests.
  if (t.data.size() < static_cast<size_t>(stride) * t.height) return std::nullopt;
  Bitmap b = make_bitmap(t.width, t.height);
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x) {
      uint8_t byte = t.data[static_cast<size_t>(y) * stride + x / 8];
      // Fill order 2 stores the leftmost pixel in the lowest bit. Reversing the byte lets the same
      // shift serve both orders.
      if (t.fill_order == 2) byte = cit_bit_reverse_table[byte];
      int bit = (byte >> (7 - x % 8)) & 1;
      // With Photometric 1 a zero bit is black, so the bit is flipped to keep 1 = black in the
      // bitmap.
      if (t.photometric == 1) bit ^= 1;
      b.at(x, y) = static_cast<uint8_t>(bit);
    }
  return b;
}

std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write_file(const fs::path& p, const std::vector<uint8_t>& v) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
}

// Asks the shell whether the name can be run; the lookup's own output is thrown away.
bool have_tool(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Gives each test a fresh scratch directory and a way to run the tools. Where a tool is not
// installed the tests are skipped, not failed.
class CcittOracle : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"tiffcp", "fax2tiff"})
      if (!have_tool(tool)) GTEST_SKIP() << tool << " (libtiff-tools) is not installed";
    char tmpl[] = "/tmp/ccitt-oracle-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // dir_ is still empty when SetUp skipped or could not make the directory, and then there is
    // nothing to remove.
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // Runs a command; returns its exit status and leaves its stderr in err_.
  int run(const std::string& cmd) {
    const fs::path err = dir_ / "stderr.txt";
    // The stderr redirection is added after the command, so a caller may put its own stdout
    // redirection in cmd. The status is the raw one from std::system; callers compare it only with
    // 0.
    const int rc = std::system((cmd + " 2>" + err.string()).c_str());
    const auto bytes = read_file(err);
    err_.assign(bytes.begin(), bytes.end());
    return rc;
  }
  fs::path dir_;
  std::string err_;
};

struct Sample {
  const char* name;
  Bitmap bitmap;
};

// Widths such as 13, 100 and 333 end a row inside a byte, and the set runs from sparse noise to
// dense noise, page-like images and a single white pixel.
std::vector<Sample> samples() {
  std::vector<Sample> s;
  s.push_back({"noise_13x9", random_bitmap(13, 9, 0.4, 1)});
  s.push_back({"noise_100x40", random_bitmap(100, 40, 0.3, 2)});
  s.push_back({"sparse_1728x60", random_bitmap(1728, 60, 0.01, 3)});
  s.push_back({"dense_333x30", random_bitmap(333, 30, 0.85, 4)});
  s.push_back({"page_1728x500", page_bitmap(1728, 500, 5)});
  s.push_back({"page_2561x300", page_bitmap(2561, 300, 6)});
  // Rows 0 and 2 are one black run of 6000; row 1 is 3000 white, then 3000 black. The longest
  // make-up code in T.4 stands for 2560, so 6000 has to be split as 2560 + 2560 + 832 + 48.
  Bitmap black = make_bitmap(6000, 3);
  std::fill(black.px.begin(), black.px.end(), 1);
  for (int x = 0; x < 3000; ++x) black.at(x, 1) = 0;
  s.push_back({"long_runs_6000x3", black});
  s.push_back({"white_1x1", make_bitmap(1, 1)});
  return s;
}

}  // namespace

// Our streams, wrapped in TIFF with FillOrder 2, are read back by libtiff.
TEST_F(CcittOracle, LibtiffDecodesOurStreams) {
  // One coding to try: scheme and k go to our encoder, while compression and t4 are the tag values
  // that tell libtiff how to read the result.
  struct Mode {
    Scheme scheme;
    int k;
    int compression;
    uint32_t t4;
  };
  // Bit 0 of the T4 options marks two-dimensional coding, so both G3_2D rows set it and the
  // one-dimensional row does not.
  const Mode modes[] = {{Scheme::G3_1D, -1, 3, 0}, {Scheme::G3_2D, 4, 3, 1}, {Scheme::G3_2D, 1000, 3, 1},
                        {Scheme::MH, -2, 2, 0},    {Scheme::G4, 0, 4, 0}};
  for (const Sample& s : samples())
    for (const Mode& m : modes) {
      SCOPED_TRACE(testing::Message() << s.name << " " << scheme_name(m.scheme) << " K " << m.k);
      const Encoded e = encode(s.bitmap, m.scheme, m.k);
      ASSERT_EQ(e.status, CIT_OK);
      TiffOut t;
      t.width = s.bitmap.width;
      t.height = s.bitmap.height;
      t.compression = m.compression;
      // Our encoder puts the first bit of the stream in the lowest bit of a byte, and the tag has
      // to say so.
      t.fill_order = 2;
      t.t4_options = m.t4;
      t.strip = e.bytes;
      const fs::path in = dir_ / "ours.tif", out = dir_ / "plain.tif";
      write_file(in, build_tiff(t));
      ASSERT_EQ(run("tiffcp -c none -f msb2lsb " + in.string() + " " + out.string()), 0) << err_;
      // libtiff can complain about a strip and still exit with 0, so its messages are searched
      // too. Leaving off the first letter matches both "Error" and "error".
      EXPECT_EQ(err_.find("rror"), std::string::npos) << err_;
      EXPECT_EQ(err_.find("Premature"), std::string::npos) << err_;
      const auto parsed = parse_tiff(read_file(out));
      ASSERT_TRUE(parsed.has_value());
      const auto px = tiff_pixels(*parsed);
      ASSERT_TRUE(px.has_value());
      EXPECT_TRUE(*px == s.bitmap);
    }
}

// Raw streams (no TIFF around them) through fax2tiff, which counts the lines
// up to the end-of-page code itself.
TEST_F(CcittOracle, Fax2tiffDecodesOurRawStreams) {
  struct Mode {
    Scheme scheme;
    int k;
    const char* flags;
  };
  // The flags name the coding for fax2tiff, since a raw stream has no tags to say what it is.
  const Mode modes[] = {{Scheme::G3_1D, -1, "-3 -1"}, {Scheme::G3_2D, 4, "-3 -2"}, {Scheme::G4, 0, "-4"}};
  for (const Sample& s : samples())
    for (const Mode& m : modes) {
      SCOPED_TRACE(testing::Message() << s.name << " " << scheme_name(m.scheme));
      const Encoded e = encode(s.bitmap, m.scheme, m.k);
      ASSERT_EQ(e.status, CIT_OK);
      const fs::path raw = dir_ / "page.raw", out = dir_ / "fax.tif";
      write_file(raw, e.bytes);
      const std::string cmd = std::string("fax2tiff ") + m.flags + " -L -W -X " + std::to_string(s.bitmap.width) +
                              " -5 -c -o " + out.string() + " " + raw.string();
      ASSERT_EQ(run(cmd), 0) << err_;
      EXPECT_EQ(err_.find("bad"), std::string::npos) << err_;
      const fs::path plain = dir_ / "plain.tif";
      ASSERT_EQ(run("tiffcp -c none -f msb2lsb " + out.string() + " " + plain.string()), 0) << err_;
      const auto parsed = parse_tiff(read_file(plain));
      ASSERT_TRUE(parsed.has_value());
      // fax2tiff reads on past the end-of-page codes (RTC, EOFB) and the
      // padding, and turns them into extra rows of its own
      ASSERT_GE(parsed->height, s.bitmap.height);
      auto px = tiff_pixels(*parsed);
      ASSERT_TRUE(px.has_value());
      // Rows are stored top to bottom, so cutting the height and the pixel array drops just the
      // extra rows at the end before the comparison.
      px->height = s.bitmap.height;
      px->px.resize(s.bitmap.px.size());
      EXPECT_TRUE(*px == s.bitmap);
    }
}

// libtiff's streams (tiffcp -c g3 / g3:2d / g3:fill / g4) decode with ours.
TEST_F(CcittOracle, WeDecodeLibtiffStreams) {
  struct Mode {
    const char* option;
    int compression;
  };
  const Mode modes[] = {{"g3", 3}, {"g3:2d", 3}, {"g3:fill", 3}, {"g4", 4}};
  for (const Sample& s : samples())
    for (const Mode& m : modes) {
      SCOPED_TRACE(testing::Message() << s.name << " -c " << m.option);
      // Compression 1 and fill order 1 are the defaults, and they describe what uncompressed_strip
      // makes.
      TiffOut t;
      t.width = s.bitmap.width;
      t.height = s.bitmap.height;
      t.strip = uncompressed_strip(s.bitmap);
      const fs::path in = dir_ / "plain.tif", out = dir_ / "libtiff.tif";
      write_file(in, build_tiff(t));
      // With -r equal to the height the whole image is one strip. Several strips would each be
      // coded on their own, and parse_tiff's joined data would not be one stream.
      ASSERT_EQ(run(std::string("tiffcp -c ") + m.option + " -r " + std::to_string(s.bitmap.height) + " " + in.string() +
                    " " + out.string()),
                0)
          << err_;
      auto parsed = parse_tiff(read_file(out));
      ASSERT_TRUE(parsed.has_value());
      ASSERT_EQ(parsed->compression, m.compression);
      ASSERT_EQ(parsed->width, s.bitmap.width);
      ASSERT_EQ(parsed->height, s.bitmap.height);
      ASSERT_EQ(parsed->photometric, 0);
      // our codec reads least significant bit first
      std::vector<uint8_t> stream = parsed->data;
      if (parsed->fill_order != 2) cit_reverse_bits(stream.data(), stream.size());
      // For Group 3 the scheme follows the T4 options tiffcp wrote, not the option passed to it,
      // so the decoder is set up from the file as a real reader would be.
      const Scheme scheme =
          m.compression == 4 ? Scheme::G4 : ((parsed->t4_options & 1) ? Scheme::G3_2D : Scheme::G3_1D);
      const Decoded d = decode(stream, s.bitmap.width, s.bitmap.height, scheme, 0);
      ASSERT_EQ(d.status, CIT_OK);
      EXPECT_EQ(d.lines, s.bitmap.height);
      EXPECT_TRUE(d.bitmap == s.bitmap);
    }
}

// Streams we refuse are faulted by libtiff too: lines coded for a wider page
// make libtiff report a line length mismatch on the first line.
TEST_F(CcittOracle, RunsOverTheWidthAreBadForLibtiffToo) {
  // A row of 120 pixels holds runs that add up to 120, which overruns a page declared 100 wide
  // from the first line on.
  const Bitmap b = random_bitmap(120, 10, 0.3, 9);
  const Encoded e = encode(b, Scheme::G4);
  ASSERT_EQ(e.status, CIT_OK);
  EXPECT_EQ(decode(e.bytes, 100, 10, Scheme::G4).status, CIT_BADDATA);
  const fs::path raw = dir_ / "wide.raw", out = dir_ / "fax.tif";
  write_file(raw, e.bytes);
  // The exit status is not looked at; the verdict is the message that run leaves in err_.
  run("fax2tiff -4 -L -X 100 -c -v -o " + out.string() + " " + raw.string() + " >/dev/null");
  EXPECT_NE(err_.find("Line length mismatch at line 1 "), std::string::npos) << "fax2tiff said: " << err_;
}

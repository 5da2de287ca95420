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

#include "tests/rastkit/codecs/ccitt/ccitt_test_util.h"
#include "tests/rastkit/codecs/ccitt/tiff_test_util.h"

namespace ccitt_oracle_test {

using namespace ccitt_test;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened comes back as an empty vector; the callers notice it when they
// parse or compare the contents.
std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write_file(const fs::path& p, const std::vector<uint8_t>& v) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
}

// The shell's own lookup decides, so a tool counts as present when it is on the PATH of the shell
// that std::system starts.
bool have_tool(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Each test works in its own temporary directory. A missing tool skips the test before the
// directory exists, and TearDown still runs then, which is why it checks for an empty dir_.
class CcittOracle : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"tiffcp", "fax2tiff"})
      if (!have_tool(tool)) GTEST_SKIP() << tool << " (libtiff-tools) is not installed";
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/ccitt-oracle-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // Runs a command; returns its exit status and leaves its stderr in err_.
  int run(const std::string& cmd) {
    const fs::path err = dir_ / "stderr.txt";
    // The redirection is added at the end of the command, and the file is overwritten by each run,
    // so err_ describes the latest command only.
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

// The widths 13, 100, 333 and 2561 are not multiples of 8, so their rows end inside a byte; 1728
// and 6000 fill whole bytes.
std::vector<Sample> samples() {
  std::vector<Sample> s;
  s.push_back({"noise_13x9", random_bitmap(13, 9, 0.4, 1)});
  s.push_back({"noise_100x40", random_bitmap(100, 40, 0.3, 2)});
  s.push_back({"sparse_1728x60", random_bitmap(1728, 60, 0.01, 3)});
  s.push_back({"dense_333x30", random_bitmap(333, 30, 0.85, 4)});
  s.push_back({"page_1728x500", page_bitmap(1728, 500, 5)});
  s.push_back({"page_2561x300", page_bitmap(2561, 300, 6)});
  Bitmap black = make_bitmap(6000, 3);
  std::fill(black.px.begin(), black.px.end(), 1);
  // Rows 0 and 2 stay one run of 6000, and row 1 becomes two runs of 3000. The longest make-up
  // code stands for 2560 pixels, so 6000 has to be coded as 2560 + 2560 + 832 + 48, which
  // exercises repeated make-up codes.
  for (int x = 0; x < 3000; ++x) black.at(x, 1) = 0;
  s.push_back({"long_runs_6000x3", black});
  s.push_back({"white_1x1", make_bitmap(1, 1)});
  return s;
}

}  // namespace

// Our streams, wrapped in TIFF with FillOrder 2, are read back by libtiff.
TEST_F(CcittOracle, LibtiffDecodesOurStreams) {
  struct Mode {
    Scheme scheme;
    int k;
    int compression;
    uint32_t t4;
  };
  // The compression numbers are TIFF tag values: 2 is modified Huffman, 3 is Group 3 and 4 is
  // Group 4. Bit 0 of t4 announces two-dimensional Group 3 coding and has to agree with the
  // scheme, as libtiff picks its decoder from these tags. K 1000 is more than the 500 rows of the
  // tallest sample.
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
      t.fill_order = 2;
      t.t4_options = m.t4;
      t.strip = e.bytes;
      const fs::path in = dir_ / "ours.tif", out = dir_ / "plain.tif";
      write_file(in, build_tiff(t));
      // Asking for uncompressed output forces libtiff to decode the strip, and msb2lsb fixes the
      // bit order of the result.
      ASSERT_EQ(run("tiffcp -c none -f msb2lsb " + in.string() + " " + out.string()), 0) << err_;
      // A decoder complaint need not change the exit status, so the messages are searched as well.
      // Leaving out the first letter matches both "Error" and "error".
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
  const Mode modes[] = {{Scheme::G3_1D, -1, "-3 -1"}, {Scheme::G3_2D, 4, "-3 -2"}, {Scheme::G4, 0, "-4"}};
  for (const Sample& s : samples())
    for (const Mode& m : modes) {
      SCOPED_TRACE(testing::Message() << s.name << " " << scheme_name(m.scheme));
      const Encoded e = encode(s.bitmap, m.scheme, m.k);
      ASSERT_EQ(e.status, CIT_OK);
      const fs::path raw = dir_ / "page.raw", out = dir_ / "fax.tif";
      write_file(raw, e.bytes);
      // A raw stream has no header, so the flags must supply what the tags did above: the coding,
      // the bit order (-L, least significant bit first) and the width (-X).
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
      // Keeps the leading rows only. The height check above makes sure that this resize cuts rows
      // off and never pads a short result.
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
      TiffOut t;
      t.width = s.bitmap.width;
      t.height = s.bitmap.height;
      t.strip = uncompressed_strip(s.bitmap);
      const fs::path in = dir_ / "plain.tif", out = dir_ / "libtiff.tif";
      write_file(in, build_tiff(t));
      // -r with the full height puts the image into a single strip. Strips are coded separately,
      // so with several of them the data could not be decoded as one stream.
      ASSERT_EQ(run(std::string("tiffcp -c ") + m.option + " -r " + std::to_string(s.bitmap.height) + " " + in.string() +
                    " " + out.string()),
                0)
          << err_;
      auto parsed = parse_tiff(read_file(out));
      ASSERT_TRUE(parsed.has_value());
      ASSERT_EQ(parsed->compression, m.compression);
      ASSERT_EQ(parsed->width, s.bitmap.width);
      ASSERT_EQ(parsed->height, s.bitmap.height);
      // Photometric 0 means that zero is white. The decode call below takes no polarity, so
      // another value would leave the comparison inverted.
      ASSERT_EQ(parsed->photometric, 0);
      // our codec reads least significant bit first
      std::vector<uint8_t> stream = parsed->data;
      if (parsed->fill_order != 2) cit_reverse_bits(stream.data(), stream.size());
      // The scheme follows the tags libtiff wrote, not the option asked for. With g3:fill only the
      // fill bit, value 4, is set, so 4 & 1 is 0 and the stream is read as G3_1D.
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
  // The rows are coded 120 pixels wide and then read as 100, so their runs add up to more than the
  // line can hold.
  const Bitmap b = random_bitmap(120, 10, 0.3, 9);
  const Encoded e = encode(b, Scheme::G4);
  ASSERT_EQ(e.status, CIT_OK);
  EXPECT_EQ(decode(e.bytes, 100, 10, Scheme::G4).status, CIT_BADDATA);
  const fs::path raw = dir_ / "wide.raw", out = dir_ / "fax.tif";
  write_file(raw, e.bytes);
  // The exit status is left unchecked because the evidence is the message on stderr; only stdout
  // is thrown away.
  run("fax2tiff -4 -L -X 100 -c -v -o " + out.string() + " " + raw.string() + " >/dev/null");
  EXPECT_NE(err_.find("Line length mismatch at line 1 "), std::string::npos) << "fax2tiff said: " << err_;
}

}  // namespace ccitt_oracle_test

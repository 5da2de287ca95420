// CCITT data of TRVN files against libtiff's tools: the Group 3 and Group 4
// streams that the TRVN line writer stores decode with tiffcp and fax2tiff
// to the same bitmap, and the streams tiffcp writes, stored as TRVN image
// data, read back through the TRVN line readers to the same bitmap.
#include "tests/rastkit/codecs/ccitt/ccitt_test_util.h"
#include "tests/rastkit/codecs/ccitt/tiff_test_util.h"
#include "tests/rastkit/formats/trvn/trvn_test_util.h"

#include <cstdlib>

namespace trvn_ccitt_oracle_test {

using namespace ccitt_test;
using namespace trvntest;

namespace {

// Asks the shell rather than starting the tool: `command -v` exits with 0 when the name resolves,
// and its output is discarded. The name goes into the command unquoted, so it must be a plain
// word.
bool have_tool(const char *name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Each test gets its own temporary directory, and err_ holds the stderr of the latest run() alone,
// so a check of err_ has to come before the next command.
class TrvnCcittOracle : public testing::Test {
protected:
    // GTEST_SKIP returns from SetUp, and googletest then does not run the test body, so the tests
    // below may take the three tools for granted.
    void SetUp() override {
        for (const char *tool : {"tiffcp", "fax2tiff", "tiffinfo"})
            if (!have_tool(tool)) GTEST_SKIP() << tool << " (libtiff-tools) is not installed";
    }
    // Runs a command; its exit status, its stderr in err_.
    int run(const std::string &cmd) {
        // std::system gives back a status only, so stderr goes through a file. The redirection is
        // appended last, which lets a caller put its own `>/dev/null` into cmd.
        const std::string err = dir_.file("stderr.txt");
        const int rc = std::system((cmd + " 2>" + err).c_str());
        const Bytes bytes = rktest::read_file(err);
        err_.assign(bytes.begin(), bytes.end());
        return rc;
    }
    rktest::TempDir dir_;
    std::string err_;
};

// Sizes picked at awkward spots: 37 and 2561 are not multiples of 8, so rows end inside a byte,
// and a black run of 5000 exceeds 2560, the longest make-up code, so it needs several codes (2560
// + 2432 + 8).
std::vector<std::pair<const char *, Bitmap>> samples() {
    std::vector<std::pair<const char *, Bitmap>> s;
    s.emplace_back("noise_37x20", random_bitmap(37, 20, 0.4, 11));
    s.emplace_back("page_1728x300", page_bitmap(1728, 300, 12));
    s.emplace_back("sparse_2561x40", random_bitmap(2561, 40, 0.01, 13));
    Bitmap black = make_bitmap(5000, 3);
    std::fill(black.px.begin(), black.px.end(), 1);
    s.emplace_back("black_5000x3", black);
    return s;
}

// Writes the bitmap as a TRVN image of data type 23 or 24; returns the file.
Bytes write_trvn(const Bitmap &b, int dtype, const std::string &path) {
    RFILE *w = rkl_open_w(path.c_str());
    EXPECT_NE(w, nullptr);
    if (w == nullptr) return {};
    int v = b.width;
    rkl_set_hdr_data(w, 1, &v);
    v = b.height;
    rkl_set_hdr_data(w, 2, &v);
    v = dtype;
    EXPECT_EQ(rkl_set_hdr_data(w, 3, &v), 0);
    for (int y = 0; y < b.height; ++y) {
        std::vector<uint16_t> packed = pack_row(b.row(y), b.width);
        EXPECT_EQ(rkl_put_line(w, packed.data()), 0) << y;
    }
    rkl_close(w);
    // The error word is read after the close, so a failure while finishing the file shows up here
    // as well.
    EXPECT_EQ(rkl_int_error, 0);
    return rktest::read_file(path);
}

// Reads every line of a TRVN file of packed bits into a bitmap.
std::optional<Bitmap> read_trvn(const std::string &path) {
    RFILE *h = rkl_open_r(path.c_str());
    if (h == nullptr) return std::nullopt;
    int w = 0, hgt = 0;
    rkl_get_hdr_data(h, 1, &w);
    rkl_get_hdr_data(h, 2, &hgt);
    Bitmap b = make_bitmap(w, hgt);
    // Rounds up to whole 16-bit words: a width of 37 needs (37 + 15) / 16 = 3.
    std::vector<uint16_t> packed(static_cast<size_t>((w + 15) / 16));
    for (int y = 0; y < hgt; ++y) {
        if (rkl_get_line(h, packed.data()) != 0) {
            rkl_close(h);
            return std::nullopt;
        }
        // The leftmost pixel of a word is its highest bit: x = 20 is word 1, bit 15 - 4 = 11.
        for (int x = 0; x < w; ++x) b.at(x, y) = (packed[static_cast<size_t>(x / 16)] >> (15 - x % 16)) & 1;
    }
    rkl_close(h);
    return b;
}

TEST_F(TrvnCcittOracle, LibtiffDecodesWhatTheTrvnWriterStores) {
    for (const auto &[name, bitmap] : samples())
        for (int dtype : {23, 24}) {
            SCOPED_TRACE(testing::Message() << name << " type " << dtype);
            const Bytes file = write_trvn(bitmap, dtype, dir_.file("ours.trv"));
            // Has to stop the test when it fails, since the next line steps 1024 bytes into the
            // file to cut off the header.
            ASSERT_GT(file.size(), 1024u);
            const Bytes stream(file.begin() + 1024, file.end());
            // TRVN keeps the codec's bit order: the first code bit is bit 0
            // of the first byte (TIFF FillOrder 2).
            TiffOut t;
            t.width = bitmap.width;
            t.height = bitmap.height;
            // TIFF compression 3 is Group 3 and 4 is Group 4, matching types 23 and 24.
            t.compression = dtype == 23 ? 3 : 4;
            t.fill_order = 2;
            t.strip = stream;
            const std::string in = dir_.file("ours.tif"), out = dir_.file("plain.tif");
            rktest::write_file(in, build_tiff(t));
            ASSERT_EQ(run("tiffinfo -D " + in + " >/dev/null"), 0) << err_;
            // Matches both "Error" and "error", so a complaint on stderr fails the test even when
            // the tool exits with 0.
            EXPECT_EQ(err_.find("rror"), std::string::npos) << err_;
            ASSERT_EQ(run("tiffcp -c none -f msb2lsb " + in + " " + out), 0) << err_;
            EXPECT_EQ(err_.find("rror"), std::string::npos) << err_;
            const auto parsed = parse_tiff(rktest::read_file(out));
            ASSERT_TRUE(parsed.has_value());
            const auto px = tiff_pixels(*parsed);
            ASSERT_TRUE(px.has_value());
            EXPECT_TRUE(*px == bitmap);

            // The raw stream through fax2tiff, which reads past the end-of-page codes.
            const std::string raw = dir_.file("page.raw"), fax = dir_.file("fax.tif");
            rktest::write_file(raw, stream);
            // A raw stream has no header, so the command line must give the coding, the bit order
            // (-L, low bit first) and the width.
            const std::string flags = dtype == 23 ? "-3 -1" : "-4";
            ASSERT_EQ(run("fax2tiff " + flags + " -L -W -X " + std::to_string(bitmap.width) + " -5 -c -o " + fax + " " + raw), 0)
                << err_;
            ASSERT_EQ(run("tiffcp -c none -f msb2lsb " + fax + " " + out), 0) << err_;
            const auto fx = parse_tiff(rktest::read_file(out));
            ASSERT_TRUE(fx.has_value());
            // The output may have more rows than the page. The extra ones are cut off below, which
            // works because pixels are stored row after row from the top.
            ASSERT_GE(fx->height, bitmap.height);
            auto fpx = tiff_pixels(*fx);
            ASSERT_TRUE(fpx.has_value());
            fpx->height = bitmap.height;
            fpx->px.resize(bitmap.px.size());
            EXPECT_TRUE(*fpx == bitmap);
        }
}

TEST_F(TrvnCcittOracle, TrvnReadsWhatLibtiffWrites) {
    for (const auto &[name, bitmap] : samples())
        for (const char *codec : {"g3", "g4"}) {
            SCOPED_TRACE(testing::Message() << name << " " << codec);
            TiffOut t;
            t.width = bitmap.width;
            t.height = bitmap.height;
            t.strip = uncompressed_strip(bitmap);
            const std::string in = dir_.file("plain.tif"), out = dir_.file("libtiff.tif");
            rktest::write_file(in, build_tiff(t));
            // Rows per strip equal to the height puts the whole page into one strip, hence one
            // continuous stream as TRVN stores it.
            ASSERT_EQ(run(std::string("tiffcp -c ") + codec + " -r " + std::to_string(bitmap.height) + " " + in + " " + out), 0)
                << err_;
            const auto parsed = parse_tiff(rktest::read_file(out));
            ASSERT_TRUE(parsed.has_value());
            Bytes stream = parsed->data;
            if (parsed->fill_order != 2)
                for (auto &byte : stream) byte = cit_bit_reverse_table[byte];
            const bool g4 = codec[1] == '4';
            Bytes file = cat(header(g4 ? 24 : 23, bitmap.width, bitmap.height), stream);
            const std::string path = dir_.file("libtiff.trv");
            rktest::write_file(path, file);
            const auto back = read_trvn(path);
            ASSERT_TRUE(back.has_value()) << std::hex << rkl_int_error;
            Bitmap want = bitmap;
            if (parsed->photometric == 1)
                for (auto &p : want.px) p ^= 1;  // libtiff kept the min-is-white sense of the input
            EXPECT_TRUE(*back == want);
        }
}

}  // namespace

}  // namespace trvn_ccitt_oracle_test

// X bitmaps: recognition, the text written, reading and seeking in any
// text layout, hostile defines.
#include "tests/rastkit/formats/format_test_util.h"

namespace xbm_format_test {

using namespace fmttest;
using rktest::MemImage;
using rktest::TempDir;

namespace {

// Feeds X bitmap source text to the reader as bytes and checks the text the writer produces. The
// expected values rest on two bit orders: the text keeps the leftmost pixel in the lowest bit of a
// token, while a line handed to the caller keeps it in the highest bit of a 16-bit word. Reading
// therefore reverses bits and, for byte tokens, swaps the two bytes of a word. This helper turns a
// string into the bytes that MemImage takes.
Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

TEST(XbmFile, Recognition) {
    struct Case {
        const char *label;
        std::string text;
        bool opens;
    };
    // Longer than 4096 bytes, so the defines placed behind it lie outside the part searched for
    // them.
    const std::string pad(4200, ' ');
    const Case cases[] = {
        {"width and height", "#define a_width 16\n#define a_height 2\nstatic char a_bits[] = {1,2,3,4};\n", true},
        {"hash and define apart", "# define a_width 8\n#  define a_height 1\nstatic char a_bits[] = {0x7};\n", true},
        {"no height", "#define a_width 16\nstatic char a_bits[] = {1,2};\n", false},
        {"defines after 4096 bytes", "/*" + pad + "*/\n#define a_width 8\n#define a_height 1\n{0x1};\n", false},
        {"other directive first", "#include <x>\n#define a_width 8\n#define a_height 1\n{0x1};\n", false},
    };
    for (const Case &c : cases) {
        MemImage mem(text(c.text));
        RFILE *h = rkl_open_r(mem.name());
        EXPECT_EQ(h != nullptr, c.opens) << c.label;
        if (h == nullptr) {
            EXPECT_EQ(rkl_int_error, RKL_READFAIL) << c.label;
            continue;
        }
        int dtype = 0;
        rkl_get_hdr_data(h, 3, &dtype);
        EXPECT_EQ(dtype, 1);
        rkl_close(h);
    }
}

TEST(XbmFile, WrittenText) {
    TempDir dir;
    const std::string path = dir.file("out.xbm");
    Image im{16, 2, 1, std::vector<unsigned char>(32, 0)};
    // Pel 0 becomes bit 0 of the first byte (0x01) and pel 15 becomes bit 7 of the second (0x80),
    // the first two tokens expected below.
    im.at(0, 0, 0) = im.at(0, 15, 0) = 1;
    ASSERT_TRUE(write_image(path, 13, 1, im, [](RFILE *w) {
        // The writer drops the directory and turns the dot into an underscore, giving the prefix
        // t_xbm.
        char name[] = "/tmp/t.xbm";
        rkl_set_hdr_data(w, 652, name);
    }));
    const Bytes f = rktest::read_file(path);
    EXPECT_EQ(std::string(f.begin(), f.end()),
              "#define t_xbm_width 16\n#define t_xbm_height 2\n#define t_xbm_x_hot 0\n#define t_xbm_y_hot 0\n"
              "static char t_xbm_bits[] = {\n0x01, 0x80, \n0x00, 0x00};\n");
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    char name[64] = {};
    rkl_get_hdr_data(h, 652, name);
    // The name read back comes from the file's own name, out.xbm, not from the t_xbm prefix in its
    // text.
    EXPECT_STREQ(name, "out_xbm");
    EXPECT_EQ(read_lines(h), im);
    // Line 2 of a 2-line image is past the end.
    unsigned char line[8];
    EXPECT_NE(rkl_get_line(h, line), 0);
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    // Back to line 0 after reading everything.
    ASSERT_EQ(rkl_seek(h, 0), 0);
    ASSERT_EQ(rkl_get_line(h, line), 0);
    // Pel 0 is the top bit of the word and pel 15 the lowest, so the word is 0x8001; its high byte
    // is at index 1.
    EXPECT_EQ(line[1], 0x80);
    EXPECT_EQ(line[0], 0x01);
    rkl_close(h);
}

TEST(XbmFile, TenByteRowsBreakAfterEightBytes) {
    TempDir dir;
    const std::string path = dir.file("wide.xbm");
    const Image im = make_image(80, 2, 1, 2, 5);
    ASSERT_TRUE(write_image(path, 13, 1, im));
    const Bytes f = rktest::read_file(path);
    const std::string s(f.begin(), f.end());
    const size_t data = s.find("{\n") + 2;
    std::vector<std::string> lines;
    // Cuts the data into text lines at the newlines, and relies on the text ending with one.
    for (size_t p = data; p < s.size();) {
        const size_t e = s.find('\n', p);
        lines.push_back(s.substr(p, e - p));
        p = e + 1;
    }
    // 80 pixels are 10 bytes, written as 8 tokens and then 2, so two rows fill four text lines.
    ASSERT_EQ(lines.size(), 4u);
    // A token with its comma and blank takes 6 characters, and the blank stays at the line end.
    EXPECT_EQ(lines[0].size(), 8u * 6);
    EXPECT_EQ(lines[1].size(), 2u * 6);
    // The last token has "};" in place of the comma and blank, which keeps it at 6 characters.
    EXPECT_EQ(lines[3].substr(lines[3].size() - 6), std::string(lines[3].substr(lines[3].size() - 6, 4)) + "};");
    EXPECT_EQ(read_image(path), im);
}

TEST(XbmFile, SeeksAreExactWhenRowsShareATextLine) {
    // Rows of two bytes, four rows on one text line, as other writers do.
    const std::string t =
        "#define x_width 12\n#define x_height 5\nstatic unsigned char x_bits[] = {\n"
        "   0x01, 0x00, 0x02, 0x00, 0x04, 0x00, 0x08, 0x00,\n 0x10, 0x08 };\n";
    MemImage mem(text(t));
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr);
    unsigned char line[4];
    // Starting with row 4 skips rows not yet read, and later steps go back into the shared text
    // line. A seek that counted text lines instead of tokens would land on the wrong row.
    for (int order : {4, 1, 3, 0, 2, 4}) {
        ASSERT_EQ(rkl_seek(h, order), 0) << order;
        ASSERT_EQ(rkl_get_line(h, line), 0) << order;
        // Byte k of the row goes to position k ^ 1, bits reversed.
        EXPECT_EQ(line[1], order == 4 ? 0x08 : (0x80 >> order)) << order;
        // Row 4 ends with token 0x08, which is pixel 11; with its bits reversed it becomes 0x10.
        EXPECT_EQ(line[0], order == 4 ? 0x10 : 0) << order;
    }
    rkl_close(h);
}

TEST(XbmFile, HostileDefinesAreRefused) {
    const char *cases[] = {
        "#define a_width 8\n#define a_height 100000000\nstatic char a_bits[] = {0x1};\n",
        "#define a_width 2000000000\n#define a_height 1\nstatic char a_bits[] = {0x1};\n",
        "#define a_width -8\n#define a_height 1\nstatic char a_bits[] = {0x1};\n",
    };
    for (const char *c : cases) {
        MemImage mem(text(c));
        // Cleared so that the code left by the previous case cannot satisfy the check below.
        rkl_int_error = 0;
        EXPECT_EQ(rkl_open_r(mem.name()), nullptr) << c;
        EXPECT_EQ(rkl_int_error, RKL_READFAIL) << c;
    }
    // Too few data tokens: the line fails, nothing is invented.
    MemImage mem(text("#define a_width 16\n#define a_height 2\nstatic char a_bits[] = {0x1, 0x2, 0x3};\n"));
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr);
    unsigned char line[4];
    // A 16-pixel row takes two tokens. Row 0 uses 0x1 and 0x2; row 1 finds only 0x3 and must fail.
    EXPECT_EQ(rkl_get_line(h, line), 0);
    EXPECT_NE(rkl_get_line(h, line), 0);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    rkl_close(h);
}

// X10 bitmaps: a "static short" array, 16 pixels a token, the leftmost in
// the lowest bit; rows padded to whole tokens.
TEST(XbmFile, TenFormReadsSixteenPixelsAToken) {
    const std::string text =
        "#define t_width 20\n#define t_height 2\nstatic short t_bits[] = {\n"
        "   0x0001, 0x000f, 0x8000,\n   0xffff};\n";
    // The local string hides the text() helper here, so the bytes come from bytes_of instead.
    MemImage m(rktest::bytes_of(text));
    RFILE *h = rkl_open_r(m.name());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    uint16_t line[2] = {};
    ASSERT_EQ(rkl_get_line(h, line), 0) << std::hex << rkl_int_error;
    // Token 0x0001 has only its lowest bit set, which is pixel 0 and so the top bit of the word.
    EXPECT_EQ(line[0], 0x8000);
    EXPECT_EQ(line[1], 0xF000);  // pixels 16 to 19; padding clear
    ASSERT_EQ(rkl_get_line(h, line), 0) << std::hex << rkl_int_error;
    // The second row starts with the third token of the first text line: 0x8000 is pixel 15, the
    // lowest bit here.
    EXPECT_EQ(line[0], 0x0001);
    // The token is 0xffff, but only pixels 16 to 19 belong to the image, so the other 12 bits are
    // cleared.
    EXPECT_EQ(line[1], 0xF000);
    rkl_close(h);
}

}  // namespace

}  // namespace xbm_format_test

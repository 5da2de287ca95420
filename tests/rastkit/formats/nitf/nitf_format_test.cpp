// NITF 2.0 files: round trips of every bit depth (untiled and blocked with
// partial edge blocks), several images, colour tables, the worked examples'
// bytes, the files of the fixture writer, and hostile headers.
#include "tests/rastkit/formats/nitf/nitf_test_util.h"

#include "rastkit/src/formats/nitf/nitf.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nitf_format_test {

using namespace nitftest;
using rktest::Bytes;

namespace {

// Writes NITF files through the library, or builds them with fixture_file, and reads them back
// through the library's handles. Samples carries the expected pixel values: write_nitf and
// fixture_file turn it into a file and read_image turns an open handle back into it, so a round
// trip is checked with one comparison. The worked examples look at raw file bytes instead, which
// catches a packing mistake that reader and writer share. The fault and hostile cases look at
// rkl_int_error straight after the call that failed.
struct Depth {
    int bits;
    // 0 stands for an untiled image; otherwise this is the block size, which the reader reports
    // back as item 100.
    int block;
};

class NitfRoundTrip : public ::testing::TestWithParam<Depth> {};

TEST_P(NitfRoundTrip, WrittenFileReadsBackToTheSameSamples) {
    const Depth d = GetParam();
    rktest::TempDir dir;
    const std::string path = dir.file("t.ntf");
    // 75 by 50 is a multiple of neither 16 nor 32, so the right and bottom blocks are partial:
    // with 32 they cover 11 columns and 18 lines. The untiled width of 37 makes lines end inside a
    // byte at depths such as 1, 3 or 12 bits.
    const Samples s = make_samples(d.block ? 75 : 37, d.block ? 50 : 11, d.bits, static_cast<unsigned>(d.bits));
    ASSERT_TRUE(write_nitf(path, {s}, d.bits, d.block)) << d.bits << " " << std::hex << rkl_int_error;
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    // tile starts at -1 because 0 is a valid answer; a call that left it alone would otherwise
    // pass for an untiled image.
    int dtype = 0, bits = 0, tile = -1;
    rkl_get_hdr_data(h, 3, &dtype);
    rkl_get_hdr_data(h, 507, &bits);
    rkl_get_hdr_data(h, 100, &tile);
    // Type 1 is for single bits, 2 for samples that fit a byte and 3 for 9 to 16 bits.
    EXPECT_EQ(dtype, d.bits == 1 ? 1 : d.bits <= 8 ? 2 : 3);
    EXPECT_EQ(bits, d.bits);
    EXPECT_EQ(tile, d.block);
    EXPECT_TRUE(read_image(h, d.bits) == s) << d.bits << " bits, block " << d.block;
    rkl_close(h);
}

INSTANTIATE_TEST_SUITE_P(Depths, NitfRoundTrip,
                         ::testing::Values(Depth{1, 0}, Depth{2, 0}, Depth{3, 0}, Depth{4, 0}, Depth{5, 0},
                                           Depth{7, 0}, Depth{8, 0}, Depth{9, 0}, Depth{11, 0}, Depth{12, 0},
                                           Depth{15, 0}, Depth{16, 0}, Depth{1, 32}, Depth{4, 16}, Depth{8, 32},
                                           Depth{12, 16}, Depth{16, 32}),
                         [](const auto &info) {
                             // Test names have to be unique and may hold only letters, digits and
                             // underscores, so both parameters go into the name.
                             return "bits" + std::to_string(info.param.bits) + "_block" +
                                    std::to_string(info.param.block);
                         });

TEST(NitfExamples, EightBitThreeByTwoIsSixBytesAfterTheSubheader) {
    rktest::TempDir dir;
    Samples s{3, 2, {1, 2, 3, 4, 5, 6}};
    ASSERT_TRUE(write_nitf(dir.file("e.ntf"), {s}, 8));
    const Bytes f = rktest::read_file(dir.file("e.ntf"));
    ASSERT_GT(f.size(), 6u);
    EXPECT_EQ(Bytes(f.end() - 6, f.end()), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::string(f.begin(), f.begin() + 9), "NITF02.00");
    // FL and the image length table.
    EXPECT_EQ(std::stoll(std::string(f.begin() + 342, f.begin() + 354)), static_cast<long long>(f.size()));
    EXPECT_EQ(std::string(f.begin() + 369, f.begin() + 379), "0000000006");
}

TEST(NitfExamples, OneBitTwelveWideSharesItsMiddleByte) {
    rktest::TempDir dir;
    Samples s{12, 2, std::vector<uint32_t>(24)};
    for (int i = 0; i < 24; ++i) s.v[static_cast<size_t>(i)] = (0xA5C3F0u >> (23 - i)) & 1;
    ASSERT_TRUE(write_nitf(dir.file("b.ntf"), {s}, 1));
    const Bytes f = rktest::read_file(dir.file("b.ntf"));
    EXPECT_EQ(Bytes(f.end() - 3, f.end()), (Bytes{0xA5, 0xC3, 0xF0}));
    RFILE *h = rkl_open_r(dir.file("b.ntf").c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(read_image(h, 1) == s);
    rkl_close(h);
}

TEST(NitfExamples, TwelveAndNineBitFieldsArePacked) {
    rktest::TempDir dir;
    // 12 bits: 0xABC 0x123 0x456 -> AB C1 23 45 60 (the last byte padded).
    Samples s{3, 1, {0xABC, 0x123, 0x456}};
    ASSERT_TRUE(write_nitf(dir.file("t.ntf"), {s}, 12));
    Bytes f = rktest::read_file(dir.file("t.ntf"));
    EXPECT_EQ(Bytes(f.end() - 5, f.end()), (Bytes{0xAB, 0xC1, 0x23, 0x45, 0x60}));
    RFILE *h = rkl_open_r(dir.file("t.ntf").c_str());
    ASSERT_NE(h, nullptr);
    uint16_t line[4] = {};
    ASSERT_EQ(rkl_get_line(h, line), 0);  // without the raw-sample flag: shifted to 16 bits
    EXPECT_EQ(line[0], 0xABC0);
    EXPECT_EQ(line[2], 0x4560);
    rkl_close(h);
    // 9 bits, two lines of 3: 27 bits carried across the line boundary.
    Samples n{3, 2, {0x1FF, 0x000, 0x155, 0x0AA, 0x100, 0x001}};
    ASSERT_TRUE(write_nitf(dir.file("n.ntf"), {n}, 9));
    f = rktest::read_file(dir.file("n.ntf"));
    EXPECT_EQ(Bytes(f.end() - 7, f.end()), (Bytes{0xFF, 0x80, 0x2A, 0xAA, 0xA8, 0x00, 0x04}));
    h = rkl_open_r(dir.file("n.ntf").c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(read_image(h, 9) == n);
    rkl_close(h);
}

TEST(NitfExamples, NewFileWithoutDataTypeCarriesAbppEightBlank) {
    rktest::TempDir dir;
    RFILE *h = rkl_open_w(dir.file("d.ntf").c_str());
    ASSERT_EQ(rkl_select_standard(h, 12), 0);
    int v = 4;
    rkl_set_hdr_data(h, 1, &v);
    rkl_set_hdr_data(h, 2, &v);
    unsigned char line[4] = {9, 8, 7, 6};
    // There is no rkl_write_header call: with the size set, putting lines has to be enough to get
    // a complete header into the file.
    for (int y = 0; y < 4; ++y) ASSERT_EQ(rkl_put_line(h, line), 0);
    rkl_close(h);
    const Bytes f = rktest::read_file(dir.file("d.ntf"));
    const std::string text(f.begin(), f.end());
    // The 8 and the blank after it are the two columns of ABPP; the R that follows is the
    // justification.
    EXPECT_NE(text.find("INTMONO    VIS     8 RN0NC1"), std::string::npos);
    // Untiled without block settings: one block of the image's size.
    EXPECT_NE(text.find("0S0001000100040004080000"), std::string::npos);
}

TEST(NitfFaults, DataTypesWithoutAnUncompressedFormFail) {
    rktest::TempDir dir;
    RFILE *h = rkl_open_w(dir.file("f.ntf").c_str());
    ASSERT_EQ(rkl_select_standard(h, 12), 0);
    // Type 1 is refused here although one-bit files report it when read, so a type taken from a
    // reader cannot always be handed to a writer.
    for (int t : {1, 9, 29}) {
        EXPECT_EQ(rkl_set_hdr_data(h, 3, &t), 1) << t;
        EXPECT_EQ(rkl_int_error, RKL_UNSUP_NITF) << t;
    }
    // Type 7 is refused with a different word from the three above, so callers can tell the two
    // kinds of refusal apart.
    int t = 7;
    EXPECT_EQ(rkl_set_hdr_data(h, 3, &t), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADFORMAT);
    rkl_close(h);
}

TEST(NitfFaults, SizesThatDoNotFitTheirFieldsAreRefusedBeforeTheHeader) {
    rktest::TempDir dir;
    RFILE *h = rkl_open_w(dir.file("w.ntf").c_str());
    ASSERT_EQ(rkl_select_standard(h, 12), 0);
    // An untiled image is one block of the image's size, and the block size has four digits. 10000
    // would fit the eight digits of the column count but not that field.
    int v = 10000;
    rkl_set_hdr_data(h, 1, &v);
    v = 2;
    rkl_set_hdr_data(h, 2, &v);
    std::vector<uint8_t> line(10000);
    // The sizes are checked when the first line is put, not when they are set.
    EXPECT_EQ(rkl_put_line(h, line.data()), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADSIZE);
    rkl_close(h);
    const Bytes f = rktest::read_file(dir.file("w.ntf"));
    // The file may be empty or hold some bytes, but it must not look like a NITF file that a later
    // reader would accept.
    EXPECT_TRUE(f.empty() || f.size() < 9 || std::string(f.begin(), f.begin() + 4) != "NITF");
}

// Other versions than 02.00, NSIF included, are recognised as NITF and
// refused with RKL_UNSUP_NITF.
TEST(NitfFaults, OtherVersionsAreRefusedAsNitf) {
    rktest::TempDir dir;
    ASSERT_TRUE(write_nitf(dir.file("v.ntf"), {make_samples(8, 4, 8)}, 8));
    const Bytes f = rktest::read_file(dir.file("v.ntf"));
    for (const char *version : {"NITF02.10", "NSIF01.00"}) {
        Bytes g = f;
        // Exactly the nine characters of the signature and version are replaced, without the
        // terminator, so the rest of the header stays valid.
        std::memcpy(g.data(), version, 9);
        rktest::MemImage m(g);
        EXPECT_EQ(rkl_open_r(m.name()), nullptr) << version;
        EXPECT_EQ(rkl_int_error, RKL_UNSUP_NITF) << version;
    }
}

TEST(NitfFaults, SeekPositionsTheLine) {
    rktest::TempDir dir;
    for (int bits : {3, 8, 12}) {
        const Samples s = make_samples(13, 9, bits, 3);
        ASSERT_TRUE(write_nitf(dir.file("s.ntf"), {s}, bits));
        RFILE *h = rkl_open_r(dir.file("s.ntf").c_str());
        ASSERT_NE(h, nullptr);
        int raw = 1;
        // Item 701 asks for samples as stored. Without it 3-bit and 12-bit samples would come back
        // shifted up and differ from s.
        rkl_set_hdr_data(h, 701, &raw);
        std::vector<uint8_t> line(64);
        for (int y : {5, 0, 8, 1}) {
            ASSERT_EQ(rkl_seek(h, y), 0);
            ASSERT_EQ(rkl_get_line(h, line.data()), 0);
            // got starts as a copy of the expected image and has only line y replaced, so
            // comparing whole images tests just that line.
            Samples got = s;
            from_line(got, y, bits, line);
            EXPECT_TRUE(got == s) << bits << " bits, line " << y;
        }
        rkl_close(h);
    }
}

TEST(NitfFaults, FourBitSamplesAreScaledOnceAndIndicesNever) {
    rktest::TempDir dir;
    Samples s{4, 1, {0, 5, 10, 15}};
    ASSERT_TRUE(write_nitf(dir.file("g.ntf"), {s}, 4));
    RFILE *h = rkl_open_r(dir.file("g.ntf").c_str());
    ASSERT_NE(h, nullptr);
    uint8_t line[8] = {};
    ASSERT_EQ(rkl_get_line(h, line), 0);
    // Four-bit samples move to the top of the byte: 5 becomes 0x50 and 15 becomes 0xF0, not 0xFF.
    EXPECT_EQ(Bytes(line, line + 4), (Bytes{0x00, 0x50, 0xA0, 0xF0}));
    rkl_close(h);
    // With a colour table the samples are indices.
    std::vector<uint16_t> vlt(16 * 4);
    // Each entry is four words: the index, then red, green and blue with their eight bits in the
    // high byte.
    for (int i = 0; i < 16; ++i) {
        vlt[4 * i] = static_cast<uint16_t>(i);
        vlt[4 * i + 1] = static_cast<uint16_t>((i * 16) << 8);
        vlt[4 * i + 2] = static_cast<uint16_t>((255 - i) << 8);
        vlt[4 * i + 3] = static_cast<uint16_t>(7 << 8);
    }
    // The callback sets the number of entries before it puts the table.
    ASSERT_TRUE(write_nitf(dir.file("p.ntf"), {s}, 4, 0, [&](RFILE *w, int) {
        int n = 16;
        rkl_set_hdr_data(w, 6, &n);
        rkl_put_vlt(w, vlt.data());
    }));
    h = rkl_open_r(dir.file("p.ntf").c_str());
    ASSERT_NE(h, nullptr);
    int type = 0, entries = 0;
    rkl_get_hdr_data(h, 5, &type);
    rkl_get_hdr_data(h, 6, &entries);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(entries, 16);
    ASSERT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(Bytes(line, line + 4), (Bytes{0, 5, 10, 15}));
    // The image has a single line, which has already been read, so the handle must go back before
    // the same line is read as colours.
    rkl_rewind(h);
    uint8_t r[4], g[4], b[4];
    ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0);
    // Indices 0, 5, 10 and 15 looked up in the table: index 5 gives red 5 * 16 = 80, green 255 - 5
    // = 250 and blue 7.
    EXPECT_EQ(Bytes(r, r + 4), (Bytes{0, 80, 160, 240}));
    EXPECT_EQ(Bytes(g, g + 4), (Bytes{255, 250, 245, 240}));
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{7, 7, 7, 7}));
    rkl_close(h);
}

TEST(NitfImages, SeveralImagesRoundTrip) {
    rktest::TempDir dir;
    // The sizes differ, so reading with another image's dimensions or data offset would show.
    const std::vector<Samples> images = {make_samples(20, 7, 8, 1), make_samples(9, 13, 8, 2),
                                         make_samples(33, 3, 8, 3)};
    ASSERT_TRUE(write_nitf(dir.file("m.ntf"), images, 8));
    RFILE *h = rkl_open_r(dir.file("m.ntf").c_str());
    ASSERT_NE(h, nullptr);
    int n = 0;
    rkl_get_hdr_data(h, 402, &n);
    EXPECT_EQ(n, 3);
    // Selecting out of file order shows that an image can be reached without reading those before
    // it.
    for (int k : {2, 0, 1}) {
        ASSERT_EQ(rkl_set_active_image(h, k), 0);
        EXPECT_TRUE(read_image(h, 8) == images[static_cast<size_t>(k)]) << k;
    }
    // Images count from 0, so 3 is the first number past the end.
    EXPECT_EQ(rkl_set_active_image(h, 3), 1);
    EXPECT_EQ(rkl_int_error, RKL_NOIMAGE);
    rkl_close(h);
}

TEST(NitfHeaderRecord, ExportAndImportOfTheWholeHeader) {
    rktest::TempDir dir;
    FixtureImage a;
    a.s = make_samples(10, 4, 8, 1);
    a.comment = "first comment";
    a.luts = {std::vector<uint8_t>(4, 3)};
    FixtureImage b;
    b.s = make_samples(6, 2, 8, 2);
    rktest::write_file(dir.file("x.ntf"), fixture_file({a, b}));
    RFILE *h = rkl_open_r(dir.file("x.ntf").c_str());
    ASSERT_NE(h, nullptr);
    // The call fills in a pointer to a record that the test neither allocates nor frees.
    NitfHeader *r = nullptr;
    ASSERT_EQ(rkl_get_hdr_data(h, 700, &r), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->FHDR, "NITF02.00");
    EXPECT_STREQ(r->NUMI, "002");
    // The record keeps the fields as text in their file width, leading zeros included, so numbers
    // are compared as strings.
    EXPECT_STREQ(r->subheaders[0].NCOLS, "00000010");
    EXPECT_STREQ(r->subheaders[1].NROWS, "00000002");
    EXPECT_STREQ(r->subheaders[0].NICOM, "1");
    EXPECT_EQ(std::string(r->subheaders[0].ICOM[0]).substr(0, 13), "first comment");
    EXPECT_EQ(r->subheaders[0].bands[0].lut[2], 3);
    EXPECT_EQ(std::string(r->images[1].LI), "0000000012");
    // A writer takes the record (through its header slot); texts longer
    // than their fields are cut to the field.
    RFILE *w = rkl_open_w(dir.file("y.ntf").c_str());
    ASSERT_EQ(rkl_select_standard(w, 12), 0);
    // The record is copied and handed to the writer while h is still open, because r was obtained
    // from that handle.
    NitfHeader copy = *r;
    std::snprintf(copy.subheaders[0].ITITLE, sizeof copy.subheaders[0].ITITLE, "%s", std::string(80, 't').c_str());
    copy.subheaders[0].ITITLE[80] = 'X';  // no terminator inside the field: the copy stops at 80
    ASSERT_EQ(rkl_set_hdr_data(w, 700, &copy), 0);
    rkl_close(h);
    const Samples s0 = make_samples(10, 4, 8, 1), s1 = make_samples(6, 2, 8, 2);
    for (int k = 0; k < 2; ++k) {
        if (k == 1) {
            // Image 0 is active from the start. The second is selected only after all lines of the
            // first are written, and then gets its own width and height.
            ASSERT_EQ(rkl_set_active_image(w, 1), 0);
        }
        const Samples &s = k == 0 ? s0 : s1;
        int v = s.width;
        rkl_set_hdr_data(w, 1, &v);
        v = s.height;
        rkl_set_hdr_data(w, 2, &v);
        for (int y = 0; y < s.height; ++y) {
            auto line = to_line(s, y, 8);
            ASSERT_EQ(rkl_put_line(w, line.data()), 0);
        }
    }
    rkl_close(w);
    // The result of rkl_close is not looked at, so a failure while finishing the file would show
    // only in the error word.
    ASSERT_EQ(rkl_int_error, 0);
    h = rkl_open_r(dir.file("y.ntf").c_str());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    ASSERT_EQ(rkl_get_hdr_data(h, 700, &r), 0);
    EXPECT_EQ(std::string(r->subheaders[0].ITITLE), std::string(80, 't'));
    // A field the test did not touch arrives as well, still padded with blanks to its ten columns.
    EXPECT_STREQ(r->subheaders[0].IID, "fixture   ");
    EXPECT_TRUE(read_image(h, 8) == s0);
    ASSERT_EQ(rkl_set_active_image(h, 1), 0);
    EXPECT_TRUE(read_image(h, 8) == s1);
    rkl_close(h);
}

// nbpp is the number of bits stored per sample and abpp the number that carry data. pjust tells on
// which side of the stored field those bits sit, L or R, which matters only where the two counts
// differ.
struct FixtureCase {
    const char *name;
    int nbpp, abpp;
    char pjust;
    int block;
};

class NitfFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(NitfFixture, FixtureFilesReadToTheirSamples) {
    const FixtureCase c = GetParam();
    rktest::TempDir dir;
    FixtureImage im;
    // Samples are made with abpp bits, not nbpp. 41 by 23 leaves partial blocks of 9 columns and 7
    // lines when the block size is 16.
    im.s = make_samples(41, 23, c.abpp, 11);
    im.nbpp = c.nbpp;
    im.abpp = c.abpp;
    im.pjust = c.pjust;
    im.block = c.block;
    // Coordinates, the downgrade value 999998 and a comment each bring in a field that is
    // otherwise absent and move the fields after it, so a reader using fixed offsets would fail.
    im.icords = "U";
    im.isdwng = "999998";
    im.comment = "a comment";
    rktest::write_file(dir.file("f.ntf"), fixture_file({im}, "999998"));
    RFILE *h = rkl_open_r(dir.file("f.ntf").c_str());
    ASSERT_NE(h, nullptr) << c.name << " " << std::hex << rkl_int_error;
    // The same abpp-bit values are expected for either justification, so left-justified samples
    // have to be shifted down: with 8 stored and 6 used bits, by two.
    EXPECT_TRUE(read_image(h, c.nbpp) == im.s) << c.name;
    rkl_close(h);
}

INSTANTIATE_TEST_SUITE_P(Cases, NitfFixture,
                         ::testing::Values(FixtureCase{"b1", 1, 1, 'R', 0}, FixtureCase{"b6", 6, 6, 'R', 0},
                                           FixtureCase{"b8_abpp6_left", 8, 6, 'L', 0},
                                           FixtureCase{"b16_abpp12_left", 16, 12, 'L', 0},
                                           FixtureCase{"b12_abpp10_right", 12, 10, 'R', 0},
                                           FixtureCase{"b8_blocked", 8, 8, 'R', 16},
                                           FixtureCase{"b3_blocked", 3, 3, 'R', 16}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NitfFixtureFiles, LutsAndSeveralImages) {
    rktest::TempDir dir;
    FixtureImage a;
    a.s = make_samples(10, 4, 8, 1);
    // 300 entries are more than an 8-bit sample can address or the 256-entry table below can hold.
    // The file's count is still reported as 300, while rkl_get_vlt must stay within 256 entries.
    a.luts = {std::vector<uint8_t>(300), std::vector<uint8_t>(300), std::vector<uint8_t>(300)};
    for (int i = 0; i < 300; ++i) {
        a.luts[0][static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        a.luts[1][static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i % 256);
        a.luts[2][static_cast<size_t>(i)] = 9;
    }
    FixtureImage b;
    b.s = make_samples(5, 6, 16, 2);
    b.nbpp = b.abpp = 16;
    rktest::write_file(dir.file("l.ntf"), fixture_file({a, b}));
    RFILE *h = rkl_open_r(dir.file("l.ntf").c_str());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    int entries = 0;
    rkl_get_hdr_data(h, 6, &entries);
    EXPECT_EQ(entries, 300);
    std::vector<uint16_t> vlt(256 * 4);
    ASSERT_EQ(rkl_get_vlt(h, vlt.data()), 0);
    // Entry 200 holds red 200 and green 255 - 200 = 55, each in the high byte.
    EXPECT_EQ(vlt[4 * 200 + 1], 200 << 8);
    EXPECT_EQ(vlt[4 * 200 + 2], 55 << 8);
    EXPECT_TRUE(read_image(h, 8) == a.s);
    ASSERT_EQ(rkl_set_active_image(h, 1), 0);
    EXPECT_TRUE(read_image(h, 16) == b.s);
    rkl_close(h);
}

struct Hostile {
    const char *name;
    std::function<void(std::string &)> spoil;
    uint32_t word;
};

TEST(NitfHostile, RefusedWithTheirWords) {
    FixtureImage im;
    im.s = make_samples(8, 8, 8);
    const auto good = fixture_file({im});
    const std::string base(good.begin(), good.end());
    // Image subheader offsets are counted from here, so the cases do not depend on the length of
    // the file header.
    const size_t sub = base.find("IMfixture");
    ASSERT_NE(sub, std::string::npos);
    // The 16 nines fill the row and column counts, eight digits each, and ask for about 1e16
    // samples from a tiny file. Byte 360 is the three-digit image count.
    const Hostile cases[] = {
        {"nitf21", [](std::string &f) { f.replace(4, 5, "02.10"); }, RKL_UNSUP_NITF},
        {"truncated_header", [](std::string &f) { f.resize(200); }, RKL_READFAIL},
        {"truncated_subheader", [&](std::string &f) { f.resize(sub + 100); }, RKL_READFAIL},
        {"huge_size", [&](std::string &f) { f.replace(sub + 333, 16, "9999999999999999"); }, RKL_READFAIL},
        {"zero_images", [](std::string &f) { f.replace(360, 3, "000"); }, RKL_READFAIL},
    };
    rktest::TempDir dir;
    for (const Hostile &c : cases) {
        // Each case spoils its own copy, so the edits do not add up.
        std::string f = base;
        c.spoil(f);
        rktest::write_file(dir.file("h.ntf"), rktest::bytes_of(f));
        RFILE *h = rkl_open_r(dir.file("h.ntf").c_str());
        EXPECT_EQ(h, nullptr) << c.name;
        if (h != nullptr) {
            rkl_close(h);
        } else {
            EXPECT_EQ(static_cast<uint32_t>(rkl_int_error), c.word) << c.name;
        }
    }
}

}  // namespace

}  // namespace nitf_format_test

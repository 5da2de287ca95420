// ASRP and USRP products written by the test's ISO 8211 writer: images with
// uncompressed, 4-bit and 8-bit run-length tiles, with and without a tile
// index map, empty tiles, lower-case names, legend images found through the
// source file, the colour table of the quality file, and hostile edits.
#include "tests/rastkit/formats/adrg/srp_fixture.h"

#include "rastkit/src/formats/adrg/asrp.h"

namespace adrg_asrp_test {

using namespace fmttest;
using rktest::TempDir;

namespace {

// Products written by srpfix are opened through the library and compared with pictures computed
// here, so no outside tool is needed. A test fills a srpfix::Product, writes it with a picture of
// colour indices, and derives the expected result by blanking the empty tiles and, for RGB reads,
// looking up the colours. The hostile test instead overwrites bytes of one good product and puts
// the files back after each edit. The last test checks no reading: it packs products into seed
// files for the fuzz target.
Image pels(const srpfix::Product &p, unsigned seed) {
    return make_image(p.across * 128, p.down * 128, 1, 17, seed);
}

// An empty tile has to read as index 0. The picture is taken by value, so the caller's source
// stays whole. With 3 tiles across, tile 4 is column 1 of row 1 and is cleared from x 128, y 128.
Image with_empty_tiles(Image im, const srpfix::Product &p) {
    for (int t : p.empty_tiles)
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) im.at(0, (t % p.across) * 128 + x, (t / p.across) * 128 + y) = 0;
    return im;
}

// Turns indices into the three bands an RGB read should give. Indices 1 to 16 have colours in the
// default table; index 0 becomes black.
Image expanded(const Image &im) {
    Image out{im.width, im.height, 3, std::vector<unsigned char>(im.px.size() * 3)};
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int i = im.at(0, x, y);
                out.at(c, x, y) = static_cast<unsigned char>(i >= 1 && i <= 16 ? srpfix::colour_of(i, c) : 0);
            }
    return out;
}

// A count_bits of 8 or 4 selects run-length tiles and 0 uncompressed ones. The cases give run
// lengths and empty tiles only together with an index map.
struct Case {
    const char *label;
    bool usrp;
    int count_bits;
    bool index_map;
    std::vector<int> empty;
    bool lower_case;
};

const Case kCases[] = {
    {"ASRP 8-bit runs", false, 8, true, {}, false},
    {"ASRP 4-bit runs", false, 4, true, {}, false},
    {"ASRP uncompressed", false, 0, true, {}, false},
    {"USRP 8-bit runs", true, 8, true, {}, false},
    {"USRP 4-bit runs", true, 4, true, {}, false},
    {"USRP uncompressed", true, 0, true, {}, false},
    {"ASRP without map", false, 0, false, {}, false},
    {"ASRP empty tiles", false, 8, true, {1, 3}, false},
    {"ASRP uncompressed empty tile", false, 0, true, {0}, false},
    {"USRP lower case", true, 4, true, {2}, true},
};

TEST(Asrp, ReadsEveryVariant) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        srpfix::Product p;
        p.usrp = c.usrp;
        p.count_bits = c.count_bits;
        p.index_map = c.index_map;
        p.across = 3;
        p.down = 2;
        p.empty_tiles = c.empty;
        p.lower_case = c.lower_case;
        // The stem is set separately from lower_case, which srpfix::ext uses for the extension, so
        // the two have to be changed together to get a consistent set of names.
        if (c.lower_case) p.stem = "abcdef01";
        const Image src = pels(p, 7);
        const std::string img = srpfix::write_product(dir.file(""), p, src);
        ASSERT_FALSE(img.empty());
        RFILE *h = rkl_open_r(img.c_str());
        ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
        int v = 0;
        rkl_get_hdr_data(h, 500, &v);
        EXPECT_EQ(v, c.usrp ? 22 : 18);
        // For USRP a map value is already the position in the file, hence 0; ASRP positions are
        // shifted by 4095.
        EXPECT_EQ(h->data_offset, c.usrp ? 0 : 4095);
        rkl_get_hdr_data(h, 101, &v);
        EXPECT_EQ(v, 3);
        rkl_get_hdr_data(h, 102, &v);
        EXPECT_EQ(v, 2);
        rkl_get_hdr_data(h, 6, &v);
        EXPECT_EQ(v, 16);
        rkl_get_hdr_data(h, 5, &v);
        EXPECT_EQ(v, 2);
        EXPECT_EQ(rkl_cdras_file(h), 1);
        const Image want = with_empty_tiles(src, p);
        EXPECT_EQ(read_lines(h), want);
        // Tiles in reverse order, as indices and through the colour table.
        const Image rgb = expanded(want);
        std::vector<unsigned char> r(128 * 128), g(r.size()), b(r.size());
        // The line reads above went through the whole image, so each tile needs a seek of its own.
        // Tile 5 starts at x 256, y 128.
        for (int t = 5; t >= 0; --t) {
            ASSERT_EQ(rkl_seek(h, t), 0);
            ASSERT_EQ(rkl_get_rgb_tile(h, r.data(), g.data(), b.data(), nullptr), 0) << t;
            const int x0 = (t % 3) * 128, y0 = (t / 3) * 128;
            for (int y = 0; y < 128; y += 7)
                for (int x = 0; x < 128; x += 5) {
                    ASSERT_EQ(r[y * 128 + x], rgb.at(0, x0 + x, y0 + y)) << t;
                    ASSERT_EQ(b[y * 128 + x], rgb.at(2, x0 + x, y0 + y)) << t;
                }
        }
        // The tile after the last: the seek is accepted, the read is not.
        EXPECT_EQ(rkl_seek(h, 6), 0);
        EXPECT_NE(rkl_get_tile(h, r.data(), nullptr), 0);
        EXPECT_EQ(rkl_int_error, RKL_PASTEND);
        // Just one position past the end is allowed: with six tiles, 6 is accepted and 7 is
        // refused by the seek itself. An ADRG handle already refuses a seek to its tile count.
        EXPECT_NE(rkl_seek(h, 7), 0);
        EXPECT_EQ(rkl_int_error, RKL_PASTEND);
        rkl_close(h);
        // Lines through the colour table.
        EXPECT_EQ(read_image(img, true), rgb);
    }
}

TEST(Asrp, ColourTable) {
    struct ColourCase {
        const char *label;
        std::vector<int> list;
        // The expected number of entries follows the last usable index in the list, not the
        // largest or the length: {9, 3, 4} gives 4, and {1, 2, 300, 5} gives 5 because 300 does
        // not fit the table.
        int colours;
    };
    const ColourCase cases[] = {
        {"1 to 16", {}, 16},
        {"index above 255 ignored", {1, 2, 300, 5}, 5},
        {"out of order", {9, 3, 4}, 4},
    };
    for (const ColourCase &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        srpfix::Product p;
        p.colours = c.list;
        const std::string img = srpfix::write_product(dir.file(""), p, pels(p, 3));
        RFILE *h = rkl_open_r(img.c_str());
        ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
        RasterStat st{};
        ASSERT_EQ(rkl_get_stat(h, &st), 0);
        EXPECT_EQ(st.vlt_entries, c.colours);
        EXPECT_EQ(st.id9_value, 4);
        // Each of the 256 entries takes four words: the index, then the three colours, with the
        // 8-bit value in the high byte. Index 5 starts at word 20, and a colour value of 200 is
        // stored as 51200.
        uint16_t vlt[256 * 4] = {};
        ASSERT_EQ(rkl_get_vlt(h, vlt), 0);
        const std::vector<int> list = c.list.empty() ? srpfix::default_colours() : c.list;
        EXPECT_EQ(vlt[0 * 4 + 1], 0);  // entry 0 stays black
        for (int i : list) {
            // Indices beyond the reported count are not compared, so 9 in the out-of-order list is
            // passed over.
            if (i > 255 || i > c.colours) continue;
            EXPECT_EQ(vlt[4 * i], i);
            EXPECT_EQ(vlt[4 * i + 1], srpfix::colour_of(i, 0) << 8) << i;
            EXPECT_EQ(vlt[4 * i + 3], srpfix::colour_of(i, 2) << 8) << i;
        }
        // No case lists a colour for 255, yet its entry carries its own index: the table is filled
        // to its full length.
        EXPECT_EQ(vlt[4 * 255], 255);
        rkl_close(h);
    }
}

TEST(Asrp, LegendImages) {
    for (bool usrp : {false, true}) {
        for (bool lower_case : {false, true}) {
            SCOPED_TRACE(std::string(usrp ? "USRP" : "ASRP") + (lower_case ? " lower" : ""));
            TempDir dir;
            srpfix::Product p;
            p.usrp = usrp;
            p.lower_case = lower_case;
            p.stem = lower_case ? "abcdef01" : "ABCDEF01";
            const Image src = pels(p, 11);
            // Three legends make the search through the source file walk past entries that do not
            // match before it reaches the second and third.
            const std::vector<std::string> legends = {"ABCDEF01.L01", "ABCDEF01.L02", "ABCDEF01.L03"};
            std::vector<std::string> files;
            // Position 11 is the last digit, so "ABCDEF01.L02" becomes "abcdef01.l02". The source
            // file keeps the upper-case names, and the lookup therefore has to match across case.
            for (const std::string &l : legends) files.push_back(lower_case ? "abcdef01.l0" + l.substr(11) : l);
            ASSERT_TRUE(srpfix::write_legends(dir.file(""), p, src, legends));
            for (size_t k = 0; k < legends.size(); ++k) {
                // The image files carry the names the source file lists in upper case.
                if (lower_case) std::filesystem::rename(dir.file(legends[k]), dir.file(files[k]));
            }
            for (const std::string &f : files) {
                RFILE *h = rkl_open_r(dir.file(f).c_str());
                ASSERT_NE(h, nullptr) << f << std::hex << " " << rkl_int_error;
                int v = 0;
                rkl_get_hdr_data(h, 500, &v);
                EXPECT_EQ(v, usrp ? 22 : 18);
                EXPECT_EQ(read_lines(h), src) << f;
                rkl_close(h);
            }
            // A legend the source file does not list: the search ends at its end.
            const std::string other = dir.file(lower_case ? "abcdef01.l09" : "ABCDEF01.L09");
            // The copy is a readable image with a valid companion set, so the refusal can only
            // come from its name not being listed.
            std::filesystem::copy_file(dir.file(files[0]), other);
            EXPECT_EQ(rkl_open_r(other.c_str()), nullptr);
            EXPECT_EQ(rkl_int_error, RKL_READFAIL);
        }
    }
}

// Edits of a good product: every one is refused with a clear word, or read
// without reading outside the files.
TEST(Asrp, HostileProducts) {
    TempDir dir;
    srpfix::Product p;
    p.count_bits = 8;
    const Image src = pels(p, 5);
    const std::string img = srpfix::write_product(dir.file(""), p, src);
    const std::string gen = dir.file("ABCDEF01.GEN"), qal = dir.file("ABCDEF01.QAL");
    const Bytes gen0 = rktest::read_file(gen), qal0 = rktest::read_file(qal), img0 = rktest::read_file(img);
    const std::string g(gen0.begin(), gen0.end());
    // The first five digits give the length of the descriptive record, which is also the offset of
    // the first data record. The edits add leader positions to it, such as 12 for the base
    // address.
    const size_t ddr = static_cast<size_t>(std::atoi(g.substr(0, 5).c_str()));
    // The run of 24 zeros marks the start of a field with fixed positions, and the later edits
    // count from it: tiles down at 24, tiles across at 27, tile width at 30, count bits at 39 and
    // value bits at 40. Searching from ddr keeps zeros in the descriptive record from matching.
    const size_t block = g.find("000000000000000000000000", ddr);
    ASSERT_NE(block, std::string::npos);
    struct Edit {
        const char *label;
        std::string file;
        std::function<void(Bytes &)> edit;
        int word;  // 0: opens
    };
    // A bad length in the descriptive record is fatal because it locates the data record. The same
    // values in the data record must still open, as what remains of the file can stand in for the
    // length. A quality file that ends within its colours also opens, while one with a wrong
    // leader does not.
    const Edit edits[] = {
        {"GEN level 3", gen, [](Bytes &b) { b[5] = '3'; }, RKL_READFAIL},
        {"GEN ddr kind", gen, [](Bytes &b) { b[21] = '7'; }, RKL_READFAIL},
        {"GEN ddr length 0", gen, [](Bytes &b) { std::memcpy(b.data(), "00000", 5); }, RKL_READFAIL},
        {"GEN ddr length huge", gen, [](Bytes &b) { std::memcpy(b.data(), "99999", 5); }, RKL_READFAIL},
        {"GEN record length 0 means the rest", gen, [ddr](Bytes &b) { std::memcpy(b.data() + ddr, "00000", 5); }, 0},
        {"GEN record length past the end", gen, [ddr](Bytes &b) { std::memcpy(b.data() + ddr, "99999", 5); }, 0},
        {"GEN base address huge", gen, [ddr](Bytes &b) { std::memcpy(b.data() + ddr + 12, "99999", 5); }, RKL_READFAIL},
        {"GEN entry map", gen, [ddr](Bytes &b) { b[ddr + 21] = '9'; }, RKL_READFAIL},
        {"tile width 64", gen, [block](Bytes &b) { std::memcpy(b.data() + block + 30, "064", 3); }, RKL_READFAIL},
        {"tiles down 0", gen, [block](Bytes &b) { std::memcpy(b.data() + block + 24, "000", 3); }, RKL_READFAIL},
        {"tiles 999 x 999", gen, [block](Bytes &b) { std::memcpy(b.data() + block + 24, "999999", 6); }, RKL_READFAIL},
        {"count bits 5", gen, [block](Bytes &b) { b[block + 39] = '5'; }, RKL_READFAIL},
        {"value bits 4", gen, [block](Bytes &b) { b[block + 40] = '4'; }, RKL_READFAIL},
        {"GEN truncated in the map", gen, [](Bytes &b) { b.erase(b.end() - std::min<long>(15, static_cast<long>(b.size())), b.end()); }, RKL_READFAIL},
        {"GEN truncated", gen, [ddr](Bytes &b) { b.resize(ddr + 30); }, RKL_READFAIL},
        {"QAL missing", qal, [](Bytes &b) { b.clear(); }, RKL_READFAIL},
        {"QAL leader", qal, [](Bytes &b) { b[6] = 'X'; }, RKL_READFAIL},
        {"QAL truncated colours", qal, [](Bytes &b) { b.erase(b.end() - std::min<long>(20, static_cast<long>(b.size())), b.end()); }, 0},
    };
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.label);
        // The bytes come from disk and not from the saved copies, so this relies on the previous
        // round having restored both files.
        Bytes b = rktest::read_file(e.file);
        e.edit(b);
        rktest::write_file(e.file, b);
        RFILE *h = rkl_open_r(img.c_str());
        if (e.word == 0) {
            ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
            // The pels are not compared, since an edited product need not give the source picture;
            // the reads just have to finish.
            read_lines(h);
            rkl_close(h);
        } else {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(rkl_int_error, e.word) << std::hex << rkl_int_error;
            if (h != nullptr) rkl_close(h);
        }
        // Both files are written back whichever was edited, so every edit starts from the good
        // product and damage never adds up.
        rktest::write_file(gen, gen0);
        rktest::write_file(qal, qal0);
    }
    // A truncated image file: the tiles past its end fail with RKL_READFAIL.
    rktest::write_file(img, Bytes(img0.begin(), img0.begin() + static_cast<long>(img0.size() / 2)));
    // The companion files are whole, so the open succeeds, and the loss shows only when a tile
    // beyond the cut is read.
    RFILE *h = rkl_open_r(img.c_str());
    ASSERT_NE(h, nullptr);
    std::vector<unsigned char> t(128 * 128);
    ASSERT_EQ(rkl_seek(h, 1), 0);
    EXPECT_NE(rkl_get_tile(h, t.data(), nullptr), 0);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    rkl_close(h);
}

// The kind comes from the four digits at offset 20 of the leader. The cases show that the leading
// digits and the last one count: 4403 is kind 1 and 5403 none, 3303 is kind 2 and 3304 none.
TEST(Asrp, ProductKind) {
    struct KindCase {
        const char *map;
        int kind;
    };
    for (const KindCase &c : {KindCase{"4403", 1}, KindCase{"3303", 2}, KindCase{"9303", 2}, KindCase{"4303", 2},
                              KindCase{"5403", 0}, KindCase{"3304", 0}}) {
        // The literals join to 5 + 7 + 5 + 3 = 20 characters, which puts the digits under test at
        // offset 20. The record is then padded to the 100 bytes that its own length field states.
        std::string ddr = "00100" "2L   06" "00040" "   ";
        ddr += c.map;
        ddr.resize(100, ' ');
        EXPECT_EQ(asr_ddr_kind(reinterpret_cast<const unsigned char *>(ddr.data()), 100), c.kind) << c.map;
    }
    // Four bytes end before the digits at offset 20, so the answer has to be 0 without looking for
    // them.
    EXPECT_EQ(asr_ddr_kind(reinterpret_cast<const unsigned char *>("0002"), 4), 0);
}

}  // namespace

namespace {

// Writes the seeds of fuzz_asrp into $ASRP_SEED_DIR (run with
// --gtest_also_run_disabled_tests): products of every variant, split as
// the fuzz target reads them.
TEST(Asrp, DISABLED_WriteFuzzSeeds) {
    const char *out = std::getenv("ASRP_SEED_DIR");
    if (out == nullptr) GTEST_SKIP();
    struct Seed {
        const char *name;
        int kind;  // 0 upper image, 1 lower image, 2 upper legend, 3 lower legend
        bool usrp;
        int count_bits;
        bool index_map;
        std::vector<int> empty;
    };
    const Seed seeds[] = {
        {"asrp_runs8", 0, false, 8, true, {}},      {"asrp_runs4", 0, false, 4, true, {1}},
        {"asrp_raw", 0, false, 0, true, {}},        {"asrp_raw_nomap", 0, false, 0, false, {}},
        {"usrp_runs4_lower", 1, true, 4, true, {}}, {"usrp_runs8", 0, true, 8, true, {0}},
        {"legend_asrp", 2, false, 8, true, {}},     {"legend_usrp_lower", 3, true, 4, true, {}},
    };
    for (const Seed &s : seeds) {
        TempDir dir;
        srpfix::Product p;
        p.usrp = s.usrp;
        p.count_bits = s.count_bits;
        p.index_map = s.index_map;
        p.across = 2;
        p.down = 1;
        p.empty_tiles = s.empty;
        // An odd kind means lower-case names, and a kind of 2 or more means a legend; kind 3 is
        // both.
        p.lower_case = s.kind % 2 == 1;
        p.stem = p.lower_case ? "abcdef01" : "ABCDEF01";
        // Stripes, so that run-length tiles stay small.
        Image im{256, 128, 1, std::vector<unsigned char>(256 * 128)};
        // The largest sum is 255 / 20 + 127 / 30 = 12 + 4 = 16, so the stripes use every index
        // from 0 to 16 and none beyond.
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x) im.at(0, x, y) = static_cast<unsigned char>((x / 20 + y / 30) % 17);
        std::string image, first;
        if (s.kind < 2) {
            image = srpfix::write_product(dir.file(""), p, im);
            first = dir.file(p.stem + srpfix::ext(p, ".GEN"));
        } else {
            // L01 is listed second, so the legend seeds take the search past one entry that does
            // not match.
            ASSERT_TRUE(srpfix::write_legends(dir.file(""), p, im, {"ABCDEF01.L02", "ABCDEF01.L01"}));
            // The image keeps its upper-case name even for the lower-case kind, because only its
            // bytes go into the seed.
            image = dir.file("ABCDEF01.L01");
            first = dir.file(p.stem + srpfix::ext(p, ".SOU"));
        }
        const Bytes a = rktest::read_file(first), q = rktest::read_file(dir.file(p.stem + srpfix::ext(p, ".QAL"))),
                    i = rktest::read_file(image);
        // The header is seven bytes: the kind, then the lengths of the first companion and of the
        // quality file, each in three bytes with the lowest first. A length of 70000 is stored as
        // 112, 17, 1.
        Bytes seed = {static_cast<unsigned char>(s.kind),
                      static_cast<unsigned char>(a.size()), static_cast<unsigned char>(a.size() >> 8),
                      static_cast<unsigned char>(a.size() >> 16),
                      static_cast<unsigned char>(q.size()), static_cast<unsigned char>(q.size() >> 8),
                      static_cast<unsigned char>(q.size() >> 16)};
        seed.insert(seed.end(), a.begin(), a.end());
        seed.insert(seed.end(), q.begin(), q.end());
        // The image has no length in the header, so it has to come last and takes whatever
        // remains.
        seed.insert(seed.end(), i.begin(), i.end());
        rktest::write_file(std::string(out) + "/" + s.name + ".seed", seed);
    }
}

}  // namespace

}  // namespace adrg_asrp_test

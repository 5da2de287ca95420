// Quantisation table arithmetic of the JPEG record: the quantisers, the
// reciprocal and scaled forms, the table block order, the base tables the
// file gives, and the driver's reading of the table block.
#include "jpeg_test_util.h"

#include <cmath>
#include <map>

namespace jpeg_tables_test {

namespace {

using rktest::bare_handle;

struct Tables {
    int16_t r_lum[64], r_chrom[64], t_lum[64], t_chrom[64];
};

Tables tables_for(int quality, uint32_t lum_base, uint32_t chrom_base) {
    uint32_t lum[64], chrom[64];
    for (int i = 0; i < 64; ++i) {
        lum[i] = lum_base;
        chrom[i] = chrom_base;
    }
    Tables t{};
    trv_jpeg_tables(quality, lum, chrom, t.r_lum, t.r_chrom, t.t_lum, t.t_chrom);
    return t;
}

uint16_t u16(int16_t v) { return static_cast<uint16_t>(v); }

// Hand-computed values at block position 0 (X = 2048, Y = 64) and 1
// (X = 8192 sqrt2 cos(pi/16) = 11362.63, Y = 64 sqrt2 cos(pi/16) = 88.77).
struct FormCase {
    int quality;
    uint32_t base;
    int q;         // the quantiser
    int e;         // zero bits above the top bit of q's low byte
    int r0, r1;    // reciprocal forms at positions 0 and 1
    uint16_t t0;   // scaled form at position 0
};

TEST(JpegTables, QuantiserFormsMatchHandComputedValues) {
    const FormCase cases[] = {
        // quality 15, base 16: q = 240 / 50 = 4; e = 5; R = 2048/4 + .5 -> 512;
        // o = 4 * 32 * 64 * .5 + .5 -> 4096; T = 1024 + 2 * 8192.
        {15, 16, 4, 5, 512, 2841, 17408},
        // quality 15, base 99: q = 1485 / 50 = 29; e = 3; o = 232 * 32 + .5 -> 7424; T = 1856 + 4 * 8192.
        {15, 99, 29, 3, 71, 392, 34624},
        // quality 1, base 11: q = 0 -> floor 2; e = 6; o = 128 * 32 -> 4096; T = 1024 + 8192.
        {1, 11, 2, 6, 1024, 5681, 9216},
        // quality 100, base 100: q = 200 (low byte 11001000); e = 0; o = 6400; T = 1600 + 7 * 8192.
        {100, 100, 200, 0, 10, 57, 58944},
        // quality 128, base 100: q = 256 (low byte 0); e = 0; o = 8192; T = 2048 + 7 * 8192.
        {128, 100, 256, 0, 8, 44, 59392},
        // a quality below 1 counts as 1
        {-5, 11, 2, 6, 1024, 5681, 9216},
    };
    for (const FormCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " base " << c.base);
        EXPECT_EQ(jpegtest::expected_quantiser(c.quality, c.base), c.q);
        const Tables t = tables_for(c.quality, c.base, c.base);
        EXPECT_EQ(t.r_lum[0], c.r0);
        EXPECT_EQ(t.r_lum[1], c.r1);
        EXPECT_EQ(u16(t.t_lum[0]), c.t0);
        EXPECT_EQ(u16(t.t_lum[0]) >> 13, 7 - c.e);
        // The same base in both tables gives the same forms.
        EXPECT_EQ(0, std::memcmp(t.r_lum, t.r_chrom, sizeof t.r_lum));
        EXPECT_EQ(0, std::memcmp(t.t_lum, t.t_chrom, sizeof t.t_lum));
    }
}

TEST(JpegTables, ReciprocalFormFollowsTheScaleFactors) {
    // R = X / q + 0.5 with X = 2048 a(r) m(r) a(j) m(j).
    const double pi = std::acos(-1.0);
    auto a = [&](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * pi / 16); };
    const int m[8] = {1, 4, 2, 4, 1, 4, 2, 4};
    const Tables t = tables_for(50, 20, 20);  // q = 20 everywhere
    for (int i = 0; i < 64; ++i) {
        const int r = i / 8, j = i % 8;
        const double x = 2048 * a(r) * m[r] * a(j) * m[j];
        EXPECT_EQ(t.r_lum[i], static_cast<int>(x / 20 + 0.5)) << i;
    }
    EXPECT_NEAR(2048 * a(0) * m[0] * a(1) * m[1], 11362.63, 0.01);
    EXPECT_NEAR(64 * a(0) * a(1), 88.77, 0.01);
}

TEST(JpegTables, ScaledFormExponentFromTheLowByte) {
    // Top three bits of T hold 7 - e.
    const struct { uint32_t base; int quality; int e; } cases[] = {
        {16, 15, 5},    // q = 4 (00000100)
        {100, 100, 0},  // q = 200 (11001000)
        {100, 128, 0},  // q = 256 (low byte 0)
        {100, 50, 1},   // q = 100 (01100100)
        {3, 50, 6},     // q = 3 (00000011)
    };
    for (const auto &c : cases) {
        const Tables t = tables_for(c.quality, c.base, c.base);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(u16(t.t_lum[i]) >> 13, 7 - c.e) << c.base << " " << i;
    }
}

TEST(JpegTables, TableBlockOrderFollowsTheMode) {
    Tables expect{};
    trv_jpeg_tables(15, rastkit::kJpegLuminanceBase, rastkit::kJpegChrominanceBase, expect.r_lum, expect.r_chrom,
                    expect.t_lum, expect.t_chrom);
    RasterJpegPacket *jpeg = rkl_jpeg_new_record(0);
    ASSERT_NE(jpeg, nullptr);
    jpeg->jmode = kJpegModeCompress;
    trv_set_jpeg_quality(jpeg, 15, nullptr);
    EXPECT_EQ(jpeg->jquality, 15);
    EXPECT_EQ(0, std::memcmp(jpeg->driver_tables, expect.r_lum, 128));
    EXPECT_EQ(0, std::memcmp(jpeg->driver_tables + 64, expect.r_chrom, 128));
    EXPECT_EQ(0, std::memcmp(jpeg->driver_tables + 128, expect.t_lum, 128));
    EXPECT_EQ(0, std::memcmp(jpeg->driver_tables + 192, expect.t_chrom, 128));

    jpeg->jmode = kJpegModeDecompress;
    jpeg->data_used = 99;
    trv_set_jpeg_quality(jpeg, 15, nullptr);
    EXPECT_EQ(jpeg->data_used, 0);
    EXPECT_EQ(0, std::memcmp(jpeg->driver_tables, expect.t_lum, 128));
    EXPECT_EQ(0, std::memcmp(jpeg->driver_tables + 64, expect.t_chrom, 128));
    EXPECT_EQ(0, std::memcmp(jpeg->driver_tables + 128, expect.r_lum, 128));
    EXPECT_EQ(0, std::memcmp(jpeg->driver_tables + 192, expect.r_chrom, 128));
    rkl_jpeg_free_record(jpeg);
}

TEST(JpegTables, DefaultBaseTablesAreAnnexK) {
    RasterJpegPacket *jpeg = rkl_jpeg_new_record(0);
    ASSERT_NE(jpeg, nullptr);
    jpeg->jmode = kJpegModeCompress | 0x3;
    ASSERT_EQ(trv_init_jpeg_tables(jpeg, nullptr), 0);
    EXPECT_EQ(jpeg->jmode, kJpegModeCompress);
    const uint32_t lum_head[] = {16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19};
    const uint32_t chrom_head[] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(jpeg->base_tables[i], lum_head[i]);
        EXPECT_EQ(jpeg->base_tables[64 + i], chrom_head[i]);
    }
    EXPECT_EQ(jpeg->base_tables[63], 99u);
    EXPECT_EQ(jpeg->base_tables[127], 99u);
    EXPECT_EQ(jpeg->codec_ref, &jpeg->codec);
    EXPECT_EQ(jpeg->driver_arg, 1000u);
    rkl_jpeg_free_record(jpeg);
}

TEST(JpegTables, FourBandDataCopiesTheFirstTable) {
    RFILE *h = bare_handle(kModeWrite);
    h->dtype = 32;
    RasterJpegPacket *jpeg = rkl_jpeg_new_record(0);
    jpeg->jmode = kJpegModeCompress;
    trv_set_jpeg_quality(jpeg, 15, h);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(0, std::memcmp(jpeg->driver_tables, jpeg->driver_tables + 64 * k, 128)) << k;
    h->dtype = 31;
    trv_set_jpeg_quality(jpeg, 15, h);
    EXPECT_NE(0, std::memcmp(jpeg->driver_tables, jpeg->driver_tables + 128, 128));
    rkl_jpeg_free_record(jpeg);
    rastkit::release_handle(h, false);
}

// ---- the file's side of the record ------------------------------------------------
// The record reaches the file's packet through RasterJpegFileAccess; the
// packet's layout is the format's (tests/rastkit/formats/trvn).

struct FakeFile {
    std::map<RFILE *, int> stored_quality;
    std::map<RFILE *, int> ensured;
    std::map<RFILE *, int> catalog_drops;
    uint32_t tables_bits = 0;  // what load_tables reports
    bool refuse_ensure = false;
};
FakeFile g_file;

const RasterJpegFileAccess kFakeAccess = {
    [](RFILE *, uint32_t *tables) -> uint32_t {
        if (g_file.tables_bits & kJpegLumFromFile)
            for (int i = 0; i < 64; ++i) tables[i] = 1 + (i * 7u) % 255;
        if (g_file.tables_bits & kJpegChromFromFile)
            for (int i = 64; i < 128; ++i) tables[i] = 1 + (i * 7u) % 255;
        return g_file.tables_bits;
    },
    [](RFILE *h, int quality) { g_file.stored_quality[h] = quality; },
    [](RFILE *h, int quality) -> int {
        if (g_file.refuse_ensure) return RKL_RAISE(h, RKL_MALLOC, "fake");
        g_file.ensured[h] = quality;
        return 0;
    },
    [](RFILE *h) { ++g_file.catalog_drops[h]; },
    nullptr,
};

class JpegFileTables : public testing::Test {
protected:
    void SetUp() override {
        g_file = FakeFile{};
        rastkit::set_jpeg_file_access(&kFakeAccess);
        h = bare_handle(kModeWrite);
        jpeg = rkl_jpeg_new_record(0);
        jpeg->jmode = kJpegModeCompress;
    }
    void TearDown() override {
        rkl_jpeg_free_record(jpeg);
        rastkit::release_handle(h, false);
        rastkit::set_jpeg_file_access(nullptr);
    }
    RFILE *h = nullptr;
    RasterJpegPacket *jpeg = nullptr;
};

TEST_F(JpegFileTables, InitialisingGivesTheFileItsPacket) {
    jpeg->jquality = 23;
    ASSERT_EQ(trv_init_jpeg_tables(jpeg, h), 0);
    EXPECT_EQ(g_file.ensured.at(h), 23);
    // Default tables; the quality goes into the packet.
    EXPECT_EQ(jpeg->base_tables[0], 16u);
    EXPECT_EQ(jpeg->jmode & 3, 0u);
    trv_set_jpeg_quality(jpeg, 300, h);
    EXPECT_EQ(g_file.stored_quality.at(h), 300);
    EXPECT_EQ(jpeg->jquality, 300);
    // Without a handle nothing reaches the file.
    trv_set_jpeg_quality(jpeg, 40, nullptr);
    EXPECT_EQ(g_file.stored_quality.at(h), 300);
}

TEST_F(JpegFileTables, RefusedPacketIsAnAllocationFailure) {
    g_file.refuse_ensure = true;
    EXPECT_EQ(trv_init_jpeg_tables(jpeg, h), 1);
    EXPECT_EQ(h->last_error, static_cast<uint32_t>(RKL_MALLOC));
}

TEST_F(JpegFileTables, LuminanceTableFromTheFile) {
    g_file.tables_bits = kJpegLumFromFile;
    ASSERT_EQ(trv_init_jpeg_tables(jpeg, h), 0);
    EXPECT_EQ(jpeg->jmode & 3, kJpegLumFromFile);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(jpeg->base_tables[i], 1 + (i * 7u) % 255) << i;
        EXPECT_EQ(jpeg->base_tables[64 + i], rastkit::kJpegChrominanceBase[i]) << i;
    }
}

TEST_F(JpegFileTables, BothTablesFromTheFile) {
    g_file.tables_bits = kJpegLumFromFile | kJpegChromFromFile;
    trv_set_jpeg_quality(jpeg, 40, h);
    EXPECT_EQ(jpeg->jmode & 3, kJpegLumFromFile | kJpegChromFromFile);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(jpeg->base_tables[i], 1 + (i * 7u) % 255) << i;
    // The block is computed from the file's tables.
    int16_t r_lum[64], r_chrom[64], t_lum[64], t_chrom[64];
    trv_jpeg_tables(40, jpeg->base_tables, jpeg->base_tables + 64, r_lum, r_chrom, t_lum, t_chrom);
    EXPECT_EQ(0, std::memcmp(jpeg->driver_tables + 64, r_chrom, sizeof r_chrom));
    // Tables the file no longer gives fall back to the defaults.
    g_file.tables_bits = 0;
    trv_set_jpeg_quality(jpeg, 40, h);
    EXPECT_EQ(jpeg->jmode & 3, 0u);
    EXPECT_EQ(jpeg->base_tables[0], 16u);
    EXPECT_EQ(jpeg->base_tables[64], 17u);
}

TEST_F(JpegFileTables, CatalogueGetsNoPacket) {
    h->flags |= kFlagCatalog;
    ASSERT_EQ(trv_init_jpeg_tables(jpeg, h), 0);
    EXPECT_EQ(g_file.ensured.count(h), 0u);
    EXPECT_EQ(g_file.catalog_drops[h], 1);
}

// ---- the driver's reading of the table block ---------------------------------------

TEST(JpegTables, BothFormsIdentifyTheQuantiser) {
    // Up to 128 the two forms name one quantiser at every position; above,
    // neighbouring quantisers of the high frequencies share both forms and
    // the smallest of them is taken.
    for (int i = 0; i < 64; ++i) {
        for (int q = 2; q <= 255; ++q) {
            const int32_t r = rastkit::jpeg_reciprocal_form(i, q);
            const uint16_t t = rastkit::jpeg_scaled_form(i, q);
            const int found = rastkit::jpeg_quantiser_from_forms(i, r, t);
            if (q <= 128) {
                ASSERT_EQ(found, q) << "position " << i;
            } else {
                ASSERT_LE(found, q) << "position " << i;
                ASSERT_GE(found, q - q / 50) << "position " << i;
                ASSERT_EQ(rastkit::jpeg_reciprocal_form(i, found), r);
                ASSERT_EQ(rastkit::jpeg_scaled_form(i, found), t);
            }
        }
    }
}

}  // namespace

}  // namespace jpeg_tables_test

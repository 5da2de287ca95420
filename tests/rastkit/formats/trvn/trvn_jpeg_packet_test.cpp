// The TRVN JPEG packet: its layout as the JPEG record uses it (quality,
// table kind, tables from byte 72), the packet created for a new JPEG file,
// and packets too short for the tables they announce.
#include "trvn_test_util.h"

#include "rastkit/src/codecs/jpeg/jpeg_codec.h"
#include "rastkit/src/formats/trvn/trvn_jpeg.h"

#include <cstdlib>

namespace trvn_jpeg_packet_test {

namespace {

using rktest::Bytes;
using namespace trvn;

class TrvnJpegPacket : public testing::Test {
protected:
    void SetUp() override {
        trv_install_jpeg_access();
        path_ = dir_.file("packet.img");
        h = rkl_open_w(path_.c_str());
        ASSERT_NE(h, nullptr);
        // The records below are TRVN's: a handle of another standard (for
        // example from "RKL_STANDARD" left set) must stop the test here.
        ASSERT_EQ(h->standard, 0);
        jpeg = rkl_jpeg_new_record(0);
        ASSERT_NE(jpeg, nullptr);
        jpeg->jmode = kJpegModeCompress;
    }
    void TearDown() override {
        rkl_jpeg_free_record(jpeg);
        if (h != nullptr) rkl_close(h);
    }
    // Gives the handle a packet of another writer with `kind` and its tables.
    void give_packet(int kind, int quality, size_t table_bytes) {
        Bytes p(72 + table_bytes, 0);
        p[0] = 2;
        p[2] = 12;
        p[4] = static_cast<unsigned char>((p.size() - 8) / 2);
        p[10] = static_cast<unsigned char>(quality);
        p[14] = static_cast<unsigned char>(kind);
        for (size_t i = 0; i < table_bytes; ++i) p[72 + i] = static_cast<unsigned char>(1 + (i * 7) % 255);
        auto *copy = static_cast<uint8_t *>(std::malloc(p.size()));
        std::memcpy(copy, p.data(), p.size());
        std::free(trv_specs(h)->jpeg_packet);
        trv_specs(h)->jpeg_packet = copy;
    }
    const uint8_t *packet() { return trv_specs(h)->jpeg_packet; }

    rktest::TempDir dir_;
    std::string path_;
    RFILE *h = nullptr;
    RasterJpegPacket *jpeg = nullptr;
};

TEST_F(TrvnJpegPacket, MissingPacketIsCreated) {
    jpeg->jquality = 23;
    const int32_t words_before = geti32(trv_hdr(h) + kPacketWords);
    ASSERT_EQ(trv_init_jpeg_tables(jpeg, h), 0);
    const uint8_t *p = packet();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(get16(p), 2);
    EXPECT_EQ(get16(p + 2), 12);
    EXPECT_EQ(geti32(p + 4), kTrvnJpegPacketWords);
    EXPECT_EQ(get16(p + 10), 23);
    EXPECT_EQ(get16(p + 14), 0);
    for (size_t i = 16; i < kTrvnJpegPacketBytes; ++i) EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(geti32(trv_hdr(h) + kPacketWords) - words_before, 36);
    // Default tables; the quality goes into the packet.
    EXPECT_EQ(jpeg->base_tables[0], 16u);
    trv_set_jpeg_quality(jpeg, 300, h);
    EXPECT_EQ(get16(packet() + 10), 300);
    // A second initialisation finds the packet.
    ASSERT_EQ(trv_init_jpeg_tables(jpeg, h), 0);
    EXPECT_EQ(geti32(trv_hdr(h) + kPacketWords) - words_before, 36);
}

TEST_F(TrvnJpegPacket, LuminanceTableFromThePacket) {
    give_packet(1, 40, 64);
    ASSERT_EQ(trv_init_jpeg_tables(jpeg, h), 0);
    EXPECT_EQ(jpeg->jmode & 3, kJpegLumFromFile);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(jpeg->base_tables[i], 1 + (i * 7u) % 255) << i;
        EXPECT_EQ(jpeg->base_tables[64 + i], rastkit::kJpegChrominanceBase[i]) << i;
    }
}

TEST_F(TrvnJpegPacket, BothTablesFromThePacket) {
    give_packet(2, 40, 128);
    trv_set_jpeg_quality(jpeg, 40, h);
    EXPECT_EQ(jpeg->jmode & 3, kJpegLumFromFile | kJpegChromFromFile);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(jpeg->base_tables[i], 1 + (i * 7u) % 255) << i;
    EXPECT_EQ(get16(packet() + 10), 40);
}

TEST_F(TrvnJpegPacket, ShortPacketKeepsTheDefaults) {
    give_packet(2, 40, 64);  // announces two tables, holds one
    trv_set_jpeg_quality(jpeg, 40, h);
    EXPECT_EQ(jpeg->jmode & 3, 0u);
    EXPECT_EQ(jpeg->base_tables[0], 16u);
    EXPECT_EQ(jpeg->base_tables[64], 17u);
}

TEST_F(TrvnJpegPacket, CatalogueGetsNoPacket) {
    h->flags |= kFlagCatalog;
    put32(trv_hdr(h) + kPacketWords, 99);
    ASSERT_EQ(trv_init_jpeg_tables(jpeg, h), 0);
    EXPECT_EQ(packet(), nullptr);
    EXPECT_EQ(geti32(trv_hdr(h) + kPacketWords), 0);
}

// The JPEG packet and JPEG set-up routines reach the TRVN records of the
// handle: a handle of another format (here TIFF) is refused with
// RKL_BADFORMAT and is left as it was (no JPEG record, no packet).
TEST(TrvnJpegOtherFormat, RoutinesRefuseAHandleOfAnotherFormat) {
    trv_install_jpeg_access();
    struct Case {
        const char *name;
        int (*call)(RFILE *, RasterJpegPacket *);
    };
    const Case cases[] = {
        {"trv_init_jpeg_tables", [](RFILE *h, RasterJpegPacket *j) { return trv_init_jpeg_tables(j, h); }},
        {"trv_jpeg_setup", [](RFILE *h, RasterJpegPacket *) { return trv_jpeg_setup(h, 0); }},
        {"trv_jpeg_open_setup", [](RFILE *h, RasterJpegPacket *) { return trv_jpeg_open_setup(h); }},
        {"trv_check_jpeg", [](RFILE *h, RasterJpegPacket *) { return trv_check_jpeg(h, kJpegModeCompress); }},
        {"trv_jpeg_prepare_block", [](RFILE *h, RasterJpegPacket *) { return trv_jpeg_prepare_block(h); }},
    };
    rktest::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RFILE *h = nullptr;
        {
            const rktest::ScopedEnv tiff("RKL_STANDARD", "1");
            h = rkl_open_w(dir.file("other.tif").c_str());
        }
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h->standard, 0);
        int v = 64;
        rkl_set_hdr_data(h, 1, &v);
        rkl_set_hdr_data(h, 2, &v);
        RasterJpegPacket *jpeg = rkl_jpeg_new_record(0);
        ASSERT_NE(jpeg, nullptr);
        h->last_error = 0;
        EXPECT_EQ(c.call(h, jpeg), 1);
        EXPECT_EQ(h->last_error, static_cast<uint32_t>(RKL_BADFORMAT));
        EXPECT_EQ(h->jpeg, nullptr);
        rkl_jpeg_free_record(jpeg);
        rkl_close(h);
    }
}

}  // namespace

}  // namespace trvn_jpeg_packet_test

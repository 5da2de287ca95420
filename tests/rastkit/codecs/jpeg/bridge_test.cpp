// The codec bridge against a scripted driver: opening, closing, mode
// switches, the request shapes and their errors, the driver preparation of a
// handle, the driver switches of the header and the release at close.
#include "jpeg_test_util.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace jpeg_bridge_test {

namespace {

using rktest::Bytes;

// What the scripted driver saw and what it is told to do.
struct Script {
    // opened counts only drivers actually created, while closed counts every close call, even one
    // told to fail. Equal counts therefore mean that no created driver was left without a close.
    int opened = 0, closed = 0;
    std::vector<uint32_t> open_modes;
    // Opening and closing are not logged here, so a test can show that a mode switch sent no
    // request.
    std::vector<std::string> requests;  // "start", "stop", "tables", "compress", "decompress"
    std::u16string name;
    RasterCodecOpenBlock last_block{};
    Bytes compressed_pixels;
    uint32_t last_bits = 0;
    // The 512 raw bytes of the last table block, kept so that tests can compare them with memcmp.
    Bytes tables;
    bool fail_open = false, throw_open = false, fail_close = false;
    bool fail_start = false, fail_stop = false, fail_tables = false, fail_request = false;
    uint32_t produce = 0;  // bytes a decompress reports (0: all)
};
// Global because the factory is a plain function and the tests never hold the driver object; this
// is the only channel between a test and the driver. SetUp resets it, so no script leaks into the
// next test.
Script g;

// Keeps no state of its own: each request is logged in g before its failure flag is checked, so a
// refused request still shows up in the list.
class ScriptedDriver : public rastkit::CodecDriver {
public:
    int compress(const rastkit::CodecCompressRequest &r, uint32_t *count) override {
        g.requests.push_back("compress");
        if (g.fail_request) return 1;
        g.last_bits = r.bits;
        // The pixels are copied during the call, so the test can inspect them after the request
        // has returned, whatever became of the buffer behind r.pixels.
        g.compressed_pixels.assign(r.pixels, r.pixels + size_t(r.width) * r.height * r.bits / 8);
        *count = 77;
        return 0;
    }
    int decompress(const rastkit::CodecDecompressRequest &r, uint32_t *produced) override {
        g.requests.push_back("decompress");
        if (g.fail_request) return 1;
        g.last_bits = r.bits;
        const size_t n = size_t(r.width) * r.height * r.bits / 8;
        // The whole buffer is filled with its own byte index modulo 256, even when g.produce
        // reports fewer bytes. In 24-bit data pixel i thus holds 3i, 3i + 1 and 3i + 2, which
        // makes a misplaced plane visible.
        for (size_t i = 0; i < n; ++i) r.pixels[i] = static_cast<unsigned char>(i);
        *produced = g.produce != 0 ? g.produce : uint32_t(n);
        return 0;
    }
    int start() override {
        g.requests.push_back("start");
        return g.fail_start ? 1 : 0;
    }
    int stop() override {
        g.requests.push_back("stop");
        return g.fail_stop ? 1 : 0;
    }
    int set_tables(const int16_t *block) override {
        g.requests.push_back("tables");
        g.tables.assign(reinterpret_cast<const unsigned char *>(block),
                        reinterpret_cast<const unsigned char *>(block) + 512);
        return g.fail_tables ? 1 : 0;
    }
    int close() override {
        ++g.closed;
        return g.fail_close ? 1 : 0;
    }
};

// A scripted throw comes before anything is recorded. A scripted null still records the name and
// block, but neither the opened count nor open_modes, so those two describe successful opens only.
rastkit::CodecDriver *scripted_factory(const char16_t *name, const RasterCodecOpenBlock &block) {
    if (g.throw_open) throw std::runtime_error("driver fault");
    g.name = name;
    g.last_block = block;
    if (g.fail_open) return nullptr;
    ++g.opened;
    g.open_modes.push_back(block.mode);
    return new ScriptedDriver;
}

// Puts the scripted factory in place for one test and restores the previous one afterwards, so
// tests do not influence each other through the process-wide setting.
class JpegBridge : public testing::Test {
protected:
    void SetUp() override {
        g = Script{};
        previous_ = rastkit::set_codec_driver_factory(scripted_factory);
    }
    void TearDown() override {
        // Closing comes before the factory is put back, so a connection the test left open ends
        // while its script is still in force. Tests that already closed it have a null codec and
        // skip this.
        if (codec != nullptr) rkl_codec_close(&codec);
        rastkit::set_codec_driver_factory(previous_);
    }
    void open() {
        ASSERT_EQ(rkl_codec_open(&codec), 0);
        // Drops whatever opening may have logged, so the request lists compared later hold only
        // what the test itself caused. A failed ASSERT above leaves only this helper, not the
        // calling test.
        g.requests.clear();
    }
    RasterCodec *codec = nullptr;

private:
    rastkit::CodecDriverFactory previous_ = nullptr;
};

TEST_F(JpegBridge, OpenFillsTheOpenBlock) {
    ASSERT_EQ(rkl_codec_open(&codec), 0);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(g.name, u"msvideo");
    EXPECT_EQ(codec->open.size, 24u);
    // The codes are compared as bytes in memory, which fixes their character order without
    // depending on how the integer would be written.
    EXPECT_EQ(0, std::memcmp(&codec->open.type_code, "trvc", 4));
    EXPECT_EQ(0, std::memcmp(&codec->open.handler_code, "JPEG", 4));
    EXPECT_EQ(codec->open.version, 0u);
    EXPECT_EQ(codec->open.mode, kCodecDecompress);
    EXPECT_EQ(codec->open.error, 0u);
    EXPECT_EQ(g.last_block.mode, kCodecDecompress);
    EXPECT_EQ(rkl_codec_close(&codec), 0);
    EXPECT_EQ(codec, nullptr);
    EXPECT_EQ(g.closed, 1);
}

TEST_F(JpegBridge, OpenFailures) {
    EXPECT_EQ(rkl_codec_open(nullptr), kCodecInvalid);
    g.fail_open = true;
    EXPECT_EQ(rkl_codec_open(&codec), kCodecInvalid);
    EXPECT_EQ(codec, nullptr);
    g.fail_open = false;
    // An exception from the factory has to end inside the bridge: the caller sees the same code as
    // for a null driver, and codec stays null.
    g.throw_open = true;
    EXPECT_EQ(rkl_codec_open(&codec), kCodecInvalid);
    EXPECT_EQ(codec, nullptr);
}

TEST_F(JpegBridge, CloseFailures) {
    EXPECT_EQ(rkl_codec_close(nullptr), kCodecInvalid);
    EXPECT_EQ(rkl_codec_close(&codec), kCodecInvalid);  // no record
    open();
    g.fail_close = true;
    EXPECT_EQ(rkl_codec_close(&codec), kCodecFailed);
    EXPECT_EQ(codec, nullptr);  // the record is gone all the same
}

TEST_F(JpegBridge, SetModeInForceDoesNotTouchTheDriver) {
    open();
    // Mode 2 is decompression, which opening already selected, so the counts stay at one open and
    // no close. Mode 1 below cannot reuse that connection: the old driver is closed and a new one
    // opened, giving 2 and 1.
    EXPECT_EQ(rkl_codec_set_mode(&codec, 2), 0);
    EXPECT_EQ(g.opened, 1);
    EXPECT_EQ(g.closed, 0);
    EXPECT_EQ(rkl_codec_set_mode(&codec, 1), 0);
    EXPECT_EQ(g.opened, 2);
    EXPECT_EQ(g.closed, 1);
    EXPECT_EQ(g.open_modes.back(), kCodecCompress);
    EXPECT_EQ(codec->open.mode, kCodecCompress);
    EXPECT_TRUE(g.requests.empty());
}

TEST_F(JpegBridge, SetModeFailures) {
    EXPECT_EQ(rkl_codec_set_mode(&codec, 1), 1);  // no record
    open();
    g.fail_close = true;
    EXPECT_EQ(rkl_codec_set_mode(&codec, 1), 1);
    g.fail_close = false;
    g.fail_open = true;
    // Mode 2 was in force before the failed switch, yet asking for it now fails too. The failed
    // close therefore did not leave the first connection usable, and the bridge had to go to the
    // factory again.
    EXPECT_EQ(rkl_codec_set_mode(&codec, 2), 1);
    // Requests need a driver again: a start fails on the mode.
    EXPECT_EQ(rkl_codec_start(&codec, 2), kCodecModeFailed);
    g.fail_open = false;
    // The record outlives the failed switches: once the factory works again, a start opens a
    // driver by itself, without a new rkl_codec_open.
    EXPECT_EQ(rkl_codec_start(&codec, 2), 0);
}

TEST_F(JpegBridge, StartStopAndTables) {
    open();
    // The connection was opened for decompression, so this start has to switch the mode before it
    // is sent. The stop that follows asks for the same mode and needs no further switch.
    EXPECT_EQ(rkl_codec_start(&codec, 1), 0);
    EXPECT_EQ(codec->open.mode, kCodecCompress);
    EXPECT_EQ(rkl_codec_stop(&codec, 1), 0);
    int16_t block[256];
    // Multiples of 3 up to 765 differ in every entry and use both bytes of the larger ones, so
    // swapped, shifted or truncated values would show in the memcmp.
    for (int i = 0; i < 256; ++i) block[i] = static_cast<int16_t>(i * 3);
    EXPECT_EQ(rkl_codec_set_tables(&codec, block), 0);
    EXPECT_EQ(0, std::memcmp(g.tables.data(), block, 512));
    EXPECT_EQ(g.requests, (std::vector<std::string>{"start", "stop", "tables"}));
    g.fail_start = g.fail_stop = g.fail_tables = true;
    // The mode is already right here, so the error comes from the request itself. That is
    // kCodecFailed, as opposed to kCodecModeFailed when no connection in the wanted mode can be
    // had, as with the null argument below.
    EXPECT_EQ(rkl_codec_start(&codec, 1), kCodecFailed);
    EXPECT_EQ(rkl_codec_stop(&codec, 1), kCodecFailed);
    EXPECT_EQ(rkl_codec_set_tables(&codec, block), kCodecFailed);
    EXPECT_EQ(rkl_codec_start(nullptr, 1), kCodecModeFailed);
    EXPECT_EQ(rkl_codec_set_tables(nullptr, block), kCodecFailed);
}

TEST_F(JpegBridge, ResetIgnoresFailures) {
    // Uses a packet record of its own because the reset takes the packet, not the codec. The
    // fixture's codec stays null, so TearDown has nothing to close.
    RasterJpegPacket *jpeg = rkl_jpeg_new_record(0);
    ASSERT_EQ(rkl_codec_open(&jpeg->codec), 0);
    g.fail_start = true;
    EXPECT_EQ(rkl_codec_reset(1, jpeg), 0);
    // The stop is sent although the start before it failed, and the reset still returns 0.
    EXPECT_EQ(g.requests, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(jpeg->codec->open.mode, kCodecCompress);
    // Freeing the packet also has to close its codec. The reset switched modes once, so two
    // drivers were opened and both must have been closed.
    rkl_jpeg_free_record(jpeg);
    EXPECT_EQ(g.closed, g.opened);
}

TEST_F(JpegBridge, UnsupportedRequestsSendNothing) {
    open();
    Bytes pixels(64 * 3, 1), out(1000);
    // Seeded with 5 so that a refused request that still wrote a count would be noticed at the
    // end.
    uint32_t result[2] = {5, 5};
    // Four bands, and layouts outside the table.
    const int shapes[][2] = {{kJpegColourCmyk, 1}, {kJpegColourGrey, 2}, {kJpegColourRgb, 3}, {3, 1}, {-1, 1}};
    // Each shape goes through both directions with valid buffers and sizes, so only the pair of
    // colour and layout can be the reason for the refusal.
    for (const auto &s : shapes) {
        EXPECT_EQ(rkl_codec_compress(&codec, s[0], s[1], 8, 8, pixels.data(), pixels.data(), pixels.data(),
                                     out.data(), 1000, 1000, result),
                  kCodecUnsupported);
        EXPECT_EQ(rkl_codec_decompress(&codec, s[0], s[1], 8, 8, pixels.data(), pixels.data(), pixels.data(),
                                       out.data(), 1000, 1000, result),
                  kCodecUnsupported);
    }
    // Missing planes and empty images.
    EXPECT_EQ(rkl_codec_compress(&codec, 2, 2, 8, 8, pixels.data(), nullptr, pixels.data(), out.data(), 1000, 0,
                                 result),
              kCodecUnsupported);
    // A width of 0 is refused even though the only plane that grey needs is present.
    EXPECT_EQ(rkl_codec_compress(&codec, 0, 1, 0, 8, pixels.data(), nullptr, nullptr, out.data(), 1000, 0, result),
              kCodecUnsupported);
    // Here the plane is fine and the compressed data pointer is null.
    EXPECT_EQ(rkl_codec_decompress(&codec, 0, 1, 8, 8, pixels.data(), nullptr, nullptr, nullptr, 10, 0, result),
              kCodecUnsupported);
    // The checks come before the mode switch: the compress calls above wanted another mode than
    // the one opened, and still no second driver was created.
    EXPECT_TRUE(g.requests.empty());
    EXPECT_EQ(g.opened, 1);  // not even the mode was switched
    EXPECT_EQ(result[1], 5u);
}

TEST_F(JpegBridge, CompressRequestShapes) {
    open();
    const int w = 8, h = 4, n = w * h;
    Bytes p0(n), p1(n), p2(n), out(500);
    // With 32 pixels the planes cover 0 to 31, 100 to 131 and 200 to 231. The ranges do not
    // overlap and fit in a byte, so each value tells which plane and pixel it came from.
    for (int i = 0; i < n; ++i) {
        p0[i] = static_cast<unsigned char>(i);
        p1[i] = static_cast<unsigned char>(100 + i);
        p2[i] = static_cast<unsigned char>(200 + i);
    }
    uint32_t result[2] = {9, 9};
    // One band needs only the first plane; the other two may be null, and the driver gets the
    // samples unchanged at 8 bits.
    ASSERT_EQ(rkl_codec_compress(&codec, 0, 1, w, h, p0.data(), nullptr, nullptr, out.data(), 500, 1000, result), 0);
    EXPECT_EQ(codec->open.mode, kCodecCompress);
    EXPECT_EQ(g.last_bits, 8u);
    EXPECT_EQ(g.compressed_pixels, p0);
    // The count reported by the driver, 77 in the script, comes back in the second element of
    // result.
    EXPECT_EQ(result[1], 77u);

    // Layout 2 passes three separate planes, which the bridge has to interleave into 24-bit pixels
    // before the driver sees them. Layout 1, further down, is already interleaved in a single
    // buffer and goes through as it is.
    ASSERT_EQ(rkl_codec_compress(&codec, 2, 2, w, h, p0.data(), p1.data(), p2.data(), out.data(), 500, 1000, result),
              0);
    EXPECT_EQ(g.last_bits, 24u);
    ASSERT_EQ(g.compressed_pixels.size(), size_t(3 * n));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(g.compressed_pixels[3 * i], p0[i]);
        EXPECT_EQ(g.compressed_pixels[3 * i + 1], p1[i]);
        EXPECT_EQ(g.compressed_pixels[3 * i + 2], p2[i]);
    }
    Bytes rgb(3 * n, 7);
    ASSERT_EQ(rkl_codec_compress(&codec, 2, 1, w, h, rgb.data(), nullptr, nullptr, out.data(), 500, 0, result), 0);
    EXPECT_EQ(g.compressed_pixels, rgb);
    EXPECT_EQ(g.opened, 2);  // one switch to compression

    // The mode is already compression, so the failure can only come from the request.
    g.fail_request = true;
    EXPECT_EQ(rkl_codec_compress(&codec, 0, 1, w, h, p0.data(), nullptr, nullptr, out.data(), 500, 0, result),
              kCodecFailed);
}

TEST_F(JpegBridge, DecompressSplitsThePlanes) {
    open();
    // Sixteen pixels make 48 interleaved bytes. The first case reports 46 of them, and (46 + 2) /
    // 3 = 16, so a pixel that was only begun is still split in full.
    const int w = 8, h = 2, n = w * h;
    Bytes p0(n, 0xEE), p1(n, 0xEE), p2(n, 0xEE), data(10, 0);
    uint32_t result[2] = {0, 0};
    // Two bytes short of the last pixel: (produced + 2) / 3 pixels are split.
    g.produce = 3 * (n - 1) + 1;
    ASSERT_EQ(rkl_codec_decompress(&codec, 2, 2, w, h, p0.data(), p1.data(), p2.data(), data.data(), 10, 1000, result),
              0);
    EXPECT_EQ(result[1], g.produce);
    // The last pixel is expected complete, 45, 46 and 47, because the driver fills the whole
    // buffer whatever count it reports.
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(p0[i], static_cast<unsigned char>(3 * i)) << i;
        EXPECT_EQ(p1[i], static_cast<unsigned char>(3 * i + 1)) << i;
        EXPECT_EQ(p2[i], static_cast<unsigned char>(3 * i + 2)) << i;
    }
    // Now 42 bytes are reported, and (42 + 2) / 3 = 14 pixels are split. Pixel 14 must keep the
    // 0xEE refilled below; had it been split as well, it would hold 42.
    g.produce = 3 * (n - 2);
    std::fill(p0.begin(), p0.end(), 0xEE);
    ASSERT_EQ(rkl_codec_decompress(&codec, 2, 2, w, h, p0.data(), p1.data(), p2.data(), data.data(), 10, 1000, result),
              0);
    EXPECT_EQ(p0[n - 2], 0xEE);  // pixels not produced stay untouched
    g.fail_request = true;
    EXPECT_EQ(rkl_codec_decompress(&codec, 0, 1, w, h, p0.data(), nullptr, nullptr, data.data(), 10, 0, result),
              kCodecFailed);
}

// ---- driver preparation of a handle -----------------------------------------------

class JpegPrepare : public JpegBridge {
protected:
    void SetUp() override {
        // The base runs first so that the scripted factory is in place before anything can open a
        // driver.
        JpegBridge::SetUp();
        h = rktest::bare_handle(kModeWrite);
        jpeg = rkl_jpeg_new_record(0);
        jpeg->jmode = kJpegModeCompress;
        // Fills the packet's driver tables, which the preparation later sends; the tests compare
        // the sent bytes with them.
        trv_set_jpeg_quality(jpeg, 15, nullptr);
        h->jpeg = jpeg;
    }
    void TearDown() override {
        // The handle goes first, while the scripted factory is still installed, since releasing it
        // may close a driver. The base then finds its own codec null.
        rastkit::release_handle(h, false);
        JpegBridge::TearDown();
    }
    RFILE *h = nullptr;
    RasterJpegPacket *jpeg = nullptr;
};

TEST_F(JpegPrepare, OpensResetsAndLoadsTheTables) {
    ASSERT_EQ(trv_prepare_driver(h, jpeg, 1), 0);
    EXPECT_EQ(h->codec_flags & (kCodecOpen | kCodecTables), kCodecOpen | kCodecTables);
    // The start and stop are the reset, which comes before the tables are loaded.
    EXPECT_EQ(g.requests, (std::vector<std::string>{"start", "stop", "tables"}));
    EXPECT_EQ(0, std::memcmp(g.tables.data(), jpeg->driver_tables, 512));
    EXPECT_EQ(jpeg->codec->open.mode, kCodecCompress);
    // The driver holds the tables: nothing more is sent.
    ASSERT_EQ(trv_prepare_driver(h, jpeg, 1), 0);
    EXPECT_EQ(g.requests.size(), 3u);
    EXPECT_EQ(g.opened, 2);  // opened in decompression, switched once
}

TEST_F(JpegPrepare, OpenFailureLeavesTheBridgeNumber) {
    g.fail_open = true;
    EXPECT_EQ(trv_prepare_driver(h, jpeg, 1), 1);
    // An open failure keeps the bridge's own number in last_error, whereas a failure to load the
    // tables is reported as RKL_JPEGHW2.
    EXPECT_EQ(h->last_error, 216u);
    EXPECT_EQ(h->codec_flags & kCodecOpen, 0u);
}

TEST_F(JpegPrepare, TableFailureClosesTheConnection) {
    g.fail_tables = true;
    EXPECT_EQ(trv_prepare_driver(h, jpeg, 1), 1);
    EXPECT_EQ(h->last_error, static_cast<uint32_t>(RKL_JPEGHW2));
    // Both flags have to be cleared together with the codec: a tables flag left over would make
    // the next preparation skip loading them into a fresh driver.
    EXPECT_EQ(h->codec_flags & (kCodecOpen | kCodecTables), 0u);
    EXPECT_EQ(jpeg->codec, nullptr);
    EXPECT_EQ(g.closed, g.opened);
    // The next preparation opens the driver again.
    g.fail_tables = false;
    EXPECT_EQ(trv_prepare_driver(h, jpeg, 1), 0);
}

TEST_F(JpegPrepare, HeaderSwitchOpensAndEndsTheConnection) {
    int one = 1, zero = 0;
    // Switching on through the header does the whole preparation at once, tables included, instead
    // of waiting for the first image data.
    ASSERT_EQ(rkl_set_hdr_data(h, 405, &one), 0);
    EXPECT_EQ(h->codec_flags & (kCodecOn | kCodecOpen | kCodecTables), kCodecOn | kCodecOpen | kCodecTables);
    ASSERT_NE(jpeg->codec, nullptr);
    int v = 0;
    ASSERT_EQ(rkl_get_hdr_data(h, 405, &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(rkl_set_hdr_data(h, 405, &zero), 0);
    EXPECT_EQ(h->codec_flags & (kCodecOn | kCodecOpen), 0u);
    EXPECT_EQ(jpeg->codec, nullptr);
    EXPECT_EQ(g.closed, g.opened);
    // A failed close is reported.
    ASSERT_EQ(rkl_set_hdr_data(h, 405, &one), 0);
    g.fail_close = true;
    // The failure comes back as the return value and in the global rkl_int_error.
    EXPECT_EQ(rkl_set_hdr_data(h, 405, &zero), 1);
    EXPECT_EQ(rkl_int_error, RKL_JPEGHW2);
}

TEST_F(JpegPrepare, QualityThroughTheHeader) {
    int q = 33, v = 0;
    // Replaces the 15 from SetUp, and the tables must be computed afresh for 33 rather than only
    // the number being stored.
    ASSERT_EQ(rkl_set_hdr_data(h, 508, &q), 0);
    ASSERT_EQ(rkl_get_hdr_data(h, 508, &v), 0);
    EXPECT_EQ(v, 33);
    int16_t r_lum[64], r_chrom[64], t_lum[64], t_chrom[64];
    trv_jpeg_tables(33, rastkit::kJpegLuminanceBase, rastkit::kJpegChrominanceBase, r_lum, r_chrom, t_lum, t_chrom);
    // Compares the first 128 bytes of the driver block, 64 values of 2 bytes, which hold the
    // luminance table.
    EXPECT_EQ(0, std::memcmp(jpeg->driver_tables, r_lum, sizeof r_lum));
}

TEST_F(JpegPrepare, ReleaseEndsAnyConnection) {
    // Kept open for tiles only (not switched on for good): still closed.
    ASSERT_EQ(trv_prepare_driver(h, jpeg, 1), 0);
    // kCodecOn stays clear, so this flag alone marks the connection as kept.
    h->codec_flags |= kCodecKeepForTiles;
    rkl_release_jpeg(h);
    EXPECT_EQ(h->jpeg, nullptr);
    EXPECT_EQ(g.closed, g.opened);
    EXPECT_EQ(h->last_error, 0u);
    EXPECT_EQ(h->codec_flags & (kCodecOpen | kCodecTables), 0u);
}

TEST_F(JpegPrepare, ReleaseReportsAFailedCloseOfDriverJpeg) {
    ASSERT_EQ(trv_prepare_driver(h, jpeg, 1), 0);
    // With the driver switched on, a close that fails during release is recorded in last_error;
    // the packet is still detached from the handle.
    h->codec_flags |= kCodecOn;
    g.fail_close = true;
    rkl_release_jpeg(h);
    EXPECT_EQ(h->jpeg, nullptr);
    EXPECT_EQ(h->last_error, static_cast<uint32_t>(RKL_JPEGHW2));
}

TEST(JpegBridgeText, CodecErrorTextsOnlyWithDebug) {
    // rkl_debug is global, so it is saved here and put back at the end to keep other tests
    // unaffected.
    const int saved = rkl_debug;
    const struct { int code; const char *text; } cases[] = {
        {215, "Your process dosen't own the Xcomp board\n"},
        {216, "Xcomp board invalid\n"},
        {217, "XCOMP_ERROR open 217\n"},
        {218, "Xcomp board in use\n"},
        {223, "XCOMP_ERROR open 223\n"},
        {224, "Xcomp board timed out with no response\n"},
        {226, "Xcomp board is busy. Try later\n"},
        {227, "XCOMP_ERROR open 227\n"},
        {231, "XCOMP_ERROR open 231\n"},
    };
    // Each code runs twice, with the debug switch on and off. The text must match to the last
    // character, newline included, and with the switch off nothing at all may reach stderr.
    for (const auto &c : cases) {
        rkl_debug = 1;
        testing::internal::CaptureStderr();
        rkl_print_codec_error(c.code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
        rkl_debug = 0;
        testing::internal::CaptureStderr();
        rkl_print_codec_error(c.code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    rkl_debug = saved;
}

}  // namespace

}  // namespace jpeg_bridge_test

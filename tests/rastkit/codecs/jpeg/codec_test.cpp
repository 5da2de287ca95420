// The built-in libjpeg driver behind the bridge: round trips of grey and
// colour images, the quantisation tables that reach the stream, the output
// limit, abbreviated streams, and damaged or hostile compressed data.
#include "jpeg_test_util.h"

#include <random>

namespace jpeg_codec_test {

namespace {

using jpegtest::Bytes;
using jpegtest::Connection;

TEST(JpegCodec, GreyRoundTrip) {
    const int w = 64, h = 48;
    const Bytes src = jpegtest::test_image(w, h, 1);
    // Quality scales the base tables as quality * base / 50, so 15 is a fine setting: a base value
    // of 16 becomes quantiser 4. That keeps the loss small enough for the 40 dB bound below.
    const Bytes stream = jpegtest::compress(src, w, h, 1, 15);
    ASSERT_GT(stream.size(), 100u);
    EXPECT_LT(stream.size(), src.size());
    // FF D8 is the start-of-image marker that opens a JPEG stream.
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0xD8);
    Bytes back;
    ASSERT_EQ(jpegtest::decompress(stream, w, h, 1, &back), 0);
    EXPECT_GE(jpegtest::psnr(src, back), 40.0);
}

TEST(JpegCodec, ColourRoundTripInterleavedAndPlanes) {
    const int w = 48, h = 32, n = w * h;
    const Bytes src = jpegtest::test_image(w, h, 3);
    const Bytes stream = jpegtest::compress(src, w, h, 3, 15);
    ASSERT_FALSE(stream.empty());
    Bytes back;
    ASSERT_EQ(jpegtest::decompress(stream, w, h, 3, &back), 0);
    EXPECT_GE(jpegtest::psnr(src, back), 33.0);

    // The same image given as three planes codes to the same stream, and
    // decodes into three planes that match the interleaved decode.
    Bytes p[3];
    for (int k = 0; k < 3; ++k) p[k] = jpegtest::plane_of(src, 3, k);
    Connection c(1, 15);
    ASSERT_TRUE(c.ok);
    Bytes out(src.size() + 1024);
    uint32_t result[2] = {0, 0};
    // The arguments match the interleaved run in size and quality; only the layout differs. A
    // byte-for-byte match therefore shows that both layouts hand the same samples to the coder.
    ASSERT_EQ(rkl_codec_compress(c.codec(), kJpegColourRgb, kJpegLayoutPlanes, w, h, p[0].data(), p[1].data(),
                                 p[2].data(), out.data(), int(out.size()), 1000, result),
              0);
    // result[1] holds the number of bytes written; the rest of the buffer is slack and must go
    // before the comparison.
    out.resize(result[1]);
    EXPECT_EQ(out, stream);

    Connection d(2, 15);
    ASSERT_TRUE(d.ok);
    Bytes q[3] = {Bytes(n), Bytes(n), Bytes(n)};
    ASSERT_EQ(rkl_codec_decompress(d.codec(), kJpegColourRgb, kJpegLayoutPlanes, w, h, q[0].data(), q[1].data(),
                                   q[2].data(), stream.data(), int(stream.size()), 1000, result),
              0);
    // One total covers all three planes: 3 * 48 * 32 = 4608 bytes.
    EXPECT_EQ(result[1], uint32_t(3 * n));
    // The planes are held against the interleaved decode, not the source, because coding is lossy
    // while two decodes of one stream must agree exactly.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(q[k], jpegtest::plane_of(back, 3, k)) << k;
}

TEST(JpegCodec, StreamCarriesTheQualityTables) {
    const int w = 16, h = 16;
    // The values reach both ends of the arithmetic. At quality 1 a base of 16 gives 16 / 50 = 0,
    // which is raised to the floor of 2; at 100 a base of 99 gives 198, which takes the branch for
    // quantisers above 128.
    for (int quality : {1, 15, 50, 70, 100}) {
        SCOPED_TRACE(quality);
        const Bytes colour = jpegtest::compress(jpegtest::test_image(w, h, 3), w, h, 3, quality);
        // stream_tables undoes the zig-zag order, so index i means the same position here as in
        // the base tables.
        const auto tables = jpegtest::stream_tables(colour.data(), colour.size());
        ASSERT_EQ(tables[0].size(), 64u);
        ASSERT_EQ(tables[1].size(), 64u);
        for (int t = 0; t < 2; ++t) {
            const uint32_t *base = t == 0 ? rastkit::kJpegLuminanceBase : rastkit::kJpegChrominanceBase;
            for (int i = 0; i < 64; ++i) {
                const int q = jpegtest::expected_quantiser(quality, base[i]);
                if (q <= 128) {
                    EXPECT_EQ(tables[t][i], q) << t << " " << i;
                } else {
                    // Above 128 the table block names q up to its neighbours
                    // (see the table tests): the stream's value has its forms.
                    EXPECT_EQ(rastkit::jpeg_reciprocal_form(i, tables[t][i]), rastkit::jpeg_reciprocal_form(i, q));
                    EXPECT_EQ(rastkit::jpeg_scaled_form(i, tables[t][i]), rastkit::jpeg_scaled_form(i, q));
                }
            }
        }
        const Bytes grey = jpegtest::compress(jpegtest::test_image(w, h, 1), w, h, 1, quality);
        const auto grey_tables = jpegtest::stream_tables(grey.data(), grey.size());
        ASSERT_EQ(grey_tables[0].size(), 64u);
        // A grey stream defines table 0 alone, and it must equal the luminance table of the colour
        // stream at the same quality.
        EXPECT_TRUE(grey_tables[1].empty());
        EXPECT_EQ(grey_tables[0], tables[0]);
    }
}

// The factor runs opposite to the usual JPEG quality scale, since it multiplies the quantisers: a
// base of 16 becomes 3 at factor 10 and 48 at factor 150.
TEST(JpegCodec, HigherQualityFactorCodesCoarser) {
    const int w = 64, h = 64;
    const Bytes src = jpegtest::test_image(w, h, 1);
    const Bytes fine = jpegtest::compress(src, w, h, 1, 10);
    const Bytes coarse = jpegtest::compress(src, w, h, 1, 150);
    EXPECT_LT(coarse.size(), fine.size());
    Bytes a, b;
    ASSERT_EQ(jpegtest::decompress(fine, w, h, 1, &a), 0);
    ASSERT_EQ(jpegtest::decompress(coarse, w, h, 1, &b), 0);
    EXPECT_GT(jpegtest::psnr(src, a), jpegtest::psnr(src, b));
}

TEST(JpegCodec, FullOutputBufferFailsWithoutOverrun) {
    const int w = 64, h = 64;
    std::mt19937 rng(7);
    Bytes noise(w * h);
    for (auto &v : noise) v = static_cast<unsigned char>(rng());
    // At quality 1 the quantisers sit at or near the floor of 2, so 4096 bytes of noise barely
    // compress and cannot fit into 600.
    Connection c(1, 1);
    ASSERT_TRUE(c.ok);
    // The codec is told of 600 bytes; the 16 behind them are guard bytes whose fill value shows
    // any write past the limit.
    Bytes out(600 + 16, 0xA5);
    uint32_t result[2] = {0, 0};
    EXPECT_EQ(rkl_codec_compress(c.codec(), kJpegColourGrey, kJpegLayoutInterleaved, w, h, noise.data(), nullptr,
                                 nullptr, out.data(), 600, 1000, result),
              kCodecFailed);
    for (int i = 600; i < 616; ++i) EXPECT_EQ(out[i], 0xA5);
    // The connection stays usable.
    Bytes big(noise.size() * 3);
    // Three times the image size leaves room even for noise, so a failure here would come from
    // state left over by the refused call.
    EXPECT_EQ(rkl_codec_compress(c.codec(), kJpegColourGrey, kJpegLayoutInterleaved, w, h, noise.data(), nullptr,
                                 nullptr, big.data(), int(big.size()), 1000, result),
              0);
}

TEST(JpegCodec, AbbreviatedStreamDecodesWithTheLoadedTables) {
    const int w = 32, h = 24;
    const Bytes src = jpegtest::test_image(w, h, 1);
    // This must differ from the quality 15 that the decompress helper loads. The full stream then
    // has to decode by its own tables and the cut one by those of the connection, so equal pixels
    // prove both paths.
    const int quality = 40;
    const Bytes stream = jpegtest::compress(src, w, h, 1, quality);
    Bytes full;
    ASSERT_EQ(jpegtest::decompress(stream, w, h, 1, &full), 0);
    // Drop the DQT segment.
    Bytes cut(stream.begin(), stream.begin() + 2);
    size_t pos = 2;
    // Walks the header segments up to the start-of-scan marker (DA). Entropy-coded data follows
    // that segment and has no length fields, so the walk cannot go further.
    while (pos + 4 <= stream.size() && stream[pos] == 0xFF && stream[pos + 1] != 0xDA) {
        // The big-endian length counts its own two bytes but not the marker, hence the step of 2 +
        // len. A DQT segment with one 8-bit table has length 67 and takes 69 bytes.
        const size_t len = (size_t(stream[pos + 2]) << 8) | stream[pos + 3];
        if (stream[pos + 1] != 0xDB) cut.insert(cut.end(), stream.begin() + pos, stream.begin() + pos + 2 + len);
        pos += 2 + len;
    }
    cut.insert(cut.end(), stream.begin() + pos, stream.end());
    // Guards the test itself: without a removed segment the decode below would prove nothing.
    ASSERT_LT(cut.size(), stream.size());
    // Tables of this quality in decompression order reach the decoder.
    Connection d(2, quality);
    ASSERT_TRUE(d.ok);
    Bytes back(full.size());
    uint32_t result[2] = {0, 0};
    ASSERT_EQ(rkl_codec_decompress(d.codec(), kJpegColourGrey, kJpegLayoutInterleaved, w, h, back.data(), nullptr,
                                   nullptr, cut.data(), int(cut.size()), 1000, result),
              0);
    EXPECT_EQ(back, full);
}

TEST(JpegCodec, FillBytesAfterTheImageAreIgnored) {
    const int w = 16, h = 16;
    const Bytes src = jpegtest::test_image(w, h, 1);
    Bytes stream = jpegtest::compress(src, w, h, 1, 15);
    Bytes plain;
    ASSERT_EQ(jpegtest::decompress(stream, w, h, 1, &plain), 0);
    // The padding comes after the end-of-image marker, when the picture is already complete. The
    // same bytes after a truncated stream must not rescue it, as the damaged-data test checks.
    stream.insert(stream.end(), 7, 0xFF);
    Bytes padded;
    ASSERT_EQ(jpegtest::decompress(stream, w, h, 1, &padded), 0);
    EXPECT_EQ(plain, padded);
}

TEST(JpegCodec, DamagedDataIsRefused) {
    const int w = 32, h = 32;
    const Bytes src = jpegtest::test_image(w, h, 3);
    const Bytes stream = jpegtest::compress(src, w, h, 3, 15);
    ASSERT_FALSE(stream.empty());
    Bytes out;
    struct Case {
        const char *name;
        Bytes data;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated header", Bytes(stream.begin(), stream.begin() + 20)});
    // libjpeg on its own treats a premature end of data as a warning and fills in the missing
    // part. The driver has to turn that into a failure, or callers would receive invented pixels.
    cases.push_back({"truncated data", Bytes(stream.begin(), stream.begin() + stream.size() / 2)});
    // Drops just the two bytes of the end marker; the stream is refused although its image data is
    // whole.
    cases.push_back({"no end of image", Bytes(stream.begin(), stream.end() - 2)});
    cases.push_back({"truncated and padded", Bytes(stream.begin(), stream.begin() + stream.size() / 2)});
    cases.back().data.insert(cases.back().data.end(), 64, 0xFF);
    cases.push_back({"not a JPEG", rktest::pattern(500)});
    cases.push_back({"one byte", Bytes(1, 0xFF)});
    Bytes marker_in_data = stream;
    // Plants an end-of-image marker (FF D9) 40 bytes before the end, so the image stops early
    // while bytes still follow.
    marker_in_data[marker_in_data.size() - 40] = 0xFF;
    marker_in_data[marker_in_data.size() - 39] = 0xD9;
    cases.push_back({"early end marker", marker_in_data});
    for (const Case &c : cases) {
        EXPECT_EQ(jpegtest::decompress(c.data, w, h, 3, &out), kCodecFailed) << c.name;
    }
    // Sizes that differ from the stream's.
    EXPECT_EQ(jpegtest::decompress(stream, w + 8, h, 3, &out), kCodecFailed);
    // A stream taller than the caller's image is refused as well, since its 32 rows would not fit
    // a buffer sized for 24.
    EXPECT_EQ(jpegtest::decompress(stream, w, h - 8, 3, &out), kCodecFailed);
}

TEST(JpegCodec, ColourStreamIntoGreyAndBack) {
    const int w = 16, h = 16;
    const Bytes grey_src = jpegtest::test_image(w, h, 1);
    const Bytes grey = jpegtest::compress(grey_src, w, h, 1, 15);
    Bytes rgb;
    ASSERT_EQ(jpegtest::decompress(grey, w, h, 3, &rgb), 0);
    // A grey stream decoded as RGB repeats the luminance in each band, so every plane is measured
    // against the one grey source.
    for (int k = 0; k < 3; ++k) EXPECT_GE(jpegtest::psnr(grey_src, jpegtest::plane_of(rgb, 3, k)), 40.0);
}

TEST(JpegCodec, MutatedStreamsNeverFault) {
    const int w = 24, h = 16;
    const Bytes stream = jpegtest::compress(jpegtest::test_image(w, h, 3), w, h, 3, 15);
    ASSERT_FALSE(stream.empty());
    std::mt19937 rng(12345);
    // One connection serves all rounds, so damage that a bad stream does to the decoder's state
    // can show up in later ones.
    Connection d(2, 15);
    ASSERT_TRUE(d.ok);
    Bytes out(w * h * 3);
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        Bytes data = stream;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) data[rng() % data.size()] = static_cast<unsigned char>(rng());
        // About a third of the rounds also cut the stream; the + 1 keeps at least one byte.
        if (rng() % 3 == 0) data.resize(rng() % data.size() + 1);
        uint32_t result[2] = {0, 0};
        const int rc = rkl_codec_decompress(d.codec(), kJpegColourRgb, kJpegLayoutInterleaved, w, h, out.data(),
                                            nullptr, nullptr, data.data(), int(data.size()), 1000, result);
        // Success is allowed too: an edit may rewrite a byte with its old value or change pixels
        // without breaking the syntax.
        ASSERT_TRUE(rc == 0 || rc == kCodecFailed) << rc;
        if (rc != 0) ++refused;
    }
    EXPECT_GT(refused, 0);
}

TEST(JpegCodec, DriverOpensOnlyUnderItsName) {
    RasterCodecOpenBlock block{24, 0, 0, 0, 2, 0};
    std::memcpy(&block.type_code, "trvc", 4);
    std::memcpy(&block.handler_code, "JPEG", 4);
    // The caller owns the returned driver, so the accepted one goes into a unique_ptr.
    std::unique_ptr<rastkit::CodecDriver> ok(rastkit::builtin_codec_driver(u"msvideo", block));
    EXPECT_NE(ok, nullptr);
    EXPECT_EQ(rastkit::builtin_codec_driver(u"other", block), nullptr);
    block.mode = 3;
    EXPECT_EQ(rastkit::builtin_codec_driver(u"msvideo", block), nullptr);
    // Mode 1 is the compress mode that Connection opens with, so after this reset the handler code
    // is the only thing left to refuse.
    block.mode = 1;
    std::memcpy(&block.handler_code, "MJPG", 4);
    EXPECT_EQ(rastkit::builtin_codec_driver(u"msvideo", block), nullptr);
}

}  // namespace

}  // namespace jpeg_codec_test

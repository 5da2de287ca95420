// PackBits coder: golden packets, round trips, bounded decoding, runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "rastkit/src/codecs/packbits/packbits.h"

namespace packbits_codec_test {

namespace {
// Allocates by the bound function, then trims to the length the encoder returns.
std::vector<uint8_t> pack(const std::vector<uint8_t> &in) {
    std::vector<uint8_t> out(static_cast<size_t>(packbits_encode_bound(static_cast<int64_t>(in.size()))));
    out.resize(static_cast<size_t>(packbits_encode_bytes(in.data(), out.data(), static_cast<int64_t>(in.size()))));
    return out;
}
// Decodes at most count bytes and cuts the result to the number reported. The 0xEE fill shows up
// in a comparison if the decoder reports more bytes than it wrote.
std::vector<uint8_t> unpack(const std::vector<uint8_t> &in, int64_t count, int64_t *consumed = nullptr) {
    std::vector<uint8_t> out(static_cast<size_t>(count), 0xEE);
    int64_t produced = 0;
    const int64_t c = packbits_decode_row(in.data(), static_cast<int64_t>(in.size()), out.data(), count, &produced);
    if (consumed != nullptr) *consumed = c;
    out.resize(static_cast<size_t>(produced));
    return out;
}
}  // namespace

TEST(PackBits, GoldenPackets) {
    const uint8_t b = 0xA7;
    struct Case {
        const char *what;
        std::vector<uint8_t> in, out;
    };
    // A head byte n of 0..127 is followed by n + 1 literal bytes; a negative n repeats the next
    // byte 1 - n times. 0xC1 is -63 and gives 64 copies, the longest run the encoder writes, so
    // 130 bytes split into 64 + 64 + 2. With 65, the byte left over becomes a literal packet.
    const Case cases[] = {
        {"130 equal bytes", std::vector<uint8_t>(130, b), {0xC1, b, 0xC1, b, 0xFF, b}},
        {"literal 1 2 3", {1, 2, 3}, {2, 1, 2, 3}},
        {"single byte", {9}, {0, 9}},
        {"pair", {4, 4}, {0xFF, 4}},
        {"literal then run", {1, 2, 5, 5, 5}, {1, 1, 2, 0xFE, 5}},
        {"64 equal", std::vector<uint8_t>(64, 3), {0xC1, 3}},
        {"65 equal", std::vector<uint8_t>(65, 3), {0xC1, 3, 0, 3}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pack(c.in), c.out) << c.what;
        // Decodes the expected packets and not the output of pack, so matching mistakes in both
        // directions cannot cancel out.
        EXPECT_EQ(unpack(c.out, static_cast<int64_t>(c.in.size())), c.in) << c.what;
    }
}

TEST(PackBits, RoundTripsRandomAndRuns) {
    std::mt19937 rng(3);
    for (int t = 0; t < 200; ++t) {
        std::vector<uint8_t> v(rng() % 700);
        // Roughly two thirds of the bytes become 7, which mixes runs with literals and puts the
        // borders between them at varying places.
        for (auto &x : v) x = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : 7);
        const auto p = pack(v);
        EXPECT_LE(static_cast<int64_t>(p.size()), packbits_encode_bound(static_cast<int64_t>(v.size())));
        EXPECT_EQ(unpack(p, static_cast<int64_t>(v.size())), v);
    }
}

TEST(PackBits, DecodingIsBounded) {
    // -128 is skipped; a run past the count is cut; the source end stops.
    int64_t consumed = 0;
    EXPECT_EQ(unpack({0x80, 0xFE, 7}, 3, &consumed), (std::vector<uint8_t>{7, 7, 7}));
    // The skipped 0x80 counts as consumed as well: one byte for it and two for the run.
    EXPECT_EQ(consumed, 3);
    // 0xF0 is -16 and asks for 17 copies, of which the 4 that fit are written.
    EXPECT_EQ(unpack({0xF0, 1}, 4), (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(unpack({10, 1, 2}, 11), (std::vector<uint8_t>{1, 2}));  // literal past the source
    EXPECT_EQ(unpack({0xFE}, 5), (std::vector<uint8_t>{}));            // run without its byte
    EXPECT_EQ(unpack({}, 5), (std::vector<uint8_t>{}));
}

TEST(PackBits, RunsToBytesAndBits) {
    // 2048 white pixels: 256 zero bytes in packets of at most 64
    const uint16_t white[] = {2048};
    std::vector<uint8_t> out(400);
    // Run lengths alternate between white and black, beginning with white, and white is packed as
    // zero bits. The 2048 pixels are 256 bytes, so four packets of 64.
    const int64_t n = packbits_encode_runs(white, out.data(), 2048);
    out.resize(static_cast<size_t>(n));
    EXPECT_EQ(out, (std::vector<uint8_t>{0xC1, 0, 0xC1, 0, 0xC1, 0, 0xC1, 0}));
    // 3 white, 6 black, 7 white: bytes 0x1F 0x80
    const uint16_t runs[] = {3, 6, 7};
    // The vector was cut to the 8 bytes of the first result, so it is set up again before the next
    // call writes to it.
    out.assign(8, 0);
    out.resize(static_cast<size_t>(packbits_encode_runs(runs, out.data(), 16)));
    // Compared after unpacking, so the test fixes the pixels and leaves the choice of packets
    // open. The highest bit comes first here: three 0 bits and five 1 bits make 0x1F, and the
    // sixth black pixel makes 0x80.
    EXPECT_EQ(unpack(out, 2), (std::vector<uint8_t>{0x1F, 0x80}));
    // The 0xAA pattern has bits set in white places, so the function must clear white pixels as
    // well as set black ones.
    uint8_t bits[2] = {0xAA, 0xAA};
    EXPECT_EQ(runs_to_bits(16, runs, bits), 3);
    EXPECT_EQ(bits[0], 0xF8);  // least significant bit first: pixels 3..7 set
    // Pixel 8, the last black one, is bit 0 of the second byte.
    EXPECT_EQ(bits[1], 0x01);
}

}  // namespace packbits_codec_test

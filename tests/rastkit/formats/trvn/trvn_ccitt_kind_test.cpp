// CCITT streams stored under a data type of another coding: a two-
// dimensional Group 3, Modified Huffman or Group 4 stream stored as type 23
// (one-dimensional Group 3), and Group 3 or Modified Huffman streams stored
// as type 24 (Group 4), must fail to read with RKL_READFAIL rather than
// come back as lines of wrong pixels.
#include "tests/rastkit/codecs/ccitt/ccitt_test_util.h"
#include "tests/rastkit/formats/trvn/trvn_test_util.h"

namespace trvn_ccitt_kind_test {

using namespace ccitt_test;
using namespace trvntest;

namespace {

// Reads every line of the file; the first error word, or 0 with the pixels
// in `out`.
int read_all(const std::string &path, Bitmap *out) {
    RFILE *h = rkl_open_r(path.c_str());
    if (h == nullptr) return rkl_int_error != 0 ? rkl_int_error : -1;
    int w = 0, hgt = 0;
    rkl_get_hdr_data(h, 1, &w);
    rkl_get_hdr_data(h, 2, &hgt);
    *out = make_bitmap(w, hgt);
    std::vector<uint16_t> packed(static_cast<size_t>((w + 15) / 16));
    int rc = 0;
    for (int y = 0; y < hgt && rc == 0; ++y) {
        if (rkl_get_line(h, packed.data()) != 0) rc = rkl_int_error != 0 ? rkl_int_error : -1;
        for (int x = 0; x < w && rc == 0; ++x) out->at(x, y) = (packed[static_cast<size_t>(x / 16)] >> (15 - x % 16)) & 1;
    }
    rkl_close(h);
    return rc;
}

TEST(TrvnCcittKind, StreamsOfAnotherCodingFailToRead) {
    // Pages whose streams the decoders used to accept under the other type,
    // with wrong pixels, and ordinary pages.
    struct Case {
        const char *name;
        Bitmap page;
        Scheme written;
        int dtype;
    };
    const Case cases[] = {
        {"2d_18x2", random_bitmap(18, 2, 0.1, 71), Scheme::G3_2D, 23},
        {"2d_62x1", random_bitmap(62, 1, 0.3, 115), Scheme::G3_2D, 23},
        {"mh_9x2", random_bitmap(9, 2, 0.1, 1), Scheme::MH, 23},
        {"g4_63x1", random_bitmap(63, 1, 0.6, 55), Scheme::G4, 23},
        {"g4_20x1", random_bitmap(20, 1, 0.6, 195), Scheme::G4, 23},
        {"mh_white_15x3", make_bitmap(15, 3), Scheme::MH, 24},
        {"mh_19x2", random_bitmap(19, 2, 0.4, 11), Scheme::MH, 24},
        {"2d_page", page_bitmap(1728, 200, 41), Scheme::G3_2D, 23},
        {"mh_page", page_bitmap(640, 90, 42), Scheme::MH, 23},
        {"g4_page", page_bitmap(640, 90, 43), Scheme::G4, 23},
        {"1d_page", page_bitmap(640, 90, 44), Scheme::G3_1D, 24},
        {"2d_page_24", page_bitmap(640, 90, 45), Scheme::G3_2D, 24},
        {"mh_page_24", page_bitmap(640, 90, 46), Scheme::MH, 24},
    };
    rktest::TempDir dir;
    const std::string path = dir.file("kind.trv");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ": " << scheme_name(c.written) << " as type " << c.dtype);
        const Bitmap &b = c.page;
        // the stream of the type's own coding reads back exactly
        const Encoded own = encode(b, c.dtype == 23 ? Scheme::G3_1D : Scheme::G4);
        ASSERT_EQ(own.status, CIT_OK);
        rktest::write_file(path, cat(header(c.dtype, b.width, b.height), Bytes(own.bytes.begin(), own.bytes.end())));
        Bitmap back;
        ASSERT_EQ(read_all(path, &back), 0);
        EXPECT_TRUE(back == b);

        const Encoded e = encode(b, c.written, 2);
        ASSERT_EQ(e.status, CIT_OK);
        rktest::write_file(path, cat(header(c.dtype, b.width, b.height), Bytes(e.bytes.begin(), e.bytes.end())));
        EXPECT_EQ(read_all(path, &back), static_cast<int>(RKL_READFAIL));
    }
}

}  // namespace

}  // namespace trvn_ccitt_kind_test

// TIFF files: golden layout facts, run-length lines, several images and
// overviews, tags by number, and hostile files that must fail cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "tests/rastkit/formats/tiff/tiff_test_util.h"

namespace tiff_format_test {

using namespace tifftest;
using rktest::Bytes;

namespace {

// The top byte is cast to uint32_t before its shift, since a byte of 0x80 or more promoted to int
// and shifted by 24 would land in the sign bit. There is no bounds check here, so callers must
// keep at + 3 inside the buffer.
uint32_t le32(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }
uint16_t le16(const Bytes &b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Value of tag `tag` in the directory at `ifd` (inline values only).
uint32_t tag_value(const Bytes &b, uint32_t ifd, uint16_t tag) {
    const uint16_t n = le16(b, ifd);
    for (uint16_t i = 0; i < n; ++i) {
        // Entries are 12 bytes each and follow the two-byte count, so for a directory at 8 the
        // first entry sits at 10 and the second at 22.
        const size_t e = ifd + 2 + 12 * i;
        // Type 3 is a 16-bit SHORT held in the first two bytes of the value field; other types are
        // read as 32 bits. For an array too long for the field the result is the file offset of
        // the array, not a value.
        if (le16(b, e) == tag) return le16(b, e + 2) == 3 ? le16(b, e + 8) : le32(b, e + 8);
    }
    // An absent tag gives a number no test here expects, so comparing it with an expected value
    // fails instead of passing on a default of 0.
    return 0xDEADBEEF;
}

// A little-endian TIFF built by hand: entries (tag, type, count, value) at
// offset 8, then `tail` bytes from offset `tail_at`.
struct Entry {
    // The value is either the number itself or, when the data does not fit in four bytes, the
    // offset in the built file where the test has placed it.
    uint16_t tag, type;
    uint32_t count, value;
};
// Entries are written in the order given, so callers must keep the tags ascending as TIFF
// requires. `next` becomes the link to a following directory, with 0 ending the chain.
Bytes build(const std::vector<Entry> &entries, uint32_t next = 0, const Bytes &tail = {}, uint32_t tail_at = 0) {
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    put16(static_cast<uint32_t>(entries.size()));
    for (const Entry &e : entries) {
        put16(e.tag); put16(e.type); put32(e.count);
        // Just a single SHORT is stored inline as 16 bits plus padding. A list such as {320, 3, 6,
        // 200} has count 6 and goes through the 32-bit branch, because its 200 is an offset.
        if (e.type == 3 && e.count == 1) { put16(e.value); put16(0); } else put32(e.value);
    }
    put32(next);
    // Zeros fill the gap up to the tail. Nine entries end at 8 + 2 + 9 * 12 + 4 = 122, so bytes
    // 122 to 199 are padding and the tail starts at 200. If the directory already reaches past
    // `tail_at`, nothing is cut and the tail follows directly, which would make offsets in the
    // entries wrong.
    if (tail_at > b.size()) b.resize(tail_at, 0);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// A valid 8 x 4 grey image with one strip at 200.
std::vector<Entry> grey(uint32_t rows_per_strip = 4) {
    // The byte count 32 is 8 x 4 pixels of one byte, so a test must supply a 32-byte tail at 200
    // for the image to read. With `rows_per_strip` below 4 the height needs more strips than the
    // single offset listed here.
    return {{256, 3, 1, 8}, {257, 3, 1, 4}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
            {273, 4, 1, 200}, {277, 3, 1, 1}, {278, 3, 1, rows_per_strip}, {279, 4, 1, 32}};
}

// Sets the width, height and data type of the image a handle writes next;
// 0, or the first refusal's error word.
uint32_t set_image(RFILE *h, int width, int height, int dtype) {
    // The settings go in one at a time and the loop stops at the first refusal, so the error word
    // returned belongs to that setting and not to a later one.
    for (auto [id, value] : {std::pair{1, width}, std::pair{2, height}, std::pair{3, dtype}}) {
        if (rkl_set_hdr_data(h, id, &value) != 0) return rkl_int_error;
    }
    return 0;
}

// Opens a memory image and reads every line; the error word of the first
// failure, or 0.
int open_and_read(const Bytes &file) {
    rktest::MemImage mem(file);
    // The error word is global, so it is cleared first; otherwise a word left by an earlier case
    // could be taken for this one's result.
    rkl_int_error = 0;
    RFILE *h = rkl_open_r(mem.name());
    // A failed open that left no error word still returns -1, so that 0 keeps its one meaning of a
    // file that opened and read.
    if (h == nullptr) return rkl_int_error != 0 ? rkl_int_error : -1;
    int word = 0;
    // Eight bytes a pixel plus 64 spare leaves room for wide samples, and a width of 0 or less is
    // treated as 1. A width of 8 gives 128 bytes.
    std::vector<uint8_t> line(static_cast<size_t>(std::max(1, h->xsize)) * 8 + 64);
    for (int y = 0; y < h->ysize && word == 0; ++y) {
        // The word is saved here, before the handle is closed, so nothing the close does can
        // change what is returned.
        if (rkl_get_line(h, line.data()) != 0) word = rkl_int_error;
    }
    rkl_close(h);
    return word;
}

}  // namespace

// The file is checked by its raw bytes and not through the reader, so a writer and reader that
// share the same mistake cannot hide it.
TEST(TiffFormat, OneStripFileHasItsDirectoryAt8AndTheTrueOffset) {
    rktest::TempDir dir;
    Layout l;
    l.width = 10;
    l.height = 5;
    ASSERT_EQ(write_image(dir.file("a.tif"), l), 0);
    const Bytes b = rktest::read_file(dir.file("a.tif"));
    ASSERT_EQ(le32(b, 4), 8u);
    const uint32_t offset = tag_value(b, 8, 273);
    EXPECT_EQ(tag_value(b, 8, 279), 50u);
    // Adding 1 to the size makes this offset + 50 <= size: the strip may end exactly at the end of
    // the file but not beyond it.
    ASSERT_LT(offset + 50, b.size() + 1);
    EXPECT_EQ(offset % 2, 0u);
    // With 10 bytes a row, byte 11 of the strip is pixel 1 of row 1, so this shows both that the
    // offset is true and that rows follow each other without padding.
    EXPECT_EQ(b[offset + 11], plane_line(l, 0, 1)[1]);
}

TEST(TiffFormat, DefaultRowsPerStrip) {
    rktest::TempDir dir;
    struct Case {
        int dtype, width, height;
        uint32_t rows, strips;
    };
    // The expected counts match as many whole rows as fit in 8192 bytes, capped at the height. 100
    // bytes a row gives 81 rows, 200 bytes gives 40, and 80 one-bit pixels take 10 bytes a row, so
    // all 10 rows go in one strip. 100 rows at 81 a strip then need two strips.
    for (const Case &c : {Case{2, 100, 100, 81, 2}, Case{3, 100, 50, 40, 2}, Case{1, 80, 10, 10, 1}}) {
        Layout l;
        l.dtype = c.dtype;
        l.width = c.width;
        l.height = c.height;
        ASSERT_EQ(write_image(dir.file("r.tif"), l), 0);
        const Bytes b = rktest::read_file(dir.file("r.tif"));
        EXPECT_EQ(tag_value(b, 8, 278), c.rows) << c.dtype;
        const uint16_t n = le16(b, 8);
        // The number of strips is read from the entry's count field, four bytes into the entry,
        // because with two strips the value field holds an offset to the list.
        for (uint16_t i = 0; i < n; ++i)
            if (le16(b, 8 + 2 + 12 * i) == 279) { EXPECT_EQ(le32(b, 8 + 2 + 12 * i + 4), c.strips); }
        EXPECT_EQ(first_bad_line(dir.file("r.tif"), l), -1);
    }
}

// A run longer than 32767 has to be split. Runs alternate in colour starting with white, so a
// black run of length 0 goes between the two white pieces: 32767 + 0 + 7233 = 40000.
TEST(TiffFormat, LongWhiteRunSplitsAt32767) {
    rktest::TempDir dir;
    Layout l;
    l.dtype = 1;
    l.width = 40000;
    l.height = 1;
    const rktest::ScopedEnv tiff_standard("RKL_STANDARD", "1");
    RFILE *w = rkl_open_w(dir.file("run.tif").c_str());
    ASSERT_NE(w, nullptr);
    set(w, 1, l.width);
    set(w, 2, 1);
    set(w, 3, 1);
    // 40000 is a multiple of 16, so 2500 words cover the line exactly with no partly used word at
    // the end.
    std::vector<uint16_t> white(40000 / 16, 0);
    ASSERT_EQ(rkl_write_header(w), 0);
    ASSERT_EQ(rkl_put_line(w, white.data()), 0);
    rkl_close(w);
    RFILE *h = rkl_open_r(dir.file("run.tif").c_str());
    ASSERT_NE(h, nullptr);
    uint16_t runs[8] = {};
    // The size is a byte count passed in as the room available. Two bytes hold one run, while this
    // line needs three.
    int size = 2;
    EXPECT_NE(rkl_get_rle_line(h, runs, &size), 0);  // too small: RKL_RLEBUFSMALL
    EXPECT_EQ(rkl_int_error, RKL_RLEBUFSMALL);
    // The size is set afresh because the call takes it by pointer and may have changed it.
    size = sizeof runs;
    // The image has one line, so this second call succeeds only if the refused call before it did
    // not use the line up.
    ASSERT_EQ(rkl_get_rle_line(h, runs, &size), 0);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(runs[0], 32767);
    EXPECT_EQ(runs[1], 0);
    EXPECT_EQ(runs[2], 7233);
    rkl_close(h);
}

// The full image and two overviews are written through one handle, read back through the library,
// and then the directory chain is walked in the raw bytes to check how they are linked.
TEST(TiffFormat, SeveralImagesAndOverviews) {
    rktest::TempDir dir;
    const std::string path = dir.file("multi.tif");
    const rktest::ScopedEnv tiff_standard("RKL_STANDARD", "1");
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    Layout l;
    set(w, 1, l.width);
    set(w, 2, l.height);
    set(w, 3, 2);
    set(w, 200, 2);
    ASSERT_EQ(rkl_write_header(w), 0);
    for (int y = 0; y < l.height; ++y) ASSERT_EQ(rkl_put_line(w, plane_line(l, 0, y).data()), 0);
    for (int ov = 0; ov < 2; ++ov) {
        ASSERT_EQ(rkl_set_active_ov(w, ov), 0);
        Layout o = l;
        // Each overview halves the size again: overview 0 is half the width and overview 1 a
        // quarter, with fractions dropped by the shift.
        o.width = l.width >> (ov + 1);
        o.height = l.height >> (ov + 1);
        set(w, 1, o.width);
        set(w, 2, o.height);
        for (int y = 0; y < o.height; ++y) ASSERT_EQ(rkl_put_line(w, plane_line(o, 0, y).data()), 0) << ov << " " << y;
    }
    // Two overviews were declared, numbered 0 and 1, so selecting number 2 must be refused even
    // though the handle is still writing.
    EXPECT_NE(rkl_set_active_ov(w, 2), 0);
    EXPECT_EQ(rkl_int_error, RKL_NOOVERVIEW);
    rkl_close(w);

    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    int count = 0;
    ASSERT_EQ(rkl_get_hdr_data(h, 200, &count), 0);
    EXPECT_EQ(count, 2);
    for (int ov = 0; ov < 2; ++ov) {
        ASSERT_EQ(rkl_set_active_ov(h, ov), 0);
        Layout o = l;
        o.width = l.width >> (ov + 1);
        o.height = l.height >> (ov + 1);
        EXPECT_EQ(h->xsize, o.width);
        std::vector<uint8_t> line(static_cast<size_t>(o.width));
        for (int y = 0; y < o.height; ++y) {
            ASSERT_EQ(rkl_get_line(h, line.data()), 0);
            EXPECT_EQ(line, plane_line(o, 0, y)) << ov << " " << y;
        }
    }
    rkl_close(h);
    // every directory after the first is a reduced-resolution one
    rktest::Bytes b = rktest::read_file(path);
    // Bytes 4 to 7 of the header hold the offset of the first directory. Each directory then gives
    // the offset of the next, and 0 ends the chain.
    uint32_t ifd = le32(b, 4);
    int dirs = 0;
    while (ifd != 0 && ifd < b.size()) {
        EXPECT_EQ(ifd % 2, 0u);
        // Tag 254 must be present even on the full image, where it is 0; if it were absent,
        // tag_value would return its marker and the check would fail.
        EXPECT_EQ(tag_value(b, ifd, 254), dirs == 0 ? 0u : 1u);
        ++dirs;
        // The link to the next directory comes right after the last entry, at 2 + 12 * n bytes
        // from the start. A directory at 8 with nine entries has its link at 118.
        ifd = le32(b, ifd + 2 + 12 * le16(b, ifd));
    }
    EXPECT_EQ(dirs, 3);
}

// Two images of different size share one file. The second starts with rkl_set_active_image and
// gets its own width and height, but the data type is not set again, so the test also relies on
// the first image's type carrying over.
TEST(TiffFormat, SeveralImagesWrittenAndSelected) {
    rktest::TempDir dir;
    const std::string path = dir.file("pages.tif");
    const rktest::ScopedEnv tiff_standard("RKL_STANDARD", "1");
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    Layout a, b;
    b.width = 31;  // odd data lengths move the next directory one on
    b.height = 3;
    set(w, 1, a.width);
    set(w, 2, a.height);
    set(w, 3, 2);
    ASSERT_EQ(rkl_write_header(w), 0);
    for (int y = 0; y < a.height; ++y) ASSERT_EQ(rkl_put_line(w, plane_line(a, 0, y).data()), 0);
    ASSERT_EQ(rkl_set_active_image(w, 1), 0);
    set(w, 1, b.width);
    set(w, 2, b.height);
    for (int y = 0; y < b.height; ++y) ASSERT_EQ(rkl_put_line(w, plane_line(b, 0, y).data()), 0);
    // Images 0 and 1 exist, so the next one that could be started is 2. Asking for 3 would leave a
    // gap and is refused.
    EXPECT_NE(rkl_set_active_image(w, 3), 0);
    EXPECT_EQ(rkl_int_error, RKL_NOIMAGE);
    rkl_close(w);

    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    int images = 0;
    ASSERT_EQ(rkl_get_hdr_data(h, 402, &images), 0);
    EXPECT_EQ(images, 2);
    ASSERT_EQ(rkl_set_active_image(h, 1), 0);
    EXPECT_EQ(h->xsize, b.width);
    // The buffer is wider than the 31-pixel line, which is why the check below compares just the
    // first b.width bytes and not whole vectors.
    std::vector<uint8_t> line(64);
    for (int y = 0; y < b.height; ++y) {
        ASSERT_EQ(rkl_get_line(h, line.data()), 0);
        EXPECT_EQ(0, std::memcmp(line.data(), plane_line(b, 0, y).data(), static_cast<size_t>(b.width)));
    }
    rkl_close(h);
}

TEST(TiffFormat, TagsByNumber) {
    rktest::TempDir dir;
    Layout l;
    ASSERT_EQ(write_image(dir.file("t.tif"), l), 0);
    RFILE *h = rkl_open_r(dir.file("t.tif").c_str());
    ASSERT_NE(h, nullptr);
    // The library receives this struct as a bare pointer, so the order and sizes of the fields are
    // part of the call. The tag number goes in and the other three fields come back.
    struct {
        uint16_t tag, type;
        uint32_t count, value;
    } req = {256, 0, 0, 0};
    ASSERT_EQ(rkl_get_hdr_data(h, 509, &req), 0);
    EXPECT_EQ(req.type, 4);
    EXPECT_EQ(req.count, 1u);
    EXPECT_EQ(req.value, static_cast<uint32_t>(l.width));
    // The whole struct is reset so that the request starts from zeros and not from the answer for
    // tag 256.
    req = {999, 0, 0, 0};
    EXPECT_NE(rkl_get_hdr_data(h, 509, &req), 0);
    EXPECT_EQ(rkl_int_error, RKL_NOTAG);
    rkl_close(h);
}

TEST(TiffFormat, ResolutionBothWays) {
    rktest::TempDir dir;
    // TIFF stores resolution as an unsigned fraction with a separate unit tag, so a signed value
    // cannot be stored as it stands. One value of each sign is written and must come back
    // unchanged.
    for (int res : {-300, 50}) {
        const rktest::ScopedEnv tiff_standard("RKL_STANDARD", "1");
        RFILE *w = rkl_open_w(dir.file("res.tif").c_str());
        ASSERT_NE(w, nullptr);
        set(w, 1, 4);
        set(w, 2, 1);
        set(w, 3, 2);
        set(w, 8, res);
        uint8_t line[4] = {};
        // No rkl_write_header call comes first: the first line written has to start the image from
        // the settings alone.
        ASSERT_EQ(rkl_put_line(w, line), 0);
        rkl_close(w);
        RFILE *h = rkl_open_r(dir.file("res.tif").c_str());
        ASSERT_NE(h, nullptr);
        int back = 0;
        ASSERT_EQ(rkl_get_hdr_data(h, 8, &back), 0);
        EXPECT_EQ(back, res);
        rkl_close(h);
    }
}

// A DOS-style EPS file is made of a 30-byte header, a short PostScript text and a whole TIFF file,
// and the image must then read as if the TIFF stood alone.
TEST(TiffFormat, EncapsulatedPostScriptAroundATiffOpens) {
    rktest::TempDir dir;
    Layout l;
    ASSERT_EQ(write_image(dir.file("in.tif"), l), 0);
    const Bytes tiff = rktest::read_file(dir.file("in.tif"));
    Bytes eps(30, 0);
    const uint8_t magic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    std::memcpy(eps.data(), magic, 4);
    const Bytes ps = rktest::bytes_of("%!PS-Adobe-3.0 EPSF-3.0\n%%EOF\n");
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) eps[at + i] = uint8_t(v >> (8 * i)); };
    // Offsets 4 and 8 give the start and length of the PostScript part, 20 and 24 those of the
    // TIFF part. The fields at 12 to 19 stay zero because there is no metafile part.
    put32(4, 30);
    put32(8, static_cast<uint32_t>(ps.size()));
    put32(20, static_cast<uint32_t>(30 + ps.size()));
    put32(24, static_cast<uint32_t>(tiff.size()));
    // A checksum field of 0xFFFF means that the checksum is to be ignored, so none has to be
    // worked out.
    eps[28] = eps[29] = 0xFF;
    eps.insert(eps.end(), ps.begin(), ps.end());
    // The TIFF bytes are added unchanged, so their inner offsets still count from the start of the
    // TIFF part. The reader must add that start to each offset, or it would read PostScript or
    // header bytes.
    eps.insert(eps.end(), tiff.begin(), tiff.end());
    rktest::write_file(dir.file("a.eps"), eps);
    EXPECT_EQ(first_bad_line(dir.file("a.eps"), l), -1);
}

TEST(TiffFormat, HostileFilesGiveAnErrorWord) {
    const Bytes strip(32, 7);
    struct Case {
        const char *what;
        Bytes file;
    };
    // The entry list comes in by value, so each case gets its own changed copy and calls can be
    // nested to change several tags. An existing tag is replaced in place; a new one is added and
    // the list sorted again, since directory entries must ascend by tag.
    auto with = [](std::vector<Entry> e, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        bool found = false;
        for (Entry &x : e)
            if (x.tag == tag) { x = {tag, type, count, value}; found = true; }
        if (!found) {
            e.push_back({tag, type, count, value});
            std::sort(e.begin(), e.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
        }
        return e;
    };
    // LZW strip whose third code lies past the table
    const Bytes bad_lzw = {0x80, 0x10, 0x4B, 0x00, 0x00};
    // Most cases change a tag or two of the valid grey image, so the failure comes from that
    // change. In the byte count case, 200 + 0xFFFFFFF0 wraps in 32 bits to 184, which looks like
    // an end inside the file. In the PackBits case, 0xF0 repeats the next byte 257 - 240 = 17
    // times and the last byte announces three literals that are not there, so 17 of 32 bytes come
    // out. The huge strip claims 4194304 x 4 pixels over 32 stored bytes.
    const Case cases[] = {
        {"truncated header", Bytes{'I', 'I', 42}},
        {"bad version", Bytes{'I', 'I', 43, 0, 8, 0, 0, 0}},
        {"directory offset inside the header", Bytes{'I', 'I', 42, 0, 4, 0, 0, 0}},
        {"directory past the file", Bytes{'I', 'I', 42, 0, 0, 1, 0, 0}},
        {"width overflowing", build(with(grey(), 256, 4, 1, 0xFFFFFFFF), 0, strip, 200)},
        {"zero height", build(with(grey(), 257, 3, 1, 0), 0, strip, 200)},
        {"zero rows per strip", build(grey(0), 0, strip, 200)},
        {"zero tile width", build(with(with(grey(), 322, 3, 1, 0), 323, 3, 1, 16), 0, strip, 200)},
        {"five samples", build(with(grey(), 277, 3, 1, 5), 0, strip, 200)},
        {"strip past the file", build(with(grey(), 273, 4, 1, 100000), 0, strip, 200)},
        {"byte count past the file", build(with(with(grey(), 279, 4, 1, 0xFFFFFFF0), 259, 3, 1, 5), 0, strip, 200)},
        {"fewer strip entries than strips", build(grey(1), 0, strip, 200)},
        {"LZW codes past the table", build(with(grey(), 259, 3, 1, 5), 0, bad_lzw, 200)},
        {"LZW strip too short for its rows", build(with(with(grey(), 259, 3, 1, 5), 279, 4, 1, 2), 0, bad_lzw, 200)},
        {"PackBits strip too short", build(with(with(grey(), 259, 3, 1, 32773), 279, 4, 1, 3), 0, Bytes{0xF0, 1, 2}, 200)},
        {"unknown compression", build(with(grey(), 259, 3, 1, 7), 0, strip, 200)},
        {"photometric 4", build(with(grey(), 262, 3, 1, 4), 0, strip, 200)},
        {"bits per sample 0", build(with(grey(), 258, 3, 1, 0), 0, strip, 200)},
        {"bits per sample 64", build(with(grey(), 258, 3, 1, 64), 0, strip, 200)},
        {"huge strip from a few bytes", build(with(with(grey(), 256, 4, 1, 1u << 22), 278, 4, 1, 1u << 20), 0, strip, 200)},
        {"strip larger than the reader takes", build(with(with(grey(), 256, 4, 1, 1u << 24), 257, 4, 1, 1u << 6), 0, strip, 200)},
        {"entry count 0", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}},
    };
    // EXPECT and not ASSERT, so one bad case does not stop the others, and the printed text tells
    // which file it was.
    for (const Case &c : cases) EXPECT_NE(open_and_read(c.file), 0) << c.what;
    // per-sample values beyond four (or past the file) are not read
    EXPECT_EQ(open_and_read(build(with(grey(), 280, 3, 0x7FFFFFFF, 4000), 0, strip, 200)), 0);
    // a directory that links back to itself is read once
    EXPECT_EQ(open_and_read(build(grey(), 8, strip, 200)), 0);
    // the same strip data, well formed, reads
    EXPECT_EQ(open_and_read(build(grey(), 0, strip, 200)), 0);
}

// Coding a strip can involve changing samples in place, so this checks that such work is done on a
// copy and that the caller's buffer is the same after each call.
TEST(TiffFormat, WritersLeaveTheCallersLinesAlone) {
    rktest::TempDir dir;
    for (int dtype : {1, 2, 3}) {
        const rktest::ScopedEnv tiff_standard("RKL_STANDARD", "1");
        RFILE *w = rkl_open_w(dir.file("copy.tif").c_str());
        ASSERT_NE(w, nullptr);
        Layout l;
        l.dtype = dtype;
        set(w, 1, l.width);
        set(w, 2, l.height);
        set(w, 3, dtype);
        set(w, 501, 5);
        // This setting is left out for type 1, so the one-bit pass runs with compression alone
        // while the 8-bit and 16-bit passes use both.
        if (dtype != 1) set(w, 502, 2);
        for (int y = 0; y < l.height; ++y) {
            auto line = plane_line(l, 0, y);
            // The copy is taken before the call and compared after it. The line itself is passed
            // as a writable buffer, so a change made in place would show.
            const auto before = line;
            ASSERT_EQ(rkl_put_line(w, line.data()), 0);
            ASSERT_EQ(line, before) << dtype;
        }
        rkl_close(w);
        // Reading the file back shows that the lines were stored correctly too, not just left
        // alone in memory.
        EXPECT_EQ(first_bad_line(dir.file("copy.tif"), l), -1);
    }
}

// At 100 bytes a row a strip holds 81 rows, so 90 rows fill the first strip and put 9 into the
// second, which would take 19. Closing must write that part, and rows that were never given must
// fail to read.
TEST(TiffFormat, PartLzwStripIsCompressedAndTheRestFailsToRead) {
    rktest::TempDir dir;
    const rktest::ScopedEnv tiff_standard("RKL_STANDARD", "1");
    RFILE *w = rkl_open_w(dir.file("part.tif").c_str());
    ASSERT_NE(w, nullptr);
    Layout l;
    l.width = 100;
    l.height = 100;
    set(w, 1, 100);
    set(w, 2, 100);
    set(w, 3, 2);
    set(w, 501, 5);
    for (int y = 0; y < 90; ++y) ASSERT_EQ(rkl_put_line(w, plane_line(l, 0, y).data()), 0);
    rkl_close(w);
    const Bytes b = rktest::read_file(dir.file("part.tif"));
    // second strip: 9 of its 19 rows, LZW coded (stored as they are they
    // would be exactly 900 bytes; the rows read back below go through the
    // LZW decoder)
    const uint16_t n = le16(b, 8);
    // Two 32-bit byte counts take eight bytes and cannot fit in the entry, so its value field is
    // the offset of the list. The start value 0 stands for a tag that was not found.
    uint32_t counts_at = 0;
    for (uint16_t i = 0; i < n; ++i)
        if (le16(b, 8 + 2 + 12 * i) == 279) counts_at = le32(b, 8 + 2 + 12 * i + 8);
    ASSERT_NE(counts_at, 0u);
    // The second strip's count is the second 32-bit number of the list, hence the + 4.
    EXPECT_NE(le32(b, counts_at + 4), 900u);
    EXPECT_GT(le32(b, counts_at + 4), 0u);
    RFILE *h = rkl_open_r(dir.file("part.tif").c_str());
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> line(100);
    for (int y = 0; y < 90; ++y) {
        ASSERT_EQ(rkl_get_line(h, line.data()), 0) << y;
        ASSERT_EQ(line, plane_line(l, 0, y));
    }
    EXPECT_NE(rkl_get_line(h, line.data()), 0);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    rkl_close(h);
}

TEST(TiffFormat, ShortWritesAreReported) {
    // a memory image with room for little more than the header
    rktest::MemImage mem(Bytes(300, 0));
    const rktest::ScopedEnv tiff_standard("RKL_STANDARD", "1");
    RFILE *w = rkl_open_w(mem.name());
    ASSERT_NE(w, nullptr);
    set(w, 1, 64);
    set(w, 2, 8);
    set(w, 3, 2);
    set(w, 505, 2);
    std::vector<uint8_t> line(64, 1);
    // The image needs 64 x 8 = 512 bytes and the memory has 300, so some write must fail. Which
    // call reports it is left open: it may be the header or a later line.
    int failures = 0, word = 0;
    if (rkl_write_header(w) != 0) {
        ++failures;
        word = rkl_int_error;
    }
    // The loop does not run if the header already failed and stops at the first failing line, so
    // `word` belongs to the first failure.
    for (int y = 0; y < 8 && failures == 0; ++y) {
        if (rkl_put_line(w, line.data()) != 0) {
            ++failures;
            word = rkl_int_error;
        }
    }
    rkl_close(w);
    EXPECT_GT(failures, 0);
    EXPECT_EQ(word, RKL_WRITEFAIL);
}

TEST(TiffFormat, CentimetreResolutionWithZeroNumeratorIsZero) {
    const Bytes strip(32, 7);
    auto e = grey();
    // Type 5 is a fraction of two 32-bit numbers, too large for the entry, so 300 is its offset in
    // the file. Unit 3 in tag 296 is the centimetre, which makes the reader convert the value.
    e.push_back({282, 5, 1, 300});
    e.push_back({296, 3, 1, 3});
    std::sort(e.begin(), e.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
    Bytes rational(8, 0);
    rational[4] = 1;  // 0 / 1
    Bytes tail = strip;
    // The tail starts at 200, so padding it to 100 bytes puts the fraction at offset 300, where
    // the entry points.
    tail.resize(100, 0);
    tail.insert(tail.end(), rational.begin(), rational.end());
    rktest::MemImage mem(build(e, 0, tail, 200));
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr);
    // The start value differs from the expected 0, so the check cannot pass unless the call stores
    // a result.
    int res = -1;
    ASSERT_EQ(rkl_get_hdr_data(h, 8, &res), 0);
    EXPECT_EQ(res, 0);
    rkl_close(h);
}

TEST(TiffFormat, RunLinesAndRunTiles) {
    rktest::TempDir dir;
    const rktest::ScopedEnv tiff_standard("RKL_STANDARD", "1");
    RFILE *w = rkl_open_w(dir.file("runs.tif").c_str());
    ASSERT_NE(w, nullptr);
    set(w, 1, 50);
    set(w, 2, 3);
    set(w, 3, 9);  // bilevel PackBits
    // Runs are white, black, white, and add up to the width: 10 + 5 + 35 = 50.
    uint16_t runs[] = {10, 5, 35};
    for (int y = 0; y < 3; ++y) {
        // The size is passed by pointer, so it is set again for each line in case the call changes
        // it.
        int size = sizeof runs;
        ASSERT_EQ(rkl_put_rle_line(w, runs, &size), 0);
    }
    rkl_close(w);
    RFILE *h = rkl_open_r(dir.file("runs.tif").c_str());
    ASSERT_NE(h, nullptr);
    for (int y = 0; y < 3; ++y) {
        uint16_t back[8] = {};
        int size = sizeof back;
        ASSERT_EQ(rkl_get_rle_line(h, back, &size), 0);
        EXPECT_EQ(size, 6);
        EXPECT_EQ(back[0], 10);
        EXPECT_EQ(back[1], 5);
        EXPECT_EQ(back[2], 35);
    }
    rkl_close(h);

    // run tiles: the right-edge tile stops at the visible width
    Layout l;
    // 40 x 20 pixels in 32-pixel tiles makes two tiles in one row. The second covers columns 32 to
    // 63, of which 32 to 39 are in the image, so 8 pixels are visible in each of the 20 rows.
    l.dtype = 1;
    l.width = 40;
    l.height = 20;
    l.tile = 32;
    ASSERT_EQ(write_image(dir.file("rt.tif"), l), 0);
    h = rkl_open_r(dir.file("rt.tif").c_str());
    ASSERT_NE(h, nullptr);
    std::vector<uint16_t> tile_runs(4096);
    // On this tiled file the seek picks a tile, and 1 is the second, at the right edge.
    ASSERT_EQ(rkl_seek(h, 1), 0);
    int size = static_cast<int>(tile_runs.size() * 2);
    int result = 0;
    ASSERT_EQ(rkl_get_rle_tile(h, tile_runs.data(), &size, &result), 0);
    // 20 rows of runs summing to 8 pixels each
    int pos = 0;
    for (int r = 0; r < 20; ++r) {
        int sum = 0, n = 0;
        // A row ends when its runs reach 8 pixels and their number is odd, so that it closes with
        // a white run. A row of 3 white and 5 black pixels is stored as 3, 5, 0: the sum is 8
        // after two runs, but the zero still has to be read, or it would be taken as the start of
        // the next row.
        while (sum < 8 || (n % 2) == 0) {
            sum += tile_runs[static_cast<size_t>(pos++)];
            ++n;
            if (sum >= 8 && n % 2 == 1) break;
        }
        EXPECT_EQ(sum, 8) << r;
    }
    // The returned size must equal the runs consumed above at two bytes each, so nothing may
    // follow the twentieth row.
    EXPECT_EQ(size, pos * 2);
    rkl_close(h);

    // run lines of a tiled file come from the core's tile row cache
    h = rkl_open_r(dir.file("rt.tif").c_str());
    ASSERT_NE(h, nullptr);
    for (int y = 0; y < l.height; ++y) {
        std::vector<uint16_t> line_runs(256);
        int bytes = static_cast<int>(line_runs.size() * 2);
        ASSERT_EQ(rkl_get_rle_line(h, line_runs.data(), &bytes), 0) << y;
        // Rounding up to whole 16-bit words gives (40 + 15) / 16 = 3 words, which is 48 bits for
        // 40 pixels.
        std::vector<uint16_t> packed((l.width + 15) / 16, 0);
        rkl_rle_to_packed(l.width, line_runs.data(), packed.data());
        const auto want = plane_line(l, 0, y);
        // The comparison runs over the expected line's own length, so unused bytes in the last
        // word are not checked.
        EXPECT_EQ(0, std::memcmp(packed.data(), want.data(), want.size())) << y;
    }
    rkl_close(h);
}

TEST(TiffFormat, CopyDataMatrixAndPrecompressedStrip) {
    rktest::TempDir dir;
    Layout l;
    l.compression = 5;
    ASSERT_EQ(write_image(dir.file("src.tif"), l), 0);
    RFILE *src = rkl_open_r(dir.file("src.tif").c_str());
    ASSERT_NE(src, nullptr);
    const rktest::ScopedEnv tiff_standard("RKL_STANDARD", "1");
    RFILE *dst = rkl_open_w(dir.file("dst.tif").c_str());
    ASSERT_NE(dst, nullptr);
    ASSERT_EQ(rkl_init_std_hdr(dst, src), 0);
    double matrix[16] = {};
    for (int i = 0; i < 16; ++i) matrix[i] = i * 0.5 + 1;
    // The matrix is set after the header copy, which could otherwise replace it, and before the
    // data is copied.
    ASSERT_EQ(rkl_set_hdr_data(dst, 4, matrix), 0);
    ASSERT_EQ(rkl_copy_data(src, dst), 0);
    rkl_close(dst);
    rkl_close(src);
    // Both handles are closed first, so the copy is checked as it stands in the finished file.
    EXPECT_EQ(first_bad_line(dir.file("dst.tif"), l), -1);
    RFILE *h = rkl_open_r(dir.file("dst.tif").c_str());
    ASSERT_NE(h, nullptr);
    double back[16] = {};
    ASSERT_EQ(rkl_get_hdr_data(h, 4, back), 0);
    // Exact comparison of doubles is fine here: the values 1, 1.5, 2 and so on to 8.5 have exact
    // binary forms, so any difference means that stored bits changed.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], matrix[i]);
    rkl_close(h);

    // precompressed: one PackBits strip given as it is
    RFILE *w = rkl_open_w(dir.file("comp.tif").c_str());
    ASSERT_NE(w, nullptr);
    set(w, 1, 130);
    set(w, 2, 1);
    set(w, 3, 2);
    set(w, 501, 32773);
    set(w, 505, -1);
    // In PackBits a byte n above 128 repeats the next byte 257 - n times. 0xC1 gives 64 and 0xFF
    // gives 2, so the strip decodes to 64 + 64 + 2 = 130 pixels of value 9, exactly the width.
    uint8_t coded[] = {0xC1, 9, 0xC1, 9, 0xFF, 9};
    ASSERT_EQ(rkl_put_comp_data(w, coded, sizeof coded), 0);
    rkl_close(w);
    h = rkl_open_r(dir.file("comp.tif").c_str());
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> line(130);
    ASSERT_EQ(rkl_get_line(h, line.data()), 0);
    EXPECT_EQ(line, std::vector<uint8_t>(130, 9));
    rkl_close(h);
}

TEST(TiffFormat, FilesOpenedForModificationAreNotRewritten) {
    rktest::TempDir dir;
    Layout l;
    ASSERT_EQ(write_image(dir.file("m.tif"), l), 0);
    const Bytes before = rktest::read_file(dir.file("m.tif"));
    RFILE *h = rkl_open_m(dir.file("m.tif").c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_NE(rkl_put_line(h, plane_line(l, 0, 0).data()), 0);
    EXPECT_EQ(rkl_int_error, RKL_MODCOMP);
    rkl_close(h);
    // The bytes are compared after the close, so neither the refused write nor the closing itself
    // may have touched the file.
    EXPECT_EQ(rktest::read_file(dir.file("m.tif")), before);
    EXPECT_EQ(first_bad_line(dir.file("m.tif"), l), -1);
}

// TIFF stores 16-bit samples: the 16-bit line exports write and read them
// (strips and tiles), and refuse, with a failure, images of other depths.
TEST(TiffFormat, SixteenBitLinesBothWays) {
    rktest::TempDir dir;
    for (int tile : {0, 32}) {
        const std::string path = dir.file("s16.tif");
        const int w = 37, ht = 21;
        RFILE *out = rkl_open_w(path.c_str());
        ASSERT_NE(out, nullptr);
        // Here the standard is chosen on the handle after opening, not through the environment
        // variable, and before any size is set.
        ASSERT_EQ(rkl_select_standard(out, 1), 0);
        ASSERT_EQ(set_image(out, w, ht, 3), 0u);
        if (tile != 0) {
            ASSERT_EQ(rkl_set_hdr_data(out, 100, &tile), 0);
        }
        std::vector<uint16_t> line(w);
        for (int y = 0; y < ht; ++y) {
            // The product is cut to 16 bits, so both bytes of the samples vary from pixel to pixel
            // and row to row. Swapped bytes, a lost low byte or shifted rows would then show.
            for (int x = 0; x < w; ++x) line[x] = static_cast<uint16_t>(x * 1771 + y * 40503);
            ASSERT_EQ(rkl_put_line16(out, line.data()), 0) << y << " " << std::hex << rkl_int_error;
        }
        rkl_close(out);
        // The error word is read after the close because that is where the last collected data may
        // still have to be written.
        ASSERT_EQ(rkl_int_error, 0);
        RFILE *in = rkl_open_r(path.c_str());
        ASSERT_NE(in, nullptr);
        for (int y = 0; y < ht; ++y) {
            // The buffer still holds the line written or read before, so it is cleared to make
            // sure the values come from this call.
            std::fill(line.begin(), line.end(), 0);
            ASSERT_EQ(rkl_get_line16(in, line.data()), 0) << y << " " << std::hex << rkl_int_error;
            for (int x = 0; x < w; ++x) ASSERT_EQ(line[x], static_cast<uint16_t>(x * 1771 + y * 40503)) << x << " " << y;
        }
        rkl_close(in);
    }
    // An 8-bit image has no 16-bit samples to give.
    const std::string grey_path = dir.file("g8.tif");
    Layout l;
    ASSERT_EQ(write_image(grey_path, l), 0);
    RFILE *in = rkl_open_r(grey_path.c_str());
    ASSERT_NE(in, nullptr);
    // The fill value lets the checks below show that a refused read leaves the caller's buffer as
    // it was.
    std::vector<uint16_t> line(static_cast<size_t>(l.width), 0xBEEF);
    EXPECT_EQ(rkl_get_line16(in, line.data()), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADFORMAT);
    EXPECT_EQ(line[0], 0xBEEF);
    rkl_close(in);
}

namespace {

// A TIFF handle of the write-and-read mode reads back what it wrote: the
// lines of the image being written (strips and tiles), and earlier images
// of the file by their directories.
TEST(TiffFormat, WriteAndReadModeReadsBackItsImages) {
    rktest::TempDir dir;
    const int w = 1024, ht = 20;  // 8 rows a strip by default
    // The image number shifts all values by 50, so reading the wrong image cannot pass for the
    // right one. Sums above 255 wrap.
    auto value = [](int image, int x, int y) { return static_cast<uint8_t>(x * 3 + y * 7 + image * 50); };
    for (int tile : {0, 32}) {
        const std::string path = dir.file("wr.tif");
        RFILE *h = rkl_open_mn(path.c_str());
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(rkl_select_standard(h, 1), 0);
        std::vector<uint8_t> line(w);
        for (int image = 0; image < 2; ++image) {
            // Image 0 is active from the opening of the handle; the second must be selected before
            // its size and type are set.
            if (image == 1) {
                ASSERT_EQ(rkl_set_active_image(h, 1), 0) << std::hex << rkl_int_error;
            }
            ASSERT_EQ(set_image(h, w, ht, 2), 0u);
            if (tile != 0) {
                ASSERT_EQ(rkl_set_hdr_data(h, 100, &tile), 0);
            }
            for (int y = 0; y < ht; ++y) {
                for (int x = 0; x < w; ++x) line[x] = value(image, x, y);
                ASSERT_EQ(rkl_put_line(h, line.data()), 0) << y << " " << std::hex << rkl_int_error;
            }
            // The image just written reads back.
            rkl_rewind(h);
            // The handle has not been closed, so lines still held for the last strip or tile row
            // must be found as well. With 8 rows a strip, the 20 lines end in a strip of just 4.
            for (int y = 0; y < ht; ++y) {
                ASSERT_EQ(rkl_get_line(h, line.data()), 0) << "tile " << tile << " image " << image << " line " << y
                                                            << " " << std::hex << rkl_int_error;
                for (int x = 0; x < w; ++x) ASSERT_EQ(line[x], value(image, x, y)) << x << "," << y;
            }
        }
        // The first image, by its directory.
        ASSERT_EQ(rkl_set_active_image(h, 0), 0) << std::hex << rkl_int_error;
        // After the second image has been written, these lines must still have the first image's
        // values, which shows that its size and strip positions were found again.
        for (int y = 0; y < ht; ++y) {
            ASSERT_EQ(rkl_get_line(h, line.data()), 0) << y << " " << std::hex << rkl_int_error;
            for (int x = 0; x < w; ++x) ASSERT_EQ(line[x], value(0, x, y)) << x << "," << y;
        }
        rkl_close(h);
        ASSERT_EQ(rkl_int_error, 0);
    }
}

// Seeking while writing writes the strip being collected as it stands: a
// handle that reads back finds those lines; lines that follow for the same
// strip complete it, and the file holds the whole strip.
TEST(TiffFormat, SeekWhileWritingWritesThePendingStrip) {
    rktest::TempDir dir;
    const std::string path = dir.file("seek.tif");
    const int w = 1024, ht = 20;
    RFILE *h = rkl_open_mn(path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(rkl_select_standard(h, 1), 0);
    ASSERT_EQ(set_image(h, w, ht, 2), 0u);
    std::vector<uint8_t> line(w);
    auto value = [](int x, int y) { return static_cast<uint8_t>(x + 11 * y); };
    // Five lines leave the first strip partly filled, since it holds 8 rows at this width.
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < w; ++x) line[x] = value(x, y);
        ASSERT_EQ(rkl_put_line(h, line.data()), 0);
    }
    ASSERT_EQ(rkl_seek(h, 2), 0) << std::hex << rkl_int_error;
    ASSERT_EQ(rkl_get_line(h, line.data()), 0) << std::hex << rkl_int_error;
    for (int x = 0; x < w; ++x) ASSERT_EQ(line[x], value(x, 2)) << x;
    ASSERT_EQ(rkl_seek(h, 5), 0);
    for (int y = 5; y < ht; ++y) {
        for (int x = 0; x < w; ++x) line[x] = value(x, y);
        ASSERT_EQ(rkl_put_line(h, line.data()), 0) << y;
    }
    rkl_close(h);
    ASSERT_EQ(rkl_int_error, 0);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr);
    for (int y = 0; y < ht; ++y) {
        ASSERT_EQ(rkl_get_line(r, line.data()), 0) << y;
        for (int x = 0; x < w; ++x) ASSERT_EQ(line[x], value(x, y)) << x << "," << y;
    }
    rkl_close(r);
}

// A one-bit image (11 pixels wide, two rows) read in three planes: every
// pixel's stored bit selects its palette entry, one byte per plane,
// whichever of the two colours is the lighter; without a palette black is 0
// and white 255.  Nothing is written past the image width.
TEST(TiffFormat, OneBitPaletteLinesInThreePlanes) {
    const uint8_t rows[2][2] = {{0xB3, 0xA0}, {0x4C, 0x40}};  // 10110011 101, 01001100 010
    struct Case {
        const char *name;
        uint32_t photometric;
        uint8_t colours[2][3];  // the palette, or the colours of stored bits 0 and 1
    } cases[] = {
        {"second colour lighter", 3, {{10, 40, 200}, {250, 240, 120}}},
        {"first colour lighter", 3, {{250, 240, 120}, {10, 40, 200}}},
        {"zero is white", 0, {{255, 255, 255}, {0, 0, 0}}},
        {"zero is black", 1, {{0, 0, 0}, {255, 255, 255}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes tail;
        // The palette holds all reds, then all greens, then all blues, two entries each. Both
        // bytes of a value are equal, so 10 becomes 0x0A0A = 2570 and byte order plays no part.
        for (int plane = 0; plane < 3; ++plane) {
            for (int entry = 0; entry < 2; ++entry) {
                tail.push_back(c.colours[entry][plane]);  // 16-bit value v * 257
                tail.push_back(c.colours[entry][plane]);
            }
        }
        // The palette takes 12 bytes; padding to 20 puts the rows at 220, the strip offset given
        // below.
        tail.resize(20, 0);
        for (const auto &row : rows) tail.insert(tail.end(), row, row + 2);
        std::vector<Entry> entries = {{256, 3, 1, 11}, {257, 3, 1, 2}, {258, 3, 1, 1}, {259, 3, 1, 1},
                                      {262, 3, 1, c.photometric}, {273, 4, 1, 220}, {277, 3, 1, 1}, {278, 3, 1, 2},
                                      {279, 4, 1, 4}};
        // Six 16-bit values do not fit in the entry, so 200 is the palette's offset. Adding it
        // last keeps the order, as 320 is the highest tag.
        if (c.photometric == 3) entries.push_back({320, 3, 6, 200});
        const Bytes file = build(entries, 0, tail, 200);
        rktest::MemImage mem(file);
        RFILE *h = rkl_open_r(mem.name());
        ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
        ASSERT_EQ(h->xsize, 11);
        for (int y = 0; y < 2; ++y) {
            // Each plane has 8 extra bytes filled with 0xEE, which the last loop checks to catch
            // writing past the 11 pixels.
            std::vector<std::vector<uint8_t>> planes(3, std::vector<uint8_t>(11 + 8, 0xEE));
            ASSERT_EQ(rkl_get_rgb_line(h, planes[0].data(), planes[1].data(), planes[2].data()), 0) << std::hex << rkl_int_error;
            for (int x = 0; x < 11; ++x) {
                // Pixels run from the highest bit down. Pixel 8 is the top bit of the second byte,
                // so in row 0 it is 0xA0 >> 7 = 1.
                const int bit = (rows[y][x / 8] >> (7 - x % 8)) & 1;
                for (int p = 0; p < 3; ++p)
                    EXPECT_EQ(planes[p][static_cast<size_t>(x)], c.colours[bit][p]) << "line " << y << " pixel " << x << " plane " << p;
            }
            for (int p = 0; p < 3; ++p)
                for (size_t x = 11; x < planes[p].size(); ++x) EXPECT_EQ(planes[p][x], 0xEE) << "past the width, plane " << p;
        }
        rkl_close(h);
    }
}

// The same one-bit image stored in 16 x 16 tiles (two across a width of 21,
// so the second tile is cut inside a byte) reads in three planes exactly as
// its strip form does: one byte per pixel per plane, through the palette.
TEST(TiffFormat, OneBitPaletteTilesInThreePlanes) {
    // The second tile covers columns 16 to 31 and the image ends after column 20, so just five
    // bits of its first byte are visible.
    constexpr int kWidth = 21, kHeight = 5, kTile = 16;
    auto pixel = [](int x, int y) { return ((x * 7 + y * 3) % 5) < 2 ? 1 : 0; };  // the stored bit
    struct Case {
        const char *name;
        uint32_t photometric;
        uint8_t colours[2][3];
    } cases[] = {
        {"second colour lighter", 3, {{10, 40, 200}, {250, 240, 120}}},
        {"first colour lighter", 3, {{250, 240, 120}, {10, 40, 200}}},
        {"zero is black", 1, {{0, 0, 0}, {255, 255, 255}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool palette = c.photometric == 3;
        Bytes map;  // 16-bit values v * 257, all reds, greens, blues
        for (int plane = 0; plane < 3; ++plane)
            for (int entry = 0; entry < 2; ++entry) map.insert(map.end(), 2, c.colours[entry][plane]);
        // Padding the palette to 16 bytes puts what follows at 216 in both files, even in the case
        // that has no palette tag.
        map.resize(16, 0);
        // the strip file: one strip of 3-byte rows at 216
        Bytes strip_tail = map;
        for (int y = 0; y < kHeight; ++y)
            for (int byte = 0; byte < 3; ++byte) {
                uint8_t v = 0;
                for (int k = 0; k < 8; ++k)
                    if (8 * byte + k < kWidth && pixel(8 * byte + k, y)) v |= static_cast<uint8_t>(0x80 >> k);
                strip_tail.push_back(v);
            }
        std::vector<Entry> strip = {{256, 3, 1, kWidth}, {257, 3, 1, kHeight}, {258, 3, 1, 1}, {259, 3, 1, 1},
                                    {262, 3, 1, c.photometric}, {273, 4, 1, 216}, {277, 3, 1, 1},
                                    {278, 3, 1, kHeight}, {279, 4, 1, 3 * kHeight}};
        if (palette) strip.push_back({320, 3, 6, 200});
        // the tiled file: offsets at 216, byte counts at 224, tiles from 232
        const uint32_t tile_bytes = kTile * kTile / 8;
        Bytes tiled_tail = map;
        // Two offsets, 232 and 264, are followed by two byte counts of 32, each written low byte
        // first. They fill 216 to 231, so the tiles begin at 232.
        for (uint32_t v : {232u, 232u + tile_bytes, tile_bytes, tile_bytes})
            for (int k = 0; k < 4; ++k) tiled_tail.push_back(static_cast<uint8_t>(v >> (8 * k)));
        for (int t = 0; t < 2; ++t)
            for (int y = 0; y < kTile; ++y)
                for (int byte = 0; byte < kTile / 8; ++byte) {
                    uint8_t v = 0;
                    for (int k = 0; k < 8; ++k) {
                        // This is the column in the whole image. In tile 1, byte 0, bit 4 is
                        // column 20, the last visible one, and bit 5 is column 21, which stays 0.
                        // Tiles are stored at full size, so rows 5 to 15 are zeros too.
                        const int x = t * kTile + 8 * byte + k;
                        if (x < kWidth && y < kHeight && pixel(x, y)) v |= static_cast<uint8_t>(0x80 >> k);
                    }
                    tiled_tail.push_back(v);
                }
        std::vector<Entry> tiled = {{256, 3, 1, kWidth}, {257, 3, 1, kHeight}, {258, 3, 1, 1}, {259, 3, 1, 1},
                                    {262, 3, 1, c.photometric}, {277, 3, 1, 1}};
        if (palette) tiled.push_back({320, 3, 6, 200});
        // The tile tags come after 320 to keep the entries ascending, with or without a palette.
        // Offsets and byte counts each have two values and so point to the lists at 216 and 224.
        for (Entry e : std::vector<Entry>{{322, 3, 1, kTile}, {323, 3, 1, kTile}, {324, 4, 2, 216}, {325, 4, 2, 224}})
            tiled.push_back(e);
        rktest::MemImage strip_mem(build(strip, 0, strip_tail, 200));
        rktest::MemImage tiled_mem(build(tiled, 0, tiled_tail, 200));
        RFILE *hs = rkl_open_r(strip_mem.name());
        RFILE *ht = rkl_open_r(tiled_mem.name());
        ASSERT_NE(hs, nullptr) << std::hex << rkl_int_error;
        ASSERT_NE(ht, nullptr) << std::hex << rkl_int_error;
        // This makes sure the second file really takes the tiled path; otherwise the comparison
        // would set strips against strips.
        ASSERT_TRUE(ht->flags & kFlagTiled);
        ASSERT_EQ(ht->xsize, kWidth);
        for (int y = 0; y < kHeight; ++y) {
            std::vector<std::vector<uint8_t>> want(3, std::vector<uint8_t>(kWidth + 8, 0xEE));
            std::vector<std::vector<uint8_t>> got(3, std::vector<uint8_t>(kWidth + 8, 0xEE));
            ASSERT_EQ(rkl_get_rgb_line(hs, want[0].data(), want[1].data(), want[2].data()), 0) << std::hex << rkl_int_error;
            ASSERT_EQ(rkl_get_rgb_line(ht, got[0].data(), got[1].data(), got[2].data()), 0) << std::hex << rkl_int_error;
            for (int p = 0; p < 3; ++p) {
                // Whole buffers are compared, including the 8 filler bytes, so a tile line written
                // past the width differs from a strip line that is not.
                EXPECT_EQ(got[static_cast<size_t>(p)], want[static_cast<size_t>(p)]) << "line " << y << " plane " << p;
                // The expected colours are checked as well, since equal results alone would not
                // show a mistake common to both forms.
                for (int x = 0; x < kWidth; ++x)
                    EXPECT_EQ(got[static_cast<size_t>(p)][static_cast<size_t>(x)], c.colours[pixel(x, y)][p])
                        << "line " << y << " pixel " << x << " plane " << p;
            }
        }
        rkl_close(hs);
        rkl_close(ht);
    }
}

}  // namespace
}  // namespace tiff_format_test

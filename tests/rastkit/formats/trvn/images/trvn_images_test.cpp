// TRVN header areas, overviews and multi-image files: header lengths and
// padding checked byte by byte against the format's layout, write -> read
// round trips of files with colour tables, overviews (tiled and untiled,
// of tiled and untiled images) and several images
// (every image and overview compared), appending to an existing file, and
// hostile image chains that must end in error words.
#include "tests/rastkit/formats/trvn/trvn_test_util.h"

#include "rastkit/src/formats/trvn/trvn.h"
#include "rastkit/src/core/rfile.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace images_trvn_images_test {

using namespace rktest;
using namespace trvntest;

namespace {

// The tests use these header ids: 1 width, 2 height, 3 data type, 5 and 6 colour table type and
// entry count, 7 packet words, 100 tile size, 200 overview count, 402 image count. The value
// travels by address, so the by-value parameter serves as the storage.
int set(RFILE *h, int id, int v) { return rkl_set_hdr_data(h, id, &v); }
int get(RFILE *h, int id) {
    // The odd start value makes a field the library did not fill stand out in the caller's
    // comparison. A failed call is recorded but does not stop the test.
    int v = -12345;
    EXPECT_EQ(rkl_get_hdr_data(h, id, &v), 0) << "id " << id;
    return v;
}

// One view (image or overview) of 8-bit or 16-bit samples.
struct View {
    // Brace lists such as {17, 9, 2, 1} fill these fields in declaration order, so reordering them
    // silently changes the test tables.
    int width, height, dtype;
    unsigned seed;
    int tile = 0;  // tile size, 0 untiled
    int sample_bytes() const { return dtype == 3 ? 2 : 1; }
    Bytes line(int y) const {
        return pattern(static_cast<size_t>(width * sample_bytes()), seed * 1000u + static_cast<unsigned>(y));
    }
};

// Writes from the handle's current line, so the view must be selected and its sizes set first. A
// failed ASSERT leaves only this helper; the calling test goes on.
void put_view(RFILE *w, const View &v) {
    for (int y = 0; y < v.height; ++y) {
        Bytes l = v.line(y);
        ASSERT_EQ(rkl_put_line(w, l.data()), 0) << "line " << y;
    }
}

// Expects the wanted view selected and positioned at its first line, and leaves the handle behind
// the last one. A second check of the same view therefore needs a rewind or a new selection.
void check_view(RFILE *h, const View &v, const std::string &what) {
    // Sizes and type come first, because the line buffer below is sized from the expected view and
    // not from what the file says.
    ASSERT_EQ(get(h, 1), v.width) << what;
    ASSERT_EQ(get(h, 2), v.height) << what;
    ASSERT_EQ(get(h, 3), v.dtype) << what;
    for (int y = 0; y < v.height; ++y) {
        // The 16 spare bytes leave room for a line call that stores more than the samples; they
        // are cut off before the comparison.
        Bytes l(static_cast<size_t>(v.width * v.sample_bytes()) + 16, 0xEE);
        ASSERT_EQ(rkl_get_line(h, l.data()), 0) << what << " line " << y;
        l.resize(static_cast<size_t>(v.width * v.sample_bytes()));
        ASSERT_EQ(l, v.line(y)) << what << " line " << y;
    }
}

// Image with its overviews.
struct Image {
    View full;
    // Overviews must carry the data type of the full image: write_images sets only their width,
    // height and tile size, while check_view compares the type as well.
    std::vector<View> overviews;
    int vlt_entries = 0;  // type-2 colour table of this many entries
};

// A caller's colour table: 256 entries {slot, red, green, blue} with 8-bit
// intensities in the high bytes.
std::vector<uint16_t> colour_table(unsigned seed) {
    // Three pattern bytes go to a slot: slot 2 fills t[8] to t[11] with 2 and then rgb[6], rgb[7]
    // and rgb[8], each shifted into the high byte.
    const Bytes rgb = pattern(768, seed);
    std::vector<uint16_t> t(256 * 4);
    for (int i = 0; i < 256; ++i) {
        t[4 * i] = static_cast<uint16_t>(i);
        for (int c = 0; c < 3; ++c) t[4 * i + 1 + c] = static_cast<uint16_t>(rgb[3 * i + c] << 8);
    }
    return t;
}

// Writes images in order, each followed by its overviews. It cannot combine several images with
// overviews, since a count set through id 402 makes the writer refuse to select an overview;
// OverviewsInEveryImage writes such a file by hand.
void write_images(const std::string &path, const std::vector<Image> &images) {
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    if (images.size() > 1) { ASSERT_EQ(set(w, 402, static_cast<int>(images.size())), 0); }
    // The tables outlive rkl_close, so a pointer given to rkl_put_vlt stays valid whether or not
    // the library keeps it. Sizing the outer vector up front means it never reallocates.
    std::vector<std::vector<uint16_t>> tables(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const Image &im = images[i];
        if (i > 0) { ASSERT_EQ(rkl_set_active_image(w, static_cast<int>(i)), 0) << rkl_int_error; }
        ASSERT_EQ(set(w, 1, im.full.width), 0);
        ASSERT_EQ(set(w, 2, im.full.height), 0);
        ASSERT_EQ(set(w, 3, im.full.dtype), 0);
        // Type and entry count are written even when they are zero, so an image without a table
        // does not depend on what the handle held for the image before it.
        ASSERT_EQ(set(w, 5, im.vlt_entries > 0 ? 2 : 0), 0);
        ASSERT_EQ(set(w, 6, im.vlt_entries), 0);
        if (im.vlt_entries > 0) {
            // The seed is the image index plus one; check_image rebuilds the expected table by the
            // same rule, so the two must change together.
            tables[i] = colour_table(static_cast<unsigned>(i) + 1);
            ASSERT_EQ(rkl_put_vlt(w, tables[i].data()), 0);
        }
        // The overview count has to precede the first line: writing lines fixes the header, and a
        // later attempt to set id 200 is refused.
        if (!im.overviews.empty()) { ASSERT_EQ(set(w, 200, static_cast<int>(im.overviews.size())), 0); }
        if (im.full.tile != 0) { ASSERT_EQ(set(w, 100, im.full.tile), 0); }
        put_view(w, im.full);
        for (size_t o = 0; o < im.overviews.size(); ++o) {
            ASSERT_EQ(rkl_set_active_ov(w, static_cast<int>(o)), 0) << rkl_int_error;
            ASSERT_EQ(set(w, 1, im.overviews[o].width), 0);
            ASSERT_EQ(set(w, 2, im.overviews[o].height), 0);
            if (im.overviews[o].tile != 0) { ASSERT_EQ(set(w, 100, im.overviews[o].tile), 0) << rkl_int_error; }
            put_view(w, im.overviews[o]);
        }
        // Returns to full resolution so that the next round, or the close, does not start from an
        // overview.
        if (!im.overviews.empty()) { ASSERT_EQ(rkl_set_active_ov(w, -1), 0); }
    }
    rkl_close(w);
    // rkl_close gives no result that is checked here, so a failure while closing shows only in the
    // error word.
    EXPECT_EQ(rkl_int_error, 0);
}

// Expects image `index` to be selected at its first line, and leaves it selected and rewound, so
// callers can read it again at once.
void check_image(RFILE *h, const Image &im, int index) {
    const std::string name = "image " + std::to_string(index);
    ASSERT_EQ(get(h, 200), static_cast<int>(im.overviews.size())) << name;
    if (im.vlt_entries > 0) {
        ASSERT_EQ(get(h, 5), 2) << name;
        ASSERT_EQ(get(h, 6), im.vlt_entries) << name;
        std::vector<uint16_t> back(256 * 4);
        ASSERT_EQ(rkl_get_vlt(h, back.data()), 0) << name;
        const std::vector<uint16_t> t = colour_table(static_cast<unsigned>(index) + 1);
        // Only the entries in use are compared, four words each: a table of 10 compares 40 words
        // of the 1024.
        const auto n = static_cast<long>(4 * im.vlt_entries);
        EXPECT_EQ(std::vector<uint16_t>(back.begin(), back.begin() + n), std::vector<uint16_t>(t.begin(), t.begin() + n))
            << name;
    } else {
        EXPECT_EQ(get(h, 5), 0) << name;
    }
    check_view(h, im.full, name);
    for (size_t o = 0; o < im.overviews.size(); ++o) {
        ASSERT_EQ(rkl_set_active_ov(h, static_cast<int>(o)), 0) << name;
        check_view(h, im.overviews[o], name + " overview " + std::to_string(o));
    }
    // Reading the full image a second time shows that leaving the overviews restores its sizes and
    // its data. The rewind is needed because the first check already consumed its lines.
    ASSERT_EQ(rkl_set_active_ov(h, -1), 0);
    rkl_rewind(h);
    check_view(h, im.full, name + " again");
    rkl_rewind(h);
}

// ---- golden header layouts -------------------------------------------------

struct HeaderCase {
    const char *name;
    int vlt_type, vlt_entries, packet_words, overviews;
    // words_to_follow leaves out the first two header words, so the header takes 2 * (words + 2)
    // bytes: 510 gives 1024 and 766 gives 1536. packet_offset is a byte offset, 0 when there is no
    // packet area.
    uint32_t words_to_follow, packet_offset;
};

// The header grows from 510 words in steps of 256. Ten table entries pad to 64 entries of 4 words,
// giving 766; 65 entries pad to 128, giving 1022. Three overviews take 52 words, and with 300
// packet words the area holds 352, padded to 512: again 1022. A table before the packets moves
// their offset from 1024 to 1536.
const HeaderCase kHeaderCases[] = {
    {"plain", 0, 0, 0, 0, 510, 0},
    {"table_10", 2, 10, 0, 0, 766, 0},
    {"table_64_no_padding", 2, 64, 0, 0, 766, 0},
    {"table_65_pads_to_128", 2, 65, 0, 0, 1022, 0},
    {"table_type_1", 1, 256, 0, 0, 766, 0},
    {"packets_300", 0, 0, 300, 0, 1022, 1024},
    {"one_overview", 0, 0, 0, 1, 766, 1024},
    {"two_overviews_after_table", 2, 10, 0, 2, 1022, 1536},
    {"overviews_and_packets", 0, 0, 300, 3, 1022, 1024},
};

class TrvnHeaderLayout : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(TrvnHeaderLayout, HeaderLengthPaddingAndPacketArea) {
    const HeaderCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.file("h.trv");
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(set(w, 1, 4), 0);
    ASSERT_EQ(set(w, 2, 2), 0);
    ASSERT_EQ(set(w, 5, c.vlt_type), 0);
    ASSERT_EQ(set(w, 6, c.vlt_entries), 0);
    std::vector<uint16_t> table = colour_table(9);
    if (c.vlt_type != 0) { ASSERT_EQ(rkl_put_vlt(w, table.data()), 0); }
    std::vector<uint16_t> packets;
    if (c.packet_words > 0) {
        packets.assign(static_cast<size_t>(c.packet_words), 0x5A5A);
        // A packet starts with four words: two ids, then the count of words behind the head as a
        // 32-bit value, low word first. For 300 words the count is 296, read back below with rd32.
        packets[0] = 7;
        packets[1] = 3;
        packets[2] = static_cast<uint16_t>(c.packet_words - 4);
        packets[3] = 0;
        ASSERT_EQ(set(w, 7, c.packet_words), 0);
        ASSERT_EQ(rkl_put_packet_data(w, packets.data()), 0);
    }
    if (c.overviews > 0) { ASSERT_EQ(set(w, 200, c.overviews), 0); }
    // The type was not set on the handle, so this also relies on 2 being the default. The pixels
    // are 4 x 2 bytes, the 8 added to the header length below.
    const View v{4, 2, 2, 5};
    put_view(w, v);
    rkl_close(w);
    ASSERT_EQ(rkl_int_error, 0);

    const Bytes f = read_file(path);
    const size_t hbytes = 2 * (c.words_to_follow + 2);
    ASSERT_EQ(f.size(), hbytes + 8);
    EXPECT_EQ(rd16(f, 2), c.words_to_follow);
    EXPECT_EQ(rd32(f, 540), c.packet_offset);
    EXPECT_EQ(Bytes(f.begin() + static_cast<long>(hbytes), f.end()), cat(v.line(0), v.line(1)));
    if (c.vlt_type == 2) {
        // Rounds up to whole blocks of 64 entries: 10 gives 64, 64 stays 64 and 65 gives 128.
        const size_t padded = static_cast<size_t>((c.vlt_entries + 63) / 64 * 64);
        for (size_t i = 0; i < padded; ++i) {
            // The table starts at byte 1024 and an entry takes 8 bytes: slot, red, green, blue,
            // two bytes each.
            const size_t at = 1024 + 8 * i;
            if (i < static_cast<size_t>(c.vlt_entries)) {
                EXPECT_EQ(rd16(f, at), i);
                EXPECT_EQ(rd16(f, at + 2), table[4 * i + 1]);
                EXPECT_EQ(rd16(f, at + 6), table[4 * i + 3]);
            } else {
                EXPECT_EQ(rd32(f, at) | rd32(f, at + 4), 0u) << "padding entry " << i;
            }
        }
    }
    // Walks the packet area in file order: the library's own overview packet comes first, the
    // caller's packets directly behind it. With three overviews these begin 104 bytes into the
    // area.
    size_t at = c.packet_offset;
    if (c.overviews > 0) {
        // Overview packet: head {1, 10, words - 4}, 1, 1, 0, N; 20 + 28N bytes
        // rounded up to a multiple of 8.
        const uint32_t bytes = (20 + 28 * c.overviews + 7) / 8 * 8;
        EXPECT_EQ(rd16(f, at), 1u);
        EXPECT_EQ(rd16(f, at + 2), 10u);
        EXPECT_EQ(rd32(f, at + 4), bytes / 2 - 4);
        EXPECT_EQ(rd16(f, at + 8), 1u);
        EXPECT_EQ(rd32(f, at + 16), static_cast<uint32_t>(c.overviews));
        at += bytes;
    }
    if (c.packet_words > 0) {
        EXPECT_EQ(rd16(f, at), 7u);
        EXPECT_EQ(rd32(f, at + 4), static_cast<uint32_t>(c.packet_words - 4));
        // The last word of the caller's packet is checked too, so a packet cut short does not pass
        // on its head alone.
        EXPECT_EQ(rd16(f, at + 2 * (c.packet_words - 1)), 0x5A5Au);
    }
    if (c.packet_offset != 0) {
        // Zero words up to the next multiple of 256 words.
        const uint32_t words = rd32(f, 544);
        // With 352 words in use the zeros run from byte 704 of the area up to byte 1024.
        for (size_t i = c.packet_offset + 2 * words; i < c.packet_offset + 512 * ((words + 255) / 256); ++i)
            ASSERT_EQ(f[i], 0) << "packet padding at " << i;
    }
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(get(h, 200), c.overviews);
    // Id 7 counts only the caller's words: still 300 when an overview packet shares the area, and
    // 0 when that packet is alone.
    EXPECT_EQ(get(h, 7), c.packet_words);
    check_view(h, v, c.name);
    rkl_close(h);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Golden, TrvnHeaderLayout, ::testing::ValuesIn(kHeaderCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The size is 20 + 28N bytes. Only N = 2 needs rounding here, from 76 to 80 bytes; 48 and 104 are
// already multiples of 8.
TEST(TrvnOverviewPacket, WordsFollowTheEightByteRounding) {
    EXPECT_EQ(trv_overview_packet_words(1), 24);  // 48 bytes, head words 20
    EXPECT_EQ(trv_overview_packet_words(2), 40);  // 80 bytes, head words 36
    EXPECT_EQ(trv_overview_packet_words(3), 52);  // 104 bytes
}

// ---- overviews --------------------------------------------------------------

TEST(TrvnOverviews, RoundTripOfEveryOverview) {
    TempDir dir;
    const std::string path = dir.file("ov.trv");
    const Image im{{17, 9, 2, 1}, {{9, 5, 2, 2}, {5, 3, 2, 3}, {3, 2, 2, 4}}, 0};
    write_images(path, {im});
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    RasterStat st{};
    ASSERT_EQ(rkl_get_stat(h, &st), 0);
    EXPECT_EQ(st.overviews, 3);
    check_image(h, im, 0);
    // Overview data starts on 8-byte boundaries behind the image data.
    const Bytes f = read_file(path);
    const size_t hbytes = 2 * (rd16(f, 2) + 2);
    // The overview records start 20 bytes into the packet. All 16-byte records come first and then
    // all 12-byte placements, so with three overviews the placements begin 48 bytes after the
    // first record.
    const size_t records = rd32(f, 540) + 20;
    // The image is 153 bytes long, so the first overview can start no earlier than byte 160 behind
    // the header, the next multiple of 8.
    size_t previous_end = hbytes + 17 * 9;
    for (int o = 0; o < 3; ++o) {
        const size_t placement = records + 16 * 3 + 12 * static_cast<size_t>(o);
        // A placement holds an offset counted from the end of the header and then a length, which
        // for untiled 8-bit data is width times height.
        const size_t start = hbytes + rd32(f, placement);
        EXPECT_EQ(start % 8, 0u);
        EXPECT_GE(start, previous_end);
        EXPECT_EQ(rd32(f, placement + 4), static_cast<uint32_t>(im.overviews[o].width * im.overviews[o].height));
        // A record stores the height before the width.
        EXPECT_EQ(rd32(f, records + 16 * static_cast<size_t>(o)), static_cast<uint32_t>(im.overviews[o].height));
        EXPECT_EQ(rd32(f, records + 16 * static_cast<size_t>(o) + 4), static_cast<uint32_t>(im.overviews[o].width));
        previous_end = start + rd32(f, placement + 4);
    }
    // The file ends with the last overview's data; no padding follows it.
    EXPECT_EQ(f.size(), previous_end);
    // Valid indexes are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(rkl_set_active_ov(h, 3), 1);
    EXPECT_EQ(rkl_int_error, RKL_NOOVERVIEW);
    rkl_close(h);
}

TEST(TrvnOverviews, AHandBuiltFileReadsFromItsPlacements) {
    // Built byte by byte from the layout: header of 766 words with the
    // overview packet at 1024, 8 x 4 image, overviews of 4 x 2 and 2 x 1 at
    // 8-byte boundaries behind it.
    const std::string path = std::string(QUANDOR_SOURCE_DIR) + "/fuzz/corpus/trvn/overviews2.trv";
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(get(h, 200), 2);
    EXPECT_EQ(get(h, 7), 0);  // the overview packet is not the caller's
    // Eight bytes hold the widest line read here, that of the full image.
    unsigned char l[8];
    ASSERT_EQ(rkl_set_active_ov(h, 0), 0);
    EXPECT_EQ(get(h, 1), 4);
    EXPECT_EQ(get(h, 2), 2);
    ASSERT_EQ(rkl_seek(h, 1), 0);
    ASSERT_EQ(rkl_get_line(h, l), 0);
    // Overview 0 counts up from 100 in lines of four, so its second line begins at 104.
    EXPECT_EQ(Bytes(l, l + 4), (Bytes{104, 105, 106, 107}));
    ASSERT_EQ(rkl_set_active_ov(h, 1), 0);
    // No seek is needed: a newly selected view is read from its first line.
    ASSERT_EQ(rkl_get_line(h, l), 0);
    EXPECT_EQ(Bytes(l, l + 2), (Bytes{200, 201}));
    ASSERT_EQ(rkl_set_active_ov(h, -1), 0);
    EXPECT_EQ(get(h, 1), 8);
    ASSERT_EQ(rkl_seek(h, 3), 0);
    ASSERT_EQ(rkl_get_line(h, l), 0);
    EXPECT_EQ(l[7], 31);
    rkl_close(h);
}

// Tile `t` of a view (tile size v.tile) cut out of the view's lines.
Bytes tile_of(const View &v, int t) {
    const int across = (v.width + v.tile - 1) / v.tile;
    const int x0 = (t % across) * v.tile, y0 = (t / across) * v.tile;
    const size_t sb = static_cast<size_t>(v.sample_bytes());
    Bytes out(static_cast<size_t>(v.tile) * static_cast<size_t>(v.tile) * sb, 0);
    for (int y = y0; y < std::min(v.height, y0 + v.tile); ++y) {
        const Bytes l = v.line(y);
        // At the right edge only the part inside the view is copied: tile 3 of that view starts at
        // x 96 and takes 4 pixels a row. The rest of the tile stays zero.
        const size_t n = static_cast<size_t>(std::min(v.tile, v.width - x0)) * sb;
        std::copy_n(l.begin() + static_cast<long>(static_cast<size_t>(x0) * sb), n,
                    out.begin() + static_cast<long>(static_cast<size_t>(y - y0) * static_cast<size_t>(v.tile) * sb));
    }
    return out;
}

// Reads every tile of a tiled view and compares the part inside the view.
void check_tiles(RFILE *h, const View &v, const std::string &what) {
    const int across = (v.width + v.tile - 1) / v.tile, down = (v.height + v.tile - 1) / v.tile;
    // The lines of this view may already have been read, so the position goes back to the start;
    // the tiles then follow in order without further seeks.
    ASSERT_EQ(rkl_seek(h, 0), 0) << what;
    const size_t sb = static_cast<size_t>(v.sample_bytes());
    for (int t = 0; t < across * down; ++t) {
        Bytes got(static_cast<size_t>(v.tile) * static_cast<size_t>(v.tile) * sb, 0xEE);
        ASSERT_EQ(rkl_get_tile(h, got.data(), nullptr), 0) << what << " tile " << t;
        const Bytes want = tile_of(v, t);
        const int x0 = (t % across) * v.tile, y0 = (t / across) * v.tile;
        const size_t n = static_cast<size_t>(std::min(v.tile, v.width - x0)) * sb;
        // Rows and columns outside the view are left out of the comparison, so the test fixes no
        // value for the padding of an edge tile.
        for (int y = 0; y < std::min(v.tile, v.height - y0); ++y) {
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(v.tile) * sb;
            ASSERT_EQ(Bytes(got.begin() + static_cast<long>(at), got.begin() + static_cast<long>(at + n)),
                      Bytes(want.begin() + static_cast<long>(at), want.begin() + static_cast<long>(at + n)))
                << what << " tile " << t << " row " << y;
        }
    }
}

// Every view of the image by lines, and the tiled ones also by tiles.
void check_tiled_image(RFILE *h, const Image &im, const std::string &name) {
    ASSERT_EQ(get(h, 200), static_cast<int>(im.overviews.size())) << name;
    check_view(h, im.full, name);
    if (im.full.tile != 0) check_tiles(h, im.full, name);
    for (size_t o = 0; o < im.overviews.size(); ++o) {
        const std::string what = name + " overview " + std::to_string(o);
        ASSERT_EQ(rkl_set_active_ov(h, static_cast<int>(o)), 0) << what << std::hex << " " << rkl_int_error;
        // The tile size belongs to the selected view: it must change with each selection, be 0 for
        // an untiled overview, and return to the full image's value at the end.
        EXPECT_EQ(get(h, 100), im.overviews[o].tile) << what;
        check_view(h, im.overviews[o], what);
        if (im.overviews[o].tile != 0) check_tiles(h, im.overviews[o], what);
    }
    ASSERT_EQ(rkl_set_active_ov(h, -1), 0) << std::hex << rkl_int_error;
    EXPECT_EQ(get(h, 100), im.full.tile) << name;
    rkl_rewind(h);
    check_view(h, im.full, name + " again");
}

struct TiledOverviewCase {
    const char *name;
    Image image;
};

// The cases mix tiled and untiled views in both directions. The sizes leave partial tiles at the
// edges, down to a 13 x 9 overview smaller than its single tile, and the last case has two bytes a
// sample.
const TiledOverviewCase kTiledOverviewCases[] = {
    {"tiled_image_mixed_overviews",
     {{100, 70, 2, 1, 32}, {{50, 35, 2, 2, 32}, {25, 18, 2, 3, 0}, {13, 9, 2, 4, 32}}, 0}},
    {"untiled_image_tiled_overviews", {{90, 40, 2, 5, 0}, {{45, 20, 2, 6, 64}, {23, 10, 2, 7, 32}}, 0}},
    {"tiled_16_bit", {{70, 33, 3, 8, 32}, {{35, 17, 3, 9, 32}, {18, 9, 3, 10, 0}}, 0}},
};

class TrvnTiledOverviews : public ::testing::TestWithParam<TiledOverviewCase> {};

TEST_P(TrvnTiledOverviews, EveryViewRoundTripsByLinesAndTiles) {
    const TiledOverviewCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.file("t.trv");
    write_images(path, {c.image});
    // The layout: each tiled overview flagged and starting with its directory.
    const Bytes f = read_file(path);
    const size_t hbytes = 2 * (rd16(f, 2) + 2);
    const size_t records = rd32(f, 540) + 20;
    const size_t n = c.image.overviews.size();
    for (size_t o = 0; o < n; ++o) {
        const View &v = c.image.overviews[o];
        // The flag word is the third of the record, behind height and width. Bit 0x10000 must be
        // set for tiled overviews and clear for the others.
        const uint32_t flags = rd32(f, records + 16 * o + 8);
        EXPECT_EQ((flags & 0x10000) != 0, v.tile != 0) << c.name << " overview " << o;
        const size_t start = hbytes + rd32(f, records + 16 * n + 12 * o);
        if (v.tile != 0) {
            // Stops before the directory fields are read if the overview starts too near the end
            // of the file; the last one read covers bytes 120 to 123.
            ASSERT_LT(start + 128, f.size());
            EXPECT_EQ(rd16(f, start), 1u);
            EXPECT_EQ(rd16(f, start + 2), 7u);
            EXPECT_EQ(rd16(f, start + 18), static_cast<uint32_t>(v.dtype));
            EXPECT_EQ(rd32(f, start + 120), static_cast<uint32_t>(v.tile));
        }
    }
    // The same checks run through a read handle and a modify handle. Nothing is set on the latter,
    // so the comparison after the loop expects the file to keep all its bytes.
    for (int mode : {0, 1}) {
        RFILE *h = mode == 0 ? rkl_open_r(path.c_str()) : rkl_open_rm(path.c_str(), 1);
        ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
        check_tiled_image(h, c.image, std::string(c.name) + (mode == 0 ? " read" : " modify"));
        rkl_close(h);
        EXPECT_EQ(rkl_int_error, 0);
    }
    EXPECT_EQ(read_file(path), f) << "reading changed the file";
}

INSTANTIATE_TEST_SUITE_P(Layouts, TrvnTiledOverviews, ::testing::ValuesIn(kTiledOverviewCases),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(TrvnTiledOverviews, TilesWrittenOneByOneAndTheWriterReturnsToItsTiles) {
    TempDir dir;
    const std::string path = dir.file("w.trv");
    // The full image has four whole tiles. The overview has two, tile 0 with 32 columns in use and
    // tile 1 with 8, both with 20 of 32 rows.
    const View full{64, 64, 2, 11, 32}, ov{40, 20, 2, 12, 32};
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(set(w, 1, full.width), 0);
    ASSERT_EQ(set(w, 2, full.height), 0);
    ASSERT_EQ(set(w, 200, 1), 0);
    ASSERT_EQ(set(w, 100, 32), 0);
    for (int t = 0; t < 4; ++t) {
        Bytes tile = tile_of(full, t);
        ASSERT_EQ(rkl_put_tile(w, tile.data()), 0) << t;
    }
    ASSERT_EQ(rkl_set_active_ov(w, 0), 0) << std::hex << rkl_int_error;
    // The tile size may come before the sizes: the directory waits for them.
    ASSERT_EQ(set(w, 100, 32), 0) << std::hex << rkl_int_error;
    ASSERT_EQ(set(w, 1, ov.width), 0);
    ASSERT_EQ(set(w, 2, ov.height), 0);
    // Writing tile 1 before tile 0 shows that a tile lands by its number and not by the order of
    // the calls. On a tiled view rkl_seek counts tiles.
    for (int t : {1, 0}) {
        Bytes tile = tile_of(ov, t);
        ASSERT_EQ(rkl_seek(w, t), 0);
        ASSERT_EQ(rkl_put_tile(w, tile.data()), 0) << t << std::hex << " " << rkl_int_error;
    }
    // Back at full resolution the writer still reaches its tiles.
    ASSERT_EQ(rkl_set_active_ov(w, -1), 0) << std::hex << rkl_int_error;
    EXPECT_EQ(get(w, 1), 64);
    ASSERT_EQ(rkl_seek(w, 3), 0);
    // Replaces tile 3, already written above. Tiles 0 to 2 must keep their pixels, and reading
    // tile 3 must give 77 throughout.
    ASSERT_EQ(rkl_put_solid_tile(w, 77), 0) << std::hex << rkl_int_error;
    rkl_close(w);
    ASSERT_EQ(rkl_int_error, 0);

    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    Bytes got(32 * 32);
    for (int t = 0; t < 3; ++t) {
        ASSERT_EQ(rkl_get_tile(h, got.data(), nullptr), 0);
        EXPECT_EQ(got, tile_of(full, t)) << t;
    }
    ASSERT_EQ(rkl_get_tile(h, got.data(), nullptr), 0);
    EXPECT_EQ(got, Bytes(32 * 32, 77));
    ASSERT_EQ(rkl_set_active_ov(h, 0), 0);
    check_tiles(h, ov, "overview");
    rkl_close(h);
}

TEST(TrvnTiledOverviews, AnOverviewInTheFileKeepsItsTiling) {
    TempDir dir;
    const std::string path = dir.file("k.trv");
    write_images(path, {Image{{64, 32, 2, 1, 32}, {{32, 16, 2, 2, 32}, {16, 8, 2, 3, 0}}, 0}});
    RFILE *h = rkl_open_rm(path.c_str(), 1);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(rkl_set_active_ov(h, 0), 0);
    EXPECT_EQ(set(h, 100, 32), 0);  // restating it is fine
    // Another tile size does not match the data already in the file. The refusal must leave the
    // reported size and the pixels as they were, which the next lines check.
    EXPECT_EQ(set(h, 100, 64), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADFIELD);
    EXPECT_EQ(get(h, 100), 32);
    check_tiles(h, View{32, 16, 2, 2, 32}, "overview 0 after the refusal");
    EXPECT_EQ(set(h, 100, 0), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADFIELD);
    EXPECT_EQ(get(h, 100), 32);
    check_tiles(h, View{32, 16, 2, 2, 32}, "overview 0 after refusing 0");
    ASSERT_EQ(rkl_set_active_ov(h, 1), 0);
    // The opposite case: an untiled overview in the file cannot become tiled.
    EXPECT_EQ(set(h, 100, 32), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADFIELD);
    EXPECT_EQ(get(h, 100), 0);
    check_view(h, View{16, 8, 2, 3}, "overview 1 after the refusal");
    rkl_close(h);
}

TEST(TrvnOverviews, RefusedWithoutAnOverviewPacket) {
    TempDir dir;
    RFILE *w = rkl_open_w(dir.file("n.trv").c_str());
    ASSERT_NE(w, nullptr);
    // No overview count was set, so there is not even an index 0 to select.
    EXPECT_EQ(rkl_set_active_ov(w, 0), 1);
    EXPECT_EQ(rkl_int_error, RKL_NOOVERVIEW);
    rkl_close(w);
}

TEST(TrvnOverviews, CountIsFixedOnceTheHeaderIsWrittenAndCannotShrinkOnRead) {
    TempDir dir;
    const std::string path = dir.file("c.trv");
    write_images(path, {Image{{8, 4, 2, 1}, {{4, 2, 2, 2}, {2, 1, 2, 3}}, 0}});
    RFILE *h = rkl_open_rm(path.c_str(), 1);
    ASSERT_NE(h, nullptr);
    // Repeating the stored count is accepted; only a lower one is refused, since both overviews
    // are in the file.
    EXPECT_EQ(set(h, 200, 2), 0);
    EXPECT_EQ(set(h, 200, 1), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADVALUE);
    rkl_close(h);

    RFILE *w = rkl_open_w(dir.file("d.trv").c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(set(w, 1, 2), 0);
    ASSERT_EQ(set(w, 2, 1), 0);
    // Writing the lines also writes the header, without a call to rkl_write_header, so the count
    // can no longer be set afterwards.
    put_view(w, View{2, 1, 2, 1});
    EXPECT_EQ(set(w, 200, 1), 1);
    rkl_close(w);
}

TEST(TrvnOverviews, MultiImageWritersGetNoNewOverviews) {
    TempDir dir;
    RFILE *w = rkl_open_w(dir.file("m.trv").c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(set(w, 402, 2), 0);
    ASSERT_EQ(set(w, 1, 4), 0);
    ASSERT_EQ(set(w, 2, 2), 0);
    // The count itself is accepted; the refusal comes only when the overview is selected. A file
    // that starts as a single image, without id 402, can have overviews, as OverviewsInEveryImage
    // shows.
    ASSERT_EQ(set(w, 200, 1), 0);
    EXPECT_EQ(rkl_set_active_ov(w, 0), 1);
    EXPECT_EQ(rkl_int_error, RKL_UNSUP_TRVN);
    rkl_close(w);
}

// ---- header rewriting on modify --------------------------------------------------

TEST(TrvnHeaderRewrite, GrowingTheHeaderOfAnExistingFileIsRefused) {
    TempDir dir;
    const std::string path = dir.file("r.trv");
    const View v{6, 3, 2, 4};
    write_images(path, {Image{v, {}, 0}});
    const Bytes before = read_file(path);
    RFILE *h = rkl_open_rm(path.c_str(), 1);
    ASSERT_NE(h, nullptr);
    std::vector<uint16_t> packets(300, 0);
    // The packet head again: 296 words follow the four of the head, 300 in all. With them the
    // header would need 1022 words, but the file has room for 510.
    packets[0] = 7;
    packets[2] = 296;
    ASSERT_EQ(set(h, 7, 300), 0);
    ASSERT_EQ(rkl_put_packet_data(h, packets.data()), 0);
    // The two calls above change only the handle. The refusal comes when the header should be
    // written, and the file must be the same byte for byte even after the close.
    EXPECT_EQ(rkl_write_header(h), 1);
    EXPECT_EQ(rkl_int_error, RKL_HDRFULL);
    rkl_close(h);
    EXPECT_EQ(read_file(path), before);
}

TEST(TrvnHeaderRewrite, ASmallerHeaderKeepsItsLengthAndItsLink) {
    TempDir dir;
    const std::string path = dir.file("k.trv");
    // The ten entries give image 0 a header of 766 words. The second image lies behind its pixels,
    // so a shorter header would move data that the link and the pixel offsets depend on.
    const std::vector<Image> images = {Image{{6, 3, 2, 4}, {}, 10}, Image{{5, 2, 2, 6}, {}, 0}};
    write_images(path, images);
    RFILE *h = rkl_open_rm(path.c_str(), 1);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(set(h, 5, 0), 0);  // drop the colour table: 510 words would do
    ASSERT_EQ(set(h, 6, 0), 0);
    EXPECT_EQ(rkl_write_header(h), 0);
    rkl_close(h);
    const Bytes f = read_file(path);
    EXPECT_EQ(rd16(f, 2), 766u);
    // The link to the next image, at byte 528, must survive the rewrite; the reads below follow it
    // to image 1.
    EXPECT_NE(rd32(f, 528), 0u);
    h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(get(h, 402), 2);
    check_view(h, images[0].full, "image 0");
    ASSERT_EQ(rkl_set_active_image(h, 1), 0);
    check_view(h, images[1].full, "image 1");
    rkl_close(h);
}

// ---- multi-image files ------------------------------------------------------------

const std::vector<Image> kThree = {
    Image{{13, 5, 2, 1}, {}, 65},
    Image{{7, 9, 3, 2}, {}, 0},
    Image{{20, 3, 2, 3}, {}, 10},
};

TEST(TrvnImages, RoundTripOfEveryImageInAnyOrder) {
    TempDir dir;
    const std::string path = dir.file("m.trv");
    write_images(path, kThree);
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(get(h, 402), 3);
    // The order has steps forward and back and a jump over image 1, so a selection cannot depend
    // on the images being visited in turn.
    for (int k : {0, 2, 1, 0, 1, 2}) {
        ASSERT_EQ(rkl_set_active_image(h, k), 0) << k;
        check_image(h, kThree[static_cast<size_t>(k)], k);
        // Only image 0 answers the count; counting keeps the selection.
        EXPECT_EQ(get(h, 402), k == 0 ? 3 : -1);
        RasterStat st{};
        ASSERT_EQ(rkl_get_stat(h, &st), 0);
        check_view(h, kThree[static_cast<size_t>(k)].full, "after counting");
    }
    EXPECT_EQ(rkl_set_active_image(h, 3), 1);
    EXPECT_EQ(rkl_int_error, RKL_NOIMAGE);
    rkl_rewind(h);
    // Image 2 was the last one selected, and the refusal must keep it. The rewind is needed
    // because its lines were just read to the end.
    check_view(h, kThree[2].full, "after a refused selection");
    rkl_close(h);
}

TEST(TrvnImages, OverviewsInEveryImage) {
    TempDir dir;
    const std::string path = dir.file("o.trv");
    // Overviews are written while the file is still a single image; the
    // following images are appended behind them.
    const std::vector<Image> images = {Image{{16, 8, 2, 1}, {{8, 4, 2, 2}}, 0}, Image{{9, 3, 3, 3}, {}, 0}};
    {
        RFILE *w = rkl_open_w(path.c_str());
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(set(w, 1, 16), 0);
        ASSERT_EQ(set(w, 2, 8), 0);
        ASSERT_EQ(set(w, 200, 1), 0);
        put_view(w, images[0].full);
        ASSERT_EQ(rkl_set_active_ov(w, 0), 0);
        ASSERT_EQ(set(w, 1, 8), 0);
        ASSERT_EQ(set(w, 2, 4), 0);
        put_view(w, images[0].overviews[0]);
        // Goes from the overview straight to a new image, without returning to full resolution
        // first.
        ASSERT_EQ(rkl_set_active_image(w, 1), 0) << rkl_int_error;
        // The new image starts with no overviews; the count of image 0 does not carry over.
        EXPECT_EQ(get(w, 200), 0);
        ASSERT_EQ(set(w, 1, 9), 0);
        ASSERT_EQ(set(w, 2, 3), 0);
        ASSERT_EQ(set(w, 3, 3), 0);
        put_view(w, images[1].full);
        rkl_close(w);
        ASSERT_EQ(rkl_int_error, 0);
    }
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(get(h, 402), 2);
    check_image(h, images[0], 0);
    ASSERT_EQ(rkl_set_active_image(h, 1), 0);
    check_image(h, images[1], 1);
    // Image 0 is checked once more after image 1, so its overviews must still be found after a
    // change of image.
    ASSERT_EQ(rkl_set_active_image(h, 0), 0);
    check_image(h, images[0], 0);
    rkl_close(h);
}

TEST(TrvnImages, AModifyHandleAppendsOnlyBehindTheLastImage) {
    TempDir dir;
    const std::string path = dir.file("a.trv");
    write_images(path, kThree);
    RFILE *h = rkl_open_rm(path.c_str(), 1);
    ASSERT_NE(h, nullptr);
    // The file has images 0 to 2, so only index 3 can append; 5 would leave a gap in the chain.
    EXPECT_EQ(rkl_set_active_image(h, 5), 1);
    EXPECT_EQ(rkl_int_error, RKL_NOIMAGE);
    const View fourth{11, 4, 2, 9};
    ASSERT_EQ(rkl_set_active_image(h, 3), 0) << rkl_int_error;
    ASSERT_EQ(set(h, 1, fourth.width), 0);
    ASSERT_EQ(set(h, 2, fourth.height), 0);
    // The table fields are cleared explicitly, as the handle was opened on an image with a table
    // of 65 entries.
    ASSERT_EQ(set(h, 5, 0), 0);
    ASSERT_EQ(set(h, 6, 0), 0);
    put_view(h, fourth);
    rkl_close(h);
    ASSERT_EQ(rkl_int_error, 0);

    h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(get(h, 402), 4);
    // Appending has to link the new image to the old last one, so the three older images are
    // checked in full for damage.
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(rkl_set_active_image(h, k), 0);
        check_image(h, kThree[static_cast<size_t>(k)], k);
    }
    ASSERT_EQ(rkl_set_active_image(h, 3), 0);
    check_view(h, fourth, "appended image");
    rkl_close(h);
}

TEST(TrvnImages, ASingleImageFileHasOnlyImageZero) {
    TempDir dir;
    const std::string path = dir.file("s.trv");
    write_images(path, {Image{{4, 2, 2, 1}, {}, 0}});
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(rkl_set_active_image(h, 0), 0);
    EXPECT_EQ(rkl_set_active_image(h, 1), 1);
    EXPECT_EQ(rkl_int_error, RKL_NOIMAGE);
    check_view(h, View{4, 2, 2, 1}, "image 0");
    rkl_close(h);
}

// ---- hostile chains -------------------------------------------------------------------

// Three hand-built images of 4 x 2 bytes; `patch` edits the bytes.
Bytes chain_file() {
    Bytes f;
    for (int i = 0; i < 3; ++i) {
        Bytes hd = header(2, 4, 2);
        if (i < 2) le32(hd, 528, static_cast<uint32_t>((i + 1) * (1024 + 8)));
        f = cat(f, hd);
        f = cat(f, Bytes(8, static_cast<unsigned char>(i + 1)));
    }
    return f;
}

struct ChainCase {
    const char *name;
    size_t at;      // header offset of the link to change
    // Signed and wider than the field, so the table can hold -8; the cast to 32 bits stores it as
    // 0xFFFFFFF8.
    int64_t link;   // new link
    int count;      // images counted (0: the chain is broken)
    // Changing the link in the header at 1032 still leaves images 0 and 1 within reach, and
    // changing the one at 2064 leaves all three.
    int reachable;  // images 0 to reachable - 1 can be selected
};

// Only the zero link is a proper end and gives a count; the others make counting fail with 0. The
// link 2576 leaves 520 bytes of the file, too few for a header, and 1036 points 4 bytes into image
// 1's own header.
const ChainCase kChains[] = {
    {"zero_link_ends_the_chain", 1032, 0, 2, 2},
    {"loop_to_itself", 1032, 1032, 0, 2},
    {"loop_backwards", 2064, 1032, 0, 3},
    {"loop_to_the_first", 2064, 0x7FFFFFFF, 0, 3},
    {"past_the_end", 1032, 1 << 30, 0, 2},
    {"negative", 1032, -8, 0, 2},
    {"header_cut_short", 1032, 2576, 0, 2},
    {"into_a_header", 1032, 1036, 0, 2},
};

class TrvnHostileChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(TrvnHostileChain, EndsInAnErrorWordAndTheHandleStaysUsable) {
    const ChainCase &c = GetParam();
    Bytes f = chain_file();
    le32(f, c.at + 528, static_cast<uint32_t>(c.link));
    MemImage m(f);
    RFILE *h = rkl_open_r(m.name());
    ASSERT_NE(h, nullptr);
    int count = -1;
    // Called directly and not through get(), which would record a failure if the count of a broken
    // chain is refused.
    rkl_get_hdr_data(h, 402, &count);
    EXPECT_EQ(count, c.count);
    if (c.count == 0) { EXPECT_EQ(rkl_int_error, RKL_READFAIL); }
    // Runs to index 3, one past the three images, so each case has at least one refused selection.
    for (int k = 1; k < 4; ++k) {
        const int r = rkl_set_active_image(h, k);
        if (k < c.reachable) {
            ASSERT_EQ(r, 0) << k;
            unsigned char l[4];
            ASSERT_EQ(rkl_get_line(h, l), 0);
            EXPECT_EQ(l[0], k + 1);
        } else {
            EXPECT_EQ(r, 1) << k;
            EXPECT_NE(rkl_int_error, 0);
        }
    }
    // After the refusals image 0 must still be selectable and read from its first line.
    ASSERT_EQ(rkl_set_active_image(h, 0), 0);
    unsigned char l[4];
    ASSERT_EQ(rkl_get_line(h, l), 0);
    EXPECT_EQ(l[0], 1);
    rkl_close(h);
}

INSTANTIATE_TEST_SUITE_P(Chains, TrvnHostileChain, ::testing::ValuesIn(kChains),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TrvnImages, AnImageWhoseViewCannotBeSelectedGivesUpTheStreamOnce) {
    TempDir dir;
    const std::string path = dir.file("bad.trv");
    Bytes f = chain_file();
    // The link and the start of the header stay as they were, so image 1 is found and the failure
    // comes later, when its view is set up.
    le32(f, 1032 + 184, 0);  // image 1 has no pixels per line
    write_file(path, f);
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(rkl_set_active_image(h, 1), 1);
    EXPECT_NE(rkl_int_error, 0);
    // The stream is closed and forgotten: closing the handle does not close
    // it again, and the handle refuses further work.
    EXPECT_EQ(h->stream, nullptr);
    unsigned char l[8];
    EXPECT_NE(rkl_get_line(h, l), 0);
    EXPECT_EQ(rkl_set_active_image(h, 2), 1);
    EXPECT_EQ(rkl_set_active_ov(h, 0), 1);
    EXPECT_EQ(rkl_seek(h, 1), 1);
    // The results of these two queries are ignored; they need only return on a handle without a
    // stream.
    int v = -1;
    rkl_get_hdr_data(h, 402, &v);
    rkl_get_hdr_data(h, 3, &v);
    rkl_close(h);
    EXPECT_EQ(rkl_int_error, 0);
    // The file itself is intact.
    EXPECT_EQ(read_file(path), f);
}

TEST(TrvnImages, AFaultyHeaderInTheChainKeepsTheActiveImage) {
    Bytes f = chain_file();
    // Here the header is rejected by its first word, before image 0 is given up, so the handle can
    // go on reading. In the test above the failure comes later and costs the stream.
    le16(f, 1032, 0x1234);  // image 1 is no TRVN header
    MemImage m(f);
    RFILE *h = rkl_open_r(m.name());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(rkl_set_active_image(h, 1), 1);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    unsigned char l[4];
    ASSERT_EQ(rkl_get_line(h, l), 0);
    EXPECT_EQ(l[0], 1);
    rkl_close(h);
}

}  // namespace

namespace {

// A type-2 colour table entry names its slot; a slot beyond the table's
// 256 must not land on another slot (300 would be slot 44 by its low byte).
TEST(TrvnColourTable, EntriesBeyondSlot255AreSkipped) {
    TempDir dir;
    const std::string path = dir.file("v.trv");
    write_images(path, {Image{{8, 2, 2, 1}, {}, 10}});
    Bytes f = read_file(path);
    // Confirms the place of entry 3, byte 1048, before it is edited; a different layout would
    // otherwise make the test change the wrong bytes.
    ASSERT_EQ(rd16(f, 1024 + 8 * 3), 3u);  // entry 3 names slot 3
    // Low byte first: 300 is 0x012C, so the bytes are 0x2C, which is 44, and 1.
    f[1024 + 8 * 3] = 300 & 0xFF;
    f[1024 + 8 * 3 + 1] = 300 >> 8;
    write_file(path, f);
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    // The table the pixels are expanded through: slot 3 moved away, slot 44
    // untouched, the others as written.
    const std::vector<uint16_t> t = colour_table(1);
    ASSERT_NE(h->vlt_in, nullptr);
    // The expanded table has three bytes a slot, so slot 3 is bytes 9 to 11. No entry names it any
    // more, and it stays zero.
    EXPECT_EQ(Bytes(h->vlt_in + 9, h->vlt_in + 12), (Bytes{0, 0, 0}));
    // Slot 44 lies outside the ten entries written, so any colour here would come from 300 cut to
    // its low byte.
    EXPECT_EQ(Bytes(h->vlt_in + 3 * 44, h->vlt_in + 3 * 45), (Bytes{0, 0, 0}));
    for (int i = 4; i < 10; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(h->vlt_in[3 * i + c], t[4 * i + 1 + c] >> 8) << i;
    // The caller gets the entries as the file holds them, slot 300 included.
    std::vector<uint16_t> back(256 * 4);
    ASSERT_EQ(rkl_get_vlt(h, back.data()), 0);
    EXPECT_EQ(back[4 * 3], 300);
    // Word 12 holds the changed slot number, so the comparison starts at 13: the three colours of
    // entry 3 and then entries 4 to 9 whole.
    EXPECT_EQ(std::vector<uint16_t>(back.begin() + 13, back.begin() + 40), std::vector<uint16_t>(t.begin() + 13, t.begin() + 40));
    EXPECT_EQ(back[4 * 44 + 1], 0);
    rkl_close(h);
}

}  // namespace

}  // namespace images_trvn_images_test

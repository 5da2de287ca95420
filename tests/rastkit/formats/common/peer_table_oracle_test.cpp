// Every writable format and data type, written through the plain put-line
// protocol and read back through a peer (netpbm, ImageMagick, libtiff's
// tools, GDAL, Ghostscript) and through the library, pixel for pixel.
//
// The library's own formats (TRVN), the formats no peer reads (symbol
// rasters, HRF, run-length scan files) and CALS type II documents (GDAL
// reads type I only) are read back through the library alone.  JPEG is
// lossy: the peer's decoder (djpeg) and the library's decode the same
// file to the same pixels.  PostScript is a printed page: Ghostscript
// prints each pixel to within its grey rounding (2 levels).  NITF images
// of 12 bits a sample are read back through the library alone: GDAL pairs
// the nibbles of two 12-bit samples in an order of its own instead of
// reading one stream most significant bit first.  BMP files hold their
// first line at the bottom (orientation 6, the writer's default), so the
// peer shows the lines in the other order.
#include "tests/rastkit/formats/common/peer_util.h"
#include "tests/rastkit/formats/common/write_table.h"

#include <algorithm>
#include <cstdlib>
#include <map>

using namespace writetable;
using peertest::have_tool;
using peertest::Pnm;
using rktest::TempDir;

namespace writetable {
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }
}  // namespace writetable

namespace {

enum class Form { Pnm, RawBands, Page, None };

struct Peer {
    const char *tool = nullptr;
    std::string command;  // {in}: the library's file, {out}: what the peer makes
    Form form = Form::None;
};

Peer peer_for(const Case &c) {
    auto pnm = [](const char *tool, const char *command) { return Peer{tool, command, Form::Pnm}; };
    switch (c.standard) {
        case 1:
            if (c.kind == Kind::Cmyk)
                return Peer{"gdal_translate", "gdal_translate -q -of ENVI -co INTERLEAVE=BSQ GTIFF_RAW:{in} {out}", Form::RawBands};
            return pnm("tifftopnm", "tifftopnm -byrow {in} > {out}");
        case 2: return pnm("giftopnm", "giftopnm {in} > {out}");
        case 3: return pnm("tgatoppm", "tgatoppm {in} > {out}");
        case 4: return pnm("bmptopnm", "bmptopnm {in} > {out}");
        case 5: return pnm("pcxtoppm", "pcxtoppm {in} > {out}");
        case 6: return pnm("djpeg", "djpeg -pnm {in} > {out}");
        case 9: return pnm("winicontopam", "winicontopam {in} | pamtopnm > {out}");
        case 11:
            if (c.dtype != 24) return {};  // type II documents
            return pnm("gdal_translate", "gdal_translate -q -of PNM -expand gray {in} {out}");
        case 12:
            if (c.bits == 12) return {};
            return pnm("gdal_translate", "gdal_translate -q -of PNM {in} {out}");
        case 13: return pnm("xbmtopbm", "xbmtopbm {in} > {out}");
        case 14: return pnm("pamtopnm", "pamtopnm {in} > {out}");
        case 15: return pnm("rasttopnm", "rasttopnm {in} > {out}");
        case 16: return pnm("gdal_translate", "gdal_translate -q -of PNM {in} {out}");
        case 21: return Peer{"gs", "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r4 -g34x44 -sOutputFile={out} {in}", Form::Page};
        default: return {};
    }
}

// The grey level a peer shows for a one-band sample: the palettes written
// without a caller table are grey ramps (4-bit palettes step by 17).
int shown_grey(const Case &c, uint32_t v) {
    if (c.kind == Kind::Byte && c.bits == 4 && (c.standard == 4 || c.standard == 9)) return static_cast<int>(v * 17);
    return static_cast<int>(v);
}

// The file name of a table case: the standard's usual extension.
std::string file_name(const Case &c) {
    static const std::map<int, const char *> ext = {
        {0, ".trv"}, {1, ".tif"}, {2, ".gif"}, {3, ".tga"}, {4, ".bmp"}, {5, ".pcx"}, {6, ".jpg"}, {9, ".ico"},
        {10, ".sym"}, {11, ".cal"}, {12, ".ntf"}, {13, ".xbm"}, {14, ".pnm"}, {15, ".ras"}, {16, ".usg"},
        {19, ".hrf"}, {20, ".rls"}, {21, ".ps"}};
    const auto e = ext.find(c.standard);
    return std::string("table_") + c.name + (e == ext.end() ? "" : e->second);
}

// The peer's picture with its rows in stored order (BMP: bottom row first).
Pnm in_stored_order(const Case &c, Pnm p) {
    if (c.standard != 4 || p.height <= 0) return p;
    const size_t row = static_cast<size_t>(p.width) * p.channels;
    for (int y = 0; y < p.height / 2; ++y)
        std::swap_ranges(p.samples.begin() + static_cast<std::ptrdiff_t>(y * row),
                         p.samples.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                         p.samples.begin() + static_cast<std::ptrdiff_t>((p.height - 1 - y) * row));
    return p;
}

// What the peer gives for plane p of pixel (x, y), against the image.
std::string compare(const Case &c, const Image &im, const Pnm &p) {
    if (p.width != im.width || p.height != im.height)
        return "peer size " + std::to_string(p.width) + "x" + std::to_string(p.height);
    int wrong = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            switch (c.kind) {
                case Kind::Binary:
                    // NITF one-bit grey images without a table store black as 0.
                    if (c.standard == 12) wrong += (p.at(x, y) == 0) != (im.at(0, x, y) != 0);
                    else wrong += (p.grey(x, y) < 128) != (im.at(0, x, y) != 0);
                    break;
                case Kind::Byte:
                    if (c.standard == 12) wrong += p.at(x, y) != im.at(0, x, y);  // raw samples
                    else wrong += p.grey(x, y) != shown_grey(c, im.at(0, x, y)) || (p.channels == 3 && (p.at(x, y, 0) != p.at(x, y, 1) || p.at(x, y, 1) != p.at(x, y, 2)));
                    break;
                case Kind::Word: wrong += p.at(x, y) != im.at(0, x, y); break;
                case Kind::Rgb:
                    for (int b = 0; b < 3; ++b) wrong += p.at(x, y, b) != im.at(b, x, y);
                    break;
                case Kind::Cmyk: break;
            }
        }
    return wrong == 0 ? "" : std::to_string(wrong) + " pixels differ";
}

class PeerTable : public testing::TestWithParam<Case> {};

TEST_P(PeerTable, ReadBackByThePeerAndByTheLibrary) {
    const Case &c = GetParam();
    TempDir dir;
    const std::string path = dir.file(file_name(c)), out = dir.file("peer.out");
    const Image im = make_image(c);
    ASSERT_EQ(write_plain(path, c, im), "");
    Image back;
    if (c.readable) {
        ASSERT_EQ(read_back(path, c, &back), "");
        if (!c.lossy) {
            ASSERT_EQ(back.v, im.v) << "the library reads other pixels";
        }
    }
    const Peer peer = peer_for(c);
    if (peer.form == Form::None) {
        // No peer reads this form: the library's reading above is the check.
        RecordProperty("peer", "none");
        return;
    }
    if (!have_tool(peer.tool)) GTEST_SKIP() << peer.tool << " not installed";
    std::string cmd = peer.command;
    cmd.replace(cmd.find("{in}"), 4, path);
    cmd.replace(cmd.find("{out}"), 5, out);
    ASSERT_TRUE(peertest::run(cmd)) << cmd;
    if (peer.form == Form::RawBands) {
        // Band-sequential samples, one byte each.
        const rktest::Bytes raw = rktest::read_file(out);
        ASSERT_EQ(raw.size(), im.v.size());
        for (size_t i = 0; i < raw.size(); ++i) ASSERT_EQ(raw[i], im.v[i]) << "sample " << i;
        return;
    }
    const Pnm p = in_stored_order(c, peertest::read_pnm(out));
    if (peer.form == Form::Page) {
        // A 40 x 30 image fills 720 x 540 points of the letter page,
        // turned a quarter: at 4 dots an inch pixel (x, y) of the image is
        // dot (2 + y, 41 - x), and its grey (or its black) is that dot's.
        ASSERT_EQ(p.width, 34);
        ASSERT_EQ(p.height, 44);
        int wrong = 0;
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) {
                const int dot = p.grey(2 + y, 41 - x);
                int want;
                if (c.kind == Kind::Binary) want = im.at(0, x, y) ? 0 : 255;
                else if (c.kind == Kind::Rgb) want = (77 * im.at(0, x, y) + 150 * im.at(1, x, y) + 29 * im.at(2, x, y)) >> 8;
                else want = static_cast<int>(im.at(0, x, y));
                wrong += std::abs(dot - want) > 2;
            }
        EXPECT_EQ(wrong, 0) << "printed pixels differ";
        return;
    }
    if (c.lossy) {
        // The peer's decoder and the library's give the same pixels.
        ASSERT_EQ(p.width, back.width);
        ASSERT_EQ(p.height, back.height);
        int wrong = 0;
        for (int y = 0; y < back.height; ++y)
            for (int x = 0; x < back.width; ++x)
                for (int b = 0; b < back.planes; ++b) wrong += p.at(x, y, p.channels == 3 ? b : 0) != back.at(b, x, y);
        EXPECT_EQ(wrong, 0) << "djpeg and the library decode differently";
        return;
    }
    EXPECT_EQ(compare(c, im, p), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, PeerTable, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

}  // namespace

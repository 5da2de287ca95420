// The colour tables the library writes from the caller's 8-byte entries, as
// the peers see them: ImageMagick's `identify -verbose`, GDAL's `gdalinfo`
// (NITF) and libtiff's `tiffinfo -c` (TIFF) list each file's colour map.
#include "tests/rastkit/formats/common/palette_cases.h"

#include <array>
#include <cstdio>
#include <map>
#include <sstream>

namespace {

using rktest::TempDir;

// The peers that list a colour map: the command, the line that starts the
// list and the form of an entry "i: red green blue".
struct MapLister {
    const char *command, *start, *entry;
    int shift;  // the peer's intensities: 8 bits (8) or 16 bits (0)
};
const MapLister kMagickMap{"identify -verbose", "Colormap:", " %d: (%d,%d,%d)", 8};
const MapLister kGdalMap{"gdalinfo", "Color Table", " %d: %d,%d,%d", 8};
const MapLister kTiffinfoMap{"tiffinfo -c", "Color Map:", " %d: %d %d %d", 0};

const MapLister &map_lister_of(const palettecases::Case &c) {
    return c.standard == 12 ? kGdalMap : c.standard == 1 ? kTiffinfoMap : kMagickMap;
}

// The colour map a peer lists: entry number -> red, green, blue.
std::map<int, std::array<int, 3>> peer_colour_map(const std::string &path, const MapLister &peer) {
    std::map<int, std::array<int, 3>> out;
    const std::string cmd = std::string(peer.command) + " '" + path + "' 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.find(peer.start) != std::string::npos) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        int i, r, g, b;
        if (std::sscanf(line.c_str(), peer.entry, &i, &r, &g, &b) != 4) break;
        out[i] = {r, g, b};
    }
    return out;
}

class PalettePeer : public ::testing::TestWithParam<palettecases::Case> {};

TEST_P(PalettePeer, PeerSeesTheCallersColours) {
    const palettecases::Case &c = GetParam();
    const MapLister &peer = map_lister_of(c);
    const std::string tool = std::string(peer.command).substr(0, std::string(peer.command).find(' '));
    if (!fmttest::have_tool(tool.c_str())) GTEST_SKIP() << tool << " is not installed";
    TempDir dir;
    const std::string path = dir.file(std::string("p") + c.suffix);
    std::vector<uint16_t> table = palettecases::table_of(c.entries);
    ASSERT_EQ(palettecases::write_case(path, c, table), "");
    const auto map = peer_colour_map(path, peer);
    ASSERT_GE(map.size(), static_cast<size_t>(c.entries)) << "the peer lists no colour map";
    for (int i = 0; i < c.entries; ++i) {
        ASSERT_TRUE(map.count(i)) << i;
        const std::array<int, 3> want = {table[4 * i + 1] >> peer.shift, table[4 * i + 2] >> peer.shift,
                                         table[4 * i + 3] >> peer.shift};
        EXPECT_EQ(map.at(i), want) << "entry " << i;
    }
}

// The formats a peer reads with their colour maps (no peer reads TRVN;
// ImageMagick lists no colour map for icons).
std::vector<palettecases::Case> palette_peer_cases() {
    std::vector<palettecases::Case> out;
    for (const auto &c : palettecases::cases())
        if (c.standard != 0 && c.standard != 9) out.push_back(c);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Formats, PalettePeer, ::testing::ValuesIn(palette_peer_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

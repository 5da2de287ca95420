// A writer of ASRP and USRP products for the tests: real ISO 8211 files
// (leader, directory, field area; a data descriptive record with field
// controls, subfield names and formats, since GDAL's SRP driver reads by
// subfield name) for the general information file (GEN), the quality file
// (QAL, the colour table), the source file (SOU, legend tile blocks), the
// image files (IMG) and legend images (L01 ...), with uncompressed tiles or
// run-length tiles of 4-bit or 8-bit counts.  The subfield widths are
// chosen so that the reader's fixed positions land on the named subfields.
#pragma once

#include "tests/rastkit/formats/format_test_util.h"

#include <cstdio>
#include <string>
#include <vector>

namespace srpfix {

using fmttest::Image;
using rktest::Bytes;

constexpr char FT = 0x1E, UT = 0x1F;

struct FieldDef {
    std::string tag, name, array, format;
    char structure = '1';  // 1 vector, 2 array (repeating)
};

struct Field {
    std::string tag, data;  // data ends with its field terminator
};

struct EntryMap {
    int length, position, tag;
};

inline std::string digits(long long v, int width) {
    char b[32];
    std::snprintf(b, sizeof b, "%0*lld", width, v);
    return std::string(b).substr(0, static_cast<size_t>(width));
}
inline std::string padded(const std::string &s, size_t width) {
    std::string t = s.substr(0, width);
    t.resize(width, ' ');
    return t;
}
inline std::string real(double v, int width) {
    char b[32];
    std::snprintf(b, sizeof b, "%*.*f", width, 3, v);
    return std::string(b).substr(0, static_cast<size_t>(width));
}

// One ISO 8211 record: leader, directory, field area.
inline std::string record(bool ddr, EntryMap m, const std::vector<Field> &fields) {
    std::string dir, area;
    for (const Field &f : fields) {
        dir += padded(f.tag, static_cast<size_t>(m.tag)) + digits(static_cast<long long>(f.data.size()), m.length) +
               digits(static_cast<long long>(area.size()), m.position);
        area += f.data;
    }
    dir += FT;
    const size_t base = 24 + dir.size();
    const size_t total = base + area.size();
    std::string leader = digits(total > 99999 ? 0 : static_cast<long long>(total), 5);
    leader += ddr ? "2L   06" : " D     ";
    leader += digits(static_cast<long long>(base), 5);
    leader += "   ";
    leader += std::to_string(m.length) + std::to_string(m.position) + "0" + std::to_string(m.tag);
    return leader + dir + area;
}

inline std::string ddr(EntryMap m, const std::vector<FieldDef> &defs) {
    std::vector<Field> fields;
    fields.push_back({"0000", std::string("0000;&") + "SRP_TEST_FILE" + FT});
    for (const FieldDef &d : defs)
        fields.push_back({d.tag, std::string(1, d.structure) + "600;&" + d.name + UT + d.array + UT + d.format + FT});
    return record(true, m, fields);
}

struct Product {
    bool usrp = false;
    int across = 2, down = 1;
    int count_bits = 8;             // 0 uncompressed, 4 or 8
    bool index_map = true;          // 'Y': the tile index map is written
    std::vector<int> empty_tiles;   // tiles stored as map value 0
    std::vector<int> colours;       // indices listed in the quality file (1 ... 16 by default)
    std::string stem = "ABCDEF01";  // 8 characters: names stem + ".IMG" etc.
    bool lower_case = false;
};

inline std::vector<int> default_colours() {
    std::vector<int> c;
    for (int i = 1; i <= 16; ++i) c.push_back(i);
    return c;
}
inline int colour_of(int index, int channel) { return (index * 37 + channel * 91 + 11) % 256; }

inline bool write(const std::string &path, const std::string &s) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(s.data(), 1, s.size(), f) == s.size();
    return std::fclose(f) == 0 && ok;
}

inline std::string ext(const Product &p, const std::string &e) {
    std::string s = e;
    if (p.lower_case)
        for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The tile block (54 characters) of an image or legend named `name`.
inline std::string tile_block(const Product &p, const std::string &name) {
    std::string s = digits(0, 6) + digits(0, 6) + digits(0, 6) + digits(0, 6);
    s += digits(p.down, 3) + digits(p.across, 3) + "128128";
    s += "111";
    s += std::to_string(p.count_bits) + "8";
    s += padded(name, 12);
    s += p.index_map ? "Y" : "N";
    return s;
}

inline std::string map_field(const std::vector<long long> &map) {
    std::string s;
    for (long long v : map) s += digits(v, 11);
    return s + FT;
}

// Tile data: the tiles of `im` (indices) coded as the product says, and the
// map values.
inline std::string tiles(const Product &p, const Image &im, long long data_start, std::vector<long long> &map) {
    std::string out;
    const int n = p.across * p.down;
    map.assign(static_cast<size_t>(n), 0);
    int stored = 0;
    for (int t = 0; t < n; ++t) {
        bool empty = false;
        for (int e : p.empty_tiles) empty = empty || e == t;
        if (empty) continue;
        const int x0 = (t % p.across) * 128, y0 = (t / p.across) * 128;
        auto pel = [&](int x, int y) { return static_cast<unsigned char>(im.at(0, x0 + x, y0 + y)); };
        if (p.count_bits == 0) {
            // Map value k: the k-th tile, at k x 16384 + 8192.
            ++stored;
            map[t] = stored;
            const long long at = stored * 16384LL + 8192 - data_start;
            if (static_cast<long long>(out.size()) < at) out.resize(static_cast<size_t>(at), '\0');
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 128; ++x) out += static_cast<char>(pel(x, y));
            continue;
        }
        const long long offset = static_cast<long long>(out.size());
        map[t] = p.usrp ? data_start + offset : offset + 1;
        for (int y = 0; y < 128; ++y) {
            std::vector<std::pair<int, unsigned char>> runs;
            const int limit = p.count_bits == 8 ? 255 : 15;
            for (int x = 0; x < 128;) {
                int k = 1;
                while (x + k < 128 && k < limit && pel(x + k, y) == pel(x, y)) ++k;
                runs.push_back({k, pel(x, y)});
                x += k;
            }
            if (p.count_bits == 8) {
                for (auto [c, v] : runs) {
                    out += static_cast<char>(c);
                    out += static_cast<char>(v);
                }
                continue;
            }
            for (size_t r = 0; r < runs.size();) {
                const auto [c1, v1] = runs[r++];
                const bool last = r == runs.size();
                const int c2 = last ? 0 : runs[r].first;
                out += static_cast<char>((c1 << 4) | (v1 >> 4));
                out += static_cast<char>(((v1 & 0x0F) << 4) | c2);
                if (!last) out += static_cast<char>(runs[r++].second);
            }
        }
    }
    return out;
}

// The image (or legend image) file: the record "IMG", a padding field, then
// the tile data at the position the tiles' map values give.
inline std::string image_file(const Product &p, const Image &im, std::vector<long long> &map) {
    const EntryMap m{9, 9, 3};
    const std::string head = ddr({4, 4, 3}, {{"001", "RECORD_ID_FIELD", "RTY!RID", "(A(3),A(2))"},
                                             {"PAD", "PADDING_FIELD", "PAD", "(A)"},
                                             {"IMG", "PIXEL_FIELD", "*PIX", "(A(1))", '2'}});
    // Where the first tile must start: 4096 (ASRP run-length: map value + 4095),
    // 24576 (uncompressed: map value 1 at 16384 + 8192); USRP run-length tiles
    // sit at their map value, here 4096 on.
    const long long start = p.count_bits == 0 ? 24576 : 4096;
    const std::string probe = record(false, m, {{"001", std::string("IMG02") + FT}, {"PAD", std::string(1, FT)},
                                                {"IMG", ""}});
    const long long pad = start - static_cast<long long>(head.size() + probe.size());
    const std::string data = tiles(p, im, start, map) + FT;
    return head + record(false, m, {{"001", std::string("IMG02") + FT},
                                    {"PAD", std::string(static_cast<size_t>(pad), ' ') + FT},
                                    {"IMG", data}});
}

inline std::vector<FieldDef> gen_defs(bool usrp) {
    const std::string names =
        usrp ? "STR!LOD!LAD!UNIloa!ZNA!ARV!NEO!SWO!SWA!NWO!NWA!SCA!PSP!IMR!LSO!PSO!BRV!NEA!SEO!SEA!TXT"
             : "STR!LOD!LAD!SWO!SWA!NWO!NWA!SCA!PSP!IMR!ARV!BRV!LSO!PSO!ZNA!UNIloa!NEO!NEA!SEO!SEA!TXT";
    const std::string format =
        usrp ? "(I(1),A(1),A(1),A(1),I(2),I(8),A(5),4R(10),I(9),R(5),A(1),2R(10),I(8),4A(1))"
             : "(I(1),A(1),A(1),4R(10),I(9),R(5),A(1),2I(8),2R(10),I(2),6A(1))";
    return {{"001", "RECORD_ID_FIELD", "RTY!RID", "(A(3),A(2))"},
            {"DSI", "DATA_SET_ID_FIELD", "PRT!NAM", "(A,A)"},
            {"GEN", "GENERAL_INFORMATION_FIELD", names, format},
            {"SPR", "DATA_SET_PARAMETERS_FIELD", "NUL!NUS!NLL!NLS!NFL!NFC!PNC!PNL!COD!ROD!POR!PCB!PVB!BAD!TIF",
             "(4I(6),4I(3),3A(1),2I(1),A(12),A(1))"},
            {"BDF", "BAND_ID_FIELD", "*BID!WS1!WS2", "(A(5),I(5),I(5))", '2'},
            {"TIM", "TILE_INDEX_MAP_FIELD", "*TSI", "(I(11))", '2'}};
}

inline std::string gen_file(const Product &p, const std::vector<long long> &map) {
    const std::string name = p.stem.substr(0, p.usrp ? 6 : 8);
    std::string gen = "4NN";
    if (p.usrp) gen += "N" + digits(32, 2) + digits(1000, 8) + "     ";
    gen += real(10.0, 10) + real(50.0, 10) + real(10.5, 10) + real(50.25, 10);
    gen += digits(250000, 9) + real(1.0, 5) + "N";
    if (p.usrp) gen += real(10.0, 10) + real(50.25, 10) + digits(1000, 8) + "NNNN";
    else gen += digits(3600000, 8) + digits(3600000, 8) + real(10.0, 10) + real(50.25, 10) + "32NNNNNN";
    const std::string img = p.stem + ext(p, ".IMG");
    std::vector<Field> f = {{"001", std::string("GIN01") + FT},
                            {"DSI", std::string(p.usrp ? "USRP" : "ASRP") + UT + name + FT},
                            {"GEN", gen + FT},
                            {"SPR", tile_block(p, img) + FT},
                            {"BDF", std::string("Red  0000000000") + FT}};
    if (p.index_map) f.push_back({"TIM", map_field(map)});
    const EntryMap m = p.usrp ? EntryMap{4, 3, 3} : EntryMap{5, 4, 3};
    return ddr(p.usrp ? EntryMap{3, 3, 3} : EntryMap{4, 4, 3}, gen_defs(p.usrp)) + record(false, m, f);
}

inline std::string qal_file(const Product &p) {
    std::string col;
    const std::vector<int> list = p.colours.empty() ? default_colours() : p.colours;
    for (int i : list)
        col += digits(i, 3) + UT + digits(colour_of(i, 0), 3) + digits(colour_of(i, 1), 3) +
               digits(colour_of(i, 2), 3) + UT;
    col += FT;
    std::vector<FieldDef> defs = {{"001", "RECORD_ID_FIELD", "RTY!RID", "(A(3),A(2))"}};
    for (const char *t : {"QSR", "QUV", "CPS", "CPT", "SPT"}) defs.push_back({t, "QUALITY_FIELD", "TXT", "(A)"});
    defs.push_back({"COL", "COLOUR_CODE_ID_FIELD", "*CCD!NSR!NSG!NSB!CDX", "(I,3I(3),A)", '2'});
    std::vector<Field> f = {{"001", std::string("QAL01") + FT}};
    for (const char *t : {"QSR", "QUV", "CPS", "CPT", "SPT"}) f.push_back({t, std::string("x") + FT});
    f.push_back({"COL", col});
    const EntryMap m = p.usrp ? EntryMap{3, 3, 3} : EntryMap{4, 4, 3};
    return ddr(m, defs) + record(false, m, f);
}

// The source file: a first data record, then one legend record per name
// (record type, a text field, the tile block, the tile index map).
inline std::string sou_file(const Product &p, const std::vector<std::string> &legends,
                            const std::vector<long long> &map) {
    const std::vector<FieldDef> defs = {{"001", "RECORD_ID_FIELD", "RTY!RID", "(A(3),A(2))"},
                                        {"LGT", "LEGEND_TYPE_FIELD", "TYP", "(A(4))"},
                                        {"LGN", "LEGEND_NAME_FIELD", "TXT", "(A)"},
                                        {"SPR", "DATA_SET_PARAMETERS_FIELD",
                                         "NUL!NUS!NLL!NLS!NFL!NFC!PNC!PNL!COD!ROD!POR!PCB!PVB!BAD!TIF",
                                         "(4I(6),4I(3),3A(1),2I(1),A(12),A(1))"},
                                        {"TIM", "TILE_INDEX_MAP_FIELD", "*TSI", "(I(11))", '2'}};
    std::string s = ddr(p.usrp ? EntryMap{3, 3, 3} : EntryMap{4, 4, 3}, defs);
    s += record(false, {4, 4, 3}, {{"001", std::string("SOU01") + FT}, {"LGN", std::string("sources") + FT}});
    for (const std::string &l : legends) {
        s += record(false, {4, 4, 3},
                    {{"001", std::string("LEG01") + FT},
                     {"LGT", std::string("LEGD") + FT},
                     {"LGN", std::string("legend ") + l + FT},
                     {"SPR", tile_block(p, l) + FT},
                     {"TIM", p.index_map ? map_field(map) : std::string("00000000000") + FT}});
    }
    return s;
}

// Writes GEN, QAL and IMG of `p` with the pels of `im` (indices, one band,
// across x 128 by down x 128) into `dir`; answers the image file's path.
inline std::string write_product(const std::string &dir, const Product &p, const Image &im) {
    std::vector<long long> map;
    const std::string img = image_file(p, im, map);
    const std::string base = dir + "/" + p.stem;
    if (!write(base + ext(p, ".IMG"), img) || !write(base + ext(p, ".GEN"), gen_file(p, map)) ||
        !write(base + ext(p, ".QAL"), qal_file(p)))
        return {};
    return base + ext(p, ".IMG");
}

// Writes the legend images named `legends` (their last three characters
// "Lnn"), all with the pels of `im`, their source file and the quality file.
inline bool write_legends(const std::string &dir, const Product &p, const Image &im,
                          const std::vector<std::string> &legends) {
    std::vector<long long> map;
    const std::string img = image_file(p, im, map);
    for (const std::string &l : legends)
        if (!write(dir + "/" + l, img)) return false;
    return write(dir + "/" + p.stem + ext(p, ".SOU"), sou_file(p, legends, map)) &&
           write(dir + "/" + p.stem + ext(p, ".QAL"), qal_file(p));
}

}  // namespace srpfix

// ADRG and ADRI map images (standard 8, read only).
//
// What it is: a product of ISO 8211 files: a general information file
// ("...01.GEN") whose records give each image's tile layout and tile index
// map, the image files (".IMG", tiles of 128 x 128 bytes per band from byte
// 2048 for ADRG, three planes red, green, blue per tile; from byte 512 for
// ADRI, one plane), overview images (".OVR"), legends (".L<nn>" with a
// ".SOU" source file) and colour patches (".CPH").  The file-kind test also
// recognises ASRP and USRP image files, which asrp.cpp reads.
// Read: the image named at the open through its companion files, as a tiled
// handle (data type 27 or 2); every tile is positioned by its map value, so
// tiles stored out of map order read right; empty tiles read as zeros;
// interleaved reads of colour tiles give the three planes side by side.
// Known limits: companion files are read whole (at most 64 MB) and every
// position taken from their digits is checked against the bytes read; a
// record whose length does not move forward ends a search with
// RKL_READFAIL; names of any length.
#include "rastkit/src/formats/adrg/adrg.h"
#include "rastkit/src/formats/adrg/asrp.h"
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/tiling.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace rastkit;

namespace {

constexpr int kTile = 128;
constexpr int kPlane = kTile * kTile;
constexpr int64_t kMaxCompanion = 64 << 20;

AdrgSpecs *specs_of(RFILE *h) { return static_cast<AdrgSpecs *>(h->specs); }

// A companion file read whole, with a cursor that never leaves it.
struct Cursor {
    std::vector<unsigned char> d;
    int64_t pos = 0;
    int64_t record = 0;  // start of the record being read
    bool ok = true;

    int64_t size() const { return static_cast<int64_t>(d.size()); }
    bool at(int64_t p) {
        if (p < 0 || p > size()) ok = false;
        else pos = p;
        return ok;
    }
    bool skip(int64_t n) { return at(pos + n); }
    // Up to `digits` decimal digits; the first non-digit is left unread.
    long number(int digits) {
        if (pos >= size()) {
            ok = false;
            return 0;
        }
        long v = 0;
        for (int k = 0; k < digits && pos < size() && std::isdigit(d[pos]); ++k) v = v * 10 + (d[pos++] - '0');
        return v;
    }
    // A field of exactly `width` characters read as a decimal number.
    long fixed(int width) {
        if (pos + width > size()) {
            ok = false;
            return 0;
        }
        const std::string t(d.begin() + pos, d.begin() + pos + width);
        pos += width;
        return std::strtol(t.c_str(), nullptr, 10);
    }
    std::string text(int n) {
        if (pos + n > size()) {
            ok = false;
            return {};
        }
        std::string t(d.begin() + pos, d.begin() + pos + n);
        pos += n;
        return t;
    }
};

bool load(RFILE *h, const std::string &name, Cursor &c) {
    void *f = h->io_open(name.c_str(), "rb");
    if (f == nullptr) return false;
    bool ok = h->io_seek(f, 0, 2) == 0;
    const int64_t n = ok ? h->io_tell(f) : -1;
    ok = ok && n >= 0 && n <= kMaxCompanion && h->io_seek(f, 0, 0) == 0;
    if (ok) {
        try {
            c.d.assign(static_cast<size_t>(n), 0);
        } catch (...) {
            ok = false;
        }
    }
    ok = ok && (n == 0 || h->io_read(c.d.data(), 1, static_cast<size_t>(n), f) == static_cast<size_t>(n));
    h->io_close(f);
    return ok;
}

// Moves past n records, then to offset B + 6 of the record reached (past
// its record identifier field).  A length that does not move forward fails.
bool skip_records(Cursor &c, int n) {
    for (int i = 0; i < n && c.ok; ++i) {
        const int64_t start = c.pos;
        const long length = c.number(5);
        if (!c.ok || length <= 0) return false;
        c.at(start + length);
    }
    if (!c.ok) return false;
    c.record = c.pos;
    c.number(5);
    c.skip(8);
    const long base = c.number(5);
    return c.ok && c.at(c.pos + base - 11);
}

// The record after the one being read, positioned as by skip_records.
bool next_record(Cursor &c) {
    if (!c.at(c.record)) return false;
    const long length = c.number(5);
    if (!c.ok || length <= 0) return false;
    return c.at(c.record + length) && skip_records(c, 0);
}

std::string lower(std::string s) {
    for (char &ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

bool ends_with(const std::string &s, const std::string &t) {
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The tile layout ("%3d%3d", 29 bytes, the flag, the map) at the cursor.
int read_layout(RFILE *h, Cursor &c, AdrgSpecs *s) {
    s->down = static_cast<int32_t>(c.fixed(3));
    s->across = static_cast<int32_t>(c.fixed(3));
    c.skip(29);
    const std::string flag = c.text(1);
    if (!c.ok || s->down <= 0 || s->across <= 0) return RKL_RAISE(h, RKL_READFAIL, "ADRE/adropen");
    const size_t tiles = static_cast<size_t>(s->down) * static_cast<size_t>(s->across);
    s->map = static_cast<int32_t *>(std::calloc(tiles, sizeof(int32_t)));
    if (s->map == nullptr) return RKL_RAISE(h, RKL_MALLOC, "ADRE/adropen");
    if (flag == "Y") {
        c.skip(s->dtype == 2 ? 17 : 47);
        for (size_t i = 0; i < tiles && c.ok; ++i) s->map[i] = static_cast<int32_t>(c.number(5));
        if (!c.ok) return RKL_RAISE(h, RKL_READFAIL, "ADRE/adropen");
    } else if (flag == "N") {
        for (size_t i = 0; i < tiles; ++i) s->map[i] = static_cast<int32_t>(i + 1);
    }
    return 0;
}

// Finds the data record naming this image: `offset` bytes into the record,
// `length` bytes of which the first 8 are the name.
bool find_named_record(Cursor &c, const std::string &file, int offset, int length, bool lower_case) {
    for (;;) {
        c.skip(offset);
        std::string name = c.text(length);
        if (!c.ok) return false;
        name.resize(8);
        if (lower_case) name = lower(name);
        if (adr_name_index(name.c_str(), file.c_str()) >= 0) return true;
        if (!next_record(c)) return false;
    }
}

int set_kind(RFILE *h, AdrgSpecs *s, const std::string &gen) {
    const int kind = adr_gen_kind(h, gen.c_str());
    if (kind == 1) s->dtype = 27;
    else if (kind == 2) s->dtype = 2;
    else return RKL_RAISE(h, kind < 0 ? RKL_READFAIL : RKL_BADFORMAT, "ADRE/adropen");
    return 0;
}

int64_t tile_count(const AdrgSpecs *s) { return static_cast<int64_t>(s->across) * s->down; }
int64_t tile_position(const AdrgSpecs *s, int t) {
    const int64_t k = s->map[t] - 1;
    return s->dtype == 27 ? 2048 + 3 * k * kPlane : 512 + k * kPlane;
}

void rewind_handle(RFILE *h) { cdras_seek(h, 0); }

void install_slots(RFILE *h) {
    h->Getline = rkl_generic_getline;
    h->Getlinefromtile = rkl_getline_from_tiles;
    // Lines in order through the tile row cache: the resampled view reads
    // its source lines through Get_line, which must advance.
    h->Get_line = rkl_getline_from_tiles;
    h->Gettile = adr_get_tile;
    h->Seek = cdras_seek;
    h->Rewind = rewind_handle;
    h->Get_hdr_data = adr_get_hdr_data;
    h->Get_stat = adr_get_stat;
    h->Get_format = adr_get_format;
    h->Close = adr_free_specs;
    h->Free_specs = adr_free_specs;
}

}  // namespace

// The ISO 8211 file-kind test: 1 ADRG image, 2 legend, 3 ASRP/USRP image.
int adr_check_file_kind(RFILE *h, const char *, const unsigned char *bytes5) {
    if (h == nullptr || h->stream == nullptr || std::memcmp(bytes5, "2L   ", 5) != 0) return 0;
    Cursor c;
    c.d.assign(1024, 0);
    const int64_t saved = h->io_tell(h->stream);
    const bool read = h->io_seek(h->stream, 0, 0) == 0 && h->io_read(c.d.data(), 1, 1024, h->stream) == 1024;
    h->io_seek(h->stream, saved < 0 ? 0 : saved, 0);
    if (!read) return 0;
    const long length = c.number(5);
    if (!c.ok || length < 0 || length + 12 >= 1024 || !c.at(length + 12)) return 0;
    const long base = c.number(5);
    if (!c.ok || length + base + 5 > 1024) return 0;
    const unsigned char *f = c.d.data() + length + base;
    if (std::memcmp(f, "IMG01", 5) == 0) return 1;
    if (std::memcmp(f, "LEG", 3) == 0) return 2;
    if (std::memcmp(f, "IMG", 3) == 0) return 3;
    return 0;
}

extern "C" {

int adr_name_index(const char *text, const char *path) {
    if (text == nullptr || path == nullptr) return -1;
    const char *file = path;
    for (const char *p = path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') file = p + 1;
    }
    const char *found = std::strstr(file, text);
    return found != nullptr ? static_cast<int>(found - file) : -1;
}

int adr_gen_kind(RFILE *h, const char *name) {
    Cursor c;
    if (!load(h, name, c)) return -1;
    const long l0 = c.number(5);
    if (!c.ok || !c.at(l0 + 12)) return 0;
    const long b1 = c.number(5);
    const int64_t p = l0 + b1 + 15;
    if (!c.ok || !c.at(p + 12)) return 0;
    const long b2 = c.number(5);
    if (!c.ok || !c.at(p + b2 + 6)) return 0;
    const std::string kind = c.text(4);
    if (!c.ok) return 0;
    return kind == "ADRG" ? 1 : (kind == "ADRI" ? 2 : 0);
}

void adr_free_specs(RFILE *h) {
    AdrgSpecs *s = specs_of(h);
    if (s == nullptr) return;
    if (s->stream != nullptr) h->io_close(s->stream);
    std::free(s->map);
    std::free(s);
    h->specs = nullptr;
}

int adr_read_header(RFILE *h, const char *name) {
    AdrgSpecs *s = specs_of(h);
    const std::string file(name);
    Cursor c;
    auto ext = [&](const char *upper) {
        if (ends_with(file, upper)) return 1;
        if (ends_with(file, lower(upper))) return 2;
        return 0;
    };
    int e;
    if ((e = ext(".OVR")) != 0) {
        const std::string gen = file.substr(0, file.size() - 3) + (e == 1 ? "GEN" : "gen");
        if (set_kind(h, s, gen) != 0) return 1;
        if (!load(h, gen, c) || !skip_records(c, 2) || !c.skip(76)) return RKL_RAISE(h, RKL_READFAIL, "ADRE/adropen");
        if (read_layout(h, c, s) != 0) return 1;
    } else if ((e = ext(".IMG")) != 0) {
        if (file.size() < 6) return RKL_RAISE(h, RKL_READFAIL, "ADRE/adropen");
        const std::string gen = file.substr(0, file.size() - 6) + (e == 1 ? "01.GEN" : "01.gen");
        if (set_kind(h, s, gen) != 0) return 1;
        if (!load(h, gen, c) || !skip_records(c, 3) || !find_named_record(c, file, 4, 9, e == 2) || !c.skip(243))
            return RKL_RAISE(h, RKL_READFAIL, "ADRE/adropen");
        if (read_layout(h, c, s) != 0) return 1;
    } else if (ext(".CPH") != 0) {
        s->dtype = 27;
        s->across = s->down = 4;
        s->map = static_cast<int32_t *>(std::calloc(16, sizeof(int32_t)));
        if (s->map == nullptr) return RKL_RAISE(h, RKL_MALLOC, "ADRE/adropen");
        for (int i = 0; i < 16; ++i) s->map[i] = i + 1;
    } else if (file.size() >= 6 && (file[file.size() - 4] == '.' && (file[file.size() - 3] == 'L' || file[file.size() - 3] == 'l'))) {
        // Legend "<name>.L<nn>": its source file is "<name with nn>.SOU".
        const bool lower_case = file[file.size() - 3] == 'l';
        std::string sou = file;
        sou[sou.size() - 6] = file[file.size() - 2];
        sou[sou.size() - 5] = file[file.size() - 1];
        sou.replace(sou.size() - 4, 4, lower_case ? ".sou" : ".SOU");
        s->dtype = 27;
        if (!load(h, sou, c) || !skip_records(c, 2) || !find_named_record(c, file, 0, 8, lower_case) || !c.skip(26))
            return RKL_RAISE(h, RKL_READFAIL, "ADRE/adropen");
        if (read_layout(h, c, s) != 0) return 1;
    } else {
        return RKL_RAISE(h, RKL_READFAIL, "ADRE/adropen");
    }
    s->tile_size = kTile;
    s->stream = h->io_open(name, "rb");
    if (s->stream == nullptr) return RKL_RAISE(h, RKL_READFAIL, "ADRE/adropen");
    s->position = s->dtype == 27 ? 2048 : 512;
    if (h->io_seek(s->stream, s->position, 0) != 0) return RKL_RAISE(h, RKL_READFAIL, "ADRE/adropen");
    s->current = 0;
    return 0;
}

RFILE *adr_open_read(RFILE *h, const char *name) {
    auto fail = [h](int word) {
        adr_free_specs(h);
        release_handle(h, false);
        RKL_RAISE(nullptr, word != 0 ? word : RKL_READFAIL, "ADRE/adropen");
        return static_cast<RFILE *>(nullptr);
    };
    auto *s = static_cast<AdrgSpecs *>(std::calloc(1, sizeof(AdrgSpecs)));
    if (s == nullptr) return fail(RKL_MALLOC);
    std::free(h->specs);
    h->specs = s;
    if (name == nullptr || adr_read_header(h, name) != 0) return fail(static_cast<int>(h->last_error));
    // Sizes in pels must stay countable.
    if (static_cast<int64_t>(s->across) * kTile > 0x7FFFFFFF || static_cast<int64_t>(s->down) * kTile > 0x7FFFFFFF)
        return fail(RKL_READFAIL);
    h->xsize = s->across * kTile;
    h->ysize = s->down * kTile;
    h->bands = s->dtype == 27 ? 3 : 1;
    h->bits = 8;
    h->dtype = s->dtype;
    h->standard = 8;
    h->open_mode = kModeRead;
    h->flags |= kFlagAdrg | kFlagRaw;
    h->compression = 0;
    h->compression_mode = 0;
    h->vlt_bits = 0;
    h->active_image = -1;
    h->active_overview = -1;
    h->cur_line = 0;
    h->format_word = 1;
    if (rkl_set_tiling(h, kTile, kTile) != 0) return fail(static_cast<int>(h->last_error));
    install_slots(h);
    s->current = -1;  // the first seek positions the stream
    cdras_seek(h, 0);
    h->last_error = 0;
    return h;
}

int cdras_seek(RFILE *h, int tile) {
    AdrgSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_READFAIL, "cdras_seek");
    if (tile >= tile_count(s)) return RKL_RAISE(h, RKL_PASTEND, "cdras_seek");
    if (tile < 0) tile = 0;
    if (tile != s->current && s->map[tile] > 0) {
        s->position = tile_position(s, tile);
        if (h->io_seek(s->stream, s->position, 0) != 0) return RKL_RAISE(h, RKL_READFAIL, "cdras_seek");
    }
    s->current = tile;
    h->cur_line = tile;
    return 0;
}

int adr_read_tile(RFILE *h, int count, void **buffers) {
    AdrgSpecs *s = specs_of(h);
    const int t = s->current;
    const int planes = s->dtype == 27 ? 3 : 1;
    if (s->map[t] > 0) {
        // Each tile is found by its map value, whatever the storage order.
        const int64_t pos = tile_position(s, t);
        if (pos != s->position && h->io_seek(s->stream, pos, 0) != 0) return RKL_RAISE_R(h, RKL_READFAIL, "Adre gettile", 0);
        s->position = pos;
        for (int b = 0; b < planes; ++b) {
            void *out = b < count ? buffers[b] : nullptr;
            bool ok;
            if (out != nullptr) ok = h->io_read(out, 1, kPlane, s->stream) == static_cast<size_t>(kPlane);
            else ok = h->io_seek(s->stream, s->position + kPlane, 0) == 0;
            if (!ok) {
                s->position = -1;
                return RKL_RAISE_R(h, RKL_READFAIL, "Adre gettile", 0);
            }
            s->position += kPlane;
        }
    }
    s->current = t + 1;
    h->cur_line = s->current;
    return kPlane;
}

namespace {

// An interleaved request of a colour tile: its three planes read whole and
// given side by side, three bytes a pixel (four with header id 35, the
// fourth left as it is).
int adr_get_interleaved_tile(RFILE *h, void *out, int *offset) {
    std::vector<unsigned char> planes;
    try {
        planes.assign(3 * static_cast<size_t>(kPlane), 0);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "Adre gettile", 0);
    }
    void *bufs[3] = {planes.data(), planes.data() + kPlane, planes.data() + 2 * kPlane};
    h->flags &= ~kFlagInterleaving;
    const int got = adr_get_tile(h, 3, bufs, offset);
    h->flags |= kFlagInterleaving;
    if (got == 0) return 0;
    const int step = (h->flags & kFlagFourByteInterleave) ? 4 : 3;
    auto *pixels = static_cast<unsigned char *>(out);
    for (int i = 0; i < kPlane; ++i)
        for (int b = 0; b < 3; ++b) pixels[static_cast<size_t>(i) * step + b] = planes[static_cast<size_t>(b) * kPlane + i];
    return got;
}

}  // namespace

int adr_get_tile(RFILE *h, int count, void **buffers, int *offset) {
    AdrgSpecs *s = specs_of(h);
    if (count != 1 && count != 3) return RKL_RAISE_R(h, RKL_UNSUPPORTED, "Adre gettile", 0);
    if (s == nullptr || buffers == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "Adre gettile", 0);
    if ((h->flags & kFlagInterleaving) && s->dtype == 27) {
        if (buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "Adre gettile", 0);
        return adr_get_interleaved_tile(h, buffers[0], offset);
    }
    if (h->cur_line != s->current && cdras_seek(h, h->cur_line) != 0) return 0;
    if (s->current < 0 || s->current >= tile_count(s)) return RKL_RAISE_R(h, RKL_PASTEND, "Adre gettile", 0);
    if (offset != nullptr) *offset = -1;
    if (s->map[s->current] <= 0) {
        if (offset != nullptr) *offset = 0;
        const int planes = s->dtype == 27 ? count : 1;
        for (int b = 0; b < planes; ++b) {
            if (buffers[b] != nullptr) std::memset(buffers[b], 0, kPlane);
        }
    }
    return adr_read_tile(h, count, buffers);
}

int adr_get_hdr_data(RFILE *h, int id, void *value) {
    AdrgSpecs *s = specs_of(h);
    auto *v = static_cast<int *>(value);
    switch (id) {
        case 4: {
            auto *m = static_cast<double *>(value);
            for (int i = 0; i < 16; ++i) m[i] = 0.0;
            return 0;
        }
        case 9: *v = 4; return 0;
        case 21: *v = 3; return 0;
        case 100: *v = h->tile_info != nullptr ? kTile : 0; return 0;
        case 101: *v = s != nullptr ? s->across : 0; return 0;
        case 102: *v = s != nullptr ? s->down : 0; return 0;
        case 5: case 6: case 7: case 8: case 19: case 26: case 200: case 201: case 400: case 401: case 501:
            *v = 0;
            return 0;
        default: return 0;
    }
}

int adr_get_stat(RFILE *, RasterStat *stat) {
    stat->id9_value = 4;
    return 0;
}

int adr_get_format(RFILE *h) {
    AdrgSpecs *s = specs_of(h);
    return s != nullptr ? s->dtype : 27;
}

}  // extern "C"

namespace {

const RklStandard kAdrgStandards[] = {{8, "ADRG", true}, {18, "ASRP", true}, {22, "USRP", true}};

// "2L   " at byte 5, then the ISO 8211 file-kind test; the kind found is
// kept in the handle's format word for the open.
bool identify(RklProbe &p) {
    if (p.name == nullptr || std::memcmp(p.head + 5, "2L   ", 5) != 0) return false;
    const int kind = adr_check_file_kind(p.h, p.name, p.head + 5);
    if (kind < 1 || kind > 3) return false;
    p.h->format_word = kind;
    return true;
}

RFILE *open(RklProbe &p) {
    RFILE *h = p.h;
    // The product is read through its own streams, opened by name.
    rkl_unmap_file(h);
    h->io_close(h->stream);
    h->stream = nullptr;
    if (h->format_word == 3) return asr_open_read(h, p.name);
    return adr_open_read(h, p.name);
}

void rows(RklCapabilityRows &b) {
    using namespace rastkit::comp;
    b.add(8, "ADRI", 8, 1, 2, 0, kUncomp, 0, 0x80);
    b.add(8, "ADRG", 8, 3, 27, 0, kUncomp, 0, 0x80);
    b.add(18, "ASRP", 8, 1, 29, 1, kRle, 0, 0x80);
    b.add(22, "USRP", 8, 1, 29, 1, kRle, 0, 0x80);
}

}  // namespace

const RklFormat kAdrgFormat = {"ADRG", identify, open, nullptr, kAdrgStandards, 3, rows,
                               0, RKL_UNSUPPORTED, nullptr, nullptr};

// ASRP and USRP map images (standards 18 and 22, read only).
//
// What it is: a product of ISO 8211 files sharing a name stem: the general
// information file ("...01.GEN", the tile block and tile index map of the
// image), the quality file ("...01.QAL", the colour table), the source file
// ("...01.SOU", the tile blocks of the legends), the image files (".IMG")
// and legend images (".L<nn>").  One band of 8-bit palette indices in tiles
// of 128 x 128, stored uncompressed or run-length coded with 4-bit or 8-bit
// counts.  ASRP and USRP are told apart by the entry map of the general
// file's data descriptive record (4, 4, 3 ASRP; any, 3, 3 USRP).
// Read: the image or legend named at the open, as a tiled handle of data
// type 2 with the quality file's colour table; three-band requests expand
// the indices through it.  Every tile seeks to its own position by its map
// value.
// Known limits: companion files are read whole (at most 64 MB) and every
// position taken from their digits is checked against the bytes read; a
// record length of 0 ("as long as the file") ends at the end of the file;
// tiles other than 128 x 128 are refused; colour indices above 255 are
// ignored; names of any length.
#include "rastkit/src/formats/adrg/asrp.h"
#include "rastkit/src/formats/adrg/adrg.h"
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/tiling.h"
#include "platform/sys/locale.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace rastkit;

namespace {

constexpr int kTile = 128;
constexpr int64_t kMaxCompanion = 64 << 20;
constexpr unsigned char kFieldEnd = 0x1E, kUnitEnd = 0x1F;
constexpr const char *kNote = "asrp/asropen";

using Buf = std::vector<unsigned char>;

AsrpSpecs *specs_of(RFILE *h) { return static_cast<AsrpSpecs *>(h->specs); }

bool load(RFILE *h, const std::string &name, Buf &d) {
    void *f = h->io_open(name.c_str(), "rb");
    if (f == nullptr) return false;
    bool ok = h->io_seek(f, 0, 2) == 0;
    const int64_t n = ok ? h->io_tell(f) : -1;
    ok = ok && n >= 0 && n <= kMaxCompanion && h->io_seek(f, 0, 0) == 0;
    if (ok) {
        try {
            d.assign(static_cast<size_t>(n), 0);
        } catch (...) {
            ok = false;
        }
    }
    ok = ok && (n == 0 || h->io_read(d.data(), 1, static_cast<size_t>(n), f) == static_cast<size_t>(n));
    h->io_close(f);
    return ok;
}

// The start of the field after the one at `pos`: past the next field or
// unit terminator and any run of terminators; -1 at the end of the record.
int64_t next_field(const Buf &r, int64_t pos) {
    if (pos < 0) return -1;
    const auto n = static_cast<int64_t>(r.size());
    int64_t i = pos;
    while (i < n && r[i] != kFieldEnd && r[i] != kUnitEnd) ++i;
    while (i < n && (r[i] == kFieldEnd || r[i] == kUnitEnd)) ++i;
    return i < n ? i : -1;
}

// Reads fixed-width texts and numbers of a record; any position outside it
// clears `ok`.
struct Fields {
    const Buf &r;
    bool ok = true;
    bool has(int64_t at, int width) {
        if (at < 0 || width < 0 || at + width > static_cast<int64_t>(r.size())) ok = false;
        return ok;
    }
    std::string text(int64_t at, int width) {
        if (!has(at, width)) return {};
        return std::string(r.begin() + at, r.begin() + at + width);
    }
    long long integer(int64_t at, int width) { return std::strtoll(text(at, width).c_str(), nullptr, 10); }
    double real(int64_t at, int width) {
        const std::string field = text(at, width);
        const quandor::sys::CNumbersScope c_numbers;
        return std::strtod(field.c_str(), nullptr);
    }
    char ch(int64_t at) { return has(at, 1) ? static_cast<char>(r[at]) : '\0'; }
};

int digit(unsigned char c) { return std::isdigit(c) ? c - '0' : -1; }

std::string lower(std::string s) {
    for (char &ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

void copy_text(char *dst, size_t size, const std::string &src) {
    std::memset(dst, 0, size);
    std::memcpy(dst, src.data(), src.size() < size - 1 ? src.size() : size - 1);
}

// The leader at `at` of a data record (" D   " at bytes 5 to 9): its
// length, 0 standing for "to the end of the file".  -1 when it is not one.
int64_t data_leader(const Buf &d, int64_t at) {
    if (at < 0 || at + 24 > static_cast<int64_t>(d.size()) || std::memcmp(d.data() + at + 5, " D   ", 5) != 0) return -1;
    Fields f{d};
    int64_t length = f.integer(at, 5);
    const int64_t rest = static_cast<int64_t>(d.size()) - at;
    if (length == 0) length = 1048576;
    return length < rest ? length : rest;
}

// Leader "2L   " and product kind of the data descriptive record; the
// length of that record in *ddr_length.  0 when the file is not a product
// file.
int product_kind(const Buf &d, int64_t *ddr_length) {
    if (d.size() < 24 || std::memcmp(d.data() + 5, "2L   ", 5) != 0) return 0;
    Fields f{d};
    const int64_t length = f.integer(0, 5);
    if (length <= 0 || length > static_cast<int64_t>(d.size())) return 0;
    *ddr_length = length;
    return asr_ddr_kind(d.data(), static_cast<int>(length));
}

// The tile block at q (the general record, or a legend's entry).
bool parse_tile_block(const Buf &r, int64_t q, AsrpSpecs *s, bool lower_case) {
    Fields f{r};
    if (q < 0 || !f.has(q, 54)) return false;
    for (int k = 0; k < 4; ++k) s->block[k] = static_cast<int32_t>(f.integer(q + 6 * k, 6));
    s->down = static_cast<int32_t>(f.integer(q + 24, 3));
    s->across = static_cast<int32_t>(f.integer(q + 27, 3));
    s->tile_width = static_cast<int32_t>(f.integer(q + 30, 3));
    s->tile_height = static_cast<int32_t>(f.integer(q + 33, 3));
    s->flags &= ~0x1Eu;
    if (f.ch(q + 36) == '1') s->flags |= 0x2;
    if (f.ch(q + 37) == '1') s->flags |= 0x4;
    if (f.ch(q + 38) == '1') s->flags |= 0x8;
    const char count = f.ch(q + 39), value = f.ch(q + 40);
    if (count != '0' && count != '4' && count != '8') return false;
    if (value != '0' && value != '8') return false;
    s->count_bits = count - '0';
    s->value_bits = value - '0';
    std::string name = f.text(q + 41, 12);
    if (lower_case) name = lower(name);
    copy_text(s->image_name, sizeof s->image_name, trimmed(name));
    if (f.ch(q + 53) == 'Y') s->flags |= 0x10;
    return f.ok;
}

// The tile index map at m: 11-character numbers with the map flag, else
// the tiles in order.
bool parse_map(const Buf &r, int64_t m, AsrpSpecs *s) {
    if (s->across <= 0 || s->down <= 0) return false;
    const size_t tiles = static_cast<size_t>(s->across) * static_cast<size_t>(s->down);
    std::free(s->map);
    s->map = static_cast<int32_t *>(std::calloc(tiles, sizeof(int32_t)));
    if (s->map == nullptr) return false;
    if (!(s->flags & 0x10)) {
        for (size_t i = 0; i < tiles; ++i) s->map[i] = static_cast<int32_t>(i + 1);
        return true;
    }
    Fields f{r};
    if (m < 0 || !f.has(m, static_cast<int>(tiles * 11))) return false;  // at most 999 x 999 tiles
    for (size_t i = 0; i < tiles; ++i) {
        const long long v = f.integer(m + static_cast<int64_t>(i) * 11, 11);
        if (v > 0x7FFFFFFF || v < -0x7FFFFFFF) return false;
        s->map[i] = static_cast<int32_t>(v);
    }
    return f.ok;
}

// The general information record of the image.
bool parse_gen(const Buf &r, AsrpSpecs *s, bool lower_case) {
    Fields f{r};
    if (r.size() < 24 || r[6] != 'D') return false;
    const int64_t base = f.integer(12, 5);
    const int a = digit(r[20]), b = digit(r[21]), c = digit(r[23]);
    if (!((a == 5 && b == 4 && c == 3) || (a >= 1 && b == 3 && c == 3))) return false;
    const bool asrp = s->kind == 1;
    const int64_t i = next_field(r, base);
    copy_text(s->record_type, sizeof s->record_type, f.text(i, 4));
    int64_t p = next_field(r, i);
    copy_text(s->product, sizeof s->product, f.text(p, asrp ? 8 : 6));
    p = next_field(r, p);
    if (!f.ok || p < 0) return false;
    p += asrp ? 3 : 19;
    for (int k = 0; k < 4; ++k) s->corners[k] = f.real(p + 10 * k, 10);
    s->scale = static_cast<int32_t>(f.integer(p + 40, 9));
    s->spacing = f.real(p + 49, 5);
    if (f.ch(p + 54) == 'Y') s->flags |= 0x1;
    p += asrp ? 71 : 55;
    s->origin[0] = f.real(p, 10);
    s->origin[1] = f.real(p + 10, 10);
    if (!f.ok) return false;
    const int64_t q = next_field(r, p + 20);
    if (!parse_tile_block(r, q, s, lower_case)) return false;
    const int64_t l = next_field(r, q + 54);
    copy_text(s->band_text, sizeof s->band_text, f.text(l, 5));
    s->band[0] = static_cast<int32_t>(f.integer(l, 5));
    s->band[1] = static_cast<int32_t>(f.integer(l + 5, 5));
    if (!f.ok) return false;
    return parse_map(r, next_field(r, l + 10), s);
}

// The legend entry of the source file that names this legend image.  The
// search ends at the end of the data; every step moves forward.
bool parse_legend(const Buf &r, AsrpSpecs *s, const std::string &file, bool lower_case) {
    std::string name = "F.O.O.B.A.Z";
    int64_t pos = 0, q = -1;
    bool first = true;
    while (adr_name_index(name.c_str(), file.c_str()) < 0) {
        if (!first) {
            pos = next_field(r, next_field(r, pos));
            if (pos < 0) return false;
        }
        first = false;
        Fields f{r};
        if (!f.has(pos, 24) || r[pos + 6] != 'D' || r[pos + 20] != '4' || r[pos + 21] != '4' || r[pos + 23] != '3')
            return false;
        const int64_t area = pos + f.integer(pos + 12, 5);
        const int64_t type = next_field(r, area);
        if (type < 0 || !f.has(type, 4)) return false;
        copy_text(s->record_type, sizeof s->record_type, f.text(type, 4));
        q = next_field(r, next_field(r, type));
        if (q <= pos || !parse_tile_block(r, q, s, lower_case)) return false;
        name = s->image_name;
        if (name.empty()) name = "F.O.O.B.A.Z";
        pos = q + 53;
    }
    return parse_map(r, next_field(r, pos), s);
}

// The colour list of the quality file's data record.
bool parse_palette(RFILE *h, const Buf &r, AsrpSpecs *s) {
    Fields f{r};
    if (r.size() < 24 || r[6] != 'D') return false;
    const int a = digit(r[20]), b = digit(r[21]), c = digit(r[23]);
    if (!((a == 4 && b == 4 && c == 3) || (a == 3 && b == 3 && c == 3))) return false;
    int64_t pos = f.integer(12, 5);
    for (int k = 0; k < 5 && pos >= 0; ++k) pos = next_field(r, pos);
    while (pos >= 0) {
        pos = next_field(r, pos);
        if (pos < 0) break;
        const long long index = f.integer(pos, 3);
        pos = next_field(r, pos);
        if (pos < 0 || !f.has(pos, 9)) break;
        const long long red = f.integer(pos, 3), green = f.integer(pos + 3, 3), blue = f.integer(pos + 6, 3);
        // An index past the 256-entry table has no place in it.
        if (index >= 0 && index <= 255) {
            unsigned char *e = h->vlt_in + 3 * index;
            e[0] = static_cast<unsigned char>(red);
            e[1] = static_cast<unsigned char>(green);
            e[2] = static_cast<unsigned char>(blue);
            s->colours = static_cast<int32_t>(index);
        }
        pos += 9;
        if (pos >= static_cast<int64_t>(r.size())) break;
    }
    return true;
}

bool ends_with(const std::string &s, const std::string &t) {
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

int64_t tile_count(const AsrpSpecs *s) { return static_cast<int64_t>(s->across) * s->down; }

// Buffered bytes of a run-length tile.
struct ByteSource {
    RFILE *h;
    void *stream;
    unsigned char buf[4096];
    size_t have = 0, at = 0;
    bool next(unsigned char &out) {
        if (at == have) {
            have = h->io_read(buf, 1, sizeof buf, stream);
            at = 0;
            if (have == 0) return false;
        }
        out = buf[at++];
        return true;
    }
};

void rewind_handle(RFILE *h) { RKL_asrp_seek(h, 0); }

void install_slots(RFILE *h) {
    h->Getline = rkl_generic_getline;
    h->Getlinefromtile = rkl_getline_from_tiles;
    // Lines in order through the tile row cache (resampled views read
    // their source lines through Get_line, which must advance).
    h->Get_line = rkl_getline_from_tiles;
    h->Gettile = asr_get_tile;
    h->Seek = RKL_asrp_seek;
    h->Rewind = rewind_handle;
    h->Get_hdr_data = asr_get_hdr_data;
    h->Get_stat = asr_get_stat;
    h->Get_format = asr_get_format;
    h->Get_vlt = asr_get_vlt;
    h->Close = asr_free_specs;
    h->Free_specs = asr_free_specs;
}

}  // namespace

extern "C" {

int asr_ddr_kind(const unsigned char *ddr, int length) {
    if (ddr == nullptr || length < 24) return 0;
    if (ddr[20] == '4' && ddr[21] == '4' && ddr[23] == '3') return 1;
    if (ddr[21] == '3' && ddr[23] == '3') return 2;
    return 0;
}

void asr_free_specs(RFILE *h) {
    AsrpSpecs *s = specs_of(h);
    if (s == nullptr) return;
    if (s->stream != nullptr) h->io_close(s->stream);
    std::free(s->map);
    std::free(s);
    h->specs = nullptr;
}

int asr_read_header(RFILE *h, const char *name) {
    AsrpSpecs *s = specs_of(h);
    const std::string file(name);
    const bool image = ends_with(file, ".IMG") || ends_with(file, ".img");
    const bool lower_case = ends_with(file, ".img") || (!image && file.size() >= 4 && file[file.size() - 3] == 'l');
    const bool legend = !image && file.size() >= 4 && file[file.size() - 4] == '.' &&
                        (file[file.size() - 3] == 'L' || file[file.size() - 3] == 'l');
    if ((!image && !legend) || file.size() < 6) return RKL_RAISE(h, RKL_READFAIL, kNote);
    const std::string stem = file.substr(0, file.size() - 6);
    auto companion = [&](const char *ext) { return stem + (lower_case ? lower(ext) : std::string(ext)); };
    Buf d;
    int64_t ddr = 0;
    if (image) {
        if (!load(h, companion("01.GEN"), d)) return RKL_RAISE(h, RKL_READFAIL, kNote);
        s->kind = product_kind(d, &ddr);
        const int64_t length = s->kind != 0 ? data_leader(d, ddr) : -1;
        if (length <= 0) return RKL_RAISE(h, RKL_READFAIL, kNote);
        const Buf rec(d.begin() + ddr, d.begin() + ddr + length);
        if (!parse_gen(rec, s, lower_case)) return RKL_RAISE(h, RKL_READFAIL, kNote);
    } else {
        if (!load(h, companion("01.SOU"), d)) return RKL_RAISE(h, RKL_READFAIL, kNote);
        s->kind = product_kind(d, &ddr);
        const int64_t first = s->kind != 0 ? data_leader(d, ddr) : -1;
        if (first <= 0 || data_leader(d, ddr + first) <= 0) return RKL_RAISE(h, RKL_READFAIL, kNote);
        const Buf rest(d.begin() + ddr + first, d.end());
        if (!parse_legend(rest, s, file, lower_case)) return RKL_RAISE(h, RKL_READFAIL, kNote);
    }
    if (s->tile_width != kTile || s->tile_height != kTile || s->across <= 0 || s->down <= 0 ||
        (s->count_bits == 0 && s->value_bits != 8))
        return RKL_RAISE(h, RKL_READFAIL, kNote);

    // The colour table of the quality file.
    if (!load(h, companion("01.QAL"), d)) return RKL_RAISE(h, RKL_READFAIL, kNote);
    if (d.size() < 24 || std::memcmp(d.data() + 5, "2L   ", 5) != 0) return RKL_RAISE(h, RKL_READFAIL, kNote);
    ddr = Fields{d}.integer(0, 5);
    const int64_t length = data_leader(d, ddr);
    if (ddr <= 0 || length <= 0) return RKL_RAISE(h, RKL_READFAIL, kNote);
    std::free(h->vlt_in);
    h->vlt_in = static_cast<unsigned char *>(std::calloc(256, 3));
    if (h->vlt_in == nullptr) return RKL_RAISE(h, RKL_MALLOC, kNote);
    h->vlt_in_entries = 256;
    const Buf rec(d.begin() + ddr, d.begin() + ddr + length);
    if (!parse_palette(h, rec, s)) return RKL_RAISE(h, RKL_READFAIL, kNote);

    s->stream = h->io_open(name, "rb");
    if (s->stream == nullptr) return RKL_RAISE(h, RKL_READFAIL, kNote);
    s->current = 0;
    s->dtype = 2;
    return 0;
}

RFILE *asr_open_read(RFILE *h, const char *name) {
    auto fail = [h](int word) {
        asr_free_specs(h);
        release_handle(h, false);
        RKL_RAISE(nullptr, word != 0 ? word : RKL_READFAIL, kNote);
        return static_cast<RFILE *>(nullptr);
    };
    auto *s = static_cast<AsrpSpecs *>(std::calloc(1, sizeof(AsrpSpecs)));
    if (s == nullptr) return fail(RKL_MALLOC);
    std::free(h->specs);
    h->specs = s;
    if (name == nullptr || asr_read_header(h, name) != 0) return fail(static_cast<int>(h->last_error));
    if (s->kind == 0) return fail(RKL_BADFORMAT2);
    const bool asrp = s->kind == 1;
    h->xsize = s->across * kTile;
    h->ysize = s->down * kTile;
    h->bands = 1;
    h->bits = 8;
    h->dtype = 2;
    h->standard = asrp ? 18 : 22;
    h->open_mode = kModeRead;
    h->flags |= kFlagTiled | kFlagAdrg | kFlagRaw;
    h->compression = 1;
    h->compression_mode = 0;
    h->format_word = 1;
    h->data_offset = asrp ? 4095 : 0;
    h->vlt_bits = 8;
    h->active_image = -1;
    h->active_overview = -1;
    h->cur_line = 0;
    if (rkl_set_tiling(h, kTile, kTile) != 0) return fail(static_cast<int>(h->last_error));
    install_slots(h);
    rkl_rewind(h);
    h->last_error = 0;
    return h;
}

int RKL_asrp_seek(RFILE *h, int tile) {
    AsrpSpecs *s = specs_of(h);
    if (s == nullptr || tile < 0 || tile > tile_count(s)) return RKL_RAISE(h, RKL_PASTEND, "RKL_asrp_seek");
    s->current = tile;
    h->cur_line = tile;
    return 0;
}

int asr_read_tile(RFILE *h, int count, void **buffers, int *offset) {
    AsrpSpecs *s = specs_of(h);
    const int t = s->current;
    const int n = s->tile_width * s->tile_height;
    auto *out = static_cast<unsigned char *>(buffers[0]);
    const int32_t value = s->map[t];
    if (value <= 0) {
        if (offset != nullptr) *offset = 0;
        if (out != nullptr) std::memset(out, 0, static_cast<size_t>(n));
    } else if (s->count_bits != 0) {
        if (h->io_seek(s->stream, static_cast<int64_t>(value) + h->data_offset, 0) != 0)
            return RKL_RAISE_R(h, RKL_READFAIL, "asrp gettile", 0);
        if (out != nullptr) std::memset(out, 0, static_cast<size_t>(n));
        if (s->value_bits == 8) {
            ByteSource src{h, s->stream, {}};
            int stored = 0;
            auto store = [&](int run, unsigned char v) {
                if (run > n - stored) run = n - stored;
                if (out != nullptr) std::memset(out + stored, v, static_cast<size_t>(run));
                stored += run;
            };
            unsigned char b1, b2, b3;
            while (stored < n) {
                if (!src.next(b1) || !src.next(b2)) return RKL_RAISE_R(h, RKL_READFAIL, "asrp gettile", 0);
                if (s->count_bits == 8) {
                    store(b1, b2);
                    continue;
                }
                store(b1 >> 4, static_cast<unsigned char>(((b1 & 0x0F) << 4) | (b2 >> 4)));
                // A first run that completes a row ends the group.
                if (stored % s->tile_width == 0 || stored >= n) continue;
                const int count2 = b2 & 0x0F;
                if (count2 == 0) continue;
                if (!src.next(b3)) return RKL_RAISE_R(h, RKL_READFAIL, "asrp gettile", 0);
                store(count2, b3);
            }
        }
    } else {
        const int64_t pos = static_cast<int64_t>(value) * n + 8192;
        if (h->io_seek(s->stream, pos, 0) != 0) return RKL_RAISE_R(h, RKL_READFAIL, "asrp gettile", 0);
        if (out != nullptr) {
            if (h->io_read(out, 1, static_cast<size_t>(n), s->stream) != static_cast<size_t>(n))
                return RKL_RAISE_R(h, RKL_READFAIL, "asrp gettile", 0);
        }
    }
    if (count == 3 && out != nullptr && buffers[1] != nullptr && buffers[2] != nullptr)
        rkl_apply_vlt_line(h, out, static_cast<unsigned char *>(buffers[1]), static_cast<unsigned char *>(buffers[2]), n);
    s->current = t + 1;
    h->cur_line = s->current;
    return n;
}

int asr_get_tile(RFILE *h, int count, void **buffers, int *offset) {
    AsrpSpecs *s = specs_of(h);
    if (count != 1 && count != 3) return RKL_RAISE_R(h, RKL_UNSUPPORTED, "Adre gettile", 0);
    if (s == nullptr || buffers == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "Adre gettile", 0);
    if (h->cur_line != s->current) s->current = h->cur_line;
    if (s->current < 0 || s->current >= tile_count(s)) return RKL_RAISE_R(h, RKL_PASTEND, "Adre gettile", 0);
    if (offset != nullptr) *offset = -1;
    return asr_read_tile(h, count, buffers, offset);
}

int asr_get_hdr_data(RFILE *h, int id, void *value) {
    AsrpSpecs *s = specs_of(h);
    auto *v = static_cast<int *>(value);
    switch (id) {
        case 4: {
            auto *m = static_cast<double *>(value);
            for (int i = 0; i < 16; ++i) m[i] = 0.0;
            return 0;
        }
        case 5: *v = (s != nullptr && s->colours > 0) ? 2 : 0; return 0;
        case 6: *v = s != nullptr ? s->colours : 0; return 0;
        case 9: *v = 4; return 0;
        case 21: *v = 3; return 0;
        case 100: *v = h->tile_info != nullptr ? kTile : 0; return 0;
        case 101: *v = s != nullptr ? s->across : 0; return 0;
        case 102: *v = s != nullptr ? s->down : 0; return 0;
        case 7: case 8: case 19: case 26: case 200: case 201: case 400: case 401: case 501:
            *v = 0;
            return 0;
        default: return 0;
    }
}

int asr_get_stat(RFILE *h, RasterStat *stat) {
    AsrpSpecs *s = specs_of(h);
    stat->id9_value = 4;
    stat->vlt_type = 2;
    stat->vlt_entries = s != nullptr ? s->colours : 0;
    return 0;
}

int asr_get_format(RFILE *) { return 2; }

// Entries of four 16-bit values (index, red, green, blue).  The highest
// colour index listed is the number of colours; every listed entry up to it
// gets its colour, the later ones only their index.
int asr_get_vlt(RFILE *h, void *table) {
    AsrpSpecs *s = specs_of(h);
    if (s == nullptr || s->colours <= 0 || h->vlt_in == nullptr) return RKL_RAISE(h, RKL_NOVLT, "asrp getvlt");
    auto *out = static_cast<uint16_t *>(table);
    for (int i = 0; i < 256; ++i) {
        out[4 * i] = static_cast<uint16_t>(i);
        if (i > s->colours) continue;
        for (int c = 0; c < 3; ++c) out[4 * i + 1 + c] = static_cast<uint16_t>(h->vlt_in[3 * i + c] << 8);
    }
    return 0;
}

}  // extern "C"

// MRG map rasters (standard 17, read only): a header file and a raster file.
//
// What it is: a fixed-layout ASCII header (459 bytes for names ending in
// "h.mrg" or "p.mrg", 218 bytes for "241.mrg") followed by 9-character
// colour records (red, green, blue as 3-digit numbers), and a raster file
// whose name differs in the fifth character from the end (r.mrg, R.MRG,
// 243.mrg) holding bit planes: per column of 256 pels, plane 0 of the whole
// column (32 bytes a line, first pel in the most significant bit), then
// plane 1, and so on.
// Read: 1 to 4 bits per pel as bytes (data type 2) through tiles of
// 256 x 256, the colour table with white added as entry 0, the map matrix
// (id 4) and the header record (id 730).
// Known limits: opened by the header file's name only (not from memory);
// percentage colours above 100 are clamped to 255.
#include "rastkit/src/formats/mrg/mrg.h"
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/tiling.h"
#include "platform/sys/locale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace rastkit;

namespace {

constexpr int kTile = 256;
// One bit plane of a full tile: 256 lines of 32 bytes.
constexpr int kPlaneBytes = 8192;
constexpr double kPi = 3.14159265358979323846;

MrgSpecs *specs_of(RFILE *h) { return static_cast<MrgSpecs *>(h->specs); }

int header_size(int kind) { return kind == 1 ? 218 : 459; }

// Zero-based offsets into the header, so that one set of readers serves both header kinds. The
// field widths are given at the calls, apart from name_len.
struct Layout {
    int width, height, bits, colours, scale, name, name_len, codes[3], coords[4], sign;
};
const Layout kLayout1 = {200, 206, 213, 216, 20, 0, 19, {111, 55, 83}, {114, 125, 136, 147}, 169};
const Layout kLayout2 = {442, 448, 455, 456, 220, 189, 31, {311, 255, 283}, {314, 325, 336, 347}, 432};
const Layout &layout(const MrgSpecs *s) { return s->kind == 1 ? kLayout1 : kLayout2; }

// A decimal field of `width` characters inside the header (blanks read as 0).
std::string field(const MrgSpecs *s, int at, int width) {
    // The field is cut at the end of the header and is empty when it starts beyond it, so the
    // result may be shorter than asked: offset 456 with width 10 gives 3 characters in a 459-byte
    // header.
    const int size = header_size(s->kind);
    if (at >= size) return {};
    if (at + width > size) width = size - at;
    return std::string(s->header + at, static_cast<size_t>(width));
}
// Works on a terminated copy because header fields touch each other; strtol on the header itself
// would run into the digits of the next field. A field without digits gives 0.
long field_int(const MrgSpecs *s, int at, int width) { return std::strtol(field(s, at, width).c_str(), nullptr, 10); }
double field_real(const MrgSpecs *s, int at, int width) {
    // strtod takes its decimal separator from the current locale, so the scope is opened before
    // the conversion and lasts until the return.
    const quandor::sys::CNumbersScope c_numbers;
    const double v = std::strtod(field(s, at, width).c_str(), nullptr);
    // Text such as "inf" or "nan", or an overflowing number, is turned into 0 so that it cannot
    // spread into the matrix or the coordinates.
    return std::isfinite(v) ? v : 0.0;
}

// DDDMMSS.ss to degrees.
double dms_to_degrees(double v) {
    // For 1234530 the parts are d = 123, m = 45 and sec = 30, giving about 123.7583. Truncation
    // towards zero gives all three parts the sign of the input, so a negative value yields the
    // same angle negated.
    const double d = std::trunc(v / 10000);
    const double m = std::trunc((v - 10000 * d) / 100);
    const double sec = v - 100 * (100 * d + m);
    return d + m / 60 + sec / 3600;
}

// A coordinate: a number and a hemisphere letter.
double coordinate(const MrgSpecs *s, int at) {
    // Has to outlive the loop below, because end points into this string.
    const std::string text = field(s, at, 11);
    char *end = nullptr;
    const quandor::sys::CNumbersScope c_numbers;
    double v = std::strtod(text.c_str(), &end);
    if (!std::isfinite(v)) v = 0.0;
    // Kind 1 stores hundredths without a decimal point: 123453000 stands for 1234530.00.
    if (s->kind == 1) v /= 100;
    // Blanks after the number are skipped and the first other character decides: W or S negates,
    // anything else leaves the value positive.
    for (const char *p = end; p != nullptr && *p != '\0'; ++p) {
        if (*p == 'W' || *p == 'S' || *p == 'w' || *p == 's') {
            v = -v;
            break;
        }
        if (*p != ' ') break;
    }
    return dms_to_degrees(v);
}

// out must hold 4 bytes; clearing it first leaves a terminator after at most 3 copied characters.
void copy_code(const MrgSpecs *s, int at, char *out) {
    const std::string t = field(s, at, 3);
    std::memset(out, 0, 4);
    std::memcpy(out, t.data(), t.size());
}

// Computed in 64 bits. Without tile information the count is 0, which makes mrg_seek refuse any
// tile before it uses tile_info.
int64_t tile_count(const RFILE *h) {
    return h->tile_info != nullptr ? static_cast<int64_t>(h->tile_info->tiles_across) * h->tile_info->tiles_down : 0;
}

int get_format(RFILE *) { return 2; }
int zero(RFILE *) { return 0; }

void install_slots(RFILE *h) {
    h->Getline = rkl_generic_getline;
    h->Getlinefromtile = rkl_getline_from_tiles;
    // Lines in order through the tile row cache: the resampled view reads
    // its source lines through Get_line, which must advance.
    h->Get_line = rkl_getline_from_tiles;
    h->Gettile = mrg_get_tile;
    h->Seek = mrg_seek;
    h->Rewind = mrg_rewind;
    h->Get_hdr_data = mrg_get_hdr_data;
    h->Get_stat = mrg_get_stat;
    h->Get_format = get_format;
    h->Get_vlt = mrg_get_vlt;
    h->Randomize = zero;
    h->Get_image_offset = zero;
    // Close and Free_specs may both run on one handle: the first call clears h->specs and the
    // second then returns at once.
    h->Close = mrg_free_specs;
    h->Free_specs = mrg_free_specs;
}

}  // namespace

extern "C" {

// Copes with half-built specs, since free accepts null; the failure path of mrg_open_read depends
// on that. The colour table in h->vlt_in belongs to the handle and is not released here.
void mrg_free_specs(RFILE *h) {
    MrgSpecs *s = specs_of(h);
    if (s == nullptr) return;
    std::free(s->header);
    std::free(s->colours);
    std::free(s->plane);
    std::free(s);
    h->specs = nullptr;
}

// Reads size, depth and colours from the header file, then replaces h->stream with the raster
// file, so later reads see nothing but raster data. On failure the handle is given up and null is
// returned.
RFILE *mrg_open_read(RFILE *h, const char *name, int modify) {
    // The specs go first because they are reached through the handle. As the handle has been given
    // up, the error is raised without one. Word 0 means the name did not fit and clears the error
    // instead.
    auto fail = [h](int word) {
        mrg_free_specs(h);
        release_handle(h, false);
        if (word != 0) RKL_RAISE(nullptr, word, "MRG/mrgopen");
        else rkl_int_error = 0;
        return static_cast<RFILE *>(nullptr);
    };
    const size_t n = name != nullptr ? std::strlen(name) : 0;
    auto ends = [&](const char *t) { return n >= std::strlen(t) && std::strcmp(name + n - std::strlen(t), t) == 0; };
    // The minimum of 6 asks for at least one character before the 5-character endings, so a bare
    // "h.mrg" is refused. Mixed case such as "h.MRG" does not match either.
    if (n < 6 || !(ends("h.mrg") || ends("p.mrg") || ends("241.mrg") || ends("H.MRG") || ends("P.MRG") || ends("241.MRG"))) {
        if (rkl_debug != 0)
            rkl_print_error(0, __FILE__, __LINE__, "Error MRG Header filename should end \"h.mrg\", \"p.mrg\", \"241.mrg\"\n");
        return fail(0);
    }
    auto *s = static_cast<MrgSpecs *>(std::calloc(1, sizeof(MrgSpecs)));
    if (s == nullptr) return fail(RKL_MALLOC);
    // Attached before the buffers are allocated, so that fail can release whatever exists by then.
    h->specs = s;
    s->plane = static_cast<unsigned char *>(std::malloc(kPlaneBytes));
    s->kind = (ends("241.mrg") || ends("241.MRG")) ? 1 : 2;
    const int hsize = header_size(s->kind);
    // The extra zero byte keeps the header terminated after a full read.
    s->header = static_cast<char *>(std::calloc(static_cast<size_t>(hsize) + 1, 1));
    if (s->plane == nullptr || s->header == nullptr) return fail(RKL_MALLOC);
    h->bands = 1;
    if (h->io_seek(h->stream, 0, 0) != 0 ||
        h->io_read(s->header, 1, static_cast<size_t>(hsize), h->stream) != static_cast<size_t>(hsize))
        return fail(RKL_READFAIL);
    const Layout &l = layout(s);
    h->standard = 17;
    // Width is counted in columns of 256 pels and height in units of 32 lines: 3 and 20 describe
    // an image of 768 x 640.
    const long across = field_int(s, l.width, 6);
    const long rows32 = field_int(s, l.height, 7);
    // Sizes that do not make an image, or whose tiles cannot be numbered.
    if (across <= 0 || rows32 <= 0 || across > 0x7FFFFFFF / kTile || rows32 > 0x7FFFFFFF / 32) return fail(RKL_READFAIL);
    h->xsize = static_cast<int32_t>(across * kTile);
    h->ysize = static_cast<int32_t>(rows32 * 32);
    // Tile numbers are kept in an int, so the number of tiles must fit one. The height is rounded
    // up: 640 lines make 3 rows of tiles.
    if (static_cast<int64_t>(across) * ((h->ysize + kTile - 1) / kTile) > 0x7FFFFFFF) return fail(RKL_READFAIL);
    const long bits = field_int(s, l.bits, s->kind == 1 ? 2 : 1);
    if (bits < 1 || bits > 4) return fail(RKL_READFAIL);
    h->bits = static_cast<int32_t>(bits);
    // The error word is read from the handle before fail is entered, so it survives the release.
    if (rkl_set_tiling(h, kTile, kTile) != 0) return fail(static_cast<int>(h->last_error));
    // Two characters limit the count to 99, so with white added the table has at most 100 entries
    // and stays below the 256 that mrg_get_vlt fills.
    const long colours = field_int(s, l.colours, 2);
    if (colours >= 1) {
        s->colour_count = static_cast<int>(colours);
        s->colours = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(colours), 9));
        h->vlt_in = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(colours) + 1, 3));
        if (s->colours == nullptr || h->vlt_in == nullptr) return fail(RKL_MALLOC);
        h->vlt_in_entries = static_cast<int32_t>(colours + 1);
        h->vlt_bits = 8;
        h->vlt_in[0] = h->vlt_in[1] = h->vlt_in[2] = 255;
        // Relies on the stream standing directly behind the header after the read above; there is
        // no seek in between.
        if (h->io_read(s->colours, 9, static_cast<size_t>(colours), h->stream) != static_cast<size_t>(colours))
            return fail(RKL_READFAIL);
        // The kind must be tested first, since byte 458 lies outside the 218-byte header of kind
        // 1. Any character but '0' marks the colours as percentages.
        const bool percent = s->kind == 2 && s->header[458] != '0';
        for (long i = 0; i < colours; ++i) {
            for (int c = 0; c < 3; ++c) {
                // The 3-digit numbers follow one another without separators, so each is copied
                // into a zeroed buffer for strtol to stop at.
                char t[4] = {};
                std::memcpy(t, s->colours + 9 * i + 3 * c, 3);
                long v = std::strtol(t, nullptr, 10);
                // 50 percent gives 12750 / 100 = 127 and 100 gives 255; 999 gives 2547, which the
                // next line clamps to 255.
                if (percent) v = v * 255 / 100;  // 2.55 per percent, exact for 100
                // File colour i goes to entry i + 1, behind the white entry 0.
                h->vlt_in[3 * (i + 1) + c] = static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    } else {
        h->vlt_bits = 0;
    }
    std::string raster(name);
    // Index of the character before ".mrg": "maph.mrg" becomes "mapr.mrg" and "ma241.mrg" becomes
    // "ma243.mrg". The length check at the top keeps the subtraction from wrapping.
    const size_t at = raster.size() - 5;
    if (s->kind == 2) raster[at] = (raster[at] == 'H' || raster[at] == 'P') ? 'R' : 'r';
    else raster[at] = '3';
    // The header file may be read through a mapped view: drop it first.
    rkl_unmap_file(h);
    h->io_close(h->stream);
    h->stream = h->io_open(raster.c_str(), modify ? "r+b" : "rb");
    if (h->stream == nullptr) return fail(RKL_OPENFAIL);
    install_slots(h);
    h->cur_line = 0;
    h->active_overview = -2;
    h->dtype = 2;
    return h;
}

// The argument is a tile number, not a line. On success the stream stands at plane 0 of that tile
// and cur_line holds the number; on failure cur_line is unchanged.
int mrg_seek(RFILE *h, int tile) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return 1;
    }
    if (tile < 0 || tile >= tile_count(h)) return RKL_RAISE(h, RKL_PASTEND, "MRG/mrginfo");
    const int across = h->tile_info->tiles_across;
    // A column takes ysize * bits lines of 32 bytes. For 768 x 640 at 2 bits, tile 4 is column 1,
    // row 1, so the offset is 32 * (640 * 2 + 256) = 49152. The 64-bit casts come before the
    // products, which can exceed an int.
    const int64_t pos = 32 * (static_cast<int64_t>(tile % across) * h->ysize * h->bits + static_cast<int64_t>(tile / across) * kTile);
    if (h->io_seek(h->stream, pos, 0) != 0) {
        if (rkl_debug != 0) rkl_print_error(0, __FILE__, __LINE__, "MRG seek failed");
        return 1;
    }
    h->cur_line = tile;
    return 0;
}

// A failed seek is not reported, and the counter returns to 0 regardless; mrg_read_tile seeks
// again before it reads.
void mrg_rewind(RFILE *h) {
    if (tile_count(h) > 0) mrg_seek(h, 0);
    h->cur_line = 0;
}

// Reads tile cur_line plane by plane into one byte per pel and moves on to the next tile. Returns
// the bytes read per plane, not the number of pels, or 0 on failure. The buffer must hold 65536
// bytes.
int mrg_read_tile(RFILE *h, unsigned char *tile) {
    MrgSpecs *s = specs_of(h);
    const int t = h->cur_line;
    const int across = h->tile_info->tiles_across;
    const int full_rows = h->ysize / kTile;
    // Tiles in the last row may be short: with 640 lines, tiles 6 to 8 of a 3-wide image have 128
    // lines, or 4096 bytes a plane. When the height is a multiple of 256, all valid tiles take the
    // full size.
    const int plane_bytes = t < static_cast<int64_t>(full_rows) * across ? kPlaneBytes : 32 * (h->ysize % kTile);
    // Needed because the planes are added into the bytes, and because the rows below a short tile
    // must come out as 0.
    std::memset(tile, 0, kTile * kTile);
    if (mrg_seek(h, t) != 0) {
        // A range failure has already set an error in mrg_seek, but a failed stream seek has not,
        // so one is raised here if none is pending.
        if (h->last_error == 0) RKL_RAISE(h, RKL_READFAIL, "MRG/mrggetti");
        return 0;
    }
    // The same tile's next plane begins ysize * 32 bytes after this one, and the read has already
    // covered plane_bytes of that: 20480 - 8192 = 12288 for a full tile of 640 lines.
    const int64_t skip = static_cast<int64_t>(h->ysize) * 32 - plane_bytes;
    for (int k = 0; k < h->bits; ++k) {
        if (h->io_read(s->plane, 1, static_cast<size_t>(plane_bytes), h->stream) != static_cast<size_t>(plane_bytes))
            return RKL_RAISE_R(h, RKL_READFAIL, "MRG/mrggetti", 0);
        for (int i = 0; i < plane_bytes; ++i) {
            const unsigned char b = s->plane[i];
            if (b == 0) continue;
            // Byte i covers pels i * 8 to i * 8 + 7. A line is exactly 32 bytes or 256 pels, so
            // the tile fills without any row arithmetic. Plane k adds 1 << k, making plane 0 the
            // lowest bit, and four planes reach at most 15.
            for (int bit = 0; bit < 8; ++bit) {
                if (b & (0x80 >> bit)) tile[i * 8 + bit] = static_cast<unsigned char>(tile[i * 8 + bit] + (1 << k));
            }
        }
        // No seek after the last plane, as nothing more is read for this tile and the target could
        // lie past the end of the file.
        if (k + 1 < h->bits && h->io_seek(h->stream, skip, 1) != 0) return RKL_RAISE_R(h, RKL_READFAIL, "MRG/mrggetti", 0);
    }
    h->cur_line = t + 1;
    return plane_bytes;
}

// With three buffers the indices are also turned into colours, over all 65536 pels, including the
// zero rows of a short tile. If one of the three is missing, the first buffer keeps plain indices.
int mrg_get_tile(RFILE *h, int count, void **buffers, int *) {
    if (buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "MRG/mrggetti", 0);
    auto *tile = static_cast<unsigned char *>(buffers[0]);
    const int r = mrg_read_tile(h, tile);
    if (r != 0 && count == 3 && buffers[1] != nullptr && buffers[2] != nullptr)
        rkl_apply_vlt_line(h, tile, static_cast<unsigned char *>(buffers[1]), static_cast<unsigned char *>(buffers[2]),
                           kTile * kTile);
    return r;
}

// The caller's storage must fit the id: 16 doubles for 4, one double for 26, an MrgHeader for 730
// and an int for the rest.
int mrg_get_hdr_data(RFILE *h, int id, void *value) {
    MrgSpecs *s = specs_of(h);
    auto *v = static_cast<int *>(value);
    const Layout &l = layout(s);
    switch (id) {
        case 4: {
            auto *m = static_cast<double *>(value);
            for (int i = 0; i < 16; ++i) m[i] = 0.0;
            double scale = field_real(s, l.scale, 10);
            // A blank scale, or one below 1 in size, falls back to 1; otherwise the field counts
            // ten-thousandths, so 250000 gives 25.
            scale = std::trunc(scale) == 0 ? 1.0 : scale * 0.0001;
            m[0] = m[5] = scale;
            m[10] = 1.0;
            const double to_rad = kPi / 180;
            // Kind 1 fills elements 12 to 15 from four header fields, while kind 2 fills 3 and 7
            // and sets 15 to 1. The angles are converted from degrees, minutes and seconds to
            // radians.
            if (s->kind == 1) {
                const int at[4] = {158, 169, 179, 190};
                const int width[4] = {11, 10, 11, 10};
                for (int i = 0; i < 4; ++i) m[12 + i] = dms_to_degrees(field_real(s, at[i], width[i])) * to_rad;
            } else {
                m[15] = 1.0;
                m[3] = dms_to_degrees(field_real(s, 358, 11)) * to_rad;
                m[7] = dms_to_degrees(field_real(s, 369, 11)) * to_rad;
            }
            return 0;
        }
        case 5: *v = 2; return 0;
        // Counts the added white, so a file without colours reports 1.
        case 6: *v = s->colour_count + 1; return 0;
        case 9: *v = 4; return 0;
        case 26: {
            const double one = 1.0;
            std::memcpy(value, &one, sizeof one);
            return 0;
        }
        case 100: *v = kTile; return 0;
        case 101: *v = h->tile_info->tiles_across; return 0;
        case 102: *v = h->tile_info->tiles_down; return 0;
        case 503: *v = 1; return 0;
        case 730: {
            // Built in a zeroed local and copied out at the end, so coordinates and a zone that
            // are not set below reach the caller as 0.
            MrgHeader r{};
            const std::string text = field(s, l.name, l.name_len);
            std::memcpy(r.name, text.data(), text.size());
            copy_code(s, l.codes[0], r.projection);
            copy_code(s, l.codes[1], r.second_code);
            copy_code(s, l.codes[2], r.third_code);
            r.coordinates[0] = coordinate(s, l.coords[0]);
            // For this code the second coordinate is a plain number and is not converted from
            // degrees. The zone follows from the first: 9 gives (9 - 3) / 6 + 31 = 32 and -75
            // gives 18.
            if (s->kind == 1 && std::strcmp(r.projection, "TC") == 0) {
                r.coordinates[1] = field_real(s, l.coords[1], 11);
                r.zone = static_cast<int>(std::trunc((r.coordinates[0] - 3) / 6)) + 31;
            } else {
                for (int i = 1; i < 4; ++i) r.coordinates[i] = coordinate(s, l.coords[i]);
                if (s->kind == 2) r.zone = static_cast<int>(std::trunc((r.coordinates[0] - 3) / 6)) + 31;
            }
            r.hemisphere = field_real(s, l.sign, 11) < 0 ? 's' : 'n';
            std::memcpy(value, &r, sizeof r);
            return 0;
        }
        // These ids are accepted with the value 0, whereas an id not listed at all raises an
        // error.
        case 7: case 8: case 10: case 19: case 21: case 200: case 201: case 400: case 401: case 501: *v = 0; return 0;
        default: return RKL_RAISE(h, RKL_BADFIELD, "MRG/mrginfo");
    }
}

int mrg_get_stat(RFILE *h, RasterStat *stat) {
    MrgSpecs *s = specs_of(h);
    stat->dtype = 2;
    stat->vlt_type = 2;
    stat->vlt_entries = s->colour_count + 1;
    return 0;
}

// The table must have room for 256 entries of four 16-bit values: index, red, green, blue.
int mrg_get_vlt(RFILE *h, void *table) {
    MrgSpecs *s = specs_of(h);
    if (s->colour_count < 1 || h->vlt_in == nullptr) return RKL_RAISE(h, RKL_NOVLT, "MRG/mrginfo");
    auto *out = static_cast<uint16_t *>(table);
    for (int i = 0; i <= s->colour_count; ++i) {
        out[4 * i] = static_cast<uint16_t>(i);
        // Widens 8-bit colours to 16 bits by shifting, so 255 becomes 65280.
        for (int c = 0; c < 3; ++c) out[4 * i + 1 + c] = static_cast<uint16_t>(h->vlt_in[3 * i + c] << 8);
    }
    // Every later entry, 255 included, gets its index.
    for (int i = s->colour_count + 1; i < 256; ++i) out[4 * i] = static_cast<uint16_t>(i);
    return 0;
}

}  // extern "C"

namespace {

const RklStandard kMrgStandards[] = {{17, "MRG", true}};
// Decides by the file name alone, so data without a name is not matched and the contents are left
// for mrg_open_read to check.
bool is_mrg(RklProbe &p) {
    if (p.name == nullptr) return false;
    const size_t n = std::strlen(p.name);
    for (const char *t : {"h.mrg", "p.mrg", "241.mrg", "H.MRG", "P.MRG", "241.MRG"}) {
        const size_t k = std::strlen(t);
        if (n >= k && std::strcmp(p.name + n - k, t) == 0) return true;
    }
    return false;
}
RFILE *open(RklProbe &p) { return mrg_open_read(p.h, p.name, p.modify); }
void rows(RklCapabilityRows &b) {
    b.add(17, "MRG", 1, 1, 1, -1, rastkit::comp::kUncomp, 0, 0x10);
    for (int bits = 2; bits <= 4; ++bits) b.add(17, "MRG", bits, 1, 2, -1, rastkit::comp::kUncomp, 0, 0x10);
}

}  // namespace

// The null after open stands where other formats give their open-for-writing function, in keeping
// with a read-only format.
const RklFormat kMrgFormat = {"MRG", is_mrg, open, nullptr, kMrgStandards, 1, rows,
                              0, RKL_UNSUPPORTED, nullptr, nullptr};

// CALS raster files (MIL-R-28002), standard 11.
//
// What it is: bi-level document images.  Type I is a 2048-byte text header
// (sixteen records of 128 characters, kind A "srcdocid:" or kind B
// "specversion:") followed by one CCITT Group 4 image.  Type II carries an
// ODA/ODIF document (ISO 8613, BER coded) after the text header or on its
// own (first byte 0xA0); its image is Group 4 coded or uncompressed lines,
// whole or in tiles of 512 x 512.
// Read: type I; type II untiled (Group 4 or uncompressed) and tiled (null,
// uncompressed and coded tiles, with or without a tile-kind list); only the
// first image of a document of several.  Lines come out packed (16-bit words,
// first pel in bit 15) or as run lengths; Group 4 lines can be decoded in
// checkpoint blocks (header id 32).
// Written: type I (kind A or B header) and type II (Group 4 or uncompressed,
// untiled or tiled); one image.
// Known limits: widths above 65535 are refused (the Group 4 coder's range);
// the document's lengths are checked against their enclosing element and the
// file before anything is read or allocated.
#include "rastkit/src/formats/cals/cals.h"

#include "rastkit/src/codecs/ccitt/ccitt_lines.h"
#include "rastkit/src/core/squetch.h"
#include "rastkit/src/core/tiling.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace rastkit;
using namespace rastkit::comp;
using namespace cals;

namespace cals {

// Each row pairs a pel path with a line progression, in degrees. The row number is what s->orient
// holds and what id 9 passes in and out, so the order of the rows must stay: orient_index turns a
// pair into a row on reading and cals_write_header turns the row back into a pair.
const int kOrientation[8][2] = {{270, 90}, {270, 270}, {90, 270}, {90, 90}, {0, 270}, {180, 90}, {0, 90}, {180, 270}};

// Writes a BER length, most significant byte first, and returns the number of bytes used (up to 9,
// so `out` needs that room). Lengths below 128 also get a count byte, so 100 becomes 81 64 and 300
// becomes 82 01 2C. The length must not be negative.
int put_content_length(unsigned char *out, int64_t length) {
    if (length < 128) {
        out[0] = 0x81;
        out[1] = static_cast<unsigned char>(length);
        return 2;
    }
    int k = 0;
    // Counts the bytes needed to hold the value: 300 takes two passes (300, then 1), so k is 2.
    for (int64_t v = length; v > 0; v >>= 8) ++k;
    out[0] = static_cast<unsigned char>(0x80 + k);
    for (int i = 0; i < k; ++i) out[1 + i] = static_cast<unsigned char>(length >> (8 * (k - 1 - i)));
    return 1 + k;
}

}  // namespace cals

namespace {

// The position of a key is also the index of its text in s->a_text. Reading searches the table,
// and writing walks it in this order, with "notes" last because the numeric records go before it.
const char *const kATextKeys[kATextCount] = {"srcdocid", "dstdocid", "txtfilid", "figid", "srcgph", "doccls", "notes"};
// Same pairing with s->b_text. Entry 0 is special: fill_kind_b and cals_write_header both start
// their loops at 1, because the writer takes that record from kSpecVersion.
const char *const kBTextKeys[kBTextCount] = {"specversion", "srcdocid", "dstdocid", "datfilid", "moduleid",
                                             "didid",       "doccls",   "fosipubid", "notes"};
constexpr const char *kSpecVersion = "MIL-R-28002B, 1, 19930930";

// Cuts the text at `limit` characters and always terminates it, so `dst` must hold limit + 1
// bytes, 128 by default.
void copy_text(char *dst, const char *src, size_t limit = 127) {
    size_t n = 0;
    while (n < limit && src[n] != '\0') ++n;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Gives every text a value before parsing or writing, so that a header lacking a record still
// yields a text. The parser strips trailing blanks, so a written "none " reads back as "none".
void fill_kind_a(CalsSpecs *s) {
    for (auto &t : s->a_text) copy_text(t, "none ");
}
void fill_kind_b(CalsSpecs *s) {
    // Starts at 1 so that the specversion text is left as it was.
    for (int i = 1; i < kBTextCount; ++i) copy_text(s->b_text[i], "NONE");
}

// Looks for an exact match of both angles and returns the row, or -1 when the pair is not in the
// table; (0, 270) gives 4.
int orient_index(int pel_path, int line_prog) {
    for (int i = 0; i < 8; ++i) {
        if (kOrientation[i][0] == pel_path && kOrientation[i][1] == line_prog) return i;
    }
    return -1;
}

// Measures by seeking to the end, then puts the stream back where it was, or at the start if the
// old position could not be told. Returns -1 when the seek to the end fails.
int64_t file_size(RFILE *h) {
    const int64_t here = h->io_tell(h->stream);
    if (h->io_seek(h->stream, 0, SEEK_END) != 0) return -1;
    const int64_t end = h->io_tell(h->stream);
    h->io_seek(h->stream, here < 0 ? 0 : here, SEEK_SET);
    return end;
}

// Leading decimal integer of a value (0 when none).
long leading_int(const char *p) {
    while (*p == ' ') ++p;
    char *end = nullptr;
    // Conversion stops at the first character that is not a digit, so for "1728,  2200" this gives
    // 1728 and the caller parses the part after the comma by itself.
    const long v = std::strtol(p, &end, 10);
    return end == p ? 0 : v;
}

// Parses the 2048-byte text header of kind A or B.
int parse_text_header(RFILE *h, CalsSpecs *s) {
    static const char *note = "CALS/calsopen";
    // -1 and the zeros below mean "not seen yet"; the check at the end of this function relies on
    // them to find missing records. Zero can't serve for the orientation because row 0 is valid.
    s->orient = -1;
    s->pels = s->lines = s->density = s->cals_type = 0;
    if (s->kind == 'A') fill_kind_a(s); else fill_kind_b(s);
    unsigned char header[2048];
    // The opener has already consumed the first 128 bytes to find the kind, so the header is read
    // again from its start.
    h->io_rewind(h->stream);
    if (h->io_read(header, 1, sizeof header, h->stream) != sizeof header) return RKL_RAISE(h, RKL_READFAIL, note);
    bool have_type = false;
    for (int r = 0; r < 16; ++r) {
        char rec[129];
        std::memcpy(rec, header + 128 * r, 128);
        rec[127] = '\0';  // the 128th character is never part of a value
        rec[128] = '\0';
        for (char &c : rec) {
            if (c == '\0') break;
        }
        // Splits at the first colon, so later colons stay in the value. A record without one, such
        // as the blank padding records at the end of the header, is skipped.
        char *colon = static_cast<char *>(std::memchr(rec, ':', 127));
        if (colon == nullptr) continue;
        *colon = '\0';
        char *value = colon + 1;
        // Drops just the single blank that the writer puts after the colon. Further blanks stay in
        // texts, while leading_int skips them in numbers.
        if (*value == ' ') ++value;
        // Removes the blanks that pad the record to its full length.
        size_t n = std::strlen(value);
        while (n > 0 && value[n - 1] == ' ') value[--n] = '\0';
        const char *key = rec;
        bool known = false;
        // The two kinds name the type record differently, and the other kind's name counts as an
        // unknown key further down.
        if (std::strcmp(key, s->kind == 'A' ? "rtype" : "dtype") == 0) {
            s->cals_type = static_cast<int32_t>(leading_int(value));
            have_type = true;
            known = true;
        } else if (std::strcmp(key, "rorient") == 0) {
            const long a = leading_int(value);
            const char *comma = std::strchr(value, ',');
            // The comma has to be among the first five characters; the writer's "%3d,%3d" puts it
            // at offset 3. Otherwise b becomes 0, which no row of the table has as its second
            // angle, so the record is refused.
            const long b = (comma != nullptr && comma - value < 5) ? leading_int(comma + 1) : 0;
            s->orient = orient_index(static_cast<int>(a), static_cast<int>(b));
            if (s->orient < 0) return RKL_RAISE(h, RKL_BADVALUE, "CALS rorient");
            known = true;
        } else if (std::strcmp(key, "rpelcnt") == 0) {
            const long a = leading_int(value);
            const char *comma = std::strchr(value, ',');
            // Same idea with a wider field: "%6d,%6d" puts the comma at offset 6. A missing or
            // late comma leaves b at 0, and the next line refuses it.
            const long b = (comma != nullptr && comma - value < 8) ? leading_int(comma + 1) : 0;
            if (a <= 0 || b <= 0) return RKL_RAISE(h, RKL_BADVALUE, "CALS rpelcnt");
            s->pels = static_cast<int32_t>(a);
            s->lines = static_cast<int32_t>(b);
            known = true;
        } else if (std::strcmp(key, "rdensty") == 0) {
            s->density = static_cast<int32_t>(leading_int(value));
            known = true;
        } else if (s->kind == 'A') {
            for (int i = 0; i < kATextCount; ++i) {
                if (std::strcmp(key, kATextKeys[i]) == 0) {
                    copy_text(s->a_text[i], value);
                    known = true;
                }
            }
        } else {
            for (int i = 0; i < kBTextCount; ++i) {
                if (std::strcmp(key, kBTextKeys[i]) == 0) {
                    copy_text(s->b_text[i], value);
                    known = true;
                }
            }
        }
        // An unrecognised key fails the whole header instead of being ignored, so a key newly
        // written by cals_write_header must also be known here.
        if (!known) return RKL_RAISE(h, RKL_BADFIELD, key);
    }
    // No record of the text header names the data type, so Group 4 is set here as the starting
    // value.
    s->dtype = 24;
    // Type, orientation and size are required. Density is not: without its record it stays 0.
    if (!have_type || s->orient < 0 || s->pels == 0 || s->lines == 0) return RKL_RAISE(h, RKL_BADFORMAT2, note);
    return 0;
}

// ---- slots of both opens ----------------------------------------------------

}  // namespace

// Prefers the data type in the CALS record and falls back to the handle's when no record is
// attached.
extern "C" int cals_get_format(RFILE *h) {
    CalsSpecs *s = specs_of(h);
    return s != nullptr ? s->dtype : h->dtype;
}

// With squetch on, `line` counts lines of the scaled view and is checked against its height;
// otherwise it is stored as the current line without a range check. The stream itself is not
// moved.
extern "C" int cals_seek(RFILE *h, int line) {
    if ((h->flags & kFlagSquetch) && h->squetch_info != nullptr) {
        RasterSquetchInfo *q = h->squetch_info;
        if (line < 0 || line >= q->view_height) return RKL_RAISE(h, RKL_PASTEND, "CALS squetch");
        q->view_line = line;
        // The view position has jumped, so the squetch state is marked for a reload.
        q->state |= kSquetchReload;
        h->cur_line = static_cast<int32_t>(static_cast<int64_t>(line) * h->ysize / q->view_height);
        return 0;
    }
    // Tiles are found through the directory built at open, so a tile number
    // needs no skipping here.
    h->cur_line = line;
    return 0;
}

extern "C" void cals_rewind(RFILE *h) {
    if ((h->flags & kFlagSquetch) && h->squetch_info != nullptr) {
        h->squetch_info->view_line = 0;
        h->squetch_info->state |= kSquetchReload;
    }
    h->cur_line = 0;
    CalsSpecs *s = specs_of(h);
    // Unlike cals_seek, this also moves the stream, back to the start of the data.
    if (s != nullptr) h->io_seek(h->stream, s->data_offset, SEEK_SET);
}

extern "C" int cals_get_image_offset(RFILE *h) {
    CalsSpecs *s = specs_of(h);
    if (s == nullptr) return 0;
    if (s->content_start > 0 && !(h->flags & kFlagTiled)) return static_cast<int>(s->content_start);
    return s->data_offset;
}

namespace {

int cals_randomize(RFILE *) { return 0; }

int cals_number_of_images(RFILE *h) {
    CalsSpecs *s = specs_of(h);
    return s != nullptr && s->images > 0 ? s->images : 1;
}

}  // namespace

// One image is the only count that can be asked for; any other number is an error and changes
// nothing.
extern "C" int cals_set_number_of_images(RFILE *h, int n) {
    if (n != 1) return RKL_RAISE(h, RKL_NOIMAGE, "CALS/calsinfo");
    return 0;
}

namespace {

// Tells whether size, data type and tiling may still change. It needs both a written header and a
// mode that reads, modifies or does both; in other modes the setters keep working after the header
// is written.
bool header_frozen(const RFILE *h) {
    return (h->flags & kFlagHeaderWritten) && (h->open_mode & (kModeRead | kModeModify | kModeWriteRead));
}

// Returns a pointer into the record itself, so the same lookup serves reading and writing a text.
// It gives nullptr when the header kind has no such record, for example 645 with kind B. For a
// document without a text header (kind ' '), ids 640 to 643 lead to the kind B texts while the ids
// of one kind alone give nullptr.
char *text_of_kind(CalsSpecs *s, int id) {
    const bool a = s->kind == 'A';
    switch (id) {
        case 640: return a ? s->a_text[kA_srcdocid] : s->b_text[kB_srcdocid];
        case 641: return a ? s->a_text[kA_dstdocid] : s->b_text[kB_dstdocid];
        case 642: return a ? s->a_text[kA_doccls] : s->b_text[kB_doccls];
        case 643: case 14: return a ? s->a_text[kA_notes] : s->b_text[kB_notes];
        case 645: return a ? s->a_text[kA_txtfilid] : nullptr;
        case 646: return a ? s->a_text[kA_figid] : nullptr;
        case 647: return a ? s->a_text[kA_srcgph] : nullptr;
        case 648: return s->kind == 'B' ? s->b_text[kB_specversion] : nullptr;
        case 649: return s->kind == 'B' ? s->b_text[kB_datfilid] : nullptr;
        case 667: return s->kind == 'B' ? s->b_text[kB_moduleid] : nullptr;
        case 668: return s->kind == 'B' ? s->b_text[kB_didid] : nullptr;
        case 669: return s->kind == 'B' ? s->b_text[kB_fosipubid] : nullptr;
        case 672: return s->doc_ref;
        case 673: return s->visible_name;
        case 674: return s->comments;
        default: return nullptr;
    }
}

// 644 is left out because it is a single character, not a text, and has a case of its own in both
// the getter and the setter.
bool text_id(int id) { return (id >= 640 && id <= 649 && id != 644) || (id >= 667 && id <= 669) || (id >= 672 && id <= 674); }

}  // namespace

// The caller's buffer must suit the id: sixteen doubles for 4, two for 27 and 28, one for 26 and
// 671, one char for 644, 128 bytes for the texts and an int for the rest. An id not handled here
// yields 0 and success, but a text the header kind lacks is an error.
extern "C" int cals_get_hdr_data(RFILE *h, int id, void *value) {
    CalsSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_BADRFILE, "CALS/calsinfo");
    auto &iv = *static_cast<int *>(value);
    switch (id) {
        case 4: {
            auto *m = static_cast<double *>(value);
            for (int i = 0; i < 16; ++i) m[i] = 0.0;
            return 0;
        }
        // The sign marks the unit convention that the setter of id 8 also follows: a stored
        // density of 200 is reported as -200.
        case 8: iv = -s->density; return 0;
        case 9: iv = s->orient; return 0;
        case 26: *static_cast<double *>(value) = s->cals_type == 2 ? s->aspect : 1.0; return 0;
        case 27: {
            auto *d = static_cast<double *>(value);
            d[0] = s->clipping[0];
            d[1] = s->clipping[1];
            return 0;
        }
        case 28: {
            auto *d = static_cast<double *>(value);
            d[0] = s->spacing[0];
            d[1] = s->spacing[1];
            return 0;
        }
        case 100:
            iv = s->cals_type == 2 ? 512 : 0;
            if (s->cals_type == 2 && s->tile_size != 0) h->flags |= kFlagWideTileLines;
            return 0;
        case 644: *static_cast<char *>(value) = s->kind; return 0;
        case 670: iv = s->cals_type; return 0;
        // The level is kept as ten times its value, so 33 is reported as 3.3.
        case 671: *static_cast<double *>(value) = s->profile_level / 10.0; return 0;
        default: break;
    }
    if (text_id(id)) {
        const char *t = text_of_kind(s, id);
        if (t == nullptr) return RKL_RAISE(h, RKL_BADFIELD, "CALS/calsinfo");
        copy_text(static_cast<char *>(value), t);
        return 0;
    }
    iv = 0;
    return 0;
}

namespace {

// Switches between uncompressed lines (1) and Group 4 (24). The decode state is released or set up
// first, and the data types are stored only if that worked, so a failed switch leaves them
// unchanged.
int cals_set_dtype(RFILE *h, CalsSpecs *s, int v) {
    if (v != 1 && v != 24) return RKL_RAISE(h, RKL_BADFORMAT, "CALS/calsinfo");
    if (v == 1) {
        rkl_free_decode_state(h);
    } else if (rkl_init_decode_state(h) != 0) {
        // Group 4 writing needs the state that data type 1 released.
        return 1;
    }
    s->dtype = v;
    h->dtype = v;
    h->bands = 1;
    h->bits = 1;
    return 0;
}

// Accepts untiled (0) or 512. Any other size turns tiling off and is an error.
int cals_set_tile_size(RFILE *h, CalsSpecs *s, int v) {
    if (v != 0 && v != 512) {
        rkl_set_tiling(h, 0, 0);
        return RKL_RAISE(h, RKL_TILESIZE, "CALS/calsinfo");
    }
    if (v == 512 && s->cals_type == 1) s->cals_type = 2;
    s->tile_size = v;
    if (rkl_set_tiling(h, v, v) != 0) return 1;
    if (v == 512) h->flags |= kFlagWideTileLines; else h->flags &= ~kFlagWideTileLines;
    return 0;
}

}  // namespace

extern "C" int cals_set_hdr_data(RFILE *h, int id, void *value) {
    CalsSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_BADRFILE, "CALS/calsinfo");
    int v = 0;
    // Only ids that pass an int are copied here. The others pass doubles, a single char or a text,
    // and the char or a short text may be smaller than four bytes.
    if (id != 26 && id != 27 && id != 28 && id != 644 && !text_id(id) && id != 671) std::memcpy(&v, value, sizeof v);
    // Once the header is frozen these changes are dropped without an error, so success does not
    // mean that the value was taken.
    if ((id == 1 || id == 2 || id == 3 || id == 100) && header_frozen(h)) return 0;
    switch (id) {
        case 1:
            // The size comes from h->xsize, not from `value`, so the caller must have set the
            // handle first. Id 2 does the same with h->ysize.
            s->pels = h->xsize;
            // Keeps the tile count in step with the new width, rounding up: 1100 pels in tiles of
            // 512 give (1100 + 511) / 512 = 3.
            if (h->tile_info != nullptr && h->tile_info->tile_width > 0)
                h->tile_info->tiles_across = (h->xsize + h->tile_info->tile_width - 1) / h->tile_info->tile_width;
            return 0;
        case 2:
            s->lines = h->ysize;
            if (h->tile_info != nullptr && h->tile_info->tile_height > 0)
                h->tile_info->tiles_down = (h->ysize + h->tile_info->tile_height - 1) / h->tile_info->tile_height;
            return 0;
        case 3: return cals_set_dtype(h, s, v);
        case 8:
            // Zero or a negative value is the density itself with its sign turned: -200 stores
            // 200. A positive value is divided into 25400, so 100 stores 254 and is read back as
            // -254.
            if (v <= 0) s->density = -v; else s->density = 25400 / v;
            return 0;
        case 9:
            // Only the eight rows of the orientation table can be written.
            if (v < 0 || v > 7) return RKL_RAISE(h, RKL_BADVALUE, "CALS orientation");
            s->orient = v;
            return 0;
        case 26: {
            const double a = *static_cast<double *>(value);
            // Zero stands for "not given" and becomes 1.0.
            s->aspect = a == 0.0 ? 1.0 : a;
            return 0;
        }
        case 27: {
            const auto *d = static_cast<double *>(value);
            s->clipping[0] = static_cast<int32_t>(d[0]);
            s->clipping[1] = static_cast<int32_t>(d[1]);
            return 0;
        }
        case 28: {
            const auto *d = static_cast<double *>(value);
            // The test comes after the cut to an integer, so 0.5 also becomes 1 and a spacing of 0
            // is not stored.
            s->spacing[0] = static_cast<int32_t>(d[0]) == 0 ? 1 : static_cast<int32_t>(d[0]);
            s->spacing[1] = static_cast<int32_t>(d[1]) == 0 ? 1 : static_cast<int32_t>(d[1]);
            return 0;
        }
        case 100: return cals_set_tile_size(h, s, v);
        case 644: {
            const char k = *static_cast<char *>(value);
            if (k != 'A' && k != 'B') return RKL_RAISE(h, RKL_BADFIELD, "CALS header kind");
            if (k != s->kind) {
                s->kind = k;
                // A change of kind resets the texts of the new kind to their defaults, so the kind
                // has to be set before its texts. Setting the same kind again keeps them.
                if (k == 'A') fill_kind_a(s); else fill_kind_b(s);
            }
            return 0;
        }
        case 670:
            // Tiles exist only in type II, so the tile size must be set to 0 before a file can
            // become type I.
            if (v == 1 && s->tile_size != 0) return RKL_RAISE(h, RKL_UNTILEDFILE, "CALS/calsinfo");
            s->cals_type = v == 1 ? 1 : 2;
            return 0;
        case 671: {
            int level = 0;
            std::memcpy(&level, value, sizeof level);
            const double d = *static_cast<double *>(value);
            // Rounds to tenths and knows two levels: 3.2 gives 32, and any other value gives 33.
            s->profile_level = (static_cast<int>(d * 10 + 0.5) == 32) ? 32 : 33;
            (void)level;
            return 0;
        }
        // Accepted without effect, because the writer puts kSpecVersion into that record whatever
        // was read or set.
        case 648: return 0;
        default: break;
    }
    if (text_id(id) || id == 14) {
        char *t = text_of_kind(s, id);
        if (t == nullptr) return RKL_RAISE(h, RKL_BADFIELD, "CALS/calsinfo");
        copy_text(t, static_cast<const char *>(value));
        return 0;
    }
    return 0;
}

// Fills the status from the CALS record, apart from the size, which comes from the handle. For a
// tiled type II file it also sets the wide tile line flag on the handle, so the call is not purely
// a query.
extern "C" int cals_get_stat(RFILE *h, RasterStat *st) {
    CalsSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_BADRFILE, "CALS/calsinfo");
    for (double &m : st->matrix) m = 0.0;
    st->xsize = h->xsize;
    st->ysize = h->ysize;
    st->dtype = s->dtype;
    st->standard = 11;
    st->bands = 1;
    st->bits = 1;
    st->id8_value = -s->density;
    st->id9_value = s->orient;
    st->images = s->images > 0 ? s->images : 1;
    st->active_image = 0;
    st->tile_width = 0;
    if (s->cals_type == 2 && s->tile_size != 0) {
        st->tile_width = 512;
        h->flags |= kFlagWideTileLines;
    }
    st->id26_value = s->cals_type == 2 ? s->aspect : 1.0;
    st->type_class = s->cals_type;
    return 0;
}

// Applies a whole status at once. A frozen header protects size, data type, density and
// orientation, while tile size, image count and aspect are applied in either case. Values are
// stored as they are checked, so a refusal part way leaves the earlier ones changed.
extern "C" int cals_set_stat(RFILE *h, RasterStat *st) {
    CalsSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_BADRFILE, "CALS/calsinfo");
    if (!header_frozen(h)) {
        h->xsize = s->pels = st->xsize;
        h->ysize = s->lines = st->ysize;
        if (cals_set_dtype(h, s, st->dtype) != 0) return 1;
        s->density = st->id8_value <= 0 ? -st->id8_value : 25400 / st->id8_value;
        if (st->id9_value < 0 || st->id9_value > 7) return RKL_RAISE(h, RKL_BADVALUE, "CALS orientation");
        s->orient = st->id9_value;
    }
    if (cals_set_tile_size(h, s, st->tile_width) != 0) return 1;
    if (st->images > 0) s->images = st->images;
    s->aspect = st->id26_value == 0.0 ? 1.0 : st->id26_value;
    return 0;
}

namespace {

void free_record(CalsSpecs *s) {
    if (s == nullptr) return;
    if (s->image_records != nullptr) {
        // Each entry owns its list of kinds, so the lists go before the array. The loop trusts
        // s->images to be no greater than the number of entries allocated.
        for (int i = 0; i < s->images; ++i) std::free(s->image_records[i].kinds);
        std::free(s->image_records);
        // Cleared because both cals_close and cals_free_specs come through here, and the second
        // call must not free the array again.
        s->image_records = nullptr;
    }
    cals::free_data(s);
}

}  // namespace

// Releases what the record owns and then the record. With no record attached it does nothing
// harmful, which matters for opens that fail early.
extern "C" void cals_free_specs(RFILE *h) {
    free_record(specs_of(h));
    std::free(h->specs);
    h->specs = nullptr;
}

// Completes a written type II document, then frees the data the record owns. The record itself
// stays attached until cals_free_specs. Write failures are raised, but the clean-up still runs.
extern "C" void cals_close(RFILE *h) {
    CalsSpecs *s = specs_of(h);
    if (s == nullptr) return;
    if (s->cals_type == 2 && writable(h) && (h->flags & kFlagHeaderWritten)) {
        h->io_flush(h->stream);
        h->io_seek(h->stream, 0, SEEK_END);
        const int64_t end = h->io_tell(h->stream);
        if ((h->flags & kFlagTiled) && s->seq_length_pos > 0) {
            // The length of the tiled data is known only now, so it is patched into the four bytes
            // reserved at seq_length_pos, high byte first. With data from 3000 to 70000, n is
            // 67000 and the bytes are 00 01 05 B8. It is measured before the closing zeros are
            // added, so they are not counted.
            const int64_t n = end - s->data_offset;
            const unsigned char len[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                          static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
            h->io_seek(h->stream, s->seq_length_pos, SEEK_SET);
            if (h->io_write(len, 1, 4, h->stream) != 4) RKL_RAISE(h, RKL_WRITEFAIL, "CALS/calsopen");
            // Goes back to the end, as the zeros below would otherwise overwrite what follows the
            // length field.
            h->io_seek(h->stream, 0, SEEK_END);
        }
        // Two zero bytes are the BER end-of-contents mark, which closes an element of indefinite
        // length.
        const unsigned char eoc[2] = {0, 0};
        if (h->io_write(eoc, 1, 2, h->stream) != 2) RKL_RAISE(h, RKL_WRITEFAIL, "CALS/calsopen");
    }
    free_record(s);
}

namespace {

constexpr RklSlots kCalsSlots = {
    .Getline = rkl_generic_getline,
    .Get_hdr_data = cals_get_hdr_data,
    .Set_hdr_data = cals_set_hdr_data,
    .Get_stat = cals_get_stat,
    .Set_stat = cals_set_stat,
    .Get_format = cals_get_format,
    .Wrt_hdr = cals_write_header,
    .Seek = cals_seek,
    .Number_of_images = cals_number_of_images,
    .Set_number_of_images = cals_set_number_of_images,
    .Randomize = cals_randomize,
    .Rewind = cals_rewind,
    .Close = cals_close,
    .Free_specs = cals_free_specs,
    .Get_image_offset = cals_get_image_offset,
};

// Reading and writing share the general and line data tables and differ only in the tile table.
void install_cals_slots(RFILE *h, bool writing) {
    install_slots(h, kCalsSlots);
    install_slots(h, cals::kDataSlots);
    install_slots(h, writing ? cals::kWriteTileSlots : cals::kReadTileSlots);
}

// Allocates a zeroed record and sets the fields whose neutral value is not zero. The caller must
// attach it to h->specs, through which it is later freed. Kind ' ' means that no text header has
// been found.
CalsSpecs *new_specs(RFILE *h) {
    auto *s = static_cast<CalsSpecs *>(std::calloc(1, sizeof(CalsSpecs)));
    if (s == nullptr) {
        RKL_RAISE(h, RKL_MALLOC, "CALS/calsopen");
        return nullptr;
    }
    s->stream = h->stream;
    s->aspect = 1.0;
    s->spacing[0] = s->spacing[1] = 1;
    s->tile_counter = 1;
    s->images = 1;
    s->kind = ' ';
    return s;
}

RFILE *fail_open(RFILE *h) {
    // Keeps the error already recorded, if there is one, so the caller sees the specific cause and
    // not the general format error.
    const uint32_t word = h->last_error != 0 ? h->last_error : static_cast<uint32_t>(RKL_BADFORMAT2);
    return rastkit::fail_open(h, cals_free_specs, static_cast<int>(word), nullptr);
}

}  // namespace

extern "C" RFILE *cals_open_read(RFILE *h) {
    static const char *note = "CALS/calsopen";
    h->last_error = 0;
    if (writable(h)) {
        RKL_RAISE(h, RKL_MODCOMP, note);
        return fail_open(h);
    }
    CalsSpecs *s = new_specs(h);
    if (s == nullptr) return fail_open(h);
    // Attached at once, so that every later fail_open releases it.
    h->specs = s;
    if (rkl_init_decode_state(h) != 0) return fail_open(h);
    unsigned char first[128];
    h->io_rewind(h->stream);
    if (h->io_read(first, 1, sizeof first, h->stream) != sizeof first) {
        RKL_RAISE(h, RKL_READFAIL, note);
        return fail_open(h);
    }
    if (std::memcmp(first, "specversion:", 12) == 0) s->kind = 'B';
    else if (std::memcmp(first, "srcdocid:", 9) == 0) s->kind = 'A';
    else if (first[0] != 0xA0) {
        RKL_RAISE(h, RKL_READFAIL, note);
        return fail_open(h);
    }
    const int64_t size = file_size(h);
    if (s->kind != ' ') {
        if (parse_text_header(h, s) != 0) return fail_open(h);
    } else {
        // A file that starts directly with the document has no type record, and only type II has
        // this form.
        s->cals_type = 2;
        h->io_rewind(h->stream);
    }
    if (s->cals_type == 1) {
        s->profile_level = 33;
        s->images = 1;
        s->data_offset = 2048;
        s->content_start = 2048;
        s->content_length = size - 2048;
    } else {
        // Every type number other than 1 is treated as type II and must then pass as a document.
        s->cals_type = 2;
        s->data_offset = s->kind == ' ' ? 0 : 2048;
        if (cals::read_document(h, size) != 0) {
            // A read failure inside the document is reported as a bad format; more specific errors
            // are kept.
            if (h->last_error == 0 || h->last_error == RKL_READFAIL) h->last_error = RKL_BADFORMAT2;
            return fail_open(h);
        }
    }
    // Zero lines are let through on purpose, since the block further down finds the count by
    // decoding.
    if (s->pels < 1 || s->pels > 65535 || s->lines < 0 || s->lines > (1 << 24)) {
        RKL_RAISE(h, RKL_BADSIZE, note);
        return fail_open(h);
    }
    h->xsize = s->pels;
    h->ysize = s->lines;
    h->bands = 1;
    h->bits = 1;
    h->dtype = s->dtype;
    h->standard = 11;
    h->vlt_bits = 0;
    h->compression = 5;
    h->compression_mode = 4;
    h->active_overview = -2;
    h->flags &= ~kFlagLsbFirst;
    h->data_offset = s->data_offset;
    install_cals_slots(h, false);
    if (s->tile_size != 0) {
        // The order matters: Init_tile_pkt needs the tile structure and tile width to be in place
        // and fails without the structure.
        if (rkl_set_tiling(h, 512, 512) != 0 || Init_tile_pkt(h) != 0) return fail_open(h);
        h->flags |= kFlagWideTileLines;
    }
    h->io_seek(h->stream, s->data_offset, SEEK_SET);
    if (s->lines == 0) {
        // The document gave no number of lines: decode to find them.
        std::string scratch(static_cast<size_t>(cals::stored_line_bytes(s->pels)) + 2, '\0');
        // Sets the height to the largest accepted value so that decoding is not stopped early. The
        // line reader is expected to lower h->ysize at the end of the image; if it is still 1 <<
        // 24 afterwards, no end was found and the open fails.
        h->ysize = 1 << 24;
        h->cur_line = 0;
        void *bufs[1] = {scratch.data()};
        if (cals_get_line(h, 1, bufs) == 0 || h->ysize == (1 << 24)) {
            if (h->last_error == 0) h->last_error = RKL_BADFORMAT2;
            return fail_open(h);
        }
        // Errors raised while running to the end of the data belong to the search and must not
        // fail the open below.
        h->last_error = 0;
        s->lines = h->ysize;
        h->cur_line = 0;
    }
    if (h->last_error != 0) return fail_open(h);
    return h;
}

// Prepares a new file as type I, kind B, Group 4. Nothing is written yet and the size is still 0,
// so width and height must be set before cals_write_header, which refuses a size of 0.
extern "C" int cals_open_write(RFILE *h) {
    h->last_error = 0;
    if (rkl_init_decode_state(h) != 0) return 1;
    h->flags &= ~kFlagLsbFirst;
    // A record left by an earlier standard is released first.
    std::free(h->specs);
    h->specs = nullptr;
    CalsSpecs *s = new_specs(h);
    if (s == nullptr) {
        rkl_int_error = RKL_MALLOC;
        return 1;
    }
    h->specs = s;
    h->io_rewind(h->stream);
    s->kind = 'B';
    // Row 4 of kOrientation is the pair (0, 270).
    s->orient = 4;
    s->cals_type = 1;
    s->spacing[0] = s->spacing[1] = 0;
    s->profile_level = 33;
    s->dtype = 24;
    fill_kind_b(s);
    h->dtype = 24;
    h->bands = 1;
    h->bits = 1;
    h->compression = 5;
    h->compression_mode = 4;
    h->active_overview = -2;
    install_cals_slots(h, true);
    return 0;
}

namespace {

// Formats one record into `out` (128 characters, blank padded; the record
// is cut at 127 characters so that its last character stays blank).
void put_record(unsigned char *out, const std::string &text) {
    std::memset(out, ' ', 128);
    std::memcpy(out, text.data(), std::min<size_t>(text.size(), 127));
}

// Formats take the key and one or two numbers. With a one-number format the extra argument is
// ignored, as printf functions allow.
std::string fmt(const char *format, const char *key, int a, int b = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, key, a, b);
    return buf;
}

bool is_identify(RklProbe &p) { return cals_is_cals(p.head) != 0; }
RFILE *open_read(RklProbe &p) { return cals_open_read(p.h); }

void cals_rows(RklCapabilityRows &b) { b.add(11, "CALS", 1, 1, 24, 0, kComp, 120); }

const RklStandard kCalsStd[] = {{11, "CALS", false}};

}  // namespace

// The tile directory packet of a tiled file: type 1, subtype 7, the count
// of 16-bit words that follow (2n + 60), version 1, identifier 1, 0,
// properties 1, the data type, 100 zero bytes, the tile width, 0 and n zero
// entry words (n = 3 per tile, one more when both tile counts are odd).
extern "C" int Init_tile_pkt(RFILE *h) {
    RasterTileInfo *t = h->tile_info;
    if (t == nullptr) {
        rkl_int_error = RKL_MALLOC;
        if (rkl_debug & 0x10) rkl_print_error(RKL_MALLOC, __FILE__, __LINE__, "Init_tile_pkt: Tile struct Not Malloced");
        return 1;
    }
    // Nothing to do for an untiled file or when the directory exists already, so repeated calls
    // keep the first one.
    if (t->directory != nullptr || t->tile_width <= 0) return 0;
    CalsSpecs *s = specs_of(h);
    s->tile_counter = 1;
    t->tiles_across = (h->xsize + t->tile_width - 1) / t->tile_width;
    t->tiles_down = (h->ysize + t->tile_height - 1) / t->tile_height;
    // Three entries per tile, plus one when both counts are odd, which keeps n even: 3 x 5 tiles
    // give 45 + 1 = 46, while 2 x 3 give 18.
    const int64_t n = int64_t{t->tiles_across} * t->tiles_down * 3 + ((t->tiles_across & t->tiles_down & 1) ? 1 : 0);
    // Eight bytes up to and including the count, then 60 + 2n words of 16 bits. For n = 46 that is
    // 8 + 152 * 2 = 312 bytes, with the entries starting at byte 128.
    const int64_t bytes = 8 + (60 + 2 * n) * 2;
    // Bounds the allocation, as the tile counts follow from the image size found in the file.
    if (n > (int64_t{1} << 26)) return RKL_RAISE(h, RKL_MALLOC, "Init_tile_pkt");
    auto *p = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(bytes), 1));
    if (p == nullptr) return RKL_RAISE(h, RKL_MALLOC, "Init_tile_pkt");
    auto put16 = [&](size_t at, uint32_t v) { std::memcpy(p + at, &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(p + at, &v, 4); };
    put16(0, 1);
    put16(2, 7);
    put32(4, static_cast<uint32_t>(2 * n + 60));
    put16(8, 1);
    put16(10, 1);
    put32(12, 0);
    put16(16, 1);
    put16(18, static_cast<uint32_t>(s->dtype));
    put32(120, static_cast<uint32_t>(t->tile_width));
    put32(124, 0);
    t->directory = p;
    return 0;
}

// Checks everything first, then writes the text header, then the type II document if needed. The
// written flag is set only after all of this has succeeded, and cals_close and header_frozen
// depend on it.
extern "C" int cals_write_header(RFILE *h) {
    static const char *note = "CALS/calwrthd";
    CalsSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_BADRFILE, note);
    h->last_error = 0;
    // The upper limit on lines is the largest number that fits the six-character field of the
    // rpelcnt record.
    if (s->pels < 1 || s->pels > 65535 || s->lines < 1 || s->lines > 999999)
        return RKL_RAISE(h, RKL_BADSIZE, note);
    if (s->orient < 0 || s->orient > 7) return RKL_RAISE(h, RKL_BADVALUE, note);
    // A type I file is one Group 4 image: its readers take nothing else, so
    // uncompressed lines (a type II form) are refused before anything is
    // written.
    if (s->cals_type != 2 && s->dtype == 1)
        return RKL_RAISE(h, RKL_BADFORMAT, "CALS/calwrthd: type I files hold Group 4 data only");
    h->io_rewind(h->stream);
    std::string recs[16];
    int n = 0;
    // Valid only after the range check on s->orient above.
    const int *o = kOrientation[s->orient];
    // Appends one text record and advances n. Kind A ends up with 11 records and kind B with 13,
    // so both fit the sixteen places.
    auto text = [&](const char *key, const char *value) { recs[n++] = std::string(key) + ": " + value; };
    if (s->kind == 'A') {
        for (int i = 0; i < 6; ++i) text(kATextKeys[i], s->a_text[i]);
        recs[n++] = fmt("%s: %-4d", "rtype", s->cals_type);
        recs[n++] = fmt("%s: %3d,%3d", "rorient", o[0], o[1]);
        // For 1728 by 2200 the value is "  1728,  2200". The reader drops one leading blank at
        // most after the separator's own, and it needs the comma within the first eight
        // characters, so the field widths must not grow.
        recs[n++] = fmt("%s: %6d,%6d", "rpelcnt", s->pels, s->lines);
        recs[n++] = fmt("%s: %4d", "rdensty", s->density);
        text("notes", s->a_text[kA_notes]);
    } else {
        text("specversion", kSpecVersion);
        for (int i = 1; i <= 4; ++i) text(kBTextKeys[i], s->b_text[i]);
        recs[n++] = fmt("%s: %-4d", "dtype", s->cals_type);
        recs[n++] = fmt("%s: %3d,%3d", "rorient", o[0], o[1]);
        recs[n++] = fmt("%s: %6d,%6d", "rpelcnt", s->pels, s->lines);
        recs[n++] = fmt("%s: %4d", "rdensty", s->density);
        for (int i = 5; i < kBTextCount; ++i) text(kBTextKeys[i], s->b_text[i]);
    }
    unsigned char header[2048];
    // Unused places become blank records, which the reader skips because they have no colon.
    for (int r = 0; r < 16; ++r) put_record(header + 128 * r, r < n ? recs[r] : std::string());
    if (h->io_write(header, 1, sizeof header, h->stream) != sizeof header) return RKL_RAISE(h, RKL_WRITEFAIL, note);
    s->data_offset = 2048;
    if (s->images == 0) s->images = 1;
    if (s->cals_type == 2) {
        const int st = cals::write_document(h);
        if (st != 0) {
            if (h->last_error == 0) RKL_RAISE(h, RKL_WRITEFAIL, note);
            return 1;
        }
    }
    // Copied after write_document has run, so the handle gets the offset that the record ends up
    // with.
    h->data_offset = s->data_offset;
    s->content_header_done = 0;
    h->flags |= kFlagHeaderWritten;
    return h->last_error != 0 ? 1 : 0;
}

// Expands to two initialisers, the array and its element count. It works only on a real array; for
// a pointer the count would be wrong.
#define RKL_STANDARDS(a) a, sizeof(a) / sizeof((a)[0])

// name, identify, open, set-up, standards, capability rows, flags, not-built word
const RklFormat kCalsFormat = {"CALS", is_identify, open_read, cals_open_write, RKL_STANDARDS(kCalsStd), cals_rows,
                               kFormatWritesCompDataAsIs, RKL_UNSUP_CALS, nullptr, nullptr};

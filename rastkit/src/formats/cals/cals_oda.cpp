// The ODA/ODIF document of CALS type II files (ISO 8613-5, BER coded): the
// document profile, the generic layout root, the page, frame and block
// classes and the raster content portion of the image, written after the
// text header and read back at open.
//
// Every length read is checked against its enclosing element and the file
// before anything is read or allocated.
#include "rastkit/src/formats/cals/cals.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace rastkit;
using namespace cals;

namespace {

using Bytes = std::vector<uint8_t>;

// Default page in BMU, at 1200 to the inch: 7.7 by 11 inches, or 2310 by 3300 pels at 300 dpi. The
// writer leaves out the page size when the image matches it and read_document presets the same
// values, so both sides depend on this pair.
constexpr int32_t kPageW = 9240, kPageH = 13200;

// ---- writing --------------------------------------------------------------------

void put_len(Bytes &o, size_t n) {
    // Lengths up to 127 fit in the length byte itself. Longer ones give 0x80 plus the number of
    // length bytes, then the length with its high byte first: 300 becomes 82 01 2C.
    if (n < 128) {
        o.push_back(static_cast<uint8_t>(n));
        return;
    }
    int k = 0;
    for (size_t v = n; v > 0; v >>= 8) ++k;
    o.push_back(static_cast<uint8_t>(0x80 + k));
    for (int i = k - 1; i >= 0; --i) o.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

// The length is taken from finished content, so nested elements are built from the inside out:
// fill the innermost buffer, wrap it, add the result to its parent.
Bytes el(uint8_t tag, const Bytes &content) {
    Bytes o{tag};
    put_len(o, content.size());
    o.insert(o.end(), content.begin(), content.end());
    return o;
}

void add(Bytes &o, const Bytes &more) { o.insert(o.end(), more.begin(), more.end()); }
void add(Bytes &o, std::initializer_list<uint8_t> more) { o.insert(o.end(), more.begin(), more.end()); }

// Integer: big-endian bytes without leading zero bytes (0 as one zero byte).
Bytes integer(uint8_t tag, int64_t v) {
    // The loop runs at least once, which gives 0 its one byte. 9240 becomes 24 18. A value with
    // its top bit set gets no extra zero byte, 200 being just C8, and as_int reads the bytes back
    // as unsigned.
    Bytes digits;
    auto u = static_cast<uint64_t>(v);
    do {
        digits.insert(digits.begin(), static_cast<uint8_t>(u & 0xFF));
        u >>= 8;
    } while (u != 0);
    return el(tag, digits);
}

Bytes text(uint8_t tag, const std::string &t) { return el(tag, Bytes(t.begin(), t.end())); }

// Both numbers carry tag 0x80, so their order alone tells them apart; int_pair reads them back in
// the same order.
Bytes pair(uint8_t tag, int64_t a, int64_t b) {
    Bytes c = integer(0x80, a);
    add(c, integer(0x80, b));
    return el(tag, c);
}

// Area: tag L 0x30 L 0x30 L 0x80 w 0x80 h 0x02 0x01 0x00 (presentation
// defaults) or tag L 0x30 L 0x80 w 0x80 h 0x02 0x01 0x00 (raster defaults, page).
Bytes area(uint8_t tag, int64_t w, int64_t h, bool double_sequence) {
    Bytes inner = integer(0x80, w);
    add(inner, integer(0x80, h));
    add(inner, {0x02, 0x01, 0x00});
    Bytes seq = el(0x30, inner);
    // int_pair descends through 0x30, so the single and the double form read back alike, and it
    // ignores the closing 02 01 00 because two numbers have been found by then.
    if (double_sequence) seq = el(0x30, seq);
    return el(tag, seq);
}

// Derived from the specs by geometry_of. The profile, page and block builders decide from the same
// flags which optional elements to write, so their answers agree within one document.
struct Geometry {
    int64_t w, h;   // BMU
    int s;          // BMU per pel
    int pel_path;   // degrees
    int line_prog;  // degrees
    int r1, r2;     // spacing ratio
    bool layout_attrs;  // the pel path / progression / spacing / ratio element is needed
    bool page_size;     // not the default page
};

// Turns pels into BMU with a whole number of BMU per pel: 300 dpi gives 1200 / 300 = 4, so 2310
// pels become 9240. A density of zero or less counts as 300, and the spacing is at least 1.
// s->orient has to be a valid index into kOrientation, as it is not checked here.
Geometry geometry_of(const CalsSpecs *s) {
    Geometry g{};
    const int density = s->density > 0 ? s->density : 300;
    g.s = std::max(1, 1200 / density);
    g.w = int64_t{s->pels} * g.s;
    g.h = int64_t{s->lines} * g.s;
    g.pel_path = kOrientation[s->orient][0];
    g.line_prog = kOrientation[s->orient][1];
    g.r1 = s->spacing[0] == 0 ? 1 : s->spacing[0];
    g.r2 = s->spacing[1] == 0 ? 1 : s->spacing[1];
    const bool standard_spacing = (g.s >= 1 && g.s <= 6) || g.s == 8 || g.s == 12 || g.s == 16;
    // A standard spacing does not ask for the layout element by itself. At 200 dpi the spacing is
    // 6 and may go unwritten; cals_image_geometry then works the density out from pels and page
    // width. At 120 dpi the spacing is 10, which is not in the list, so the element is written.
    g.layout_attrs = g.pel_path != 0 || g.line_prog == 90 || !standard_spacing || g.r1 != g.r2;
    g.page_size = !(g.w == kPageW && g.h == kPageH);
    return g;
}

Bytes spacing_items(const Geometry &g) {
    Bytes o;
    // A spacing of 4 is what read_document presets, so it is left out. Others are written as the
    // fraction s / 1, with s in a single byte.
    if (g.s != 4) add(o, {0xA5, 0x08, 0xA0, 0x06, 0x02, 0x01, static_cast<uint8_t>(g.s), 0x02, 0x01, 0x01});
    // The second number is written first. The reader stores them in that order and divides, so a
    // spacing of {1, 2} reads back as an aspect of 2 / 1 = 2.0.
    if (g.r1 != g.r2)
        add(o, {0xA6, 0x06, 0x02, 0x01, static_cast<uint8_t>(g.r2), 0x02, 0x01, static_cast<uint8_t>(g.r1)});
    return o;
}

// Data type 1 wins over tiling, so a tiled bitonal image also gets 3. What marks it as tiled for
// the reader is then the 0xA8 element in the raster content, not this number.
int coding_kind(const CalsSpecs *s) { return s->dtype == 1 ? 3 : (s->tile_size != 0 ? 5 : 6); }

// A text of unsuitable length is replaced whole by the fallback, not cut. The limit of 127 keeps
// the element length in one byte and matches what copy_bounded keeps on reading.
std::string bounded(const char *t, const char *fallback) {
    const size_t n = std::strlen(t);
    return (n >= 1 && n <= 127) ? std::string(t) : std::string(fallback);
}

const char *notes_of(const CalsSpecs *s) { return s->kind == 'A' ? s->a_text[kA_notes] : s->b_text[kB_notes]; }

// Builds the presentation defaults and the raster defaults first, then wraps them in the document
// characteristics and the profile. parse_profile refuses tags it does not know at these levels, so
// an element added here has to be added there too.
Bytes profile(const CalsSpecs *s, const Geometry &g) {
    Bytes pres;
    // The profile states a page size just for images larger than the default page in either
    // direction. A smaller one is covered by page_class, which writes its size whenever it differs
    // from the default.
    if (g.w > kPageW || g.h > kPageH) {
        Bytes c = integer(0x80, g.w);
        add(c, integer(0x80, g.h));
        add(pres, el(0xA2, el(0x30, c)));
    }
    if (s->dtype == 1) add(pres, {0xA3, 0x03, 0x80, 0x01, 0x00});
    if (g.layout_attrs) {
        Bytes a;
        // Pel path is stored in quarter turns, so 270 degrees becomes 3. The presentation defaults
        // use tags 0x89 and 0x8A, while the raster defaults below use 0x80 and 0x81 for the same
        // two values; parse_layout_attrs picks the tags by its flag.
        if (g.pel_path != 0) add(a, {0x89, 0x01, static_cast<uint8_t>(g.pel_path / 90)});
        // A progression of 270 degrees is the reader's preset, so 90 is the one value that needs
        // writing.
        if (g.line_prog == 90) add(a, {0x8A, 0x01, 0x01});
        add(a, spacing_items(g));
        add(pres, el(0xA4, a));
    }
    add(pres, area(0xA8, g.w, g.h, true));

    Bytes features{0x80, 0x04, 0x58, 0x02, 0x07, 0x02};
    if (g.page_size) {
        add(features, pair(0xA2, g.w, g.h));
        add(features, area(0xA6, g.w, g.h, false));
    }
    if (s->clipping[0] != 0 || s->clipping[1] != 0) add(features, pair(0xA9, s->clipping[0], s->clipping[1]));
    // The last byte is the coding kind, the same number that raster_content puts in its own coding
    // element.
    add(features, {0xAA, 0x06, 0x86, 0x04, 0x58, 0x03, 0x07, static_cast<uint8_t>(coding_kind(s))});
    Bytes raster = el(0xA0, features);
    if (g.layout_attrs || s->dtype == 1) {
        Bytes a;
        if (g.pel_path != 0) add(a, {0x80, 0x01, static_cast<uint8_t>(g.pel_path / 90)});
        if (g.line_prog == 90) add(a, {0x81, 0x01, 0x01});
        add(a, spacing_items(g));
        if (s->dtype == 1) add(a, {0xA8, 0x03, 0x80, 0x01, 0x00});
        add(raster, el(0xA2, a));
    }

    Bytes chars{0x81, 0x01, 0x00};
    add(chars, el(0xA2, pres));
    add(chars, {0x84, 0x05, 0x2B, 0x0E, 0x0B, 0x01, 0x01});
    add(chars, {0xA5, 0x06, 0x06, 0x04, 0x58, 0x02, 0x07, 0x02});
    add(chars, {0x86, 0x01, 0x00});
    {
        static const char *standard = "ITU-T Rec. T.410 series (1993) | ISO/IEC 8613:1994; version 2.00";
        Bytes st = text(0x43, standard);
        add(st, text(0x44, "1992-05-01"));
        add(chars, el(0xA8, st));
    }
    add(chars, el(0xAA, raster));

    Bytes body{0x81, 0x01, 0x31};
    add(body, el(0xA2, chars));
    // The reference falls back to the notes and then to a fixed sentence. The temporary string
    // behind c_str() lives until the end of this statement, and bounded returns a copy, so ref
    // does not point into it.
    const std::string ref = bounded(s->doc_ref, bounded(notes_of(s), "No document reference given.").c_str());
    add(body, el(0xA3, el(0xA7, el(0xA5, text(0x43, ref)))));
    // The profile's length is always in long form.
    Bytes out{0xA0};
    // put_len would use the short form below 128, so the one-byte case is written by hand: 100
    // bytes give 81 64. From 256 up put_len yields the long form anyway, starting with 82 for two
    // length bytes.
    if (body.size() < 256) {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(body.size()));
    } else {
        put_len(out, body.size());
    }
    add(out, body);
    return out;
}

// On reading, the presence of tag 0x99 in a class is enough to set level 33; read_class does not
// look at the value inside.
Bytes level33(std::initializer_list<uint8_t> value) {
    Bytes v(value);
    Bytes c = el(0x80, v);
    return el(0x99, el(0x30, c));
}

// Class value 0. The root lists the image numbers separated by blanks, and read_class recovers the
// image count from the length of that text: "0 1 2" has 5 characters, and 5 / 2 + 1 = 3.
Bytes layout_root(const CalsSpecs *s) {
    std::string ids;
    for (int i = 0; i < s->images; ++i) ids += (i == 0 ? "" : " ") + std::to_string(i);
    Bytes c = text(0x41, "1");
    add(c, el(0xA0, text(0x12, ids)));
    if (s->profile_level == 33) add(c, level33({'0'}));
    Bytes root{0x02, 0x01, 0x00};
    add(root, el(0x31, c));
    return el(0xA2, root);
}

// Class value 2. Identifiers grow by one number per level: page "1 c", frame "1 c 0", block "1 c 0
// 0", content "1 c 0 0 0". The 0x12 text holds the last number of the child, so it must stay in
// step with the identifier the next builder writes.
Bytes page_class(const CalsSpecs *s, const Geometry &g, char c) {
    Bytes in = text(0x41, std::string("1 ") + c);
    add(in, el(0xA0, text(0x12, "0")));
    if (s->profile_level == 33) add(in, level33({'2'}));
    if (s->clipping[0] != 0 || s->clipping[1] != 0) add(in, pair(0xAF, s->clipping[0], s->clipping[1]));
    if (g.page_size) {
        add(in, pair(0xA4, g.w, g.h));
        add(in, area(0xB0, g.w, g.h, false));
    }
    Bytes o{0x02, 0x01, 0x02};
    add(o, el(0x31, in));
    return el(0xA2, o);
}

Bytes frame_class(const CalsSpecs *s, char c) {
    Bytes in = text(0x41, std::string("1 ") + c + " 0");
    add(in, el(0xA0, text(0x12, "0")));
    if (s->profile_level == 33) add(in, level33({'2', '8'}));
    Bytes o{0x02, 0x01, 0x03};
    add(o, el(0x31, in));
    return el(0xA2, o);
}

// Class value 4. Clipping has tag 0xA3 here but 0xAF in the page class, and read_class tells them
// apart by class value. The child is listed under 0xA1, not 0xA0, because it is a content portion
// and not another layout object.
Bytes block_class(const CalsSpecs *s, const Geometry &g, char c) {
    Bytes in = text(0x41, std::string("1 ") + c + " 0 0");
    add(in, el(0xA1, text(0x12, "0")));
    if (s->profile_level == 33) add(in, level33({'3', '0'}));
    if (s->clipping[0] != 0 || s->clipping[1] != 0) add(in, pair(0xA3, s->clipping[0], s->clipping[1]));
    if (g.page_size) add(in, pair(0xA4, g.w, g.h));
    add(in, text(0x8E, bounded(s->visible_name, "No user visible name given.")));
    add(in, text(0x88, bounded(s->comments, bounded(notes_of(s), "No user readable comments given.").c_str())));
    Bytes o{0x02, 0x01, 0x04};
    add(o, el(0x31, in));
    return el(0xA2, o);
}

// The raster content up to its data; `kind_at` receives the offset of the
// first tile-kind byte within the returned bytes (0 when none).
Bytes raster_content(const CalsSpecs *s, char c, int tiles, size_t *kind_at) {
    // The buffers nest as attrs inside in inside seq inside o. While wrapping, the function adds
    // up the header sizes in front of the kind list, since the size of each header depends on the
    // content it encloses.
    const int k = coding_kind(s);
    Bytes attrs = integer(0x80, s->pels);
    add(attrs, integer(0x81, s->lines));
    const bool tiled = s->tile_size != 0;
    if (tiled) {
        Bytes t = integer(0x02, 0);
        add(t, integer(0x02, 0));
        add(attrs, el(0xA8, t));
    }
    size_t kinds_in_attrs = 0;
    // One three-byte item per tile, 02 01 kind, starting with 5 for data type 1 and 6 otherwise.
    // The even step puts the kind of tile i at the first kind byte plus 3 * i.
    if (tiled && s->profile_level == 32) {
        Bytes list;
        for (int i = 0; i < tiles; ++i) add(list, {0x02, 0x01, static_cast<uint8_t>(s->dtype == 1 ? 5 : 6)});
        Bytes e = el(0xA9, list);
        // Must be worked out before e is appended: the bytes already in attrs, the header of the
        // list, and the 02 01 of its first item. With 4 tiles the list has 12 bytes and a 2-byte
        // header.
        kinds_in_attrs = attrs.size() + (e.size() - list.size()) + 2;
        add(attrs, e);
    }
    Bytes in = text(0x40, std::string("1 ") + c + " 0 0 0");
    add(in, {0x86, 0x04, 0x58, 0x03, 0x07, static_cast<uint8_t>(k)});
    Bytes a = el(0xA2, attrs);
    const size_t attrs_at = in.size() + (a.size() - attrs.size());
    add(in, a);
    Bytes seq = el(0x31, in);
    // Example for image 0 with 1024 by 1024 pels and four tiles: 20 bytes to the kind within
    // attrs, attrs at 19 within in, 2 for the 0x31 header and 2 for A3 80 put the first kind byte
    // at offset 43.
    const size_t in_at = seq.size() - in.size();
    // Length byte 0x80 leaves the length open, because the size of the pel data is not known yet.
    // It needs closing by an end-of-contents mark of two zero bytes after the data.
    Bytes o{0xA3, 0x80};
    add(o, seq);
    *kind_at = kinds_in_attrs != 0 ? 2 + in_at + attrs_at + kinds_in_attrs : 0;
    // The length field has a fixed four bytes, so the real value can be filled in later without
    // moving the tiles. cals_write_raster_content relies on these being the last bytes of the
    // buffer.
    if (tiled) add(o, {0x30, 0x84, 0x00, 0x00, 0x00, 0x00});
    return o;
}

// ---- reading --------------------------------------------------------------------

// One element inside a buffer.
struct Element {
    uint8_t tag;
    // Points into the caller's buffer and owns nothing, so an element is valid just as long as
    // that buffer.
    const uint8_t *data;
    size_t length;
};

// Walks the elements of `data` (definite lengths only); false on any
// element that does not fit.
bool for_each(const uint8_t *data, size_t n, const std::function<bool(const Element &)> &fn) {
    size_t i = 0;
    while (i < n) {
        if (n - i < 2) return false;
        const uint8_t tag = data[i++];
        size_t len = data[i++];
        if (len & 0x80) {
            const size_t k = len & 0x7F;
            // A length byte of 0x80 (open length) and lengths of more than four bytes are refused,
            // and the length bytes themselves must lie inside the buffer.
            if (k == 0 || k > 4 || n - i < k) return false;
            len = 0;
            for (size_t j = 0; j < k; ++j) len = (len << 8) | data[i++];
        }
        // Compared with what is left instead of adding to i, so a huge length cannot wrap around.
        if (len > n - i) return false;
        // A callback that returns false ends the walk and makes the whole result false. class_of
        // uses this to stop early, and nested walks use it to pass a failure up.
        if (!fn(Element{tag, data + i, len})) return false;
        i += len;
    }
    return true;
}

bool as_int(const Element &e, int32_t *out) {
    // Takes one to four bytes as an unsigned number and refuses values above 0x7FFFFFFF, so the
    // result is not negative. The target is left untouched on failure.
    if (e.length < 1 || e.length > 4) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < e.length; ++i) v = (v << 8) | e.data[i];
    if (v > 0x7FFFFFFF) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Two integers inside an element (any tags).
bool int_pair(const Element &e, int32_t *a, int32_t *b) {
    // Takes the first two elements that read as integers and skips others. A nested 0x30 must hold
    // a full pair itself, or the walk fails. With a single integer the result is false although *a
    // has been set.
    int found = 0;
    const bool ok = for_each(e.data, e.length, [&](const Element &x) {
        if (x.tag == 0x30) return int_pair(x, a, b) && (found = 2, true);
        if (found == 0 && as_int(x, a)) return ++found, true;
        if (found == 1 && as_int(x, b)) return ++found, true;
        return true;
    });
    return ok && found >= 2;
}

bool parse_spacing(const Element &e, CalsImage *img) {
    // 0xA5 [0xA0 [INTEGER a, INTEGER b]] or 0xA5 [INTEGER a ...]
    int32_t a = 0, b = 1;
    // Steps over the tag and one length byte of the inner 0xA0, which fits the short form that
    // spacing_items writes.
    const Element inner = (e.length >= 2 && e.data[0] == 0xA0) ? Element{0xA0, e.data + 2, e.length - 2} : e;
    if (!int_pair(inner, &a, &b)) {
        // Fallback for a lone integer: 6 is read as 6 / 1. An empty element leaves a at 0 and is
        // refused by the check below.
        if (!for_each(inner.data, inner.length, [&](const Element &x) { return as_int(x, &a); })) return false;
        b = 1;
    }
    if (a <= 0 || b <= 0) return false;
    img->spacing[0] = a;
    img->spacing[1] = b;
    img->given |= kCalsGivenSpacing;
    return true;
}

bool parse_layout_attrs(const Element &e, CalsImage *img, bool presentation) {
    return for_each(e.data, e.length, [&](const Element &x) {
        int32_t v = 0;
        const uint8_t path_tag = presentation ? 0x89 : 0x80, prog_tag = presentation ? 0x8A : 0x81;
        if (x.tag == path_tag) {
            if (!as_int(x, &v)) return false;
            // Kept in quarter turns; the range 0 to 3 is checked later, in cals_image_geometry.
            img->pel_path = v;
            img->given |= kCalsGivenPelPath;
        } else if (x.tag == prog_tag) {
            if (!as_int(x, &v)) return false;
            img->line_progression = v == 1 ? 90 : 270;
            img->given |= kCalsGivenLineProg;
        } else if (x.tag == 0xA5) {
            return parse_spacing(x, img);
        } else if (x.tag == 0xA6) {
            int32_t a = 0, b = 0;
            // Both parts must be positive, because cals_image_geometry divides by the second one
            // without testing it.
            if (!int_pair(x, &a, &b) || a <= 0 || b <= 0) return false;
            img->ratio[0] = a;
            img->ratio[1] = b;
            img->given |= kCalsGivenRatio;
        }
        return true;
    });
}

// Strict at the profile, characteristics and defaults levels: known tags without use for the image
// are skipped, unknown ones fail the file. Raster defaults written after the presentation defaults
// overwrite the values both contain.
bool parse_profile(const uint8_t *data, size_t n, CalsImage *img) {
    return for_each(data, n, [&](const Element &e) {
        if (e.tag == 0x81 || e.tag == 0x86 || e.tag == 0xA3) return true;
        if (e.tag != 0xA2) return false;  // unknown profile element
        return for_each(e.data, e.length, [&](const Element &c) {
            switch (c.tag) {
                case 0x81: case 0x84: case 0x86: case 0xA5: case 0xA8: return true;
                case 0xA2:  // presentation defaults
                    return for_each(c.data, c.length, [&](const Element &p) {
                        if (p.tag == 0xA2) {
                            if (!int_pair(p, &img->dims[0], &img->dims[1])) return false;
                            img->given |= kCalsGivenDims;
                        } else if (p.tag == 0xA8) {
                            if (!int_pair(p, &img->area[0], &img->area[1])) return false;
                            img->given |= kCalsGivenArea;
                        } else if (p.tag == 0xA4) {
                            return parse_layout_attrs(p, img, true);
                        } else if (p.tag != 0xA3) {
                            return false;
                        }
                        return true;
                    });
                case 0xAA:  // raster defaults
                    return for_each(c.data, c.length, [&](const Element &r) {
                        if (r.tag == 0xA2) return parse_layout_attrs(r, img, false);
                        return r.tag == 0xA0;
                    });
                default: return false;
            }
        });
    });
}

// The target needs room for 128 bytes: up to 127 of text and the closing zero. Longer texts are
// cut.
void copy_bounded(char *dst, const Element &e) {
    const size_t n = std::min<size_t>(e.length, 127);
    std::memcpy(dst, e.data, n);
    dst[n] = '\0';
}

// Reads one element header from the stream: tag and length (-1 indefinite).
bool read_head(RFILE *h, uint8_t *tag, int64_t *length) {
    uint8_t b[2];
    if (h->io_read(b, 1, 2, h->stream) != 2) return false;
    *tag = b[0];
    if (b[1] == 0x80) {
        *length = -1;
        return true;
    }
    if (!(b[1] & 0x80)) {
        *length = b[1];
        return true;
    }
    const int k = b[1] & 0x7F;
    // k is at least 1 here, as 0x80 was handled above. Four bytes can hold up to 4294967295, hence
    // the 64-bit length. After a failure the stream stays wherever the reading stopped.
    if (k > 4) return false;
    uint8_t l[4];
    if (h->io_read(l, 1, static_cast<size_t>(k), h->stream) != static_cast<size_t>(k)) return false;
    int64_t v = 0;
    for (int i = 0; i < k; ++i) v = (v << 8) | l[i];
    *length = v;
    return true;
}

bool read_bytes(RFILE *h, int64_t length, int64_t file_size, Bytes &out) {
    const int64_t here = h->io_tell(h->stream);
    // Checked before the resize, so a length from the file cannot ask for more memory than the
    // file has bytes left. This also turns away the -1 that read_head gives for an open length.
    if (length < 0 || here < 0 || length > file_size - here) return false;
    out.resize(static_cast<size_t>(length));
    return length == 0 || h->io_read(out.data(), 1, out.size(), h->stream) == out.size();
}

// Content-portion attributes: identifier, type of coding, coding attributes.
bool parse_content(const Bytes &c, CalsImage *img) {
    return for_each(c.data(), c.size(), [&](const Element &e) {
        if (e.tag == 0x40) return true;
        if (e.tag == 0x86) {
            // Exactly four bytes are copied; the last of them is the coding kind that
            // cals_image_geometry tests.
            if (e.length != 4) return false;
            std::memcpy(img->coding, e.data, 4);
            img->given |= kCalsGivenCoding;
            return true;
        }
        if (e.tag != 0xA2) return false;
        return for_each(e.data, e.length, [&](const Element &a) {
            if (a.tag == 0x80) return as_int(a, &img->pels) && (img->given |= kCalsGivenPels, true);
            if (a.tag == 0x81) return as_int(a, &img->lines) && (img->given |= kCalsGivenLines, true);
            if (a.tag == 0x82) return true;
            if (a.tag == 0xA8) return (img->given |= kCalsGivenTiling, true);
            if (a.tag == 0xA9) {
                // One item 0x02 0x01 k per tile: the list is as long as the element.
                img->kind_count = 0;
                // A repeated list replaces the earlier one, whose memory is released first. The
                // final array is freed by the guard in read_document.
                std::free(img->kinds);
                // An item with one content byte takes at least three bytes, so length / 3 slots
                // hold them all. The extra slot keeps the request above zero for an empty list.
                img->kinds = static_cast<uint8_t *>(std::malloc(a.length / 3 + 1));
                if (img->kinds == nullptr) return false;
                img->given |= kCalsGivenKinds;
                return for_each(a.data, a.length, [&](const Element &k) {
                    if (k.length != 1) return false;
                    img->kinds[img->kind_count++] = k.data[0];
                    return true;
                });
            }
            return false;
        });
    });
}

// Content header of an untiled image: [0x30 ...] [0x24 0x80] 0x04 length.
bool read_content_header(RFILE *h, int64_t file_size, int64_t *start, int64_t *length) {
    uint8_t tag = 0;
    int64_t len = 0;
    if (!read_head(h, &tag, &len)) return false;
    if (tag == 0x30) {
        // A leading sequence is stepped over by its length, which therefore has to be definite.
        if (len < 0 || h->io_seek(h->stream, len, SEEK_CUR) != 0) return false;
        if (!read_head(h, &tag, &len)) return false;
    }
    if (tag == 0x24 && len < 0) {
        if (!read_head(h, &tag, &len)) return false;
    }
    if (tag != 0x04 || len < 0) return false;
    *start = h->io_tell(h->stream);
    if (*start < 0 || len > file_size - *start) return false;
    *length = len;
    return true;
}

// Walks the tiles of a tiled image from the current position and records
// where each one's data lie.
bool read_tile_directory(RFILE *h, CalsSpecs *s, const CalsImage *img, int64_t file_size) {
    // Tiles are 512 pels square and partly filled ones count: 1700 pels need 4 across, 3300 lines
    // need 7 down, 28 in total.
    const int64_t across = (int64_t{s->pels} + 511) / 512;
    int64_t tiles = img->kind_count > 0 ? img->kind_count : 0;
    if (s->lines > 0) tiles = across * ((int64_t{s->lines} + 511) / 512);
    uint8_t tag = 0;
    int64_t len = 0;
    const int64_t here = h->io_tell(h->stream);
    // The tiles sit inside one sequence with a four-byte length.
    if (!read_head(h, &tag, &len)) return false;
    // Without the enclosing sequence the header just read belongs to the first tile, so the stream
    // goes back. With it, the stream stays behind the header and the stated length is not used, so
    // a length of zero does no harm.
    if (tag != 0x30) h->io_seek(h->stream, here, SEEK_SET);
    const bool walk = s->lines == 0;
    if (walk) tiles = (file_size - here) / 2 + 1;  // every coded tile takes two bytes at least
    // Keeps img->kinds[count] in range in the loop below, where count stays under tiles.
    if (img->kind_count > 0 && tiles > img->kind_count) return false;
    if (tiles <= 0 || tiles > (int64_t{1} << 24)) return false;
    // The arrays belong to the format record, also when a later step fails. Zero filling matters:
    // tiles without coded data keep offset 0 and length 0.
    s->tile_offsets = static_cast<int64_t *>(std::calloc(static_cast<size_t>(tiles), sizeof(int64_t)));
    s->tile_lengths = static_cast<int32_t *>(std::calloc(static_cast<size_t>(tiles), sizeof(int32_t)));
    s->tile_kinds = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(tiles), 1));
    if (s->tile_offsets == nullptr || s->tile_lengths == nullptr || s->tile_kinds == nullptr) return false;
    int64_t count = 0;
    for (; count < tiles; ++count) {
        const uint8_t kind = img->kind_count > 0 ? img->kinds[count] : 6;
        s->tile_kinds[count] = kind;
        // Kinds 0 and 1 have no element in the stream, so nothing is read for them.
        if (kind == 0 || kind == 1) continue;
        const int64_t at = h->io_tell(h->stream);
        // With an unknown number of lines the walk ends where just the two end-of-contents bytes
        // can be left, or at a zero tag further down.
        if (walk && at >= file_size - 2) break;  // the end of the contents
        if (!read_head(h, &tag, &len)) return false;
        if (tag == 0x30) {
            if (len < 0 || h->io_seek(h->stream, len, SEEK_CUR) != 0 || !read_head(h, &tag, &len)) return false;
        }
        if (walk && tag == 0x00) break;
        // Lengths are stored in 32 bits, so larger ones are refused before the cast.
        if (tag != 0x04 || len < 0 || len > 0x7FFFFFF0) return false;
        const int64_t start = h->io_tell(h->stream);
        if (start < 0 || len > file_size - start) return false;
        s->tile_offsets[count] = start;
        s->tile_lengths[count] = static_cast<int32_t>(len);
        if (h->io_seek(h->stream, len, SEEK_CUR) != 0) return false;
    }
    s->tile_count = static_cast<int32_t>(count);
    if (walk) {
        if (count == 0) return false;
        // The height follows from the rows of tiles found, with a partial row counted as full: 26
        // tiles at 4 across make 7 rows, or 3584 lines.
        s->lines = static_cast<int32_t>(std::min<int64_t>((count + across - 1) / across * 512, 1 << 24));
    }
    return true;
}

}  // namespace

namespace {

// Returns 0 on success and the caller's status on a short write. The callers pass different
// numbers, so the result tells which element failed.
int write_element(RFILE *h, const Bytes &b, int status) {
    if (h->io_write(b.data(), 1, b.size(), h->stream) != b.size()) {
        RKL_RAISE(h, RKL_WRITEFAIL, "CALS/calwrthd");
        return status;
    }
    return 0;
}

char image_char(int image) { return static_cast<char>('0' + image % 10); }

}  // namespace

extern "C" {

int cals_write_profile(RFILE *h) {
    const CalsSpecs *s = specs_of(h);
    return write_element(h, profile(s, geometry_of(s)), 1);
}

int cals_write_layout_root(RFILE *h) { return write_element(h, layout_root(specs_of(h)), 2); }

int cals_write_page_class(RFILE *h, int image) {
    const CalsSpecs *s = specs_of(h);
    return write_element(h, page_class(s, geometry_of(s), image_char(image)), 3);
}

int cals_write_frame_class(RFILE *h, int image) {
    return write_element(h, frame_class(specs_of(h), image_char(image)), 4);
}

int cals_write_block_class(RFILE *h, int image) {
    const CalsSpecs *s = specs_of(h);
    return write_element(h, block_class(s, geometry_of(s), image_char(image)), 5);
}

// The raster content up to the pel data; the data offset becomes the
// position after it, and for a tile-kind list the position of the first
// kind byte is kept.
int cals_write_raster_content(RFILE *h, int image) {
    CalsSpecs *s = specs_of(h);
    const int tiles = s->tile_size != 0 ? ((s->pels + 511) / 512) * ((s->lines + 511) / 512) : 0;
    size_t kind_at = 0;
    // Taken before writing, because the offset from raster_content counts from the start of its
    // own bytes.
    const int64_t start = h->io_tell(h->stream);
    const Bytes b = raster_content(s, image_char(image), tiles, &kind_at);
    if (write_element(h, b, 7) != 0) return 7;
    s->data_offset = static_cast<int32_t>(start + static_cast<int64_t>(b.size()));
    s->kind_pos = kind_at != 0 ? start + static_cast<int64_t>(kind_at) : 0;
    s->seq_length_pos = s->tile_size != 0 ? s->data_offset - 4 : 0;
    return 0;
}

}  // extern "C"

namespace cals {

// The stream must stand where the document is to begin. The content portion comes last because
// read_document stops collecting classes at the first 0xA3. The first failure ends the sequence
// and its status is returned.
int write_document(RFILE *h) {
    CalsSpecs *s = specs_of(h);
    const int profile_status = cals_write_profile(h);
    if (profile_status != 0) return profile_status;
    int st = cals_write_layout_root(h);
    // The classes of every image, then the raster content of the image
    // whose lines follow (the only one a writer holds).
    for (int i = 0; i < s->images && st == 0; ++i) {
        st = cals_write_page_class(h, i);
        if (st == 0) st = cals_write_frame_class(h, i);
        if (st == 0) st = cals_write_block_class(h, i);
    }
    if (st == 0) st = cals_write_raster_content(h, 0);
    return st;
}

}  // namespace cals

namespace {

// Parses the body of a class element (layout root, page, frame or block):
// its class value must be `expected`.
int read_class(RFILE *h, CalsImage *img, const uint8_t *body, size_t n, int expected, int status) {
    CalsSpecs *s = specs_of(h);
    int32_t cls = -1;
    const bool ok = for_each(body, n, [&](const Element &e) {
        // The class value has to come before the 0x31 element, since the tests inside depend on
        // it. Further integers with this tag are ignored.
        if (e.tag == 0x02 && cls < 0) return as_int(e, &cls);
        if (e.tag != 0x31) return true;
        return for_each(e.data, e.length, [&](const Element &x) {
            if (cls == 0 && x.tag == 0xA0) {
                for_each(x.data, x.length, [&](const Element &t) {
                    if (t.tag == 0x12) s->images = static_cast<int32_t>(t.length / 2 + 1);
                    return true;
                });
            }
            if (x.tag == 0x99) s->profile_level = 33;
            if (cls == 2 && x.tag == 0xA4) {
                if (!int_pair(x, &img->dims[0], &img->dims[1])) return false;
                img->given |= kCalsGivenDims;
            }
            if ((cls == 2 && x.tag == 0xAF) || (cls == 4 && x.tag == 0xA3)) {
                // A block class read after its page class overwrites the same pair, so the later
                // clipping counts.
                if (!int_pair(x, &img->clip[2], &img->clip[3])) return false;
                img->given |= kCalsGivenClip;
            }
            if (cls == 4 && x.tag == 0x8E) copy_bounded(s->visible_name, x);
            if (cls == 4 && x.tag == 0x88) copy_bounded(s->comments, x);
            return true;
        });
    });
    return ok && cls == expected ? 0 : status;
}

int class_of(const uint8_t *body, size_t n) {
    int32_t cls = -1;
    for_each(body, n, [&](const Element &e) {
        if (e.tag == 0x02 && cls < 0) as_int(e, &cls);
        // Returning false once the class is known ends the walk; the result of for_each is ignored
        // for that reason. A body without a class gives -1, which read_document rejects.
        return cls < 0;
    });
    return cls;
}

}  // namespace

extern "C" {

int cals_read_profile(RFILE *h, CalsImage *img, int64_t file_size) {
    uint8_t tag = 0;
    int64_t len = 0;
    Bytes c;
    if (!read_head(h, &tag, &len) || tag != 0xA0) return 6;
    // The profile must stay under 512 bytes, which also limits how much profile() may write if the
    // file is to be read back.
    if (len < 0 || len >= 512) return 9;
    if (!read_bytes(h, len, file_size, c)) return 8;
    return parse_profile(c.data(), c.size(), img) ? 0 : 10;
}

int cals_read_layout_root(RFILE *h, CalsImage *img, const uint8_t *body, size_t n) {
    return read_class(h, img, body, n, 0, 24);
}
int cals_read_page_class(RFILE *h, CalsImage *img, const uint8_t *body, size_t n) {
    return read_class(h, img, body, n, 2, 27);
}
int cals_read_frame_class(RFILE *h, CalsImage *img, const uint8_t *body, size_t n) {
    return read_class(h, img, body, n, 3, 36);
}
int cals_read_block_class(RFILE *h, CalsImage *img, const uint8_t *body, size_t n) {
    return read_class(h, img, body, n, 4, 41);
}

// The attributes of a content portion whose tag has been read; the stream
// is left at its pel data.
int cals_read_content_portion(RFILE *h, CalsImage *img, int64_t file_size) {
    uint8_t inner = 0;
    int64_t ilen = 0;
    Bytes c;
    // The attributes must be of definite length and under 65536 bytes; a kind list, at three bytes
    // per tile, has to fit in that as well.
    if (!read_head(h, &inner, &ilen) || inner != 0x31 || ilen < 0 || ilen >= 65536) return 46;
    if (!read_bytes(h, ilen, file_size, c)) return 48;
    return parse_content(c, img) ? 0 : 50;
}

// Width, height, orientation, density, data type, aspect and tiles of the
// first image into the format record; the tiles or the content header are
// read from the pel data.
int cals_image_geometry(RFILE *h, CalsImage *img, int64_t file_size) {
    CalsSpecs *s = specs_of(h);
    // Geometry of the first image.
    const int k = img->coding[3];
    if (!(img->given & kCalsGivenCoding)) img->coding[3] = 6;
    if (k == 3) s->dtype = 1;
    else if (k == 5 || k == 6 || !(img->given & kCalsGivenCoding)) s->dtype = 24;
    else return 21;
    // Kind 5 means tiles by itself. A tiled bitonal image has kind 3 and is recognised by its
    // tiling or kind-list element.
    s->tile_size = (k == 5 || (img->given & (kCalsGivenTiling | kCalsGivenKinds))) ? 512 : 0;
    if (s->tile_size != 0 && s->dtype == 1) s->dtype = 1;
    const int32_t spacing = std::max(1, img->spacing[0] / std::max(1, img->spacing[1]));
    // The spacing is a fraction of BMU per pel: 4 / 1 gives 300 dpi and 6 / 1 gives 200.
    s->density = 1200 * std::max(1, img->spacing[1]) / std::max(1, img->spacing[0]);
    const int32_t bmu_w = (img->given & kCalsGivenDims) ? img->dims[0] : img->area[0];
    // The explicit count comes first, then the clipping, which names the last pel (2549 means 2550
    // pels), then the width divided by the spacing: 9240 / 4 = 2310.
    if (img->given & kCalsGivenPels) s->pels = img->pels;
    else if (img->given & kCalsGivenClip) s->pels = img->clip[2] + 1;
    else s->pels = bmu_w / spacing;  // pels = BMU / pel spacing
    if (img->given & kCalsGivenLines) s->lines = img->lines;
    else if (img->given & kCalsGivenClip) s->lines = img->clip[3] + 1;
    else s->lines = 0;  // found by reading
    // Counterpart of the spacing that geometry_of may leave out: 1700 pels on 10200 BMU give 1200
    // * 1700 / 10200 = 200 dpi, instead of the preset 300.
    if ((img->given & kCalsGivenPels) && (img->given & kCalsGivenDims) && !(img->given & kCalsGivenSpacing) &&
        img->pels > 0 && bmu_w >= img->pels)
        s->density = static_cast<int32_t>(int64_t{1200} * img->pels / bmu_w);  // spacing not written: from the size
    const int p = (img->given & kCalsGivenPelPath) ? img->pel_path : 0;
    if (p < 0 || p > 3) return 20;
    // Pel path in quarter turns selects the entry and line progression the table. The writer goes
    // the other way through kOrientation, so these tables have to agree with it.
    static const int kProg90[4] = {6, 3, 5, 0}, kProg270[4] = {4, 2, 7, 1};
    s->orient = img->line_progression == 90 ? kProg90[p] : kProg270[p];
    s->aspect = (img->given & kCalsGivenRatio) ? static_cast<double>(img->ratio[0]) / img->ratio[1] : 1.0;
    if (s->pels < 1 || s->pels > 65535) return 20;
    if (s->tile_size != 0) {
        if (!read_tile_directory(h, s, img, file_size)) return 53;
        // The first tile may have no data of its own; its offset is then 0 and so is the data
        // offset.
        s->data_offset = s->tile_count > 0 && s->tile_offsets[0] > 0 ? static_cast<int32_t>(s->tile_offsets[0]) : 0;
        return 0;
    }
    if (!read_content_header(h, file_size, &s->content_start, &s->content_length)) return 52;
    s->data_offset = static_cast<int32_t>(s->content_start);
    if (s->dtype == 1) {
        const int64_t n = stored_line_bytes(s->pels);
        // Lines of data type 1 have a fixed size, so a missing height follows from the content
        // length. The next check makes sure that a height stated in the file fits into the data as
        // well.
        if (s->lines == 0) s->lines = static_cast<int32_t>(std::min<int64_t>(s->content_length / n, 1 << 24));
        if (int64_t{s->lines} * n > s->content_length) return 52;
    }
    return 0;
}

}  // extern "C"

namespace cals {

int read_document(RFILE *h, int64_t file_size) {
    CalsSpecs *s = specs_of(h);
    // Expects data_offset to hold the start of the document; cals_image_geometry later replaces it
    // with the start of the pel data.
    h->io_seek(h->stream, s->data_offset, SEEK_SET);
    CalsImage img{};
    // These presets stand for what the writer leaves out: progression 270, spacing 4 / 1, ratio 1
    // : 1 and the default page. The given flags stay clear, so later code can tell a preset from a
    // value in the file.
    img.line_progression = 270;
    img.spacing[0] = 4;
    img.spacing[1] = 1;
    img.ratio[0] = img.ratio[1] = 1;
    img.dims[0] = img.area[0] = kPageW;
    img.dims[1] = img.area[1] = kPageH;
    struct Guard {
        CalsImage *img;
        // Runs on each return path below, so the kind list is released on errors too.
        ~Guard() { std::free(img->kinds); }
    } guard{&img};
    int st = cals_read_profile(h, &img, file_size);
    if (st != 0) return st;
    // Set before the classes are read, because read_class changes these two just when it finds a
    // list of images or a level 33 mark.
    s->images = 1;
    s->profile_level = 32;
    bool have_root = false;
    for (;;) {
        uint8_t tag = 0;
        int64_t len = 0;
        Bytes c;
        if (!read_head(h, &tag, &len)) return 22;
        if (tag == 0xA7) {  // profile extension
            if (len < 0 || !read_bytes(h, len, file_size, c)) return 54;
            continue;
        }
        // Leaves before the length is looked at, as a content portion normally has an open length
        // of -1.
        if (tag == 0xA3) break;  // the first content portion
        if (tag != 0xA2) return 23;
        if (len < 0 || len >= 65536 || !read_bytes(h, len, file_size, c)) return 30;
        switch (class_of(c.data(), c.size())) {
            case 0:
                // One layout root at most is accepted, so the image count cannot be replaced by a
                // second one.
                if (have_root) return 24;
                have_root = true;
                st = cals_read_layout_root(h, &img, c.data(), c.size());
                break;
            case 2: st = cals_read_page_class(h, &img, c.data(), c.size()); break;
            case 3: st = cals_read_frame_class(h, &img, c.data(), c.size()); break;
            case 4: st = cals_read_block_class(h, &img, c.data(), c.size()); break;
            default: return 23;
        }
        if (st != 0) return st;
    }
    st = cals_read_content_portion(h, &img, file_size);
    if (st != 0) return st;
    if (s->images > 1) h->flags |= kFlagMultiImage;
    return cals_image_geometry(h, &img, file_size);
}

}  // namespace cals

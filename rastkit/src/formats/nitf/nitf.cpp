// NITF 2.0 image files, standard 12.
//
// What it is: a fixed-width ASCII file header ("NITF02.00", security
// fields, the length tables of the image, symbol, label, text and extension
// segments), then per image a fixed-width image subheader (size, pixel type,
// representation, bands with optional look-up tables, blocking, bits per
// pixel) followed by the image data.
// Read: uncompressed single-band images of 1 to 16 bits per pixel (NBPP),
// ABPP significant bits left or right justified, untiled (IMODE any, one
// block) or blocked (square blocks, partial edge blocks stored full size),
// LUT colour tables (one grey or three colour tables), several images.
// One-bit lines hold set bits for black: a stored 0 of a grey ("MONO")
// image, else the darker of the look-up table's first two colours; the
// writer stores them the same way.
// Compressed images (IC other than "NC") are recognised but their lines are
// refused; other versions than 02.00 (NITF 2.1, NSIF) are refused.
// Written: uncompressed single-band images of 1 to 16 bits (the bits per
// sample of the handle, header id 507), untiled or blocked, with a colour
// table, one or several images; lengths are patched at close.
// Known limits: values that do not fit their fixed fields (sizes over 8
// digits, block fields over 4 digits: an untiled image wider or taller than
// 9999) are refused before the header is written; symbol, label, text and
// extension segments are neither read nor written (only their length
// tables are kept).
#include "rastkit/src/formats/nitf/nitf.h"

#include "rastkit/src/core/tiling.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace rastkit;
using namespace rastkit::comp;
using namespace nitf;

namespace {

// One fixed-width field of a header. The tables below drive the defaults, the reader and the
// writer alike, so their order is the order in the file, and a wrong width shifts every field
// behind it. `name` is the key in the Fields map and also the note of a read error.
struct FieldDef {
    const char *name;
    int width;
    bool numeric;
    const char *value;  // written by default
};

// FSDEVT is in the file only when FSDWNG holds "999998"; the reader and the writer both skip it by
// name, so FSDWNG has to stay ahead of it. The lengths FL and HL follow this table and are handled
// by hand, because they are patched at close.
const FieldDef kFileFields[] = {
    {"FHDR", 9, false, "NITF02.00"}, {"CLEVEL", 2, true, "00"}, {"STYPE", 4, false, ""},
    {"OSTAID", 10, false, ""},       {"FDT", 14, false, ""},    {"FTITLE", 80, false, ""},
    {"FSCLAS", 1, false, "U"},       {"FSCODE", 40, false, ""}, {"FSCTLH", 40, false, ""},
    {"FSREL", 40, false, ""},        {"FSCAUT", 20, false, ""}, {"FSCTLN", 20, false, ""},
    {"FSDWNG", 6, false, ""},        {"FSDEVT", 40, false, ""}, {"FSCOP", 5, true, "00000"},
    {"FSCPYS", 5, true, "00000"},    {"ENCRYP", 1, true, "0"},  {"ONAME", 27, false, ""},
    {"OPHONE", 18, false, ""},
};

// Segment tables: count field, its entries' two widths.
struct TableDef {
    // Serves as the key of the count in the file fields and as the note of a read error.
    const char *count;
    // For images the widths are 6 and 10, so an entry takes 16 characters; nitf_close patches the
    // entries with these two widths written out, and a change here must be made there too.
    int header_width, data_width;
};
// The order is that of the file. Entry 0 must stay the images: init_header, read_headers and
// nitf_close address tables[0] as the image table.
const TableDef kTables[6] = {{"NUMI", 6, 10}, {"NUMS", 4, 6}, {"NUML", 4, 3},
                             {"NUMT", 4, 5},  {"NUMDES", 4, 9}, {"NUMRES", 4, 7}};

// Stops at NICOM because the comments, IC, the optional COMRAT and the band count come next and
// are handled by hand. ISDEVT depends on ISDWNG, and IGEOLO on ICORDS, so each must follow the
// field that decides about it.
const FieldDef kImageHead[] = {
    {"IM", 2, false, "IM"},       {"IID", 10, false, ""},     {"IDATIM", 14, false, ""},
    {"TGTID", 17, false, ""},     {"ITITLE", 80, false, ""},  {"ISCLAS", 1, false, "U"},
    {"ISCODE", 40, false, ""},    {"ISCTLH", 40, false, ""},  {"ISREL", 40, false, ""},
    {"ISCAUT", 20, false, ""},    {"ISCTLN", 20, false, ""},  {"ISDWNG", 6, false, ""},
    {"ISDEVT", 40, false, ""},    {"ENCRYP", 1, true, "0"},   {"ISORCE", 42, false, ""},
    {"NROWS", 8, true, "00000000"}, {"NCOLS", 8, true, "00000000"}, {"PVTYPE", 3, false, "INT"},
    {"IREP", 8, false, "MONO"},   {"ICAT", 8, false, "VIS"},  {"ABPP", 2, false, "8 "},
    {"PJUST", 1, false, "R"},     {"ICORDS", 1, false, "N"},  {"IGEOLO", 60, false, ""},
    {"NICOM", 1, true, "0"},
};
// The first five fields are present for each band. NELUT, the sixth, exists in the file only when
// NLUTS is not zero, which is why the loops over this table stop at 5.
const FieldDef kBandFields[] = {
    {"IREPBAND", 2, false, ""}, {"ISUBCAT", 6, false, ""}, {"IFC", 1, false, "N"},
    {"IMFLT", 3, false, ""},    {"NLUTS", 1, true, "0"},   {"NELUT", 5, true, "00000"},
};
// The bytes counted by UDIDL lie directly behind it, before IXSHDL, so both loops over this table
// pause at UDIDL to move them.
const FieldDef kImageTail[] = {
    {"ISYNC", 1, true, "0"},    {"IMODE", 1, false, "S"},  {"NBPR", 4, true, "0000"},
    {"NBPC", 4, true, "0000"},  {"NPPBH", 4, true, "0000"}, {"NPPBV", 4, true, "0000"},
    {"NBPP", 2, true, "08"},    {"IDLVL", 3, true, "000"}, {"IALVL", 3, true, "000"},
    {"ILOC", 10, false, ""},    {"IMAG", 4, false, ""},    {"UDIDL", 5, true, "00000"},
    {"IXSHDL", 5, true, "00000"},
};

// Text of a field at its width: texts left-aligned and blank-filled,
// numbers right-aligned and zero-filled; cut to the width.
std::string fixed(const std::string &value, int width, bool numeric) {
    // The cut keeps the left end, for numbers too: "12345" at width 4 becomes "1234". It also
    // keeps the unsigned `pad` below from wrapping. A short number such as "7" at width 3 becomes
    // "007".
    std::string v = value.substr(0, static_cast<size_t>(width));
    const auto pad = static_cast<size_t>(width) - v.size();
    return numeric ? std::string(pad, '0') + v : v + std::string(pad, ' ');
}

// The width is a minimum only: 12345 at width 4 gives five characters, which fixed() would later
// cut to "1234". Callers therefore clamp or refuse values with too many digits first.
std::string num_text(int64_t v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
    return buf;
}

void defaults(Fields &f, const FieldDef *defs, size_t n) {
    for (size_t i = 0; i < n; ++i) f[defs[i].name] = fixed(defs[i].value, defs[i].width, defs[i].numeric);
}

// IC, COMRAT and NBANDS stand in no table and are set by hand. The one band is needed by the
// setters, which go straight to bands.at(0).
Image default_image() {
    Image im;
    defaults(im.f, kImageHead, std::size(kImageHead));
    im.f["IC"] = "NC";
    im.f["COMRAT"] = "    ";
    im.f["NBANDS"] = "1";
    defaults(im.f, kImageTail, std::size(kImageTail));
    Band b;
    defaults(b.f, kBandFields, std::size(kBandFields));
    im.bands.push_back(b);
    return im;
}

// Starts the record over for a file to be written: every field, table and band set before is lost.
// The image table, `images` and the three offset vectors get the same length, since they are all
// indexed by the active image.
void init_header(NitfSpecs *s, int images) {
    s->file.clear();
    defaults(s->file, kFileFields, std::size(kFileFields));
    s->file["NUMI"] = num_text(images, 3);
    for (auto &t : s->tables) t.clear();
    // Zeros at full width hold the place of the lengths, which are known only when the data has
    // been written; nitf_close puts in the real ones.
    s->tables[0].assign(static_cast<size_t>(images), LengthEntry{"000000", "0000000000"});
    for (int i = 1; i < 6; ++i) s->file[kTables[i].count] = "000";
    s->udhd.clear();
    s->xhd.clear();
    s->file["UDHDL"] = "00000";
    s->file["XHDL"] = "00000";
    s->images.assign(static_cast<size_t>(images), default_image());
    s->sub_start.assign(static_cast<size_t>(images), 0);
    s->data_start.assign(static_cast<size_t>(images), 0);
    s->data_end.assign(static_cast<size_t>(images), 0);
}

// ---- reading the headers -----------------------------------------------------------

struct Reader {
    // Reads fields in file order from the current stream position. The first failure clears `ok`,
    // and from then on nothing more is read, so callers can run through a table and test `ok` at
    // the end.
    RFILE *h;
    int64_t file_size;
    bool ok = true;

    std::string field(int width, const char *key) {
        // After a failure the answer is an empty text, which number() turns into 0, so counts
        // taken from it start no loops and no allocations.
        if (!ok) return std::string();
        std::string v(static_cast<size_t>(width), ' ');
        if (h->io_read(v.data(), 1, v.size(), h->stream) != v.size()) {
            ok = false;
            RKL_RAISE(h, RKL_READFAIL, key);
        }
        return v;
    }
    void read(Fields &f, const FieldDef &d) { f[d.name] = field(d.width, d.name); }
    // `n` bytes, checked against what is left of the file before allocating.
    bool bytes(std::vector<uint8_t> &out, int64_t n, const char *key) {
        if (!ok) return false;
        const int64_t here = h->io_tell(h->stream);
        // Written as a subtraction so that a large `n` cannot overflow. A negative length, as a
        // field like "-0001" would give, is refused here before it reaches resize().
        if (n < 0 || here < 0 || n > file_size - here) {
            ok = false;
            RKL_RAISE(h, RKL_READFAIL, key);
            return false;
        }
        out.resize(static_cast<size_t>(n));
        if (n > 0 && h->io_read(out.data(), 1, out.size(), h->stream) != out.size()) {
            ok = false;
            RKL_RAISE(h, RKL_READFAIL, key);
        }
        return ok;
    }
};

// Appends comments and bands to `im`, so it needs a fresh Image. Fields that decide whether a
// later one exists are looked up in im.f, which works because the tables are read in file order.
bool read_image_subheader(Reader &r, Image &im) {
    for (const FieldDef &d : kImageHead) {
        if (std::strcmp(d.name, "ISDEVT") == 0 && im.f["ISDWNG"] != "999998") continue;
        if (std::strcmp(d.name, "IGEOLO") == 0 && im.f["ICORDS"] == "N") continue;
        r.read(im.f, d);
    }
    // NICOM is one digit wide, so there are at most 9 comments of 80 characters.
    const int comments = number(im.f["NICOM"]);
    for (int i = 0; i < comments && r.ok; ++i) im.comments.push_back(r.field(80, "ImageComments."));
    im.f["IC"] = r.field(2, "ImageCompression.");
    // The rate code is in the file only for images with another IC than "NC"; otherwise blanks
    // stand in for it and nothing is read.
    im.f["COMRAT"] = im.f["IC"] != "NC" ? r.field(4, "CompressionRateCode.") : std::string("    ");
    im.f["NBANDS"] = r.field(1, "NumberOfBands.");
    // With a count of 0 the band list stays empty, which is why the slots test for an empty list
    // before they look at band 0.
    const int bands = number(im.f["NBANDS"]);
    for (int b = 0; b < bands && r.ok; ++b) {
        Band band;
        for (int i = 0; i < 5; ++i) r.read(band.f, kBandFields[i]);
        const int luts = number(band.f["NLUTS"]);
        band.f["NELUT"] = "00000";
        if (luts != 0) {
            band.f["NELUT"] = r.field(5, "BandNumberOfLUTEntries.");
            // The tables of a band lie one after the other: 3 tables of 256 entries make 768
            // bytes. The product is taken in 64 bits and checked against the rest of the file by
            // bytes().
            r.bytes(band.lut, int64_t{luts} * number(band.f["NELUT"]), "BandLUTData.");
        }
        im.bands.push_back(std::move(band));
    }
    for (const FieldDef &d : kImageTail) {
        r.read(im.f, d);
        if (std::strcmp(d.name, "UDIDL") == 0 && number(im.f["UDIDL"]) != 0)
            r.bytes(im.udid, number(im.f["UDIDL"]), "UserDefinedImageData.");
    }
    if (number(im.f["IXSHDL"]) != 0) r.bytes(im.ixshd, number(im.f["IXSHDL"]), "ExtendedSubHeaderData.");
    return r.ok;
}

// Reads the file header, then walks from image to image by adding the data length to the data
// start. It fills the record by appending and so expects an empty one. False means that an error
// has been raised on the handle.
bool read_headers(RFILE *h, NitfSpecs *s, int64_t file_size) {
    Reader r{h, file_size};
    h->io_rewind(h->stream);
    for (const FieldDef &d : kFileFields) {
        if (std::strcmp(d.name, "FSDEVT") == 0 && s->file["FSDWNG"] != "999998") continue;
        r.read(s->file, d);
    }
    s->file["FL"] = r.field(12, "MessageLength.");
    s->file["HL"] = r.field(6, "NITFHeaderLength.");
    for (int t = 0; t < 6 && r.ok; ++t) {
        s->file[kTables[t].count] = r.field(3, kTables[t].count);
        const int n = number(s->file[kTables[t].count]);
        for (int i = 0; i < n && r.ok; ++i) {
            LengthEntry e;
            e.header = r.field(kTables[t].header_width, "LengthOfSubHeader.");
            e.data = r.field(kTables[t].data_width, "LengthOf.");
            s->tables[t].push_back(e);
        }
    }
    s->file["UDHDL"] = r.field(5, "UserDefinedHeaderDataLength.");
    if (r.ok && number(s->file["UDHDL"]) != 0) r.bytes(s->udhd, number(s->file["UDHDL"]), "UserDefinedHeaderData.");
    s->file["XHDL"] = r.field(5, "ExtendedHeaderDataLength.");
    if (r.ok && number(s->file["XHDL"]) != 0) r.bytes(s->xhd, number(s->file["XHDL"]), "ExtendedHeaderData.");
    if (!r.ok) return false;
    // The position behind the extension data is the true header length; HL is kept as text but not
    // used to find the first image.
    s->header_length = h->io_tell(h->stream);
    const size_t images = s->tables[0].size();
    if (images == 0) {
        RKL_RAISE(h, RKL_NOIMAGE, "NITF/nitfopen");
        return false;
    }
    for (size_t i = 0; i < images && r.ok; ++i) {
        s->sub_start.push_back(h->io_tell(h->stream));
        Image im;
        if (!read_image_subheader(r, im)) return false;
        const int64_t start = h->io_tell(h->stream);
        s->data_start.push_back(start);
        // Ten digits can exceed the range of int, so number() will not do here.
        const int64_t length = std::strtoll(s->tables[0][i].data.c_str(), nullptr, 10);
        s->data_end.push_back(start + std::max<int64_t>(length, 0));
        s->images.push_back(std::move(im));
        // The length is needed only to reach the next subheader: data starting at 5000 with a
        // length of 1000 puts that at 6000. The last image has no successor, so its length is not
        // checked here; take_image tests its size against the file instead.
        if (i + 1 < images && (length < 0 || length > file_size - start ||
                               h->io_seek(h->stream, start + length, SEEK_SET) != 0)) {
            RKL_RAISE(h, RKL_READFAIL, "LengthOfImage.");
            return false;
        }
    }
    return r.ok;
}

// Takes the active image's geometry, tiling and colour table into the handle.
int take_image(RFILE *h) {
    static const char *note = "NITF/nitfopen";
    NitfSpecs *s = specs_of(h);
    Image &im = active(h);
    const int64_t cols = number(im.f["NCOLS"]), rows = number(im.f["NROWS"]);
    h->last_error = 0;
    // Sets bits, bands and data type on the handle. The error it raises for an unsupported pixel
    // type is wiped by the next line, so such an image does not fail at this point.
    nitf_get_format(h);
    h->last_error = 0;
    h->xsize = static_cast<int32_t>(cols);
    h->ysize = static_cast<int32_t>(rows);
    if (cols < 1 || rows < 1) return RKL_RAISE(h, RKL_BADSIZE, note);
    const int nbpr = number(im.f["NBPR"]), nbpc = number(im.f["NBPC"]);
    // Clears the tiling first, so that an image of one block does not inherit the blocks of the
    // image that was active before.
    rkl_set_tiling(h, 0, 0);
    const int nbpp = number(im.f["NBPP"]);
    // A line (or block row) must lie in the file: nothing is sized from a
    // count the file cannot hold.
    int64_t file_end = 0;
    {
        const int64_t here = h->io_tell(h->stream);
        h->io_seek(h->stream, 0, SEEK_END);
        file_end = h->io_tell(h->stream);
        h->io_seek(h->stream, here, SEEK_SET);
    }
    // Everything from the data start to the end of the file, not the length noted in the image
    // table.
    const int64_t room = file_end - s->data_start[static_cast<size_t>(h->active_image)];
    if (nbpr > 1 || nbpc > 1) {
        // Tiles are set up with one size for both directions, so only square blocks pass. The raw
        // four characters are compared.
        if (im.f["NPPBH"] != im.f["NPPBV"]) return RKL_RAISE(h, RKL_UNSUP_NITF, note);
        const int bw = number(im.f["NPPBH"]);
        // The blocks must cover the image: 1000 columns in blocks of 256 need NBPR of at least 4,
        // as 3 * 256 is only 768.
        if (bw < 1 || int64_t{nbpr} * bw < cols || int64_t{nbpc} * bw < rows)
            return RKL_RAISE(h, RKL_BADSIZE, note);
        // One whole block has to fit: 256 by 256 at 8 bits is 65536 bytes. An NBPP of 0 counts as
        // one bit, so the test never works with a size of zero.
        if ((int64_t{bw} * bw * std::max(nbpp, 1) + 7) / 8 > room) return RKL_RAISE(h, RKL_READFAIL, note);
        if (rkl_set_tiling(h, bw, bw) != 0) return 1;
    } else if ((cols * std::max(nbpp, 1) + 7) / 8 > room) {
        return RKL_RAISE(h, RKL_READFAIL, note);
    }
    // Colour table from the first band's LUTs.
    std::free(h->vlt_in);
    h->vlt_in = nullptr;
    h->vlt_in_entries = 0;
    h->vlt_bits = 0;
    const Band &b = im.bands.empty() ? Band{} : im.bands[0];
    const int luts = im.bands.empty() ? 0 : number(b.f.at("NLUTS"));
    const int nelut = im.bands.empty() ? 0 : number(b.f.at("NELUT"));
    if (luts != 0 && nelut > 0) {
        // Only the number of entries taken is capped at 256; the step from one table to the next
        // below remains the full `nelut`.
        const int entries = std::min(nelut, 256);
        h->vlt_in = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(entries), 3));
        if (h->vlt_in == nullptr) return RKL_RAISE(h, RKL_MALLOC, note);
        h->vlt_in_entries = entries;
        h->vlt_bits = 8;
        for (int i = 0; i < entries; ++i) {
            for (int c = 0; c < 3; ++c) {
                // The file stores whole tables, the handle stores triples. With 3 tables of 256
                // entries, green of entry 5 is at 256 + 5 = 261. A single grey table serves all
                // three colours, and with two tables the second one also serves for blue.
                const size_t at = static_cast<size_t>(luts == 1 ? 0 : std::min(c, luts - 1)) * nelut + i;
                h->vlt_in[3 * i + c] = at < b.lut.size() ? b.lut[at] : 0;
            }
        }
    }
    return 0;
}

// ---- slots ---------------------------------------------------------------------------

}  // namespace

// What `value` must point to depends on the id: 16 doubles for 4, a NitfHeader pointer for 700,
// otherwise an int. `iv` may be used only in the int cases. An id not listed answers 0 and counts
// as success.
extern "C" int nitf_get_hdr_data(RFILE *h, int id, void *value) {
    NitfSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_BADRFILE, "NITF/nitfinfo");
    Image &im = active(h);
    auto &iv = *static_cast<int *>(value);
    // An image of one block counts as untiled, so all the block ids answer 0 for it, even though
    // NPPBH and NPPBV are filled in the file.
    const bool blocked = number(im.f["NBPR"]) > 1 || number(im.f["NBPC"]) > 1;
    const Band *b0 = im.bands.empty() ? nullptr : &im.bands[0];
    switch (id) {
        case 4: {
            auto *m = static_cast<double *>(value);
            for (int i = 0; i < 16; ++i) m[i] = 0.0;
            return 0;
        }
        case 5: iv = (b0 != nullptr && number(b0->f.at("NLUTS")) != 0) ? 2 : 0; return 0;
        case 6: iv = b0 != nullptr ? number(b0->f.at("NELUT")) : 0; return 0;
        case 9: iv = 4; return 0;
        case 100: iv = blocked ? number(im.f["NPPBH"]) : 0; return 0;
        case 101: iv = blocked ? number(im.f["NBPR"]) : 0; return 0;
        case 102: iv = blocked ? number(im.f["NBPC"]) : 0; return 0;
        case 103: iv = 0; return 0;
        case 104: iv = blocked ? number(im.f["NPPBV"]) : 0; return 0;
        case 501: {
            const std::string &ic = im.f["IC"];
            // Codes that are not known answer -1 with a return of 0; a message is printed only in
            // debug mode.
            iv = ic == "NC" ? 0 : ic == "C0" ? 1 : ic == "C1" ? 2 : ic == "C2" ? 3 : ic == "C3" ? 4 : -1;
            if (iv < 0 && rkl_debug != 0) rkl_print_error(0, __FILE__, __LINE__, "Unsupported Compression Type");
            return 0;
        }
        case 700: {
            NitfHeader *copy = nitf_export_header(h);
            if (copy == nullptr) return 1;
            *static_cast<NitfHeader **>(value) = copy;
            return 0;
        }
        default: iv = 0; return 0;
    }
}

namespace {

// Both conditions must hold. The setters answer 0 for a frozen header, so a caller gets no error
// when its value is ignored.
bool header_frozen(const RFILE *h) {
    return (h->flags & kFlagHeaderWritten) && (h->open_mode & (kModeRead | kModeModify | kModeWriteRead));
}

// Accepts data type 2 only and resets the image to one band of 8 bits. This is not final:
// nitf_get_format takes the bits over from the handle until the header is written, so setting the
// handle to 1 bit afterwards makes the image one of type 1.
int set_dtype(RFILE *h, Image &im, int v) {
    if (v == 2) {
        im.f["ABPP"] = "08";
        im.f["NBPP"] = "08";
        im.f["NBANDS"] = "1";
        h->bits = 8;
        h->bands = 1;
        h->dtype = 2;
        specs_of(h)->dtype_set = true;
        return 0;
    }
    // Run-length and one-bit data types have no uncompressed NITF form here:
    // one-bit images are written through the bits per sample (id 507).
    if (v == 1 || v == 9 || v == 29) return RKL_RAISE(h, RKL_UNSUP_NITF, "NITF/nitfinfo");
    return RKL_RAISE(h, RKL_BADFORMAT, "NITF/nitfinfo");
}

}  // namespace

extern "C" int nitf_set_hdr_data(RFILE *h, int id, void *value) {
    NitfSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_BADRFILE, "NITF/nitfinfo");
    if (header_frozen(h)) return 0;
    Image &im = active(h);
    int v = 0;
    // Copied for every id before the switch, so `value` must point to at least the size of an int,
    // even where the number is then not used.
    std::memcpy(&v, value, sizeof v);
    Band &b0 = im.bands.at(0);
    switch (id) {
        case 1: im.f["NCOLS"] = num_text(std::max(v, 0), 8); return 0;
        case 2: im.f["NROWS"] = num_text(std::max(v, 0), 8); return 0;
        case 3: return set_dtype(h, im, v);
        case 5: b0.f["NLUTS"] = "3"; return 0;
        case 6:
            if (v > 0) {
                if (v > 99999) return RKL_RAISE(h, RKL_BADVALUE, "NITF/nitfinfo");
                b0.f["NELUT"] = num_text(v, 5);
                b0.f["NLUTS"] = "3";
            } else {
                b0.f["NLUTS"] = "0";
            }
            // An empty table makes nitf_write_header build it from the handle's output colours at
            // the new size; old bytes would no longer match NELUT.
            b0.lut.clear();
            return 0;
        case 100:
            if (v > 9999) return RKL_RAISE(h, RKL_BADVALUE, "NITF/nitfinfo");
            im.f["NPPBH"] = im.f["NPPBV"] = num_text(std::max(v, 0), 4);
            // A count of 1 only marks the image as blocked. nitf_write_header raises it to the
            // number needed once the size is known, for example to 4 for 1000 columns in blocks of
            // 256.
            if (v > 0) im.f["NBPR"] = im.f["NBPC"] = "0001";
            return 0;
        case 101: case 102:
            if (v > 9999) return RKL_RAISE(h, RKL_BADVALUE, "NITF/nitfinfo");
            im.f[id == 101 ? "NBPR" : "NBPC"] = num_text(std::max(v, 0), 4);
            return 0;
        case 700: return nitf_import_header(h, static_cast<const NitfHeader *>(value));
        default: return 0;
    }
}

extern "C" int nitf_get_stat(RFILE *h, RasterStat *st) {
    if (specs_of(h) == nullptr) return RKL_RAISE(h, RKL_BADRFILE, "NITF/nitfinfo");
    Image &im = active(h);
    const Band *b0 = im.bands.empty() ? nullptr : &im.bands[0];
    if (b0 != nullptr && number(b0->f.at("NLUTS")) != 0) {
        st->vlt_type = 2;
        st->vlt_entries = number(b0->f.at("NELUT"));
    } else {
        st->vlt_type = 0;
    }
    st->bits = effective_bits(im);
    // For an image of one block the three tile members keep what the caller put there; likewise
    // vlt_entries above when there is no look-up table.
    if (number(im.f["NBPR"]) > 1 || number(im.f["NBPC"]) > 1) {
        st->tile_width = number(im.f["NPPBH"]);
        st->tiles_across = number(im.f["NBPR"]);
        st->tiles_down = number(im.f["NBPC"]);
    }
    st->id9_value = 4;
    return 0;
}

extern "C" int nitf_set_stat(RFILE *h, RasterStat *st) {
    if (specs_of(h) == nullptr) return RKL_RAISE(h, RKL_BADRFILE, "NITF/nitfinfo");
    if (header_frozen(h)) return 0;
    Image &im = active(h);
    im.f["NCOLS"] = num_text(std::max(st->xsize, 0), 8);
    im.f["NROWS"] = num_text(std::max(st->ysize, 0), 8);
    h->xsize = st->xsize;
    h->ysize = st->ysize;
    if (st->tile_width != 0) {
        // Too large values are clamped to four digits here, whereas header ids 100 to 102 refuse
        // them.
        im.f["NPPBH"] = im.f["NPPBV"] = num_text(std::clamp(st->tile_width, 0, 9999), 4);
        im.f["NBPR"] = num_text(std::clamp(st->tiles_across, 0, 9999), 4);
        im.f["NBPC"] = num_text(std::clamp(st->tiles_down, 0, 9999), 4);
    }
    if (st->vlt_entries > 0) {
        im.bands.at(0).f["NELUT"] = num_text(std::min(st->vlt_entries, 99999), 5);
        im.bands.at(0).f["NLUTS"] = "3";
    }
    if (st->dtype != 2) return RKL_RAISE(h, RKL_BADFORMAT, "NITF/nitfinfo");
    return set_dtype(h, im, 2);
}

// Each row of `table` is four 16-bit words: index, red, green, blue. The 8-bit colour goes into
// the high byte, so 0x80 becomes 0x8000, and nitf_write_header takes the high byte back. Up to 256
// rows are written, none if the image has no colours.
extern "C" int nitf_get_vlt(RFILE *h, void *table) {
    auto *out = static_cast<uint16_t *>(table);
    if (out == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "NITF/nitfinfo");
    for (int i = 0; i < h->vlt_in_entries && i < 256; ++i) {
        out[4 * i] = static_cast<uint16_t>(i);
        for (int c = 0; c < 3; ++c) out[4 * i + 1 + c] = static_cast<uint16_t>(h->vlt_in[3 * i + c] << 8);
    }
    return 0;
}

extern "C" int nitf_number_of_images(RFILE *h) {
    NitfSpecs *s = specs_of(h);
    if (s == nullptr || !(h->flags & kFlagMultiImage)) return 1;
    return static_cast<int>(s->images.size());
}

// Must come before the other setters, since init_header discards what they stored. Counts of 1 or
// less change nothing. The limit of 999 comes from the three digits of NUMI, and after the header
// is out the length table in the file can no longer grow.
extern "C" int nitf_set_number_of_images(RFILE *h, int n) {
    NitfSpecs *s = specs_of(h);
    if (s == nullptr || !writable(h) || n <= 1) return 0;
    if (n > 999) return RKL_RAISE(h, RKL_BADVALUE, "NITF/nitfinfo");
    if (h->flags & kFlagHeaderWritten) return RKL_RAISE(h, RKL_BADFIELD, "NITF/nitfinfo");
    init_header(s, n);
    return 0;
}

// Writing and reading go different ways. A writer closes off the current image and prepares the
// handle for the subheader of image `k`; a reader loads the properties of image `k` and goes back
// to the old image if that fails.
extern "C" int nitf_set_active_image(RFILE *h, int k) {
    NitfSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_BADRFILE, "NITF/nitfinfo");
    if (k < 0 || static_cast<size_t>(k) >= s->images.size()) return RKL_RAISE(h, RKL_NOIMAGE, "NITF/nitfinfo");
    if (writable(h)) {
        if (h->flags & kFlagHeaderWritten) {
            // Comes before the position is noted, so that whatever it still puts out is counted in
            // the image's length.
            if (flush_bits(h) != 0) return 1;
            s->data_end[static_cast<size_t>(h->active_image)] = h->io_tell(h->stream);
        }
        rkl_drop_tile_row(h);
        // The flag stands for the active image only. With it cleared, nitf_write_header can run
        // again for image `k` and append its subheader.
        h->flags &= ~kFlagHeaderWritten;
        h->active_image = k;
        h->bands = number(active(h).f["NBANDS"]);
        h->cur_line = 0;
        return 0;
    }
    const int old = h->active_image;
    // Set before the call because take_image works on whatever image is active.
    h->active_image = k;
    if (take_image(h) != 0) {
        // The second take_image clears last_error, so the word that explains the failure is saved
        // and put back afterwards.
        const uint32_t word = h->last_error;
        h->active_image = old;
        take_image(h);
        h->last_error = word;
        return 1;
    }
    h->bands = number(active(h).f["NBANDS"]);
    h->cur_line = 0;
    nitf_seek(h, 0);
    return 0;
}

extern "C" void nitf_free_specs(RFILE *h) {
    delete specs_of(h);
    h->specs = nullptr;
}

// Completes a written file by patching the lengths into the header, then frees the record. A
// handle opened for reading, or one whose file header never went out (fl_pos still 0), is only
// freed.
extern "C" void nitf_close(RFILE *h) {
    NitfSpecs *s = specs_of(h);
    if (s == nullptr) return;
    if (writable(h) && s->fl_pos > 0) {
        static const char *note = "NITF/nitfopen";
        const auto a = static_cast<size_t>(h->active_image);
        if (h->flags & kFlagHeaderWritten) {
            flush_bits(h);
            // Blocks may have been written in any order, so the current position need not be the
            // end of the data.
            h->io_seek(h->stream, 0, SEEK_END);
            s->data_end[a] = h->io_tell(h->stream);
            const Image &im = s->images[a];
            if (number(im.f.at("NBPR")) > 1 || number(im.f.at("NBPC")) > 1 || (h->flags & kFlagTiled)) {
                // Blocks written out of order: the image holds every block.
                const int64_t block = (int64_t{number(im.f.at("NBPP"))} * number(im.f.at("NPPBH")) *
                                           number(im.f.at("NPPBV")) + 7) / 8;
                // For 4 by 3 blocks of 256 by 256 at 8 bits this is 12 * 65536 = 786432 bytes
                // behind the data start. If the file ends earlier, one byte written at end - 1
                // stretches it to the full size.
                const int64_t end = s->data_start[a] +
                                    block * number(im.f.at("NBPR")) * number(im.f.at("NBPC"));
                if (end > s->data_end[a]) {
                    const unsigned char zero = 0;
                    h->io_seek(h->stream, end - 1, SEEK_SET);
                    if (h->io_write(&zero, 1, 1, h->stream) != 1) RKL_RAISE(h, RKL_WRITEFAIL, note);
                    s->data_end[a] = end;
                }
            }
        }
        h->io_flush(h->stream);
        h->io_seek(h->stream, 0, SEEK_END);
        const int64_t length = h->io_tell(h->stream);
        // FL takes 12 characters and HL 6, and they are neighbours in the file, so one write of 18
        // characters covers both.
        std::string lengths = num_text(length, 12) + num_text(s->header_length, 6);
        bool ok = h->io_seek(h->stream, s->fl_pos, SEEK_SET) == 0 &&
                  h->io_write(lengths.data(), 1, lengths.size(), h->stream) == lengths.size();
        // 12 for FL, 6 for HL and 3 for NUMI: the first entry of the image table starts 21
        // characters behind FL.
        ok = ok && h->io_seek(h->stream, s->fl_pos + 21, SEEK_SET) == 0;
        for (size_t i = 0; i < s->images.size() && ok; ++i) {
            // The subheader reaches from sub_start to data_start and the data from there to
            // data_end. An image never written still has zeros in all three and so gets lengths of
            // 0.
            const int64_t lish = s->data_start[i] - s->sub_start[i];
            const int64_t li = s->data_end[i] - s->data_start[i];
            const std::string e = num_text(std::max<int64_t>(lish, 0), 6) + num_text(std::max<int64_t>(li, 0), 10);
            ok = h->io_write(e.data(), 1, e.size(), h->stream) == e.size();
        }
        if (!ok) RKL_RAISE(h, RKL_WRITEFAIL, note);
        h->io_seek(h->stream, 0, SEEK_END);
    }
    nitf_free_specs(h);
}

namespace {

constexpr RklSlots kNitfSlots = {
    .Getline = rkl_generic_getline,
    .Getlinefromtile = rkl_getline_from_tiles,
    .Get_hdr_data = nitf_get_hdr_data,
    .Set_hdr_data = nitf_set_hdr_data,
    .Get_stat = nitf_get_stat,
    .Set_stat = nitf_set_stat,
    .Get_vlt = nitf_get_vlt,
    .Get_format = nitf_get_format,
    .Wrt_hdr = nitf_write_header,
    .Number_of_images = nitf_number_of_images,
    .Set_number_of_images = nitf_set_number_of_images,
    .Set_active_image = nitf_set_active_image,
    .Close = nitf_close,
    .Free_specs = nitf_free_specs,
};

// Reading and writing share the first two sets of slots; only the third depends on the direction.
void install_nitf_slots(RFILE *h, bool writing) {
    install_slots(h, kNitfSlots);
    install_slots(h, nitf::kDataSlots);
    install_slots(h, writing ? nitf::kWriteSlots : nitf::kReadOnlySlots);
}

RFILE *fail_open(RFILE *h) {
    // A failed open has to carry an error word; if none was raised, a read failure is reported.
    const uint32_t word = h->last_error != 0 ? h->last_error : static_cast<uint32_t>(RKL_READFAIL);
    return rastkit::fail_open(h, nitf_free_specs, static_cast<int>(word), nullptr);
}

bool is_identify(RklProbe &p) { return nitf_is_nitf(p.head) != 0; }

// The bit ranges and data types of the one-band rows match those of nitf_get_format: 1 bit is type
// 1, 2 to 8 bits type 2, 9 to 16 bits type 3. Change them together.
void nitf_rows(RklCapabilityRows &b) {
    b.add(12, "NITF", 1, 1, 1, 0, kUncomp, 0, 0x7E0);
    for (int bits = 2; bits <= 8; ++bits) b.add(12, "NITF", bits, 1, 2, 0, kUncomp, 0, 0x7E0);
    for (int bits = 9; bits <= 16; ++bits) b.add(12, "NITF", bits, 1, 3, 0, kUncomp, 0, 0x7E0);
    b.add(12, "NITF", 8, 3, 28, 0, kUncomp, 0, 0x7E0);
}

const RklStandard kNitfStd[] = {{12, "NITF", false}};

// Writes fields in order; false after a short write.
struct Writer {
    RFILE *h;
    bool ok = true;
    void put(const std::string &text) {
        if (ok && !text.empty()) ok = h->io_write(text.data(), 1, text.size(), h->stream) == text.size();
    }
    void put(const Fields &f, const FieldDef &d) {
        // A key missing from the map is written with the table's default. The text is fitted to
        // the width again, so a value of the wrong length cannot shift the fields behind it.
        auto it = f.find(d.name);
        put(fixed(it != f.end() ? it->second : std::string(d.value), d.width, d.numeric));
    }
    void bytes(const std::vector<uint8_t> &b) {
        if (ok && !b.empty()) ok = h->io_write(b.data(), 1, b.size(), h->stream) == b.size();
    }
};

}  // namespace

namespace nitf {

// Stops at the first character that is not a digit: "8 " gives 8, while blanks or an empty text
// give 0. Absent and blank counts are therefore treated as zero.
int number(const std::string &text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// Clamps the index into the list, so a negative one gives image 0. The list must not be empty, as
// size() - 1 would wrap; init_header is called with at least one image and read_headers refuses a
// file with none. The reference dies when init_header refills the list.
Image &active(RFILE *h) {
    NitfSpecs *s = specs_of(h);
    const auto k = static_cast<size_t>(std::max(h->active_image, 0));
    return s->images[std::min(k, s->images.size() - 1)];
}

// With NBPP 16 and ABPP 11 the answer is 11. An ABPP of 0, or one larger than NBPP, carries no
// usable information, and the storage width is taken.
int effective_bits(const Image &im) {
    const int nbpp = number(im.f.at("NBPP"));
    const int abpp = number(im.f.at("ABPP"));
    return (abpp == 0 || abpp > nbpp) ? nbpp : abpp;
}

}  // namespace nitf

extern "C" {

// Derives the data type from NBPP and IC and stores it, with bits and bands, in the handle. For a
// new image whose header is not yet written the flow starts the other way, from the handle's bits
// to the fields.
int nitf_get_format(RFILE *h) {
    NitfSpecs *s = specs_of(h);
    if (s == nullptr) return h->dtype;
    Image &im = active(h);
    if (writable(h) && !(h->flags & kFlagHeaderWritten) && h->bits >= 1 && h->bits <= 16 &&
        (h->bits != 8 || s->dtype_set)) {
        // The bits per sample of a new image are the handle's.
        im.f["NBPP"] = num_text(h->bits, 2);
        im.f["ABPP"] = num_text(h->bits, 2);
        // Remembers that the width was chosen. Otherwise a handle changed from 4 bits back to 8
        // would fail the test above and NBPP would stay at "04".
        s->dtype_set = true;
    }
    const int nbpp = number(im.f["NBPP"]);
    const std::string &ic = im.f["IC"];
    const bool coded = ic == "C0" || ic == "C1" || ic == "C2" || ic == "C3";
    // This value also stays when the pixel type is not supported; the raised error, not the return
    // value, tells the caller.
    int dtype = 2;
    if (nbpp == 1 && ic == "NC") dtype = 1;
    else if (nbpp == 1 && coded) dtype = 9;
    else if (nbpp >= 2 && nbpp <= 8 && ic == "NC") dtype = 2;
    else if (nbpp >= 2 && nbpp <= 8 && coded) dtype = 29;
    else if (nbpp >= 9 && nbpp <= 16) dtype = 3;
    else RKL_RAISE(h, RKL_UNSUP_NITF, "NITF/nitfinfo");
    const int bits = effective_bits(im);
    // A width outside 1 to 16 leaves the handle's bits as they were.
    if (bits >= 1 && bits <= 16) h->bits = bits;
    h->bands = std::max(1, number(im.f["NBANDS"]));
    h->dtype = dtype;
    return dtype;
}

// Writes the subheader of the active image, for image 0 preceded by the file header, and notes
// where the subheader and the data start. nitf_close needs those positions for the length table,
// so they must be taken exactly between the writes.
int nitf_write_header(RFILE *h) {
    static const char *note = "NITF/nitfinfo";
    NitfSpecs *s = specs_of(h);
    if (s == nullptr) return RKL_RAISE(h, RKL_BADRFILE, note);
    h->last_error = 0;
    const auto a = static_cast<size_t>(h->active_image);
    Image &im = active(h);
    // Has to run before the sizes are checked, because it puts the handle's bits into NBPP, from
    // which data_bytes is computed.
    nitf_get_format(h);
    if (h->last_error != 0) return 1;
    // Sizes and blocks must fit their fixed fields before anything is written.
    if (h->xsize < 1 || h->ysize < 1 || h->xsize > 99999999 || h->ysize > 99999999)
        return RKL_RAISE(h, RKL_BADSIZE, note);
    im.f["NCOLS"] = num_text(h->xsize, 8);
    im.f["NROWS"] = num_text(h->ysize, 8);
    int bw = number(im.f["NPPBH"]), bh = number(im.f["NPPBV"]);
    // The tiling set on the handle takes precedence over the block fields of the header.
    if ((h->flags & kFlagTiled) && h->tile_info != nullptr) {
        bw = h->tile_info->tile_width;
        bh = h->tile_info->tile_height;
    }
    // Without a block size the whole image is one block, which is how an untiled image is stored.
    if (bw <= 0) bw = h->xsize;
    if (bh <= 0) bh = h->ysize;
    if (bw > 9999 || bh > 9999) return RKL_RAISE(h, RKL_BADSIZE, note);
    int nbpr = number(im.f["NBPR"]), nbpc = number(im.f["NBPC"]);
    // A count of 0 means untiled and becomes 1. Otherwise the count is raised to cover the image:
    // 1000 columns in blocks of 256 give (1000 + 255) / 256 = 4. A larger count that was asked for
    // is kept.
    nbpr = nbpr == 0 ? 1 : std::max(nbpr, (h->xsize + bw - 1) / bw);
    nbpc = nbpc == 0 ? 1 : std::max(nbpc, (h->ysize + bh - 1) / bh);
    if (nbpr > 9999 || nbpc > 9999) return RKL_RAISE(h, RKL_BADVALUE, note);
    const int64_t data_bytes =
        (int64_t{number(im.f["NBPP"])} * bw * bh + 7) / 8 * nbpr * nbpc;
    // The image's data length has ten digits in the file header. Each block is rounded up to whole
    // bytes before it is multiplied: 100 by 3 pixels of one bit are 300 bits, thus 38 bytes.
    if (data_bytes > 9999999999LL) return RKL_RAISE(h, RKL_BADSIZE, note);
    im.f["NPPBH"] = num_text(bw, 4);
    im.f["NPPBV"] = num_text(bh, 4);
    im.f["NBPR"] = num_text(nbpr, 4);
    im.f["NBPC"] = num_text(nbpc, 4);
    if (!s->dtype_set && h->bits == 8) im.f["ABPP"] = "8 ";
    Writer w{h};
    if (a == 0) {
        h->io_rewind(h->stream);
        for (const FieldDef &d : kFileFields) {
            if (std::strcmp(d.name, "FSDEVT") == 0 && s->file["FSDWNG"] != "999998") continue;
            w.put(s->file, d);
        }
        // nitf_close returns to this position; a value above 0 also tells it that there is a
        // header to patch. The zeros written next keep the 18 characters free.
        s->fl_pos = h->io_tell(h->stream);
        w.put(num_text(0, 12));
        w.put(num_text(0, 6));
        for (int t = 0; t < 6; ++t) {
            // Taken from the list and not from the stored NUMI text, so the count always agrees
            // with the entries that follow.
            w.put(num_text(static_cast<int64_t>(s->tables[t].size()), 3));
            for (const LengthEntry &e : s->tables[t]) {
                w.put(fixed(e.header, kTables[t].header_width, true));
                w.put(fixed(e.data, kTables[t].data_width, true));
            }
        }
        w.put(num_text(static_cast<int64_t>(s->udhd.size()), 5));
        w.bytes(s->udhd);
        w.put(num_text(static_cast<int64_t>(s->xhd.size()), 5));
        w.bytes(s->xhd);
        s->header_length = h->io_tell(h->stream);
    } else {
        // Further images are appended behind all data written so far.
        h->io_seek(h->stream, 0, SEEK_END);
    }
    s->sub_start[a] = h->io_tell(h->stream);
    for (const FieldDef &d : kImageHead) {
        if (std::strcmp(d.name, "ISDEVT") == 0 && im.f["ISDWNG"] != "999998") continue;
        if (std::strcmp(d.name, "IGEOLO") == 0 && im.f["ICORDS"] == "N") continue;
        w.put(im.f, d);
    }
    for (const std::string &c : im.comments) w.put(fixed(c, 80, false));
    w.put(fixed(im.f["IC"], 2, false));
    if (im.f["IC"] != "NC") w.put(fixed(im.f["COMRAT"], 4, false));
    w.put(num_text(static_cast<int64_t>(im.bands.size()), 1));
    for (Band &b : im.bands) {
        for (int i = 0; i < 5; ++i) w.put(b.f, kBandFields[i]);
        const int luts = number(b.f["NLUTS"]);
        if (luts != 0) {
            const int nelut = number(b.f["NELUT"]);
            w.put(fixed(b.f["NELUT"], 5, true));
            if (b.lut.empty()) {
                // From the colour table to write: the high bytes of red, green, blue.
                b.lut.assign(static_cast<size_t>(luts) * nelut, 0);
                // Rows of four 16-bit words, index first, the layout that nitf_get_vlt fills. A
                // red of 0xFF00 becomes 255. Without an output table the entries stay zero.
                const auto *vlt = static_cast<const uint16_t *>(h->vlt_out);
                for (int c = 0; c < luts && c < 3 && vlt != nullptr; ++c)
                    for (int i = 0; i < nelut; ++i) b.lut[static_cast<size_t>(c) * nelut + i] = vlt[4 * i + 1 + c] >> 8;
            }
            const size_t before = b.lut.size();
            w.bytes(b.lut);
            // A reader works out the length of the tables as NLUTS * NELUT, so a table of any
            // other size would misplace all the fields behind it and is refused.
            if (!w.ok || before != static_cast<size_t>(luts) * nelut) return RKL_RAISE(h, RKL_WRITEFAIL, "BandLUTData.");
        }
    }
    for (const FieldDef &d : kImageTail) {
        w.put(im.f, d);
        // UDIDL and IXSHDL are written as they stand in the fields, unlike the lengths in the file
        // header, which come from the data. Whoever fills udid or ixshd must keep these fields in
        // step.
        if (std::strcmp(d.name, "UDIDL") == 0) w.bytes(im.udid);
    }
    w.bytes(im.ixshd);
    if (!w.ok) return RKL_RAISE(h, RKL_WRITEFAIL, note);
    s->data_start[a] = h->io_tell(h->stream);
    s->data_end[a] = s->data_start[a];
    // Bits left from the previous image must not run into the first byte of this one.
    s->carry = 0;
    s->carry_bits = 0;
    // data_offset has only 32 bits and is capped; data_start keeps the true position for files
    // beyond 2 GB.
    h->data_offset = static_cast<int32_t>(std::min<int64_t>(s->data_start[a], 0x7FFFFFFF));
    h->flags |= kFlagHeaderWritten;
    return 0;
}

RFILE *nitf_open_read(RFILE *h) {
    static const char *note = "NITF/nitfopen";
    h->last_error = 0;
    NitfSpecs *s = new (std::nothrow) NitfSpecs;
    if (s == nullptr) {
        RKL_RAISE(h, RKL_MALLOC, note);
        return fail_open(h);
    }
    // The record and its release routine are hung on the handle before anything can fail, so each
    // later fail_open can free it.
    h->specs = s;
    h->Free_specs = nitf_free_specs;
    if (writable(h)) {
        RKL_RAISE(h, RKL_MODCOMP, note);
        return fail_open(h);
    }
    s->stream = h->stream;
    h->io_seek(h->stream, 0, SEEK_END);
    // Reader measures every variable-length block against this size before it allocates.
    const int64_t size = h->io_tell(h->stream);
    h->io_rewind(h->stream);
    char version[9];
    if (h->io_read(version, 1, 9, h->stream) != 9) {
        RKL_RAISE(h, RKL_READFAIL, "MessageTypeAndVersion.");
        return fail_open(h);
    }
    // Only NITF 2.0 is parsed: a 2.1 or NSIF header has other fields.
    if (std::memcmp(version, "NITF02.00", 9) != 0) {
        RKL_RAISE(h, RKL_UNSUP_NITF, note);
        return fail_open(h);
    }
    // The lengths come from the file and can ask for more memory than there is; the exception is
    // turned into an error word here, because this function is called through a C interface.
    try {
        if (!read_headers(h, s, size)) return fail_open(h);
    } catch (const std::bad_alloc &) {
        RKL_RAISE(h, RKL_MALLOC, note);
        return fail_open(h);
    }
    h->active_image = 0;
    h->standard = 12;
    h->active_overview = -2;
    install_nitf_slots(h, false);
    if (take_image(h) != 0) return fail_open(h);
    if (s->images.size() > 1) h->flags |= kFlagMultiImage;
    nitf_seek(h, 0);
    return h;
}

// Prepares the record in memory and writes nothing: the setters can still change size, blocks and
// number of images until nitf_write_header runs. Returns 0 on success, unlike nitf_open_read,
// which returns the handle.
int nitf_open_write(RFILE *h) {
    // A record left by an earlier standard is released first.
    std::free(h->specs);
    h->specs = nullptr;
    NitfSpecs *s = new (std::nothrow) NitfSpecs;
    if (s == nullptr) {
        rkl_int_error = RKL_MALLOC;
        return RKL_RAISE(h, RKL_MALLOC, "NITF/nitfopen");
    }
    h->specs = s;
    s->stream = h->stream;
    h->io_rewind(h->stream);
    try {
        init_header(s, 1);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE(h, RKL_MALLOC, "NITF/nitfopen");
    }
    h->dtype = 2;
    h->bands = 1;
    // A width already chosen by the caller is kept, and nitf_get_format later carries it into
    // NBPP.
    if (h->bits == 0) h->bits = 8;
    install_nitf_slots(h, true);
    return 0;
}

}  // extern "C"

namespace {
RFILE *open_read(RklProbe &p) { return nitf_open_read(p.h); }
}  // namespace

// Expands to two initialisers, the array and its element count. It needs a real array; with a
// pointer the count would be wrong.
#define RKL_STANDARDS(a) a, sizeof(a) / sizeof((a)[0])

// name, identify, open, set-up, standards, capability rows, flags, not-built word
const RklFormat kNitfFormat = {"NITF", is_identify, open_read, nitf_open_write, RKL_STANDARDS(kNitfStd), nitf_rows,
                               kFormatWholeTileBlocks, RKL_UNSUP_NITF, nullptr, nullptr};

// Header id 700 of NITF files: the whole header as a NitfHeader record.
// The copy handed out belongs to the handle and is rebuilt on every call;
// a record taken in replaces the header, every text cut to the width of its
// field, every count checked before anything is allocated from it.
#include "rastkit/src/formats/nitf/nitf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

using namespace rastkit;
using namespace nitf;

namespace {

// Cuts v to N - 1 characters and terminates it, so an eight-character text put into a char[7]
// keeps its first six. Bytes after the terminator stay as they were. N is deduced from the array,
// so dst must be the member itself, not a pointer to it.
template <size_t N>
void put(char (&dst)[N], const std::string &v) {
    const size_t n = std::min(v.size(), N - 1);
    std::memcpy(dst, v.data(), n);
    dst[n] = '\0';
}

// Reverse of put. The scan stops at N - 1 characters, so a field whose last byte is not NUL is
// still read within its bounds.
template <size_t N>
std::string get(const char (&src)[N]) {
    return std::string(src, strnlen(src, N - 1));
}

// Ties a field's map key to its text inside one record. The reference points into that record, so
// it is valid only while the record lives; capacity includes the terminating NUL.
struct TextRef {
    const char *name;
    char *text;
    size_t capacity;
};
// Stringizing the member name makes it the key in Fields, so renaming a member also changes the
// key looked up. sizeof gives the width only because the members are arrays.
#define NITF_REF(rec, field) TextRef{#field, (rec).field, sizeof((rec).field)}

// Lists the plain texts that are copied by name. Counts, UDHDL and XHDL are left out because they
// belong to tables or byte blocks, which export and import handle themselves.
std::vector<TextRef> file_refs(NitfHeader &r) {
    return {NITF_REF(r, FHDR),   NITF_REF(r, CLEVEL), NITF_REF(r, STYPE),  NITF_REF(r, OSTAID), NITF_REF(r, FDT),
            NITF_REF(r, FTITLE), NITF_REF(r, FSCLAS), NITF_REF(r, FSCODE), NITF_REF(r, FSCTLH), NITF_REF(r, FSREL),
            NITF_REF(r, FSCAUT), NITF_REF(r, FSCTLN), NITF_REF(r, FSDWNG), NITF_REF(r, FSDEVT), NITF_REF(r, FSCOP),
            NITF_REF(r, FSCPYS), NITF_REF(r, ENCRYP), NITF_REF(r, ONAME),  NITF_REF(r, OPHONE), NITF_REF(r, FL),
            NITF_REF(r, HL)};
}

// NICOM, NBANDS, UDIDL and IXSHDL are missing here on purpose: each goes with a list or byte block
// and is handled next to it.
std::vector<TextRef> image_refs(NitfImageSubheader &r) {
    return {NITF_REF(r, IM),     NITF_REF(r, IID),    NITF_REF(r, IDATIM), NITF_REF(r, TGTID),  NITF_REF(r, ITITLE),
            NITF_REF(r, ISCLAS), NITF_REF(r, ISCODE), NITF_REF(r, ISCTLH), NITF_REF(r, ISREL),  NITF_REF(r, ISCAUT),
            NITF_REF(r, ISCTLN), NITF_REF(r, ISDWNG), NITF_REF(r, ISDEVT), NITF_REF(r, ENCRYP), NITF_REF(r, ISORCE),
            NITF_REF(r, NROWS),  NITF_REF(r, NCOLS),  NITF_REF(r, PVTYPE), NITF_REF(r, IREP),   NITF_REF(r, ICAT),
            NITF_REF(r, ABPP),   NITF_REF(r, PJUST),  NITF_REF(r, ICORDS), NITF_REF(r, IGEOLO), NITF_REF(r, IC),
            NITF_REF(r, COMRAT), NITF_REF(r, ISYNC),  NITF_REF(r, IMODE),  NITF_REF(r, NBPR),   NITF_REF(r, NBPC),
            NITF_REF(r, NPPBH),  NITF_REF(r, NPPBV),  NITF_REF(r, NBPP),   NITF_REF(r, IDLVL),  NITF_REF(r, IALVL),
            NITF_REF(r, ILOC),   NITF_REF(r, IMAG)};
}

std::vector<TextRef> band_refs(NitfBand &r) {
    return {NITF_REF(r, IREPBAND), NITF_REF(r, ISUBCAT), NITF_REF(r, IFC),
            NITF_REF(r, IMFLT),    NITF_REF(r, NLUTS),   NITF_REF(r, NELUT)};
}

// A zeroed block owned by the handle's export store.
template <class T>
T *block(NitfSpecs *s, size_t count) {
    if (count == 0) return nullptr;
    // Growing the outer vector moves the inner ones but keeps their heap buffers, so pointers
    // handed out earlier in the same export stay valid.
    s->export_blocks.emplace_back(count * sizeof(T), 0);
    return reinterpret_cast<T *>(s->export_blocks.back().data());
}

// The extra zero byte is not part of the data or its length field. It makes the block non-empty,
// so the pointer is non-null even when b is empty.
unsigned char *bytes_block(NitfSpecs *s, const std::vector<uint8_t> &b) {
    s->export_blocks.emplace_back(b.begin(), b.end());
    s->export_blocks.back().push_back(0);
    return s->export_blocks.back().data();
}

// Looks up with find, so a missing field is not inserted into the map as operator[] would do.
std::string field_or(const Fields &f, const char *name, const char *fallback) {
    auto it = f.find(name);
    return it != f.end() ? it->second : std::string(fallback);
}

// Three digits fill a char[4] count field: 7 becomes "007", and anything above 999 is written as
// "999".
std::string count_text(size_t n) {
    char b[8];
    std::snprintf(b, sizeof b, "%03d", static_cast<int>(std::min<size_t>(n, 999)));
    return b;
}

// cap_a is the size of the entry's first array, NUL included, and so the offset of the second. A
// NitfImageEntry has 7 + 11 = 18 bytes: LISH text goes to bytes 0 to 5, LI text to bytes 7 to 16.
// The terminators come from the zeroed block. An empty table gives "000" and a null pointer.
template <class Entry>
Entry *export_table(NitfSpecs *s, int t, char (&count)[4], size_t cap_a) {
    put(count, count_text(s->tables[t].size()));
    Entry *e = block<Entry>(s, s->tables[t].size());
    for (size_t i = 0; i < s->tables[t].size(); ++i) {
        // The two texts of an entry follow each other.
        auto *texts = reinterpret_cast<char *>(&e[i]);
        const std::string &a = s->tables[t][i].header, &b = s->tables[t][i].data;
        std::memcpy(texts, a.data(), std::min(a.size(), cap_a - 1));
        std::memcpy(texts + cap_a, b.data(), std::min(b.size(), sizeof(Entry) - cap_a - 1));
    }
    return e;
}

}  // namespace

extern "C" {

// Every pointer from an earlier call becomes invalid here, as the old blocks are released before
// the record is rebuilt.
NitfHeader *nitf_export_header(RFILE *h) {
    NitfSpecs *s = specs_of(h);
    if (s == nullptr) return nullptr;
    try {
        s->export_blocks.clear();
        s->exported = NitfHeader{};
        NitfHeader &r = s->exported;
        // Does the work of put with a width known only at run time, since the references cover
        // arrays of different sizes. A field missing from the map becomes an empty text.
        for (const TextRef &t : file_refs(r)) {
            const std::string v = field_or(s->file, t.name, "");
            const size_t n = std::min(v.size(), t.capacity - 1);
            std::memcpy(t.text, v.data(), n);
            t.text[n] = '\0';
        }
        // The second argument is the index into tables, in the order images, symbols, labels,
        // texts, data and reserved extensions; the last is the size of the entry's first text.
        r.images = export_table<NitfImageEntry>(s, 0, r.NUMI, 7);
        r.symbols = export_table<NitfSymbolEntry>(s, 1, r.NUMS, 5);
        r.labels = export_table<NitfLabelEntry>(s, 2, r.NUML, 5);
        r.texts = export_table<NitfTextEntry>(s, 3, r.NUMT, 5);
        r.data_exts = export_table<NitfDataExtEntry>(s, 4, r.NUMDES, 5);
        r.res_exts = export_table<NitfResExtEntry>(s, 5, r.NUMRES, 5);
        put(r.UDHDL, field_or(s->file, "UDHDL", "00000"));
        r.udhd = bytes_block(s, s->udhd);
        put(r.XHDL, field_or(s->file, "XHDL", "00000"));
        r.xhd = bytes_block(s, s->xhd);
        r.subheaders = block<NitfImageSubheader>(s, s->images.size());
        for (size_t i = 0; i < s->images.size(); ++i) {
            Image &im = s->images[i];
            NitfImageSubheader &sub = r.subheaders[i];
            for (const TextRef &t : image_refs(sub)) {
                const std::string v = field_or(im.f, t.name, "");
                const size_t n = std::min(v.size(), t.capacity - 1);
                std::memcpy(t.text, v.data(), n);
                t.text[n] = '\0';
            }
            put(sub.NICOM, std::to_string(std::min<size_t>(im.comments.size(), 9)));
            // ICOM has nine rows and NICOM one digit, so both stop at nine comments.
            for (size_t c = 0; c < im.comments.size() && c < 9; ++c) put(sub.ICOM[c], im.comments[c]);
            put(sub.NBANDS, std::to_string(im.bands.size()));
            sub.bands = block<NitfBand>(s, im.bands.size());
            for (size_t b = 0; b < im.bands.size(); ++b) {
                for (const TextRef &t : band_refs(sub.bands[b])) {
                    const std::string v = field_or(im.bands[b].f, t.name, "");
                    const size_t n = std::min(v.size(), t.capacity - 1);
                    std::memcpy(t.text, v.data(), n);
                    t.text[n] = '\0';
                }
                sub.bands[b].lut = bytes_block(s, im.bands[b].lut);
            }
            put(sub.UDIDL, field_or(im.f, "UDIDL", "00000"));
            sub.udid = bytes_block(s, im.udid);
            put(sub.IXSHDL, field_or(im.f, "IXSHDL", "00000"));
            sub.ixshd = bytes_block(s, im.ixshd);
        }
        return &s->exported;
    } catch (const std::bad_alloc &) {
        RKL_RAISE(h, RKL_MALLOC, "NITF/nitfinfo");
        return nullptr;
    }
}

int nitf_import_header(RFILE *h, const NitfHeader *header) {
    NitfSpecs *s = specs_of(h);
    if (s == nullptr || header == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "NITF/nitfinfo");
    // The copy is shallow: texts are local, but tables, byte blocks and subheaders are still read
    // through the caller's pointers. Import leaves export_blocks alone, so a record obtained from
    // nitf_export_header can be passed back.
    NitfHeader r = *header;  // texts are read through the same references
    try {
        for (const TextRef &t : file_refs(r)) s->file[t.name] = std::string(t.text, strnlen(t.text, t.capacity - 1));
        // Clamping comes before resize because a negative count converted to size_t would ask for
        // a huge table. With a null entries pointer the table still gets n entries, but no texts
        // are copied. For images, entry 2 starts at byte 36 and its LI at 43.
        auto table = [&](int t, const char (&count)[4], const void *entries, size_t entry_size, size_t cap_a) {
            const int n = std::clamp(number(get(count)), 0, 999);
            s->tables[t].resize(static_cast<size_t>(n));
            const auto *p = static_cast<const char *>(entries);
            for (int i = 0; i < n && p != nullptr; ++i) {
                const char *e = p + static_cast<size_t>(i) * entry_size;
                s->tables[t][static_cast<size_t>(i)].header = std::string(e, strnlen(e, cap_a - 1));
                s->tables[t][static_cast<size_t>(i)].data =
                    std::string(e + cap_a, strnlen(e + cap_a, entry_size - cap_a - 1));
            }
        };
        table(0, r.NUMI, r.images, sizeof(NitfImageEntry), 7);
        table(1, r.NUMS, r.symbols, sizeof(NitfSymbolEntry), 5);
        table(2, r.NUML, r.labels, sizeof(NitfLabelEntry), 5);
        table(3, r.NUMT, r.texts, sizeof(NitfTextEntry), 5);
        table(4, r.NUMDES, r.data_exts, sizeof(NitfDataExtEntry), 5);
        table(5, r.NUMRES, r.res_exts, sizeof(NitfResExtEntry), 5);
        // Together with the 21 texts of file_refs this completes file-header fields 1 to 22.
        s->file["NUMI"] = get(r.NUMI);
        // The length text decides how many bytes are copied, so data must hold that many. A
        // negative length counts as zero, and a null pointer gives an empty vector whatever the
        // length says.
        auto bytes = [](std::vector<uint8_t> &out, const char *length, const unsigned char *data) {
            const int n = std::max(0, number(length));
            out.assign(data != nullptr ? data : nullptr, data != nullptr ? data + n : nullptr);
        };
        s->file["UDHDL"] = get(r.UDHDL);
        bytes(s->udhd, r.UDHDL, r.udhd);
        s->file["XHDL"] = get(r.XHDL);
        bytes(s->xhd, r.XHDL, r.xhd);
        const size_t images = s->tables[0].size();
        // The position vectors run parallel to images, and the data code indexes data_start by
        // active image, so all four are resized together. Images that remain keep their positions;
        // added ones start at 0.
        if (images != s->images.size()) {
            s->images.resize(images);
            s->sub_start.resize(images, 0);
            s->data_start.resize(images, 0);
            s->data_end.resize(images, 0);
        }
        for (size_t i = 0; i < images && r.subheaders != nullptr; ++i) {
            // The references from image_refs are writable, so they are taken from a local copy and
            // the caller's subheader is only read.
            NitfImageSubheader sub = r.subheaders[i];
            Image &im = s->images[i];
            for (const TextRef &t : image_refs(sub)) im.f[t.name] = std::string(t.text, strnlen(t.text, t.capacity - 1));
            const int comments = std::clamp(number(get(sub.NICOM)), 0, 9);
            // Stores the clamped count rather than the caller's text, so NICOM agrees with the
            // number of comments kept. NBANDS below follows the same rule.
            im.f["NICOM"] = std::to_string(comments);
            im.comments.clear();
            for (int c = 0; c < comments; ++c) im.comments.push_back(get(sub.ICOM[c]));
            const int bands = std::clamp(number(get(sub.NBANDS)), 0, 9);
            im.f["NBANDS"] = std::to_string(bands);
            im.bands.resize(static_cast<size_t>(bands));
            for (int b = 0; b < bands && sub.bands != nullptr; ++b) {
                NitfBand band = sub.bands[b];
                Band &to = im.bands[static_cast<size_t>(b)];
                for (const TextRef &t : band_refs(band)) to.f[t.name] = std::string(t.text, strnlen(t.text, t.capacity - 1));
                // The table size is derived from the caller's texts: NLUTS "3" and NELUT "256"
                // copy 768 bytes, which band.lut must provide. A null lut clears the stored table.
                const int64_t lut = int64_t{std::max(0, number(get(band.NLUTS)))} * std::max(0, number(get(band.NELUT)));
                to.lut.assign(band.lut != nullptr ? band.lut : nullptr, band.lut != nullptr ? band.lut + lut : nullptr);
            }
            im.f["UDIDL"] = get(sub.UDIDL);
            bytes(im.udid, sub.UDIDL, sub.udid);
            im.f["IXSHDL"] = get(sub.IXSHDL);
            bytes(im.ixshd, sub.IXSHDL, sub.ixshd);
        }
    } catch (const std::bad_alloc &) {
        // Turns a failed allocation into an error code, so no bad_alloc leaves this C-linkage
        // function.
        return RKL_RAISE(h, RKL_MALLOC, "NITF/nitfinfo");
    }
    return 0;
}

}  // extern "C"

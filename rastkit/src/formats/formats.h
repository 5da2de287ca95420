// Format descriptors: how a raster format plugs into the library.
//
// Every format exports one descriptor (RklFormat): its name, a cheap
// identification test on the first bytes (apart from the open), the open
// routine for reading, the set-up for writing, the write standards it owns,
// its rows of the capability table, its flags and the hooks the tile layer
// uses.  format_table.cpp lists the descriptors; the list order is the order
// of the detection sequence.  The core never asks for a standard by number:
// it finds the handle's descriptor (format_of) and reads its flags or calls
// its slots.
//
// A format that is not built yet keeps its descriptor with null routines
// (formats/not_built.cpp): opening such a file or selecting such a standard
// fails with the descriptor's own error word ("format not supported") and
// releases everything it took.  See docs/adding-a-raster-format.md.
#pragma once

#include "rastkit/src/core/rfile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct RasterTileFormatAccess;

// What an identification test and an open routine see.
struct RklProbe {
    RFILE *h;
    const unsigned char *head;  // the first 512 bytes of the file, zero padded
    const char *name;           // the name given to the open, or null
    int modify;                 // open for modification
};

// Cheap identification: looks at `head` (tests that need more of the file
// restore the stream position); never allocates per file.
using RklIdentifyFn = bool (*)(RklProbe &);
// Open routine for reading: returns the handle, or null after a failure (the
// routine then has released the handle, unless the format is flagged
// kFormatLastResort).
using RklOpenReadFn = RFILE *(*)(RklProbe &);
// Set-up for writing: installs the write slots on a handle whose standard is
// chosen; 0 on success.
using RklWriteSetUpFn = int (*)(RFILE *);

// One write standard (the number in the handle's `standard`).
struct RklStandard {
    int number;
    const char *name;
    bool read_only;  // no set-up exists: a request falls back to the default standard
};

// The rows a format adds to the capability table.
class RklCapabilityRows {
public:
    explicit RklCapabilityRows(std::vector<RasterCapability> &rows) : rows_(rows) {}
    void add(uint32_t standard, const char *name, int bits, int bands, uint32_t dtype, int32_t code,
             const char *compression, int32_t extra = 0, uint32_t mask = 0);

private:
    std::vector<RasterCapability> &rows_;
};
using RklCapabilityFn = void (*)(RklCapabilityRows &);

// Compression names of the capability table.
namespace rastkit::comp {
constexpr const char *kUncomp = "Uncomp.", *kRle = "Run Length", *kG3 = "CCITT Group 3",
                     *kG3b = "CCITT Group 3b", *kG4 = "CCITT Group 4", *kModRle = "Mod. Run Length",
                     *kJpeg = "Jpeg", *kLzw = "LZW", *kPackbits = "Packbits", *kComp = "Comp.", *kAscii = "Ascii";
}

// Supertile catalogue services the core calls (null until the catalogue
// format is built).
struct RklCatalogServices {
    int (*open_write)(RFILE *h);                 // sut_open_write: non-zero on success
    int (*copy_data)(RFILE *src, RFILE *dst);    // sut_copy_data: 0 on success
    void (*first_tile_file)(RFILE **catalog);    // sut_first_tile_file
};

// Format-private record of a supertile catalogue handle (flag 0x4), as the
// core's tile-file exports use it.
struct SupertileCatalog {
    int32_t tile_file_count;
    RFILE **tile_files;   // null = not open
    char **tile_names;
    int32_t open_count;
    int32_t current;      // -1 for none
};

// Descriptor flags: what the core needs to know of a format.
enum RklFormatFlags : uint32_t {
    // rkl_get_comp_data delivers the stored data of tiles and images.
    kFormatReadsCompData = 0x1,
    // rkl_put_comp_data writes the caller's compressed bytes as they are.
    kFormatWritesCompDataAsIs = 0x2,
    // Refused precompressed data raise the format's own error word.
    kFormatOwnCompDataWord = 0x4,
    // Tile blocks are written tile by tile, whole tiles at a time.
    kFormatWholeTileBlocks = 0x8,
    // rkl_get_rle_image serves its decoded CCITT Group 4 images.
    kFormatRleImage = 0x10,
    // Old-style application data may not overwrite the header, which ends
    // where the image data begin (Get_image_offset).
    kFormatProtectsHeader = 0x20,
    // The last test of the detection sequence: a failed (or missing) open
    // ends the search as if nothing matched.
    kFormatLastResort = 0x40,
    // The supertile catalogue format (its `catalog` services).
    kFormatCatalog = 0x80,
    // A file opened for modification takes new tiles (a catalogue being
    // written reopens such tile files as their tiles arrive; others it keeps
    // open from their creation to their last tile).
    kFormatTakesTilesWhenModified = 0x100,
};

struct RklFormat {
    const char *name;               // format name for messages
    RklIdentifyFn identify;         // null: never detected (raw files, write-only formats)
    RklOpenReadFn open;             // null: reader not built
    RklWriteSetUpFn set_up;         // null: writer not built (or the format has none)
    const RklStandard *standards;   // the write standards the format owns
    size_t standard_count;
    RklCapabilityFn capabilities;   // its capability rows, or null
    uint32_t flags;                 // RklFormatFlags
    int not_built_word;             // error word of a reader or writer that is not built
    const RasterTileFormatAccess *(*tile_access)();  // its tile hooks, or null
    const RklCatalogServices *catalog;          // kFormatCatalog formats only
};

namespace rastkit {

// The descriptor list, in the order of the detection sequence.
const RklFormat *const *format_list(size_t *count);
// Descriptor that owns a standard (and the standard's row in *row when not
// null); null for a number no format owns.
const RklFormat *format_of_standard(int standard, const RklStandard **row = nullptr);
// The handle's descriptor (by its standard), or null while it has none.
const RklFormat *format_of(const RFILE *h);
inline uint32_t format_flags(const RFILE *h) {
    const RklFormat *f = format_of(h);
    return f != nullptr ? f->flags : 0;
}
// Descriptor by name, or null.
const RklFormat *find_format(const char *name);
// The number of standards (highest number + 1).
int standard_count();
// Appends the capability rows of every format in table order.
void append_capabilities(std::vector<RasterCapability> &rows);
const RklCatalogServices &catalog_services();
// Fails an open whose reader is not built: sets the descriptor's word,
// releases the handle with its stream, returns null.
RFILE *not_built(RklProbe &p, const RklFormat &format);

// The operation slots a format fills, named as in RFILE and declared in the
// same order (designated initializers list them in that order).  A slot left
// null keeps what the handle has, normally the core's default.
struct RklSlots {
    RklLineFn Getline = nullptr;
    RklLineFn Get_line = nullptr;
    RklLineFn Getline16 = nullptr;
    RklLineFn Get_line16 = nullptr;
    RklLineFn Getlinefromtile = nullptr;
    RklLineFn Getrleline = nullptr;
    RklLineFn Getrlestrip = nullptr;
    RklInterleavedFn Get_interleaved = nullptr;
    RklLineFn Putline = nullptr;
    RklLineFn Put_line = nullptr;
    RklLineFn Putline16 = nullptr;
    RklLineFn Put_line16 = nullptr;
    RklLineFn Putrleline = nullptr;
    RklInterleavedFn Put_interleaved = nullptr;
    RklLineFn Putlinetotile = nullptr;
    RklGettileFn Gettile = nullptr;
    RklPuttileFn Puttile = nullptr;
    RklGettile16Fn Gettile16 = nullptr;
    RklBufferFn Puttile16 = nullptr;
    RklGettileFn Getrletile = nullptr;
    RklBufferFn Putrletile = nullptr;
    RklHdrFn Get_hdr_data = nullptr;
    RklHdrFn Set_hdr_data = nullptr;
    RklStatFn Get_stat = nullptr;
    RklStatFn Set_stat = nullptr;
    RklBufferFn Get_vlt = nullptr;
    RklHandleFn Get_format = nullptr;
    RklBufferFn Get_packet = nullptr;
    RklBufferFn Put_packet = nullptr;
    RklTwoHandleFn copydata = nullptr;
    RklTwoHandleFn init_std_hdr = nullptr;
    RklTwoHandleFn init_ov = nullptr;
    RklIntFn setactiveov = nullptr;
    RklHandleFn Wrt_hdr = nullptr;
    RklIntFn Seek = nullptr;
    RklHandleFn Number_of_images = nullptr;
    RklIntFn Set_number_of_images = nullptr;
    RklIntFn Set_active_image = nullptr;
    RklHandleFn Randomize = nullptr;
    RklVoidFn Rewind = nullptr;
    RklVoidFn ckJPEG = nullptr;
    RklVoidFn Close = nullptr;
    RklVoidFn Free_specs = nullptr;
    RklHandleFn Get_image_offset = nullptr;
};
// Installs every non-null slot of `slots` on the handle.
void install_slots(RFILE *h, const RklSlots &slots);

// Ends a failed open for reading: runs the format's `free_specs` (when
// given), releases the handle with its stream and leaves `word` in
// rkl_int_error (printed with `note` at a non-zero debug level; a null note
// only sets the word).  Always null, the open's result.
RFILE *fail_open(RFILE *h, RklVoidFn free_specs, int word, const char *note);

// Small slots several formats share.
int single_image(RFILE *h);       // Number_of_images of a one-image format: 1
int nothing_to_index(RFILE *h);   // Randomize of a format that keeps no line index: 0
int any_image_count(RFILE *h, int count);  // Set_number_of_images / Set_active_image that ignore the request: 0

}  // namespace rastkit

// ---- descriptors (one per format) ------------------------------------------
extern const RklFormat kTrvnFormat;        // formats/trvn
extern const RklFormat kRasterTextFormat;  // formats/trvn ("Raster!" RGB text)
extern const RklFormat kRawFormat;         // formats/raw
extern const RklFormat kEpsFormat;         // formats/eps
extern const RklFormat kPsFormat;          // formats/ps
extern const RklFormat kXbmFormat;         // formats/xbm
extern const RklFormat kPcxFormat;         // formats/pcx
extern const RklFormat kTgaFormat;         // formats/tga
extern const RklFormat kIcoFormat;         // formats/ico
extern const RklFormat kPnmFormat;         // formats/pnm
extern const RklFormat kSunFormat;         // formats/sun
extern const RklFormat kBmpFormat;         // formats/bmp
extern const RklFormat kGifFormat;         // formats/gif
extern const RklFormat kJfifFormat;        // formats/jfif
extern const RklFormat kSymFormat;         // formats/sym
extern const RklFormat kIrFormat;          // formats/ir
extern const RklFormat kUsgsFormat;        // formats/usgs
extern const RklFormat kMrgFormat;         // formats/mrg
extern const RklFormat kAdrgFormat;        // formats/adrg
extern const RklFormat kHrfFormat;         // formats/hrf
extern const RklFormat kCalsFormat;        // formats/cals
extern const RklFormat kNitfFormat;        // formats/nitf
extern const RklFormat kTiffFormat;        // formats/tiff
extern const RklFormat kCatalogFormat;     // formats/catalog (supertile catalogues)
// Formats not built yet (formats/not_built.cpp).
extern const RklFormat kMrgCompanionFormat;

// ---- identification tests of the format modules ---------------------------
int pcx_is_pcx(const unsigned char *first);
int ico_is_icon(const unsigned char *first);
int tga_is_targa(const unsigned char *first);
int hrf_is_hrf(const unsigned char *first);
int sym_is_sym(const unsigned char *first);
int cals_is_cals(const unsigned char *first);
int nitf_is_nitf(const unsigned char *first);
int usg_is_usgs(void *stream, RFILE *h);
int ir_is_ir(RFILE *h);
int adr_check_file_kind(RFILE *h, const char *name, const unsigned char *bytes5);

// ---- raw files (formats/raw) -------------------------------------------------
int raw_getline(RFILE *h, int count, void **buffers);
int raw_putline(RFILE *h, int count, void **buffers);
int raw_gettile(RFILE *h, int count, void **buffers, int *results);
int raw_puttile(RFILE *h, int count, void **buffers, void **uniform);
int raw_get_hdr_data(RFILE *h, int id, void *value);
int raw_get_stat(RFILE *h, RasterStat *stat);
void raw_free_specs(RFILE *h);
int raw_write_header(RFILE *h);
void raw_close(RFILE *h);
void raw_rewind(RFILE *h);
int raw_seek(RFILE *h, int line);
// Installs the raw slots on a handle and gives it the raw standard.
void raw_install_slots(RFILE *h);

// ---- TRVN, the library's own format (formats/trvn) --------------------------
RFILE *trv_open_read(RFILE *h, const char *name);
int trv_open_write(RFILE *h);
RFILE *trv_open_rgb_text(RFILE *h);

// ---- PNM files (formats/pnm) ------------------------------------------------
extern "C" RFILE *pnm_open_read(RFILE *h);
extern "C" int pnm_open_write(RFILE *h);

// ---- Sun raster files (formats/sun) ----------------------------------------
extern "C" RFILE *sun_open_read(RFILE *h);
extern "C" int sun_open_write(RFILE *h);

// ---- Windows bitmaps (formats/bmp) -----------------------------------------
extern "C" RFILE *bmp_open_read(RFILE *h);
extern "C" int bmp_open_write(RFILE *h);

// ---- GIF files (formats/gif) ------------------------------------------------
extern "C" RFILE *gif_open_read(RFILE *h);
extern "C" int gif_open_write(RFILE *h);

// ---- JFIF files (formats/jfif) ----------------------------------------------
extern "C" RFILE *jfif_open_read(RFILE *h);
extern "C" int jfif_open_write(RFILE *h);

// The format tables.  A format plugs into the library through
//   - one row of the detection sequence (kReadFormats in format_table.cpp):
//     a cheap identification test and the open routine for reading;
//   - one row of the standards table (kWriteFormats): its write initialiser;
//   - one source file under formats/ that fills the handle's operation slots.
// A row whose routine is still null belongs to a format that is not built:
// opening such a file or selecting such a standard fails with the row's own
// error word ("format not supported") and releases everything it took.
#pragma once

#include "rastkit/src/core/rfile.h"

#include <cstddef>

// What a detection test and an open routine of the sequence see.
struct RklProbe {
    RFILE *h;
    const unsigned char *head;  // the first 512 bytes of the file, zero padded
    const char *name;           // the name given to the open, or null
    int modify;                 // open for modification
};

using RklDetectFn = bool (*)(RklProbe &);
// Open routine for reading: returns the handle, or null after a failure (the
// routine then has released the handle, see `frame_releases`).
using RklOpenReadFn = RFILE *(*)(RklProbe &);
// Write initialiser: installs the write slots; 0 on success.
using RklWriteInitFn = int (*)(RFILE *);

struct RklReadFormat {
    const char *name;         // format name for messages
    RklDetectFn detect;
    RklOpenReadFn open;       // null: format not built
    int unsupported_word;     // error word when it is not built
    bool frame_releases;      // a failed open ends the search like "no match" (the frame releases)
};

struct RklWriteFormat {
    int standard;
    const char *name;
    RklWriteInitFn init;      // null: not built (or read only, see `read_only`)
    bool read_only;           // no write initialiser exists for this standard
    int unsupported_word;
};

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

namespace rastkit {
const RklReadFormat *read_formats(size_t *count);
// Row of a standard, or null for a number outside the table.
const RklWriteFormat *write_format(int standard);
const RklCatalogServices &catalog_services();
// Fails an open whose format is not built: sets the word, releases the
// handle with its stream, returns null.
RFILE *not_built(RklProbe &p, const RklReadFormat &row);
}  // namespace rastkit

// ---- identification tests of the format modules ---------------------------
int pcx_is_pcx(const unsigned char *first);
int ico_is_icon(const unsigned char *first);
int tga_is_targa(const unsigned char *first);
int hrf_is_hrf(const unsigned char *first);
int sym_is_sym(const unsigned char *first);
int cals_is_cals(const unsigned char *first);
int nitf_is_nitf(const unsigned char *first);
int xbm_is_xbm(const char *name, RFILE *h);
int usg_is_usgs(void *stream, RFILE *h);
int ir_is_ir(RFILE *h);
int adr_check_file_kind(RFILE *h, const char *name, const unsigned char *bytes5);

// ---- raw files (formats/raw.cpp) -------------------------------------------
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
// Installs the raw slots on a handle.
void raw_install_slots(RFILE *h);

// ---- TRVN, the library's own format (formats/trvn*.cpp) --------------------
RFILE *trv_open_read(RFILE *h, const char *name);
int trv_open_write(RFILE *h);
RFILE *trv_open_rgb_text(RFILE *h);

// ---- TIFF (formats/tiff) ------------------------------------------------------
extern "C" RFILE *tif_open_read(RFILE *h);
extern "C" int tif_open_write(RFILE *h);

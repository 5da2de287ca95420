/*
 * rastkit: raster image file library.
 *
 * One handle type, RFILE, stands for an open raster file of any supported
 * format ("standard").  Every function that takes a handle checks it, takes
 * the handle's lock, runs the format's operation and leaves the error word of
 * the call in rkl_int_error (0 after success) and in the handle (header id
 * RKL_HDR_ERROR_WORD).  Error words are 0x0C2A8000 | (n << 3) | 6: the upper 16 bits name the
 * library, the low three bits the severity.
 *
 * Unless a function says otherwise it returns 0 on success and 1 on failure;
 * the failure's error word is then in rkl_int_error.  Every function that
 * takes a handle answers RKL_BADRFILE for a null or closed handle, and any
 * of them may pass on what the format's own routine raised (RKL_READFAIL or
 * RKL_WRITEFAIL for a stream that fails, RKL_MALLOC when memory runs out).
 * The comments below name the further words each function sets.
 */
#ifndef RASTKIT_H
#define RASTKIT_H

#include <stddef.h>
#include <stdint.h>

#ifndef RKL_API
#if defined(RASTKIT_BUILDING) || defined(RASTKIT_STATIC)
#define RKL_API __attribute__((visibility("default")))
#else
#define RKL_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- error words ---------------------------------------------------- */
#define RKL_ERROR_WORD(n) (0x0C2A8000 | ((n) << 3) | 6)
#define RKL_HDRVERSION    0x0C2A800E /*  1 */
#define RKL_RLEBUFSMALL   0x0C2A8016 /*  2 */
#define RKL_MODCOMP       0x0C2A801E /*  3 */
#define RKL_JPEGHW        0x0C2A8026 /*  4 */
#define RKL_OPENFAIL      0x0C2A802E /*  5 */
#define RKL_READFAIL      0x0C2A8036 /*  6 */
#define RKL_WRITEFAIL     0x0C2A803E /*  7 */
#define RKL_HDRFULL       0x0C2A8046 /*  8 */
#define RKL_BADRFILE      0x0C2A804E /*  9 */
#define RKL_TILEORDER     0x0C2A8056 /* 10 */
#define RKL_BADSIZE       0x0C2A805E /* 11 */
#define RKL_BADFIELD      0x0C2A8066 /* 12 */
#define RKL_BADVALUE      0x0C2A806E /* 13 */
#define RKL_BADFORMAT     0x0C2A8076 /* 14 */
#define RKL_BADFORMAT2    0x0C2A807E /* 15 */
#define RKL_NOIMAGE       0x0C2A8086 /* 16 */
#define RKL_NOOVERVIEW    0x0C2A808E /* 17 */
#define RKL_TILESIZE      0x0C2A8096 /* 18 */
#define RKL_JPEGHW2       0x0C2A809E /* 19 */
#define RKL_MALLOC        0x0C2A80A6 /* 20 */
#define RKL_JPEGHW3       0x0C2A80B6 /* 22 */
#define RKL_NOOUTBUF      0x0C2A80BE /* 23 */
#define RKL_NOOVERVIEWS   0x0C2A80C6 /* 24 */
#define RKL_NOPACKETS     0x0C2A80CE /* 25 */
#define RKL_NOTREADABLE   0x0C2A80D6 /* 26 */
#define RKL_NOTAG         0x0C2A80DE /* 27 */
#define RKL_NOVLT         0x0C2A80E6 /* 28 */
#define RKL_NOTWRITABLE   0x0C2A80EE /* 29 */
#define RKL_NOOUTBUF2     0x0C2A80F6 /* 30 */
#define RKL_CATALOG       0x0C2A80FE /* 31 */
#define RKL_PASTEND       0x0C2A8106 /* 32 */
#define RKL_TILEDFILE     0x0C2A810E /* 33 */
#define RKL_UNSUP_IR      0x0C2A811E /* 35 */
#define RKL_UNSUP_BMP     0x0C2A8126 /* 36 */
#define RKL_UNSUP_CALS    0x0C2A812E /* 37 */
#define RKL_UNSUPPORTED   0x0C2A8136 /* 38 */
#define RKL_UNSUP_ICO     0x0C2A813E /* 39 */
#define RKL_UNSUP_TRVN    0x0C2A8146 /* 40 */
#define RKL_UNSUP_JFIF    0x0C2A814E /* 41 */
#define RKL_UNSUP_NITF    0x0C2A8156 /* 42 */
#define RKL_UNSUP_PCX     0x0C2A815E /* 43 */
#define RKL_UNSUP_APPDATA 0x0C2A8166 /* 44 */
#define RKL_UNSUP_SYM     0x0C2A816E /* 45 */
#define RKL_UNSUP_TGA     0x0C2A8176 /* 46 */
#define RKL_UNSUP_TIFF    0x0C2A817E /* 47 */
#define RKL_UNTILEDFILE   0x0C2A8186 /* 48 */

/* ---- data types (the handle's dtype) named in this interface ----------- */
#define RKL_DT_BYTE          2  /* one byte per sample */
#define RKL_DT_RLE           10 /* run-length coded samples */
#define RKL_DT_CCITT_G4      24 /* bilevel, CCITT Group 4 */
#define RKL_DT_RGB           25 /* three bands (red, green, blue) */
#define RKL_DT_RGB_MODRLE    27 /* three bands, modified run length */
#define RKL_DT_RGB_UNCOMP    28 /* three bands, uncompressed */
#define RKL_DT_BYTE_MODRLE   29 /* one byte band, modified run length */
#define RKL_DT_JPEG_GREY     30 /* one byte band, JPEG */
#define RKL_DT_JPEG_RGB      31 /* three bands, JPEG */

/* ---- header ids (rkl_get_hdr_data / rkl_set_hdr_data) named here -------- */
#define RKL_HDR_SQUETCH_AVERAGE 404 /* 1: resampled views average (default), 0: nearest */
#define RKL_HDR_STANDARD        500 /* the handle's standard */
#define RKL_HDR_ERROR_WORD      702 /* the handle's last error word */

/* ---- rkl_get_env / rkl_set_env ids --------------------------------------- */
#define RKL_ENV_ERROR_WORD       702 /* rkl_int_error (int) */
#define RKL_ENV_DEBUG            703 /* rkl_debug (int) */
#define RKL_ENV_CAPABILITY_COUNT 704 /* rows of the capability table (int, get only) */
#define RKL_ENV_CAPABILITY_TABLE 705 /* the table (const RasterCapability *, get only) */

/* ---- records ---------------------------------------------------------- */

/* Open raster file.  Callers never look inside. */
typedef struct RFILE RFILE;

/* A caller's memory image.  Register it with rkl_register_memfile and open
 * it with the name "/INMEM/<id>".  The buffer never grows and is never freed
 * by the library; with RKL_MEM_FREE_ON_CLOSE in flags, closing the stream
 * frees this record (it must then come from malloc). */
#define RKL_MEM_FREE_ON_CLOSE 0x1
typedef struct RasterMemFile {
    unsigned char *buffer;
    int32_t size;        /* bytes available in the buffer */
    uint32_t flags;      /* RKL_MEM_FREE_ON_CLOSE */
    int32_t position;    /* current byte position */
    int32_t reserved;    /* not used by the library */
    int32_t header_size; /* set by rkl_write_header */
} RasterMemFile;

/* Status record of rkl_get_stat / rkl_set_stat. */
typedef struct RasterStat {
    int32_t xsize;
    int32_t ysize;
    int32_t dtype;
    int32_t standard;
    int32_t bands;
    int32_t bits;
    int32_t id8_value;
    int32_t id9_value;
    int32_t scanline_headers;
    int32_t id21_value;
    int32_t id10_value;
    int32_t tile_width;
    int32_t tiles_across;
    int32_t tiles_down;
    int32_t images;
    int32_t active_image;
    int32_t overviews;
    int32_t active_overview;
    int32_t overview_word;
    int32_t vlt_type;
    int32_t vlt_entries;
    int32_t vlt_space;
    int32_t vlt_bits;
    int32_t user_packet_words;
    int32_t packet_space;
    int32_t jpeg_quality;
    int32_t stat_version;
    int32_t reserved;
    int32_t capability;
    int32_t type_class;
    double matrix[16];
    double id26_value;
} RasterStat;

/* One row of the capability table (rkl_get_env 704 / 705). */
typedef struct RasterCapability {
    uint32_t standard;
    const char *standard_name;
    uint8_t bits;
    uint8_t bands;
    uint32_t dtype;
    int32_t native_compression;
    const char *compression_name;
    int32_t extra;
    uint32_t mask;
    uint8_t flags[20];
} RasterCapability;

/* Saved random-access line index (rkl_save_randomize / rkl_load_randomize).
 * The index holds one 32-bit byte offset per line and comes from malloc. */
typedef struct RasterRandomizeRecord {
    int32_t stamp;
    int32_t *index;
} RasterRandomizeRecord;

/* ---- library state ------------------------------------------------------ */
extern RKL_API int rkl_int_error; /* error word of the most recent call */
extern RKL_API int rkl_debug;     /* debug level ("RKL_DEBUG") */

/* Library settings by RKL_ENV_* id; other ids leave the value alone.  No
 * handle, no error word; always 0. */
RKL_API int rkl_get_env(int id, void *value);
/* Sets RKL_ENV_ERROR_WORD or RKL_ENV_DEBUG; other ids change nothing.
 * Always 0. */
RKL_API int rkl_set_env(int id, const int *value);

/* ---- memory images ------------------------------------------------------ */
/* Registers a live memory image; returns its id (> 0) for the name
 * "/INMEM/<id>", or 0 when it cannot be registered.  Names whose id is not
 * registered are refused by every open. */
RKL_API int rkl_register_memfile(RasterMemFile *mem);
/* Forgets an id; 0 when it was registered, 1 otherwise. */
RKL_API int rkl_unregister_memfile(int id);

/* ---- opening and closing ------------------------------------------------
 * The opens return the handle, or null with the error word in
 * rkl_int_error. */
/* Opens an existing file (null: standard input) and detects its format.
 * RKL_OPENFAIL (no such file, or an unknown "/INMEM/" id), RKL_MALLOC (no
 * handle, or "/INMEM/" id 0), RKL_READFAIL (no format recognised), 0 for a
 * refused MRG companion file, the format's RKL_UNSUP_* word (or
 * RKL_UNSUPPORTED) when its reader is not built, or what its reader set. */
RKL_API RFILE *rkl_open_rm(const char *name, int modify);
RKL_API RFILE *rkl_open_r(const char *name); /* rkl_open_rm for reading */
RKL_API RFILE *rkl_open_m(const char *name); /* rkl_open_rm for modification */
/* Reads the TIFF section of an encapsulated PostScript file on an open
 * handle (released on failure).  RKL_BADRFILE; 0 for a header that does not
 * hold a TIFF section; RKL_UNSUP_TIFF while the TIFF reader is not built. */
RKL_API RFILE *rkl_open_eps_tiff(RFILE *h);
/* Creates a file (null: standard output) in the standard of "RKL_STANDARD"
 * (default TRVN); an existing supertile catalogue is opened for writing
 * instead.  RKL_MALLOC, RKL_OPENFAIL (cannot create, or the standard cannot
 * be written; nothing is left behind), RKL_UNSUPPORTED (catalogue). */
RKL_API RFILE *rkl_open_wm(const char *name, int read_back);
RKL_API RFILE *rkl_open_w(const char *name);  /* rkl_open_wm without read-back */
RKL_API RFILE *rkl_open_mn(const char *name); /* rkl_open_wm with read-back */
/* Raw files of a caller-given geometry.  RKL_BADSIZE (a size below 1, a
 * negative offset, too large), RKL_MALLOC, RKL_OPENFAIL, RKL_READFAIL (the
 * offset cannot be skipped). */
RKL_API RFILE *rkl_open_raw_w(const char *name, int pixels, int lines, int bytes_per_pixel);
RKL_API RFILE *rkl_open_raw_r(const char *name, int pixels, int lines, int bytes_per_pixel, int offset);
RKL_API RFILE *rkl_open_raw_m(const char *name, int pixels, int lines, int bytes_per_pixel, int offset);
/* Chooses the write standard (-1: "RKL_STANDARD"); standards that cannot be
 * written fall back to TRVN.  The format's RKL_UNSUP_* word (or
 * RKL_UNSUPPORTED) when its writer is not built, RKL_MALLOC, or what the
 * writer's set-up raised. */
RKL_API int rkl_select_standard(RFILE *h, int standard);
/* Writes what is pending and frees the handle.  RKL_BADRFILE; a pending
 * write that fails leaves RKL_WRITEFAIL (JPEG driver: RKL_JPEGHW2). */
RKL_API void rkl_close(RFILE *h);
/* Flushes the stream.  RKL_BADRFILE. */
RKL_API void rkl_flush(RFILE *h);
/* 1 for an ADRG handle, else 0 (also for a bad handle); no error word. */
RKL_API int rkl_cdras_file(RFILE *h);
/* Copies the header data both standards share.  RKL_BADRFILE,
 * RKL_NOTREADABLE (source), RKL_NOTWRITABLE (destination), RKL_UNSUPPORTED
 * (different standards, or a catalogue while catalogues are not built). */
RKL_API int rkl_copy_data(RFILE *src, RFILE *dst);
/* Initialises a new file's header from a model of the same standard.
 * RKL_BADRFILE, RKL_BADFORMAT (different standards), RKL_UNSUPPORTED (a
 * catalogue model while catalogues are not built). */
RKL_API int rkl_init_std_hdr(RFILE *nw, RFILE *model);
/* Initialises an overview packet from a handle of the same standard.
 * RKL_BADRFILE, RKL_UNSUP_IR (different standards). */
RKL_API int rkl_init_ov_pkt(RFILE *packet_handle, RFILE *h);
/* Opens tile files of a supertile catalogue (0 at once for any other
 * handle).  RKL_BADVALUE, RKL_OPENFAIL (index out of range), or the tile
 * file's open word. */
RKL_API int rkl_open_subfiles(RFILE *catalog, int count, const int *indices);
/* Closes tile files of a catalogue.  RKL_BADRFILE only; always 0 otherwise. */
RKL_API int rkl_close_subfiles(RFILE *catalog, int count, const int *indices);

/* ---- input/output sets ---------------------------------------------------
 * The rkl_use_ functions install a set of stream routines on the handle;
 * they set no error word. */
RKL_API void rkl_use_stream_io(RFILE *h);
RKL_API void rkl_use_handle_io(RFILE *h);
RKL_API void rkl_use_memory_io(RFILE *h);
RKL_API void rkl_use_map_io(RFILE *h);
/* Switches a read-only file to (on) or from a mapped view.  RKL_BADRFILE,
 * RKL_UNSUPPORTED (a stream that cannot be mapped: memory images, pipes,
 * files open for writing). */
RKL_API int rkl_map_file(RFILE *h, int on);
/* Ends the mapped view.  RKL_BADRFILE. */
RKL_API int rkl_unmap_file(RFILE *h);

/* ---- header data, status, colour tables, packets, positioning ----------- */
/* Header value by id (RKL_HDR_* and the format's ids).  RKL_BADFIELD (an id
 * the handle does not know); RKL_HDR_ERROR_WORD keeps the handle's word. */
RKL_API int rkl_get_hdr_data(RFILE *h, int id, void *value);
/* RKL_BADFIELD (unknown id, or a field fixed once the header is written),
 * RKL_BADVALUE, RKL_NOTWRITABLE, RKL_TILESIZE, RKL_MALLOC, RKL_JPEGHW2 (JPEG
 * driver switches), or the format's word. */
RKL_API int rkl_set_hdr_data(RFILE *h, int id, void *value);
/* RKL_BADVALUE (null record). */
RKL_API int rkl_get_stat(RFILE *h, RasterStat *stat);
/* RKL_BADVALUE, RKL_NOTWRITABLE, RKL_TILESIZE, or the format's word (a
 * change of standard as for rkl_select_standard). */
RKL_API int rkl_set_stat(RFILE *h, RasterStat *stat);
/* Colour tables, every format alike: room for 256 entries of four 16-bit
 * words {slot, red, green, blue}, an 8-bit intensity in the high byte.
 * RKL_NOVLT (no colour table), RKL_BADVALUE (null table). */
RKL_API int rkl_get_vlt(RFILE *h, void *table);
/* Takes the caller's table for the header written later (it must live
 * until then).  RKL_NOTWRITABLE. */
RKL_API int rkl_put_vlt(RFILE *h, void *table);
/* RKL_NOPACKETS (none of the asked kind), RKL_BADVALUE, RKL_READFAIL. */
RKL_API int rkl_get_packet_data(RFILE *h, void *request);
/* RKL_NOTWRITABLE, RKL_BADFIELD (a packet the header cannot take),
 * RKL_BADSIZE, RKL_MALLOC. */
RKL_API int rkl_put_packet_data(RFILE *h, void *packet);
/* Bytes at an absolute offset.  RKL_UNSUP_APPDATA (catalogue), RKL_BADVALUE,
 * RKL_READFAIL; writing also RKL_NOTWRITABLE, RKL_HDRFULL (header written,
 * or the bytes would overwrite it), RKL_WRITEFAIL. */
RKL_API int rkl_get_obsolete_app_data(RFILE *h, int offset, int count, void *buffer);
RKL_API int rkl_put_obsolete_app_data(RFILE *h, int offset, int count, void *buffer);
/* RKL_NOTWRITABLE, RKL_HDRFULL, RKL_BADFIELD / RKL_BADSIZE (header values
 * the format cannot store), RKL_WRITEFAIL. */
RKL_API int rkl_write_header(RFILE *h);
/* Line (or tile of a tiled handle) positioning.  RKL_PASTEND, RKL_READFAIL,
 * or the format's word. */
RKL_API int rkl_seek(RFILE *h, int line);
RKL_API int rkl_skip(RFILE *h, int count);
/* The current line or tile; 1 with RKL_BADRFILE for a bad handle. */
RKL_API int rkl_tell(RFILE *h);
/* Back to the first line.  RKL_BADRFILE. */
RKL_API void rkl_rewind(RFILE *h);
/* Overview (-1: the full image) and image of a multi-image file.
 * RKL_NOOVERVIEW, RKL_BADSIZE, RKL_NOIMAGE, RKL_NOTREADABLE, RKL_READFAIL,
 * RKL_WRITEFAIL, RKL_UNSUPPORTED (a format without them). */
RKL_API int rkl_set_active_ov(RFILE *h, int overview);
RKL_API int rkl_set_active_image(RFILE *h, int image);

/* ---- lines ----------------------------------------------------------------
 * One-bit data (RKL_DT 1, 9, 23, 24) come and go as packed lines (below) in
 * which a set bit is a black pixel, in every format: files that store one
 * bit otherwise (palette indices, samples whose 1 is white) are converted
 * when they are read and written.
 * Line reads deliver the current line and move on.  Reads: RKL_NOTREADABLE,
 * RKL_PASTEND (past the last line), RKL_NOOUTBUF (null buffer), RKL_READFAIL
 * (short or undecodable data), RKL_MALLOC, RKL_JPEGHW2 / RKL_JPEGHW3 (JPEG
 * driver).  Writes (lines in order; the first writes the header):
 * RKL_NOTWRITABLE, RKL_PASTEND, RKL_NOOUTBUF, RKL_TILEORDER (tiled files),
 * RKL_WRITEFAIL, RKL_MALLOC, RKL_JPEGHW2. */
RKL_API int rkl_get_line(RFILE *h, void *buffer);
/* Also RKL_UNSUPPORTED (the format has no 16-bit samples). */
RKL_API int rkl_get_line16(RFILE *h, void *buffer);
RKL_API int rkl_get_rgb_line(RFILE *h, void *red, void *green, void *blue);
RKL_API int rkl_get_cmyk_line(RFILE *h, void *cyan, void *magenta, void *yellow, void *black);
/* Also RKL_BADVALUE (a band count the type does not have). */
RKL_API int rkl_get_multiband_line(RFILE *h, int count, void **buffers);
/* Also RKL_UNSUP_IR (an interleave already in progress). */
RKL_API int rkl_get_interleaved_line(RFILE *h, void *buffer);
/* *size: in, the run buffer's bytes; out, the bytes delivered.  Also
 * RKL_BADVALUE (null size), RKL_RLEBUFSMALL (buffer too small),
 * RKL_UNSUPPORTED (no run-length data). */
RKL_API int rkl_get_rle_line(RFILE *h, void *runs, int *size);
RKL_API int rkl_get_rle_strip(RFILE *h, void *runs, int *size);
/* Runs and run index of a whole decoded CCITT Group 4 image (RKL_DT_CCITT_G4
 * of a format that serves them).  RKL_UNSUPPORTED (other data, or an image
 * decoded in checkpoints), RKL_BADVALUE (null output), RKL_READFAIL. */
RKL_API int rkl_get_rle_image(RFILE *h, void **runs, void **run_index);
/* A rectangle of lines into up to three planes (a one-band image given all
 * three outputs is read as colour planes; a one-bit image fills only the
 * first, with packed bits, each line starting a new word).  Also
 * RKL_BADSIZE (a rectangle outside the image or empty). */
RKL_API int rkl_get_file_area(RFILE *h, int first_column, int first_line, int last_column, int end_line,
                              void *out1, void *out2, void *out3);
RKL_API int rkl_put_line(RFILE *h, void *buffer);
/* Also RKL_UNSUPPORTED (the format has no 16-bit samples). */
RKL_API int rkl_put_line16(RFILE *h, void *buffer);
RKL_API int rkl_put_rgb_line(RFILE *h, void *red, void *green, void *blue);
RKL_API int rkl_put_cmyk_line(RFILE *h, void *cyan, void *magenta, void *yellow, void *black);
/* Also RKL_BADVALUE (a band count the type does not have). */
RKL_API int rkl_put_multiband_line(RFILE *h, int count, void **buffers);
/* Also RKL_UNSUP_IR (an interleave already in progress). */
RKL_API int rkl_put_interleaved_line(RFILE *h, void *pixels);
/* Also RKL_BADVALUE (null runs or count), RKL_UNSUPPORTED. */
RKL_API int rkl_put_rle_line(RFILE *h, void *runs, int *count);
/* Builds the random-access line index.  RKL_NOTREADABLE, RKL_READFAIL,
 * RKL_MALLOC. */
RKL_API int rkl_randomize(RFILE *h);
/* Resampled view ("squetch"): later line reads, seeks and rewinds deliver
 * view lines of `width` pixels, `height` lines in all, reduced or enlarged
 * from the file's lines by averaging (RKL_HDR_SQUETCH_AVERAGE 1, the
 * default) or nearest sampling.  `count` is the number of band buffers the caller will
 * pass.  The file's own width and height remove the view.  0 on success; 1
 * with RKL_NOTREADABLE, RKL_BADSIZE (a size below 1) or RKL_MALLOC. */
RKL_API int rkl_squetchline(RFILE *h, int width, int height, int count);
RKL_API int rkl_squetch_line(RFILE *h, int width, int height);     /* one band */
RKL_API int rkl_squetch_rgb_line(RFILE *h, int width, int height); /* three bands */
/* Saves the line index (built when missing) with the file's time stamp.
 * RKL_BADVALUE (null record), RKL_NOTREADABLE, RKL_MALLOC. */
RKL_API int rkl_save_randomize(RFILE *h, RasterRandomizeRecord *out);
/* Takes a saved index back when its stamp matches the file.  RKL_BADVALUE
 * (null record or index, or a stamp of another file), RKL_MALLOC. */
RKL_API int rkl_load_randomize(RFILE *h, RasterRandomizeRecord *record);

/* ---- tiles ---------------------------------------------------------------
 * Tiles are numbered row by row; the tile read or written is the handle's
 * current position (rkl_seek / rkl_tell give the tile index on a tiled
 * handle).  Tile buffers hold tile height rows of the full tile width, one
 * buffer per band; edge tiles use only the part inside the image.  A result
 * word is set to -1 before a read; formats that store a tile as one uniform
 * value put that value there instead of filling the buffer.
 * Block functions read or write `tiles_across` x `tile_rows` tiles from the
 * current tile into image-shaped buffers of `line_bytes` bytes a line
 * (clipped to the image's tiles); nothing is read when every buffer is null
 * (failure, RKL_NOOUTBUF).  Line reads and writes of a tiled handle go
 * through a cached / collected row of tiles; lines must be written in order
 * (RKL_TILEORDER).
 * Every tile function may set: RKL_UNTILEDFILE (the handle is not tiled),
 * RKL_NOTREADABLE / RKL_NOTWRITABLE, RKL_PASTEND (tile index outside the
 * grid), RKL_TILESIZE (a tile too large to buffer), RKL_NOOUTBUF, RKL_MALLOC,
 * RKL_READFAIL / RKL_WRITEFAIL, RKL_JPEGHW2 (JPEG tiles), RKL_UNSUPPORTED (a
 * format without tiles, or a catalogue while catalogues are not built);
 * writing a raw file's tiles: RKL_BADFORMAT.  Band counts a type does not
 * have: RKL_BADVALUE. */
RKL_API int rkl_get_tile(RFILE *h, void *buffer, int *result);
RKL_API int rkl_get_tile16(RFILE *h, void *buffer, int *result);
RKL_API int rkl_get_rgb_tile(RFILE *h, void *red, void *green, void *blue, int *result);
RKL_API int rkl_get_cmyk_tile(RFILE *h, void *cyan, void *magenta, void *yellow, void *black, int *result);
RKL_API int rkl_get_multiband_tile(RFILE *h, int count, void **buffers, int *result);
RKL_API int rkl_get_interleaved_tile(RFILE *h, void *buffer);
RKL_API int rkl_get_tile_block(RFILE *h, void *buffer, int line_bytes, int tiles_across, int tile_rows);
RKL_API int rkl_get_rgb_tile_block(RFILE *h, void *red, void *green, void *blue, int line_bytes, int tiles_across,
                                   int tile_rows);
RKL_API int rkl_get_cmyk_tile_block(RFILE *h, void *cyan, void *magenta, void *yellow, void *black, int line_bytes,
                                    int tiles_across, int tile_rows);
RKL_API int rkl_get_multiband_tile_block(RFILE *h, int count, void **buffers, int line_bytes, int tiles_across,
                                         int tile_rows);
/* *size: in, the buffer's bytes; out, the bytes of runs delivered.  Also
 * RKL_BADVALUE (null size), RKL_RLEBUFSMALL. */
RKL_API int rkl_get_rle_tile(RFILE *h, void *runs, int *size, int *result);
/* Compressed data as stored (TRVN files only; else RKL_UNSUP_TRVN): the
 * current tile, or the whole image of an untiled file.  *size: in, the
 * buffer's bytes; out, the data's bytes (0 for a uniform tile, whose value
 * goes to *result).  Too small a buffer: 1, RKL_RLEBUFSMALL and the size
 * needed.  A null buffer only moves past the data (size 0, result 1).  Also
 * RKL_BADVALUE (null size, or a uniform tile without a result word),
 * RKL_NOTREADABLE, RKL_READFAIL. */
RKL_API int rkl_get_comp_data(RFILE *h, void *buffer, int *result, int *size);
RKL_API int rkl_put_tile(RFILE *h, void *buffer);
RKL_API int rkl_put_tile16(RFILE *h, void *buffer);
RKL_API int rkl_put_rgb_tile(RFILE *h, void *red, void *green, void *blue);
RKL_API int rkl_put_cmyk_tile(RFILE *h, void *cyan, void *magenta, void *yellow, void *black);
RKL_API int rkl_put_multiband_tile(RFILE *h, int count, void **buffers);
RKL_API int rkl_put_interleaved_tile(RFILE *h, void *buffer);
/* Stores the tile as one uniform value in every band (formats that store
 * uniform tiles; others get a filled tile).  RKL_MALLOC. */
RKL_API int rkl_put_solid_tile(RFILE *h, int value);
RKL_API int rkl_put_tile_block(RFILE *h, void *buffer, int line_bytes, int tiles_across, int tile_rows);
RKL_API int rkl_put_rgb_tile_block(RFILE *h, void *red, void *green, void *blue, int line_bytes, int tiles_across,
                                   int tile_rows);
/* Not supported: always 1 with RKL_UNSUPPORTED. */
RKL_API int rkl_put_rle_tile(RFILE *h, void *runs, int *size);
/* Writes already compressed data of a whole untiled image (TRVN and CALS as
 * given; other standards only when their format takes it, otherwise
 * RKL_UNSUPPORTED, or RKL_UNSUP_TIFF for TIFF).  Afterwards the image is
 * complete.  Also RKL_NOTWRITABLE, RKL_BADFORMAT (tiled, catalogue or raw
 * handle), RKL_BADVALUE (negative count or null data), RKL_PASTEND (image
 * already complete), RKL_WRITEFAIL. */
RKL_API int rkl_put_comp_data(RFILE *h, void *data, int bytes);

/* JPEG coding of caller-held tiles through the codec driver.  Data types
 * RKL_DT_BYTE, RKL_DT_RLE, RKL_DT_BYTE_MODRLE and RKL_DT_JPEG_GREY use the
 * first plane; RKL_DT_RGB, RKL_DT_RGB_MODRLE, RKL_DT_RGB_UNCOMP and
 * RKL_DT_JPEG_RGB all three.  Width and height must be multiples of 8,
 * quality above 0.  Errors go to rkl_int_error: RKL_BADRFILE (a null
 * buffer or state, a size that is not a positive multiple of 8),
 * RKL_BADFORMAT (another data type), RKL_BADVALUE (quality below 1),
 * RKL_TILESIZE (a tile too large to buffer), RKL_JPEGHW (the driver cannot
 * be opened), RKL_JPEGHW2 (loading the tables or coding failed), RKL_MALLOC,
 * and for rkl_decomp_only_tile RKL_READFAIL (an input length of 0 or past
 * the largest tile buffer).
 * rkl_compress_tile compresses and decompresses again into the output planes
 * and reports uncompressed / compressed bytes in *ratio.
 * rkl_comp_only_tile writes into `output` (room for 8 + width x height x
 * bands + 16 bytes) the compressed length as a little-endian 32-bit word, a
 * zero word and the data; rkl_decomp_only_tile reads that layout.  *state
 * keeps the coding record between calls (start with null).  Control bits:
 * RKL_TILE_CONNECT opens the connection before this tile, RKL_TILE_ONE_CALL
 * makes one complete call (it closes afterwards), RKL_TILE_CLOSE closes
 * after this tile; RKL_TILE_CONNECT, RKL_TILE_ONE_CALL and RKL_TILE_TABLES
 * load the direction's tables; closing frees the record and clears
 * *state. */
#define RKL_TILE_CONNECT  0x1
#define RKL_TILE_ONE_CALL 0x2
#define RKL_TILE_CLOSE    0x4
#define RKL_TILE_TABLES   0x8
RKL_API int rkl_compress_tile(int dtype, int quality, unsigned char *in1, unsigned char *in2, unsigned char *in3,
                              unsigned char *out1, unsigned char *out2, unsigned char *out3, int width, int height,
                              double *ratio);
RKL_API int rkl_comp_only_tile(int control, int dtype, int quality, unsigned char *in1, unsigned char *in2,
                               unsigned char *in3, unsigned char *output, int width, int height, double *ratio,
                               void **state);
RKL_API int rkl_decomp_only_tile(int control, int dtype, int quality, unsigned char *out1, unsigned char *out2,
                                 unsigned char *out3, const unsigned char *input, int width, int height, void **state);
/* 1 when the JPEG codec driver can be opened, else 0. */
RKL_API int rkl_JPEG_check(void);

/* ---- conversions (no handle, no error word) ------------------------------ */
/* Packed lines are 16-bit words, the leftmost pixel in bit 15 of the first. */
RKL_API int rkl_pack_binary(unsigned short *packed, const unsigned char *pixels, int count, int threshold);
RKL_API const unsigned short *rkl_unpack_binary(const unsigned short *packed, unsigned char *pixels, int count,
                                                int value0, int value1);
RKL_API unsigned short rkl_swapshort(unsigned short value);
RKL_API uint32_t rkl_swaplong(uint32_t value);
RKL_API double rkl_swapdouble(double value);
/* VAX D floating values are four 16-bit words in VAX order, each word stored
 * least significant byte first (8 bytes per value).  0, or 1 for null
 * pointers (and rkl_flt32_to_fltvax for a negative count). */
RKL_API int rkl_vax_ieee_dbl(const void *vax, double *out);
RKL_API int rkl_flt32_to_fltvax(int count, const double *in, void *out);

/* ---- checked allocator and error text -----------------------------------
 * The allocators return null when memory runs out and set no error word
 * (with rkl_debug set they trace every call). */
RKL_API void *rkl_ckmalloc(size_t size, const char *file, unsigned line);
RKL_API void *rkl_ckcalloc(size_t count, size_t size, const char *file, unsigned line);
RKL_API void *rkl_ckrealloc(void *old, size_t size, const char *file, unsigned line);
RKL_API void rkl_ckfree(void *ptr, const char *file, unsigned line);
/* 0 for a non-null pointer; 1 with RKL_MALLOC (and the message printed with
 * rkl_debug) for null. */
RKL_API int rkl_ck_alloc(const void *ptr, const char *message);
/* Print an error word's or a codec bridge number's text when rkl_debug is
 * set; no error word. */
RKL_API void rkl_print_error(int word, const char *file, int line, const char *note);
RKL_API void rkl_print_codec_error(int code);

/* ---- packed <-> run-length bilevel lines ---------------------------------
 * Packed line: 16-bit words, pixel i is bit (15 - i % 16) of word i / 16, a
 * set bit is black. Run-length line: 16-bit run lengths, alternately white
 * and black, starting with a white run (0 when the line starts black); the
 * runs add up to the width. Lines stored by the library's decoders have an
 * odd number of runs: a line that ends black is closed by a white run of 0.
 * These functions take no handle, take no lock and leave rkl_int_error alone.
 */
/* Writes the runs of a packed line of `width` pixels (1 .. 65535) into
 * `runs`, starting with white, and returns the number of runs written. The
 * last run is the one that reaches the end of the line, so the count is odd
 * when the line ends white and even when it ends black. `runs` needs room
 * for width + 1 entries. Returns 0 for a width outside 1 .. 65535. */
RKL_API int rkl_packed_to_rle(int width, const unsigned short *packed, unsigned short *runs);

/* Sets and clears the bits of `packed` run by run until the runs cover
 * `width` pixels and returns the number of pixels covered (the width). A run
 * that passes the width is cut there: no bit beyond the width is written and
 * the bits of the last word beyond the width keep their values. The runs
 * must reach the width. Returns 0 for a width below 1. */
RKL_API int rkl_rle_to_packed(int width, const unsigned short *runs, unsigned short *packed);

/* Expands `lines` run-length lines of `width` pixels into bytes, one byte per
 * pixel: `white` for white runs, `black` for black runs, every line starting
 * white. After a line that used an even number of runs one more run word
 * (the closing 0) is skipped. Returns 0. */
RKL_API int rkl_unpack_rle(const unsigned short *runs, unsigned char *out, int width, int lines,
                           int white, int black);

#ifdef __cplusplus
}
#endif

#endif /* RASTKIT_H */

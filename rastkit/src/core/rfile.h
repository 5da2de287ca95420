// Internal view of the raster handle: the RFILE record, its operation and
// input/output slots, and the helpers that every library file and every
// format module uses.  Format modules include this header (never anything
// of another format) and fill the slots they support.
#pragma once

#include "rastkit.h"

#include <cstddef>
#include <cstdint>

struct RasterSquetchInfo;
struct RasterTileInfo;
struct RasterDecodeState;
struct RasterMapWindow;

// ---- slot signatures ----------------------------------------------------
using RklLineFn = int (*)(RFILE *, int count, void **buffers);
using RklInterleavedFn = int (*)(RFILE *, void *pixels);
using RklGettileFn = int (*)(RFILE *, int count, void **buffers, int *results);
using RklPuttileFn = int (*)(RFILE *, int count, void **buffers, void **uniform);
using RklGettile16Fn = int (*)(RFILE *, void *buffer, int *result);
using RklBufferFn = int (*)(RFILE *, void *buffer);
using RklHdrFn = int (*)(RFILE *, int id, void *value);
using RklStatFn = int (*)(RFILE *, RasterStat *);
using RklHandleFn = int (*)(RFILE *);
using RklTwoHandleFn = int (*)(RFILE *, RFILE *);
using RklIntFn = int (*)(RFILE *, int);
using RklVoidFn = void (*)(RFILE *);

using RklIoOpen = void *(*)(const char *name, const char *mode);
using RklIoClose = int (*)(void *stream);
using RklIoRead = size_t (*)(void *buffer, size_t size, size_t count, void *stream);
using RklIoWrite = size_t (*)(const void *buffer, size_t size, size_t count, void *stream);
using RklIoGetc = int (*)(void *stream);
using RklIoPutc = int (*)(int byte, void *stream);
using RklIoSeek = int (*)(void *stream, int64_t offset, int whence);
using RklIoRewind = void (*)(void *stream);
using RklIoTell = int64_t (*)(void *stream);
using RklIoFlush = int (*)(void *stream);

constexpr uint32_t kRfileMagic = 0xABCD;

// open_mode values and masks
constexpr uint32_t kModeRead = 1, kModeModify = 2, kModeWrite = 4, kModeWriteRead = 8;
constexpr uint32_t kModeReadable = 0xB, kModeWritable = 0xE;

// flags bits that the core sets or reads
constexpr uint32_t kFlagTiled = 0x1;
constexpr uint32_t kFlagAdrg = 0x2;
constexpr uint32_t kFlagCatalog = 0x4;
constexpr uint32_t kFlagCatalogTile = 0x8;
constexpr uint32_t kFlagMultiImage = 0x10;
constexpr uint32_t kFlagScanHeaders = 0x40;
constexpr uint32_t kFlagHeaderWritten = 0x80;
constexpr uint32_t kFlagRaw = 0x100;
constexpr uint32_t kFlagHeaderChanged = 0x400;
constexpr uint32_t kFlagSquetch = 0x1000;
constexpr uint32_t kFlagRawSamples = 0x8000;
constexpr uint32_t kFlagLsbFirst = 0x10000;
constexpr uint32_t kFlagInMemory = 0x20000;
constexpr uint32_t kFlagSquetchAverage = 0x40000;
constexpr uint32_t kFlagWideTileLines = 0x100000;
constexpr uint32_t kFlagFourByteInterleave = 0x400000;
constexpr uint32_t kFlagInterleaving = 0x800000;
constexpr uint32_t kFlagRle16 = 0x1000000;
// A write handle lost data (a failed write or allocation): the file it
// created is removed at close instead of being left half written.
constexpr uint32_t kFlagWriteFailed = 0x2000000;

// codec_flags bits (JPEG compression-driver path)
constexpr uint32_t kCodecOpen = 0x1, kCodecTables = 0x2, kCodecKeepForTiles = 0x4, kCodecOn = 0x8,
                   kCodecKeepTables = 0x10, kCodecOption407 = 0x20;

struct RFILE {
    uint32_t magic;
    void *stream;
    char *file_name;
    int32_t xsize;
    int32_t ysize;
    int32_t bands;
    int32_t bits;
    int32_t cur_line;
    uint32_t last_error;
    int32_t dtype;
    uint32_t open_mode;
    int32_t standard;
    uint32_t flags;
    int32_t compression;
    int32_t compression_mode;
    int32_t format_word;
    int32_t data_offset;
    int32_t active_image;
    int32_t active_overview;
    void *work_buffer;
    void *line_buffer;
    int32_t line_buffer_size;
    void *aux_buffer;
    int32_t aux_owned;
    void *format_record;
    void *lock;  // quandor::sys::CriticalSection, re-entered by the library itself
    int32_t rle_size;
    int32_t format_words[12];  // counters of the format modules
    uint32_t codec_flags;
    void *companion[2];        // extra streams of formats that read several files
    void *specs;
    void *jpeg;
    unsigned char *vlt_in;     // 3 bytes (r, g, b) per entry
    int32_t vlt_in_entries;    // entries allocated in vlt_in (indices past it read as black)
    void *vlt_out;
    RasterSquetchInfo *squetch_info;
    RasterTileInfo *tile_info;
    RasterDecodeState *decode_state;
    char *format_text;
    int32_t vlt_bits;
    int32_t randomize_stamp;
    int32_t *line_index;
    RasterMapWindow *map_window;
    unsigned char scan_buffer[516];  // text scanner buffer of formats that need one

    // 44 operation slots
    RklLineFn Getline;
    RklLineFn Get_line;
    RklLineFn Getline16;
    RklLineFn Get_line16;
    RklLineFn Getlinefromtile;
    RklLineFn Getrleline;
    RklLineFn Getrlestrip;
    RklInterleavedFn Get_interleaved;
    RklLineFn Putline;
    RklLineFn Put_line;
    RklLineFn Putline16;
    RklLineFn Put_line16;
    RklLineFn Putrleline;
    RklInterleavedFn Put_interleaved;
    RklLineFn Putlinetotile;
    RklGettileFn Gettile;
    RklPuttileFn Puttile;
    RklGettile16Fn Gettile16;
    RklBufferFn Puttile16;
    RklGettileFn Getrletile;
    RklBufferFn Putrletile;
    RklHdrFn Get_hdr_data;
    RklHdrFn Set_hdr_data;
    RklStatFn Get_stat;
    RklStatFn Set_stat;
    RklBufferFn Get_vlt;
    RklHandleFn Get_format;
    RklBufferFn Get_packet;
    RklBufferFn Put_packet;
    RklTwoHandleFn copydata;
    RklTwoHandleFn init_std_hdr;
    RklTwoHandleFn init_ov;
    RklIntFn setactiveov;
    RklHandleFn Wrt_hdr;
    RklIntFn Seek;
    RklHandleFn Number_of_images;
    RklIntFn Set_number_of_images;
    RklIntFn Set_active_image;
    RklHandleFn Randomize;
    RklVoidFn Rewind;
    RklVoidFn ckJPEG;
    RklVoidFn Close;
    RklVoidFn Free_specs;
    RklHandleFn Get_image_offset;

    // 10 input/output slots
    RklIoOpen io_open;
    RklIoClose io_close;
    RklIoRead io_read;
    RklIoWrite io_write;
    RklIoGetc io_getc;
    RklIoPutc io_putc;
    RklIoSeek io_seek;
    RklIoRewind io_rewind;
    RklIoTell io_tell;
    RklIoFlush io_flush;
};

extern "C" {
// Handle set-up (internal, but under the names the formats know).
RFILE *rkl_init_handle(RFILE *h);
RFILE *rkl_set_default_ops(RFILE *h);

// Services for format modules.
int rkl_generic_getline(RFILE *h, int count, void **buffers);
int rkl_check_line_read(RFILE *h);
int rkl_apply_vlt_line(RFILE *h, unsigned char *line, unsigned char *plane2, unsigned char *plane3, int count);
// A packed one-bit line (16-bit words, first pixel in bit 15, set bits
// black) as one byte per pixel in each of three planes.  With a palette on
// the handle each pixel's stored bit is its palette index: the packed bit,
// inverted when `ones_white` (the file stores white as 1).  Without a
// palette a black pixel is 0 and a white one 255 in every plane.
int rkl_bit_line_to_planes(RFILE *h, const void *packed, unsigned char *r, unsigned char *g, unsigned char *b,
                           int count, int ones_white);
// True when the handle's palette has index 1 as its white (lighter) colour,
// the order one-bit palette files use unless told otherwise.
int rkl_palette_ones_white(const RFILE *h);
int rkl_scale_line_bits(RFILE *h, unsigned char *line, int count);
int rkl_putline(RFILE *h, int count, void **buffers);
int putline_error_check(RFILE *h);
int rkl_set_tiling(RFILE *h, int tile_width, int tile_height);
}

namespace rastkit {

// Raises an error word on a handle (or globally when h is null) and prints
// its text when the debug level is set.  Always returns `result`.
int raise(RFILE *h, int word, const char *file, int line, const char *note, int result = 1);
#define RKL_RAISE(h, word, note) ::rastkit::raise((h), (word), __FILE__, __LINE__, (note))
#define RKL_RAISE_R(h, word, note, result) ::rastkit::raise((h), (word), __FILE__, __LINE__, (note), (result))

// A writer lost data: marks the handle (kFlagWriteFailed) so that its close
// removes the half-written file it created, and raises `word` as raise()
// does.  Always returns `result`.
int write_failed(RFILE *h, int word, const char *file, int line, const char *note, int result = 1);
#define RKL_WRITE_FAILED(h, note) ::rastkit::write_failed((h), RKL_WRITEFAIL, __FILE__, __LINE__, (note))
#define RKL_WRITE_FAILED_R(h, note, result) \
    ::rastkit::write_failed((h), RKL_WRITEFAIL, __FILE__, __LINE__, (note), (result))
#define RKL_WRITE_FAILED_WORD(h, word, note) ::rastkit::write_failed((h), (word), __FILE__, __LINE__, (note))

inline bool valid(const RFILE *h) { return h != nullptr && h->magic == kRfileMagic; }
inline bool readable(const RFILE *h) { return (h->open_mode & kModeReadable) != 0; }
inline bool writable(const RFILE *h) { return (h->open_mode & kModeWritable) != 0; }

void lock(RFILE *h);
void unlock(RFILE *h);

// RAII form of the handle lock.
class HandleLock {
public:
    explicit HandleLock(RFILE *h) : h_(h) { lock(h_); }
    ~HandleLock() { unlock(h_); }
    HandleLock(const HandleLock &) = delete;
    HandleLock &operator=(const HandleLock &) = delete;

private:
    RFILE *h_;
};

// Export calling pattern: checks the handle (bad: RKL_BADRFILE, printed with
// `note` when given and debug is on, returns `fail`), locks, clears both
// error words, runs `body`, copies the handle's error word out.
template <class Body>
int call(RFILE *h, const char *note, int fail, Body &&body) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        if (note != nullptr && rkl_debug != 0) rkl_print_error(RKL_BADRFILE, __FILE__, __LINE__, note);
        return fail;
    }
    HandleLock guard(h);
    h->last_error = 0;
    rkl_int_error = 0;
    int result = body();
    if (writable(h) && (h->last_error == RKL_WRITEFAIL || h->last_error == RKL_MALLOC)) h->flags |= kFlagWriteFailed;
    rkl_int_error = static_cast<int>(h->last_error);
    return result;
}

// Runs the format's Wrt_hdr slot; on success marks the header written,
// takes the data type from Get_format and notes a memory image's header
// size (rkl_write_header).  0 on success.
int write_header(RFILE *h);
// Lines are written after the header: the first line written through any
// line export writes it when a writable, non-raw handle has none yet.  0 when
// the lines may follow.
int write_header_before_lines(RFILE *h);

// Reads "RKL_DEBUG" into rkl_debug when it is set.
void load_debug_env();

// Frees everything the handle owns and the handle itself.  With
// `run_close` the format's Close slot runs first (rkl_close); without, the
// handle is being discarded after a failed open.
void release_handle(RFILE *h, bool run_close);

// Bytes in one line of `xsize` pixels of the handle's data type (one band).
int64_t line_bytes(const RFILE *h);
// Type class of a data type code (header id 403 rule: run-length types by bits).
int type_class(int dtype, int bits);
// Type class as the status record reports it (26 gives -1).
int stat_type_class(int dtype);
bool is_three_band_type(int dtype);
bool is_four_band_type(int dtype);

// The handle's default slot for a given slot, for "is the slot the format's own".
bool has_own_get_format(const RFILE *h);
// dtype from the Get_format slot when the format installed one.
void refresh_dtype(RFILE *h);

// The file's last-write time in Windows 100-ns units (0 when unknown).
uint64_t file_time(RFILE *h);
int32_t stamp_from_file_time(uint64_t t);

// The capability table (rows in table order).
int capability_count();
const RasterCapability *capability_table();

// I/O set identification.
bool is_standard_stream(RFILE *h);  // stdin / stdout of the process
bool uses_handle_io(const RFILE *h);
bool uses_memory_io(const RFILE *h);
bool uses_map_io(const RFILE *h);
// Opens a POSIX file stream (the handle set's open).
void *fd_open(const char *name, const char *mode);
void *fd_stdin();
// Opens an existing file through the file-handle set (read, or read-write).
void *fd_open_existing(const char *name, bool write);
int fd_close(void *stream);
// Memory images: resolves "/INMEM/<id>".  Returns the record, or null with
// *id_out set to the parsed id (0 when the name carries no valid id).
RasterMemFile *resolve_memfile(const char *name, long long *id_out);
bool is_inmem_name(const char *name);
// Drops every registry entry that points at `mem` (the record is going away).
void forget_memfile(RasterMemFile *mem);

}  // namespace rastkit

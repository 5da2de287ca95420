// The raster handle: initial values, default operation slots, locking,
// closing, flushing and the library settings.
#include "rastkit/src/core/rfile.h"
#include "rastkit/src/core/squetch.h"
#include "rastkit/src/core/tiling.h"
#include "rastkit/src/core/codec_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "platform/sys/critical_section.h"
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
// Shared by all handles, so it holds the word of the latest call that set it. A call given an
// invalid handle can report its error nowhere else.
RKL_API int rkl_int_error = 0;
// Non-zero makes raise and unsupported print each error as it is recorded. It comes from RKL_DEBUG
// through load_debug_env, or from rkl_set_env.
RKL_API int rkl_debug = 0;
}

namespace rastkit {

using quandor::sys::CriticalSection;

// The cast must name the type that rkl_init_handle allocates for h->lock, because the compiler
// cannot check it.
void lock(RFILE *h) { static_cast<CriticalSection *>(h->lock)->enter(); }
void unlock(RFILE *h) { static_cast<CriticalSection *>(h->lock)->leave(); }

// Records the word in the handle, or in rkl_int_error when there is no handle, and hands back
// result so that a caller can record and return in one statement. With a handle the global word is
// left alone here; entry points such as rkl_get_hdr_data copy last_error into it before they
// return.
int raise(RFILE *h, int word, const char *file, int line, const char *note, int result) {
    if (h != nullptr) {
        h->last_error = static_cast<uint32_t>(word);
    } else {
        rkl_int_error = word;
    }
    if (rkl_debug != 0) rkl_print_error(word, file, line, note);
    return result;
}

// Marks the handle as well as recording the error: release_handle reads kFlagWriteFailed to decide
// whether the output file is removed. Unlike raise, this needs a non-null handle, since the flag
// is set first.
int write_failed(RFILE *h, int word, const char *file, int line, const char *note, int result) {
    h->flags |= kFlagWriteFailed;
    return raise(h, word, file, line, note, result);
}

// An unset variable leaves rkl_debug as it was. Text that does not start with a number counts as 0
// through atoi, so RKL_DEBUG=yes turns printing off.
void load_debug_env() {
    const char *v = std::getenv("RKL_DEBUG");
    if (v != nullptr) rkl_debug = std::atoi(v);
}

// Bytes in one line of one band. The width is widened to 64 bits first, so that 16 * x cannot
// overflow an int.
int64_t line_bytes(const RFILE *h) {
    const int64_t x = h->xsize;
    switch (h->dtype) {
        // Sixteen pixels share two bytes and a partial group is rounded up: 16 pixels give (31 >>
        // 4) * 2 = 2 bytes, 17 pixels give (32 >> 4) * 2 = 4.
        case 1: case 9: case 23: case 24: return ((x + 15) >> 4) * 2;
        case 10: return (h->flags & kFlagRle16) ? 2 * x : x;
        case 3: return 2 * x;
        case 4: case 5: return 4 * x;
        case 6: case 7: return 8 * x;
        case 8: return 16 * x;
        default: return x;
    }
}

// Answers header id 403. The depth matters for types 10 and 26 alone: type 10 with 12 bits gives
// 3, with 8 bits 1, and above 32 bits -1.
int type_class(int dtype, int bits) {
    switch (dtype) {
        case 1: case 9: case 23: case 24: return 2;
        case 2: case 29: case 30: return 1;
        case 10: case 26:
            if (bits == 1) return 2;
            if (bits <= 8) return 1;
            if (bits <= 16) return 3;
            if (bits <= 32) return 4;
            return -1;
        case 3: case 4: case 5: case 6: case 7: case 8: return dtype;
        case 25: case 27: case 28: case 31: return 0;
        case 32: case 67: case 69: return 10;
        default: return -1;
    }
}

// The variant for the status record, which ignores depth. Type 10 is 1 here even with 16 bits,
// where type_class gives 3, and type 26 is -1, so the two functions cannot replace each other.
int stat_type_class(int dtype) {
    switch (dtype) {
        case 25: case 27: case 28: case 31: return 0;
        case 2: case 10: case 29: case 30: return 1;
        case 1: case 9: case 23: case 24: return 2;
        case 3: case 4: case 5: case 6: case 7: case 8: return dtype;
        case 32: case 67: case 69: return 10;
        default: return -1;
    }
}

bool is_three_band_type(int dtype) { return dtype == 25 || dtype == 27 || dtype == 28 || dtype == 31; }
bool is_four_band_type(int dtype) { return dtype == 32 || dtype == 67 || dtype == 69; }

}  // namespace rastkit

using namespace rastkit;

// ---- default operation slots ---------------------------------------------
namespace {

// Shared body of the default slots. It sets both error words and returns the value passed in,
// because slots differ in which result means failure.
int unsupported(RFILE *h, const char *note, int result) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return result;
    }
    h->last_error = RKL_UNSUPPORTED;
    rkl_int_error = RKL_UNSUPPORTED;
    if (rkl_debug != 0) rkl_print_error(RKL_UNSUPPORTED, __FILE__, __LINE__, note);
    return result;
}

// Line and tile slots report success with a non-zero result, so their
// defaults refuse with 0: an export never answers success for an operation
// the format does not have.
int d_getline(RFILE *h, int, void **) { return unsupported(h, "Getline", 0); }
int d_get_line(RFILE *h, int, void **) { return unsupported(h, "Get_line", 0); }
int d_getline16(RFILE *h, int, void **) { return unsupported(h, "Getline16", 0); }
int d_get_line16(RFILE *h, int, void **) { return unsupported(h, "Get_line16", 0); }
int d_getlinefromtile(RFILE *h, int, void **) { return unsupported(h, "Getlinefromtile", 0); }
int d_getrleline(RFILE *h, int, void **) { return unsupported(h, "Getrleline", 0); }
int d_getrlestrip(RFILE *h, int, void **) { return unsupported(h, "Getrlestrip", 0); }
int d_putline(RFILE *h, int, void **) { return unsupported(h, "Putline", 0); }
int d_put_line(RFILE *h, int, void **) { return unsupported(h, "Put_line", 0); }
int d_putline16(RFILE *h, int, void **) { return unsupported(h, "Putline16", 0); }
int d_put_line16(RFILE *h, int, void **) { return unsupported(h, "Put_line16", 0); }
int d_putrleline(RFILE *h, int, void **) { return unsupported(h, "Putrleline", 0); }
int d_putlinetotile(RFILE *h, int, void **) { return unsupported(h, "Putlinetotile", 0); }
int d_gettile(RFILE *h, int, void **, int *) { return unsupported(h, "Gettile", 0); }
int d_puttile(RFILE *h, int, void **, void **) { return unsupported(h, "Puttile", 0); }
int d_gettile16(RFILE *h, void *, int *) { return unsupported(h, "Gettile", 0); }
int d_puttile16(RFILE *h, void *) { return unsupported(h, "Puttile", 0); }
int d_getrletile(RFILE *h, int, void **, int *) { return unsupported(h, "Getrletile", 0); }
int d_get_hdr_data(RFILE *h, int, void *) { return unsupported(h, "Get hdr data", 0); }
int d_set_hdr_data(RFILE *h, int, void *) { return unsupported(h, "Set hdr data", 0); }
int d_get_stat(RFILE *h, RasterStat *) { return unsupported(h, "Get_stat", 0); }
int d_set_stat(RFILE *h, RasterStat *) { return unsupported(h, "Set_stat", 0); }
int d_get_vlt(RFILE *h, void *) { return unsupported(h, "Get_vlt", 0); }
// A valid handle gets 2, the same type rkl_init_handle starts with, and an invalid one gets -1.
// Both record an error, which is why refresh_dtype stays away from this default.
int d_get_format(RFILE *h) { return valid(h) ? unsupported(h, "Get format", 2) : unsupported(h, "", -1); }
int d_get_packet(RFILE *h, void *) { return unsupported(h, "Get packet", 0); }
int d_put_packet(RFILE *h, void *) { return unsupported(h, "Put Packet", 0); }

// Checks both handles before touching either. The error goes to a, and to b as well when set_both
// is true; for copydata the destination's error word therefore stays as it was.
int two_handles(RFILE *a, RFILE *b, const char *note, bool set_both) {
    if (!valid(a) || !valid(b)) {
        rkl_int_error = RKL_BADRFILE;
        return 1;
    }
    if (set_both) b->last_error = RKL_UNSUPPORTED;
    return unsupported(a, note, 1);
}
int d_copydata(RFILE *s, RFILE *d) { return two_handles(s, d, "copydata", false); }
int d_init_std_hdr(RFILE *n, RFILE *m) { return two_handles(n, m, "init std hdr", true); }
int d_init_ov(RFILE *p, RFILE *h) { return two_handles(p, h, "init ov", true); }
// A negative number means the main image, which needs no support from the format, so it succeeds
// without looking at the handle.
int d_setactiveov(RFILE *h, int ov) { return ov < 0 ? 0 : unsupported(h, "setactiveov", 1); }
int d_wrt_hdr(RFILE *h) { return unsupported(h, "Wrt_hdr", 0); }
// On a tiled handle a seek just records the line and moves nothing in the file. Untiled handles
// are refused with 1, since 0 is success here.
int d_seek(RFILE *h, int line) {
    if (valid(h) && (h->flags & kFlagTiled)) {
        h->cur_line = line;
        h->last_error = 0;
        rkl_int_error = 0;
        return 0;
    }
    return unsupported(h, "Seek", 1);
}
int d_number_of_images(RFILE *h) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return -1;
    }
    h->last_error = 0;
    rkl_int_error = 0;
    return 1;
}
// Asking for exactly one image, or for image 0 in the slot below, changes nothing and so succeeds
// even where the format holds a single image.
int d_set_number_of_images(RFILE *h, int n) { return n == 1 ? 0 : unsupported(h, "Set Number of Images", 1); }
int d_set_active_image(RFILE *h, int n) { return n == 0 ? 0 : unsupported(h, "Set Active Image", 1); }
int d_randomize(RFILE *h) { return unsupported(h, "Randomize", 1); }
void d_rewind(RFILE *h) { unsupported(h, "Rewind", 0); }
void d_ckjpeg(RFILE *h) { unsupported(h, "ckJPEG", 0); }
void d_close(RFILE *h) { unsupported(h, "Close", 0); }
void d_free_specs(RFILE *h) { unsupported(h, "Free specs", 0); }
int d_get_image_offset(RFILE *h) { return unsupported(h, "Get Image Offset", 0); }

// The line slots called with band planes on behalf of an interleaved read
// or write see no interleaving: their buffers are planes.
template <class Call>
int planes_call(RFILE *h, Call call) {
    // Saves just the interleaving bits rather than the whole flag word, so that other flags
    // changed during the call, such as kFlagWriteFailed, survive the restore.
    const uint32_t interleaving = h->flags & kFlagInterleaving;
    h->flags &= ~kFlagInterleaving;
    const int r = call();
    h->flags |= interleaving;
    return r;
}

// Bands that the interleaved slots work with.
int interleave_bands(const RFILE *h) { return (h->vlt_in != nullptr && h->bands == 1) ? 3 : h->bands; }

// Reads the bands as separate planes through the handle's own Getline, then weaves them pixel by
// pixel. With two pixels and three bands, planes a0 a1 b0 b1 c0 c1 become a0 b0 c0 a1 b1 c1. A
// format that supplies Getline therefore gets this slot without further code.
int d_get_interleaved(RFILE *h, void *out) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return 0;
    }
    const int nb = interleave_bands(h);
    // The weaving below works on single bytes, so one band or any other depth goes straight to
    // Getline with the caller's buffer and the interleaving flags untouched.
    if (nb == 1 || h->bits != 8) {
        void *bufs[1] = {out};
        return h->Getline(h, 1, bufs);
    }
    // bufs has room for four planes, and a negative width would turn into a huge size_t in the
    // next line.
    if (nb < 1 || nb > 4 || h->xsize <= 0) return RKL_RAISE_R(h, RKL_UNSUP_IR, "Get_interleaved", 0);
    const size_t x = static_cast<size_t>(h->xsize);
    std::vector<unsigned char> planes;
    try {
        planes.assign(x * static_cast<size_t>(nb), 0);
    } catch (const std::bad_alloc &) {
        // The exception is turned into an error word here so that it does not travel out through
        // the C entry points.
        return RKL_RAISE_R(h, RKL_MALLOC, "Malloc failed", 0);
    }
    void *bufs[4] = {};
    for (int b = 0; b < nb; ++b) bufs[b] = planes.data() + x * static_cast<size_t>(b);
    const int r = planes_call(h, [&] { return h->Getline(h, nb, bufs); });
    // On failure the caller's buffer has not been written.
    if (r == 0) return 0;
    // With four-byte interleave and three bands the output advances 4 bytes per pixel and leaves
    // the fourth byte as the caller had it, so out needs 4 * x bytes rather than 3 * x.
    const int step = (h->flags & kFlagFourByteInterleave) ? 4 : nb;
    auto *dst = static_cast<unsigned char *>(out);
    for (size_t i = 0; i < x; ++i) {
        for (int b = 0; b < nb; ++b) dst[b] = planes[x * static_cast<size_t>(b) + i];
        dst += step;
    }
    return r;
}

// The reverse of d_get_interleaved: splits the caller's pixels into planes, then writes them with
// one Putline call. The caller's buffer is only read.
int d_put_interleaved(RFILE *h, void *pixels) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return 0;
    }
    const int nb = interleave_bands(h);
    if (nb == 1 || h->bits != 8) {
        void *bufs[1] = {pixels};
        return h->Putline(h, 1, bufs);
    }
    if (nb < 1 || nb > 4 || h->xsize <= 0) return RKL_RAISE_R(h, RKL_UNSUP_IR, "Put_interleaved", 0);
    const size_t x = static_cast<size_t>(h->xsize);
    std::vector<unsigned char> planes;
    try {
        planes.assign(x * static_cast<size_t>(nb), 0);
    } catch (const std::bad_alloc &) {
        return RKL_RAISE_R(h, RKL_MALLOC, "Malloc failed", 0);
    }
    // Three bands with four-byte interleave skip the fourth byte of each input pixel.
    const int step = (h->flags & kFlagFourByteInterleave) ? 4 : nb;
    const auto *src = static_cast<const unsigned char *>(pixels);
    for (size_t i = 0; i < x; ++i) {
        for (int b = 0; b < nb; ++b) planes[x * static_cast<size_t>(b) + i] = src[b];
        src += step;
    }
    void *bufs[4] = {};
    for (int b = 0; b < nb; ++b) bufs[b] = planes.data() + x * static_cast<size_t>(b);
    return planes_call(h, [&] { return h->Putline(h, nb, bufs); });
}

}  // namespace

namespace rastkit {
// Compares the slot with the default's address, so the answer holds only after rkl_set_default_ops
// has filled the slots.
bool has_own_get_format(const RFILE *h) { return h->Get_format != &d_get_format; }

// Calling the default would overwrite a known dtype with 2 and record an error, so dtype is
// refreshed only when the format brings its own answer.
void refresh_dtype(RFILE *h) {
    if (has_own_get_format(h)) h->dtype = h->Get_format(h);
}
}  // namespace rastkit

extern "C" {

// Fills the slots so that callers can use them without a null check, and a format has to replace
// just those it supports. Calling this after a format has installed its own would undo them.
RFILE *rkl_set_default_ops(RFILE *h) {
    h->Getline = d_getline;
    h->Get_line = d_get_line;
    h->Getline16 = d_getline16;
    h->Get_line16 = d_get_line16;
    h->Getlinefromtile = d_getlinefromtile;
    h->Getrleline = d_getrleline;
    h->Getrlestrip = d_getrlestrip;
    // This slot and Put_interleaved are working implementations on top of Getline and Putline, not
    // refusals.
    h->Get_interleaved = d_get_interleaved;
    h->Putline = d_putline;
    h->Put_line = d_put_line;
    h->Putline16 = d_putline16;
    h->Put_line16 = d_put_line16;
    h->Putrleline = d_putrleline;
    h->Put_interleaved = d_put_interleaved;
    h->Putlinetotile = d_putlinetotile;
    h->Gettile = d_gettile;
    h->Puttile = d_puttile;
    h->Gettile16 = d_gettile16;
    h->Puttile16 = d_puttile16;
    h->Getrletile = d_getrletile;
    // Shares the Puttile16 default because the signature is the same, so its debug message reads
    // Puttile.
    h->Putrletile = d_puttile16;
    h->Get_hdr_data = d_get_hdr_data;
    h->Set_hdr_data = d_set_hdr_data;
    h->Get_stat = d_get_stat;
    h->Set_stat = d_set_stat;
    h->Get_vlt = d_get_vlt;
    h->Get_format = d_get_format;
    h->Get_packet = d_get_packet;
    h->Put_packet = d_put_packet;
    h->copydata = d_copydata;
    h->init_std_hdr = d_init_std_hdr;
    h->init_ov = d_init_ov;
    h->setactiveov = d_setactiveov;
    h->Wrt_hdr = d_wrt_hdr;
    h->Seek = d_seek;
    h->Number_of_images = d_number_of_images;
    h->Set_number_of_images = d_set_number_of_images;
    h->Set_active_image = d_set_active_image;
    h->Randomize = d_randomize;
    h->Rewind = d_rewind;
    h->ckJPEG = d_ckjpeg;
    h->Close = d_close;
    h->Free_specs = d_free_specs;
    h->Get_image_offset = d_get_image_offset;
    return h;
}

// h is storage to be overwritten: pointers in a record already in use would be lost. A null result
// means the lock could not be allocated, and h itself is not freed here.
RFILE *rkl_init_handle(RFILE *h) {
    // Plain record: zero everything, then the non-zero initial values.
    std::memset(static_cast<void *>(h), 0, sizeof(RFILE));
    h->magic = kRfileMagic;
    h->bands = 1;
    h->bits = 8;
    h->dtype = 2;
    h->standard = -1;
    h->flags = kFlagSquetchAverage;
    // Negative stands for the main image; set_hdr treats 0 and above as an overview.
    h->active_overview = -1;
    h->lock = new (std::nothrow) CriticalSection();
    if (h->lock == nullptr) return nullptr;
    // The slots and stream functions must be filled after the memset, which would wipe them.
    rkl_set_default_ops(h);
    rkl_use_stream_io(h);
    return h;
}

// The result is 0 in every case, and an unknown id leaves *value untouched, so the caller should
// give it a starting value.
RKL_API int rkl_get_env(int id, void *value) {
    if (value == nullptr) return 0;
    switch (id) {
        case RKL_ENV_ERROR_WORD: *static_cast<int *>(value) = rkl_int_error; break;
        case RKL_ENV_DEBUG: *static_cast<int *>(value) = rkl_debug; break;
        case RKL_ENV_CAPABILITY_COUNT: *static_cast<int *>(value) = rastkit::capability_count(); break;
        // Hands out the pointer that capability_table returns, not a copy of the rows.
        case RKL_ENV_CAPABILITY_TABLE: *static_cast<const RasterCapability **>(value) = rastkit::capability_table(); break;
        default: break;
    }
    return 0;
}

RKL_API int rkl_set_env(int id, const int *value) {
    if (value == nullptr) return 0;
    if (id == RKL_ENV_ERROR_WORD) rkl_int_error = *value;
    if (id == RKL_ENV_DEBUG) rkl_debug = *value;
    return 0;
}

RKL_API void rkl_flush(RFILE *h) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return;
    }
    HandleLock guard(h);
    h->last_error = 0;
    rkl_int_error = 0;
    if (h->stream != nullptr) h->io_flush(h->stream);
}

// h is freed on return and must not be used again; a failure during closing can be read only from
// rkl_int_error.
RKL_API void rkl_close(RFILE *h) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return;
    }
    release_handle(h, true);
}

}  // extern "C"

namespace rastkit {

// Tears the handle down in a fixed order: the format's Close, the mapping, the stream, removal of
// a failed output file, then memory. With run_close false the Close slot is skipped and the rest
// still runs. No other thread may use or wait on the handle, because its lock is destroyed here.
void release_handle(RFILE *h, bool run_close) {
    auto *section = static_cast<CriticalSection *>(h->lock);
    section->enter();
    h->last_error = 0;
    rkl_int_error = 0;
    if (run_close) h->Close(h);
    // Set aside so that errors from the steps below can be told apart from the one Close recorded.
    const uint32_t close_error = h->last_error;
    h->last_error = 0;
    // Formats free their own record in Free_specs; what is left is freed here.
    std::free(h->specs);
    h->specs = nullptr;
    if (h->map_window != nullptr) rkl_unmap_file(h);
    if (h->stream != nullptr) {
        if (is_standard_stream(h)) {
            // Standard streams stay open; only output is flushed.
            if (h->stream != static_cast<void *>(stdin)) h->io_flush(h->stream);
        } else if (h->io_close(h->stream) != 0 && writable(h)) {
            // The last buffered bytes did not reach the file.
            RKL_WRITE_FAILED(h, "close");
        }
        h->stream = nullptr;
    }
    // A file that this handle wrote and failed to write completely is not
    // left behind looking like an image. Only a regular file is removed: a
    // device, a pipe or a name that now means something else is left alone.
    struct stat written {};
    // lstat does not follow links, so a symbolic link fails the regular-file test and stays. In
    // other open modes the file is kept even when the flag is set.
    if ((h->flags & kFlagWriteFailed) != 0 && (h->open_mode == kModeWrite || h->open_mode == kModeWriteRead) &&
        (h->flags & kFlagInMemory) == 0 && h->file_name != nullptr && ::lstat(h->file_name, &written) == 0 &&
        S_ISREG(written.st_mode)) {
        ::unlink(h->file_name);
        if (h->last_error == 0 && close_error == 0) h->last_error = RKL_WRITEFAIL;
    }
    std::free(h->work_buffer);
    std::free(h->format_record);
    std::free(h->vlt_in);
    // A size of 0 marks a line buffer that is not this handle's to free; aux_owned plays the same
    // part for aux_buffer.
    if (h->line_buffer_size != 0) std::free(h->line_buffer);
    if (h->aux_owned != 0) std::free(h->aux_buffer);
    std::free(h->format_text);
    std::free(h->file_name);
    // A line index that was never handed to the caller would otherwise leak.
    std::free(h->line_index);
    rkl_free_squetch_info(h);
    rkl_free_tile_info(h);
    release_codec_state(h);
    // An error from the later steps takes precedence, otherwise the one from Close is reported.
    if (h->last_error == 0) h->last_error = close_error;
    rkl_int_error = static_cast<int>(h->last_error);
    h->magic = 0;
    section->leave();
    delete section;
    // The record is returned with free, so it must come from the malloc family, while the lock was
    // made with new and needs delete.
    std::free(h);
}

}  // namespace rastkit

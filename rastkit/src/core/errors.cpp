// Error texts, the driver error texts and the checked allocator.
#include "rastkit/src/core/rfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Placeholder order of a text: N note, F source file, L line.
enum class Order { NFL, LFN, NLF };

// One message format. `text` is a printf format with two %s and one %d, and `order` must match the
// sequence in which they stand; a mismatch would pass an int where a string is expected. `n` is
// compared with the number held inside an error word.
struct ErrorText {
    int n;
    const char *text;
    Order order;
};

// Shared by numbers 4, 19 and 22. As those rows say NFL, the placeholders must stay in the order
// note, file, line.
constexpr const char *kHwText =
    "A Hardware JPEG error has occurred. \nThis platform may not support JPEG hardware: %s - source code file %s, "
    "line %d\n";
constexpr const char *kFormatText = "This file does not follow the %s standard- error found at source code file %s, line %d\n";
// Shared by the unsupported-feature rows, 35 to 37 and 39 to 47; only the note tells them apart on
// screen.
constexpr const char *kUnsupText =
    "This file contains features unsupported for the current format: %s - source code file %s, line %d\n";
constexpr const char *kNoBufText = "There is no output buffer for the requested function\n%s source file %s, line %d\n";

// Looked up by `n`, not by position, so rows may be added anywhere as long as the number is
// unique. Numbers without a row, such as 21 and 34, get the generic message.
const ErrorText kTexts[] = {
    {2, "The buffer passed in for the RLE line function was too small to hold the data: %s source file %s, line %d\n",
     Order::NFL},
    {3,
     "An attempt was made to modify a compressed file at some position other than the end of the file.\n line %d of "
     "source code file %s: %s\n",
     Order::LFN},
    {4, kHwText, Order::NFL},
    {5,
     "The raster file %s could not be opened. \nCheck permissions and filename. \nFailure occured at line %d of source "
     "code file %s:\n",
     Order::NLF},
    {6, "Reading of raster file failed when executing line %d of source code file %s: %s\n", Order::LFN},
    {7, "Writing of raster file failed when executing line %d of source code file %s: %s\n", Order::LFN},
    {8,
     "The packets or vlt added to this file are too large to fit in the existing header. \n%s - error found at source "
     "code file %s, line %d\n",
     Order::NFL},
    {9,
     "The RFILE pointer that was passed in is corrupt: %s\nThe problem was found at : source code file %s, line %d\n",
     Order::NFL},
    {10,
     "An attempt was made to write *lines* out of order\nto a tiled file. This happened on line %d of source code "
     "\nfile %s: %s\n",
     Order::LFN},
    {11, "The image size requested for this file is invalid.\n%s - error found at source code file %s, line %d\n",
     Order::NFL},
    {12,
     "This field id passed in to rkl_get/set_hdr_data is not valid.\n%s - error found at source code file %s, line "
     "%d\n",
     Order::NFL},
    {13,
     "This field value passed in to rkl_set_hdr_data is not in the range of valid values.\n%s - error found at source "
     "code file %s, line %d\n",
     Order::NFL},
    {14, kFormatText, Order::NFL},
    {15, kFormatText, Order::NFL},
    {16, "The requested multi-image image does not exist : %s- error found at source code file %s, line %d\n",
     Order::NFL},
    {17, "The requested overview does not exist : %s- error found at source code file %s, line %d\n", Order::NFL},
    {18,
     "An operation that requires a certain tile size was requested for this file.\n%s - error found at source code "
     "file %s, line %d\n",
     Order::NFL},
    {19, kHwText, Order::NFL},
    {20, "Malloc failed at line %d of source code file %s: %s\n", Order::LFN},
    {22, kHwText, Order::NFL},
    {23, kNoBufText, Order::NFL},
    {24, "There are no overviews for the requested function\n%s source file %s, line %d\n", Order::NFL},
    {25, "There are no packets for the requested function\n%s source file %s, line %d\n", Order::NFL},
    {26,
     "An operation that requires read permission was \nrequested on a file open for write only.\n line %d of source "
     "code file %s: %s\n",
     Order::LFN},
    {27, "The requested tag does not exist.\n%s source file %s, line %d\n", Order::NFL},
    {28,
     "A VLT or colortable was requested, but none was \nfound in the file. This occurred on line %d of \nsource code "
     "file %s: %s\n",
     Order::LFN},
    {29,
     "An operation that requires write permission was \nrequested on a file open for read only.\n line %d of source "
     "code file %s: %s\n",
     Order::LFN},
    {30, kNoBufText, Order::NFL},
    {31, "There are %s file.\n- error found at source code file %s, line %d\n", Order::NFL},
    {32,
     "An attempt was made to seek, read or write past the \nend of the file. This happened on line %d of source code "
     "\nfile %s: %s\n",
     Order::LFN},
    {33,
     "An operation that only makes sense on an untiled file was requested for this tiled file: %s \n- error found at "
     "source code file %s, line %d\n",
     Order::NFL},
    {35, kUnsupText, Order::NFL},
    {36, kUnsupText, Order::NFL},
    {37, kUnsupText, Order::NFL},
    {38, "This function is unsupported for the current format:\n %s - source code file %s, line %d\n", Order::NFL},
    {39, kUnsupText, Order::NFL},
    {40, kUnsupText, Order::NFL},
    {41, kUnsupText, Order::NFL},
    {42, kUnsupText, Order::NFL},
    {43, kUnsupText, Order::NFL},
    {44, kUnsupText, Order::NFL},
    {45, kUnsupText, Order::NFL},
    {46, kUnsupText, Order::NFL},
    {47, kUnsupText, Order::NFL},
    {48,
     "An operation that only makes sense on a tiled file was requested for this untiled file: %s \n- error found at "
     "source code file %s, line %d\n",
     Order::NFL},
};

// Cuts a source path down to its last part, so "a/b/c.cpp" prints as "c.cpp". The result points
// into `path` or to a literal and must not be freed. Null gives an empty text, which keeps the %s
// conversions valid.
const char *base_name(const char *path) {
    if (path == nullptr) return "";
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// ---- checked allocator trace list -----------------------------------------
struct RasterAllocRecord {
    // Capped at 0x7FFFFFFF, so larger blocks are recorded with that size.
    int32_t size;
    // The key for lookups. It may be null, because failed allocations are recorded as well.
    void *pointer;
    // A copy, so the caller's string need not outlive the call; longer names are cut to 255
    // characters.
    char file[256];
    uint32_t line;
    RasterAllocRecord *next;
    RasterAllocRecord *prev;
};

// `count` and `total` describe the entries now in the list. They change only together with it, in
// trace_add and trace_remove.
struct AllocTrace {
    RasterAllocRecord *head = nullptr;
    int32_t count = 0;
    int64_t total = 0;
};

AllocTrace g_trace;
// The trace list is process-wide; a mutex keeps concurrent callers from
// corrupting it.
std::mutex g_trace_mutex;

// Puts a new entry at the head of the list. The caller must hold g_trace_mutex. The record comes
// from plain calloc: going through rkl_ckcalloc would lock the same mutex again and would trace
// the trace itself.
void trace_add(void *p, size_t size, const char *file, unsigned line) {
    auto *r = static_cast<RasterAllocRecord *>(std::calloc(1, sizeof(RasterAllocRecord)));
    // Tracing must not make the caller's allocation fail, so without memory for a record the block
    // just goes unlisted.
    if (r == nullptr) return;
    r->size = static_cast<int32_t>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size);
    r->pointer = p;
    std::snprintf(r->file, sizeof r->file, "%s", file != nullptr ? file : "");
    r->line = line;
    // calloc left `prev` null, which marks the head; only the old head needs its back link set.
    r->next = g_trace.head;
    if (g_trace.head != nullptr) g_trace.head->prev = r;
    g_trace.head = r;
    g_trace.count += 1;
    // Adds the capped size, the same figure trace_remove later subtracts, so the total returns to
    // zero when the list is empty.
    g_trace.total += r->size;
}

// Removes the entry of `p`; returns whether it was found and its size.
bool trace_remove(void *p, int32_t *size) {
    // Searches from the newest entry, so blocks freed soon after allocation are found quickly; the
    // cost grows with the number of live blocks. The caller must hold g_trace_mutex.
    for (RasterAllocRecord *r = g_trace.head; r != nullptr; r = r->next) {
        if (r->pointer != p) continue;
        // An entry without a predecessor is the head, so the head pointer moves instead of a
        // neighbour's link.
        if (r->prev != nullptr) r->prev->next = r->next; else g_trace.head = r->next;
        if (r->next != nullptr) r->next->prev = r->prev;
        *size = r->size;
        g_trace.count -= 1;
        g_trace.total -= r->size;
        std::free(r);
        return true;
    }
    *size = 0;
    return false;
}

// Bit 0x10 of rkl_debug controls only the printing; the list is kept either way, because
// rkl_ckfree depends on it.
bool trace_on() { return (rkl_debug & 0x10) != 0; }

}  // namespace

extern "C" {

// Writes the message for an error word to stderr. A word of the library's pattern with a listed
// number gets its own text; anything else gets the generic line. A null note or file prints as
// empty.
RKL_API void rkl_print_error(int word, const char *file, int line, const char *note) {
    const char *n = note != nullptr ? note : "";
    const char *f = base_name(file);
    const ErrorText *t = nullptr;
    const uint32_t w = static_cast<uint32_t>(word);
    // The mask leaves out bits 3 to 14, which hold the error number, and compares all the others
    // with the fixed pattern. Number 20 gives 0x0C2A8006 + (20 << 3) = 0x0C2A80A6; shifting right
    // by 3 and masking with 0xFFF gives 20 back.
    if ((w & 0xFFFF8007u) == 0x0C2A8006u) {
        const int num = static_cast<int>((w >> 3) & 0xFFF);
        for (const ErrorText &e : kTexts) {
            if (e.n == num) t = &e;
        }
    }
    // snprintf cuts the text to fit, so a very long note shortens the message instead of
    // overrunning the buffer.
    char buffer[2048];
    if (t == nullptr) {
        std::snprintf(buffer, sizeof buffer, "Generic error at line %d of file %s: %s\n", line, f, n);
    } else {
        // The formats name the three values in different sequences, so the arguments are arranged
        // to suit each one.
        switch (t->order) {
            case Order::NFL: std::snprintf(buffer, sizeof buffer, t->text, n, f, line); break;
            case Order::LFN: std::snprintf(buffer, sizeof buffer, t->text, line, f, n); break;
            case Order::NLF: std::snprintf(buffer, sizeof buffer, t->text, n, line, f); break;
        }
    }
    // Printed through "%s" because the note is already part of the buffer; a percent sign in it
    // must not be read as a format again.
    std::fprintf(stderr, "%s", buffer);
}

RKL_API void rkl_print_codec_error(int code) {
    char buffer[256] = "";
    // Any nonzero rkl_debug turns these texts on, unlike the allocator's single bit. At zero the
    // buffer stays empty and nothing visible is written.
    if (rkl_debug != 0) {
        switch (code) {
            case 215: std::snprintf(buffer, sizeof buffer, "Your process dosen't own the Xcomp board\n"); break;
            case 216: std::snprintf(buffer, sizeof buffer, "Xcomp board invalid\n"); break;
            case 218: std::snprintf(buffer, sizeof buffer, "Xcomp board in use\n"); break;
            case 224: std::snprintf(buffer, sizeof buffer, "Xcomp board timed out with no response\n"); break;
            case 226: std::snprintf(buffer, sizeof buffer, "Xcomp board is busy. Try later\n"); break;
            default: std::snprintf(buffer, sizeof buffer, "XCOMP_ERROR open %d\n", code); break;
        }
    }
    std::fprintf(stderr, "%s", buffer);
}

// Tests an allocation result: 0 when the pointer is usable, 1 when it is null. The error word is
// set in either debug mode; only the message depends on the trace bit.
RKL_API int rkl_ck_alloc(const void *ptr, const char *message) {
    if (ptr != nullptr) return 0;
    rkl_int_error = RKL_MALLOC;
    if (trace_on()) std::fprintf(stderr, "%s\n", message != nullptr ? message : "");
    return 1;
}

// malloc runs outside the lock, which guards only the list and the printed totals. A failed
// request is listed too, with a null pointer, and null is returned for the caller to test.
RKL_API void *rkl_ckmalloc(size_t size, const char *file, unsigned line) {
    void *p = std::malloc(size);
    std::lock_guard<std::mutex> guard(g_trace_mutex);
    trace_add(p, size, file, line);
    if (trace_on())
        std::fprintf(stderr, "Line %d, File %s, %x (%d bytes) m -- totals (# %d, %d bytes)\n", static_cast<int>(line),
                     file != nullptr ? file : "", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)),
                     static_cast<int>(size), g_trace.count, static_cast<int>(g_trace.total));
    return p;
}

RKL_API void *rkl_ckcalloc(size_t count, size_t size, const char *file, unsigned line) {
    void *p = std::calloc(count, size);
    // calloc refuses a product that overflows, but the size recorded here is worked out separately
    // and would wrap to a small number. It saturates instead, and trace_add then caps it.
    const size_t bytes = (size != 0 && count > SIZE_MAX / size) ? SIZE_MAX : count * size;
    std::lock_guard<std::mutex> guard(g_trace_mutex);
    trace_add(p, bytes, file, line);
    if (trace_on())
        std::fprintf(stderr, "Line %d, File %s, %x (%d bytes) c -- totals (# %d, %d bytes)\n", static_cast<int>(line),
                     file != nullptr ? file : "", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)),
                     static_cast<int>(bytes), g_trace.count, static_cast<int>(g_trace.total));
    return p;
}

// GCC 12 reports the address taken before realloc as a use after it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
// Replaces the old entry by one for the new block, all under the lock. An `old` that is not listed
// is still passed to realloc and reported with old size 0; a null `old` makes realloc act as
// malloc.
RKL_API void *rkl_ckrealloc(void *old, size_t size, const char *file, unsigned line) {
    std::lock_guard<std::mutex> guard(g_trace_mutex);
    // Taken as a number beforehand, since the pointer value may no longer be used once realloc has
    // released the block.
    const auto old_address = static_cast<unsigned>(reinterpret_cast<uintptr_t>(old));
    int32_t old_size = 0;
    // Must come before realloc: once the old block is released, another thread's malloc may get
    // the same address, and its new entry could be confused with the old one.
    trace_remove(old, &old_size);
    void *p = std::realloc(old, size);
    trace_add(p, size, file, line);
    if (trace_on())
        std::fprintf(stderr, "Line %d, File %s, %x (%d bytes) r (%x old pos %d old bytes) -- totals (# %d, %d bytes)\n",
                     static_cast<int>(line), file != nullptr ? file : "",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)), static_cast<int>(size),
                     old_address, old_size, g_trace.count,
                     static_cast<int>(g_trace.total));
    return p;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Frees only blocks that are in the trace list, so a pointer freed twice or obtained elsewhere is
// left alone. The entry goes before the memory does, for the same address-reuse reason as in
// rkl_ckrealloc.
RKL_API void rkl_ckfree(void *ptr, const char *file, unsigned line) {
    std::lock_guard<std::mutex> guard(g_trace_mutex);
    int32_t size = 0;
    const bool found = trace_remove(ptr, &size);
    // Printed before the lookup result is acted on, so an unlisted pointer also leaves a line,
    // with size 0 and unchanged totals.
    if (trace_on())
        std::fprintf(stderr, "Line %d, File %s, %x (%d bytes) f -- totals (# %d, %d bytes)\n", static_cast<int>(line),
                     file != nullptr ? file : "", static_cast<unsigned>(reinterpret_cast<uintptr_t>(ptr)), size,
                     g_trace.count, static_cast<int>(g_trace.total));
    if (!found) {
        if (trace_on()) std::fprintf(stderr, "Pointer already freed !!!!\n");
        return;
    }
    // A null pointer gets this far only if a failed allocation was listed; that entry has now been
    // removed and there is no memory to free.
    if (ptr == nullptr) {
        if (trace_on()) std::fprintf(stderr, "Trying to free NULL pointer !!!!!\n");
        return;
    }
    std::free(ptr);
}

}  // extern "C"

// Input/output sets: every byte the library moves goes through the handle's
// ten io_ slots.  Four sets fill them: the C runtime's buffered streams,
// POSIX file descriptors (the file-handle set), a caller's memory image, and
// a memory-mapped 128 KB window over a file.
#include "rastkit/src/core/rfile.h"
#include "rastkit/src/core/map_window.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/file_time.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rastkit;

namespace {
// The four sets, for telling which one a handle uses.
enum SetIndex { kStreamSet, kHandleSet, kMemorySet, kMapSet };
}  // namespace
// True when the handle reads through the set (in either installed form).
static bool reads_with(const RFILE *h, SetIndex which);

// ---- runtime stream set -----------------------------------------------------
namespace {

void *s_open(const char *name, const char *mode) { return std::fopen(name, mode); }
int s_close(void *s) { return std::fclose(static_cast<FILE *>(s)); }
size_t s_read(void *b, size_t size, size_t count, void *s) { return std::fread(b, size, count, static_cast<FILE *>(s)); }
size_t s_write(const void *b, size_t size, size_t count, void *s) {
    return std::fwrite(b, size, count, static_cast<FILE *>(s));
}
// The slots report the end of data as -1, while C promises just that EOF is negative, so the value
// is mapped here and in s_putc.
int s_getc(void *s) {
    const int c = std::fgetc(static_cast<FILE *>(s));
    return c == EOF ? -1 : c;
}
int s_putc(int c, void *s) {
    const int r = std::fputc(c, static_cast<FILE *>(s));
    return r == EOF ? -1 : r;
}
int s_seek(void *s, int64_t off, int whence) { return fseeko(static_cast<FILE *>(s), static_cast<off_t>(off), whence); }
void s_rewind(void *s) { std::rewind(static_cast<FILE *>(s)); }
int64_t s_tell(void *s) { return ftello(static_cast<FILE *>(s)); }
int s_flush(void *s) { return std::fflush(static_cast<FILE *>(s)); }

// ---- file-handle set (POSIX descriptors) -----------------------------------
FdStream g_stdin{0};
// Both records are static. f_close knows them by address and neither closes nor frees them, and
// is_standard_stream compares against the same addresses.
FdStream g_stdout{1};

// The first letter picks the access and a '+' anywhere adds the other direction, so "rb+" and
// "r+b" both give O_RDWR | O_CREAT. Other letters after the first are ignored, and a mode starting
// with 'a' is refused. Note that "r+" creates a missing file here, unlike fopen; fd_open_existing
// is the variant that does not.
void *f_open(const char *name, const char *mode) {
    if (name == nullptr || mode == nullptr || mode[0] == '\0') return nullptr;
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = 0;
    switch (mode[0]) {
        case 'r': flags = plus ? (O_RDWR | O_CREAT) : O_RDONLY; break;
        case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
        default: return nullptr;
    }
    const int fd = ::open(name, flags | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    // POSIX lets a directory be opened read-only, and the failure would then show up at the first
    // read. Checking here turns it into a failed open.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // From here on the descriptor belongs to the record, which f_close releases with std::free. If
    // the allocation fails nobody else knows the descriptor, so it has to be closed on the spot.
    auto *s = static_cast<FdStream *>(quandor::sys::fail::malloc(sizeof(FdStream)));
    if (s == nullptr) {
        ::close(fd);
        return nullptr;
    }
    s->fd = fd;
    return s;
}
// Returns 0 or 1. The record is freed even when close reports an error, so the stream pointer must
// not be used again after a result of 1.
int f_close(void *s) {
    auto *f = static_cast<FdStream *>(s);
    if (f == &g_stdin || f == &g_stdout) return 0;
    const int r = ::close(f->fd);
    std::free(f);
    return r == 0 ? 0 : 1;
}
// Follows the fread contract over a raw descriptor: read may deliver fewer bytes than asked, so it
// loops until the request is full, the file ends or an error occurs. The result counts whole
// items, but the descriptor moves past every byte read: with size 4, count 3 and 10 bytes left it
// returns 2 and stands at the end.
size_t f_read(void *b, size_t size, size_t count, void *s) {
    if (size == 0 || count == 0) return 0;
    // Keeps size * count from wrapping round to a small number, which would make a huge request
    // look like a satisfied short one.
    if (count > SIZE_MAX / size) return 0;
    const size_t want = size * count;
    size_t got = 0;
    auto *p = static_cast<unsigned char *>(b);
    while (got < want) {
        const ssize_t r = ::read(static_cast<FdStream *>(s)->fd, p + got, want - got);
        // A signal that interrupts the call before any data moved is no error; the same request is
        // simply made again.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got / size;
}
size_t f_write(const void *b, size_t size, size_t count, void *s) {
    if (size == 0 || count == 0) return 0;
    if (count > SIZE_MAX / size) return 0;
    const size_t want = size * count;
    size_t put = 0;
    const auto *p = static_cast<const unsigned char *>(b);
    // Pipes and nearly full disks can accept part of a block, so the rest is offered again until a
    // call fails or takes nothing. The caller sees a failure as a short item count.
    while (put < want) {
        const ssize_t r = ::write(static_cast<FdStream *>(s)->fd, p + put, want - put);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        put += static_cast<size_t>(r);
    }
    return put / size;
}
// There is no buffer in this set, so each byte costs a system call. The unsigned type makes a 0xFF
// byte come back as 255, distinct from the -1 for end or error.
int f_getc(void *s) {
    unsigned char c = 0;
    return f_read(&c, 1, 1, s) == 1 ? c : -1;
}
int f_putc(int c, void *s) {
    const auto b = static_cast<unsigned char>(c);
    return f_write(&b, 1, 1, s) == 1 ? b : -1;
}
// Reports failure as 1, and success as 0 rather than the new offset; callers that need the offset
// ask f_tell.
int f_seek(void *s, int64_t off, int whence) {
    return ::lseek(static_cast<FdStream *>(s)->fd, static_cast<off_t>(off), whence) < 0 ? 1 : 0;
}
void f_rewind(void *s) { ::lseek(static_cast<FdStream *>(s)->fd, 0, SEEK_SET); }
int64_t f_tell(void *s) { return ::lseek(static_cast<FdStream *>(s)->fd, 0, SEEK_CUR); }
int f_flush(void *s) {
    const int fd = static_cast<FdStream *>(s)->fd;
    // EINVAL comes from descriptors that cannot be synchronised, such as pipes, and EROFS from a
    // read-only file system. Neither has anything to force out, so both count as success.
    if (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS) return 0;
    return -1;
}

// ---- memory set ------------------------------------------------------------
void *m_open(const char *, const char *) {
    // Zero filling leaves a null buffer and size 0, for which m_room gives 0: the new record
    // transfers nothing until a caller supplies an image. Flag bit 0 marks the record as allocated
    // here, and m_close frees it on that basis.
    auto *m = static_cast<RasterMemFile *>(quandor::sys::fail::calloc(1, sizeof(RasterMemFile)));
    if (m != nullptr) m->flags = 1;
    return m;
}
int m_close(void *s) {
    auto *m = static_cast<RasterMemFile *>(s);
    // A record without the bit belongs to the caller and stays registered and allocated. One with
    // the bit leaves the registry before it is freed, so that resolve_memfile cannot hand out a
    // dangling pointer. The image buffer itself is not released in either case.
    if (m->flags & 1u) {
        forget_memfile(m);
        std::free(m);
    }
    return 0;
}
// Bytes that may move from the current position (0 when the record is unsound).
int64_t m_room(const RasterMemFile *m) {
    if (m->size <= 0 || m->buffer == nullptr || m->position < 0 || m->position >= m->size) return 0;
    return static_cast<int64_t>(m->size) - m->position;
}
size_t m_read(void *b, size_t size, size_t count, void *s) {
    auto *m = static_cast<RasterMemFile *>(s);
    if (size == 0 || count == 0 || count > SIZE_MAX / size) return 0;
    const uint64_t want = static_cast<uint64_t>(size) * count;
    // The request is cut to what m_room allows, so the position cannot pass the size. As in
    // f_read, the bytes of a partial last item are still copied and skipped although they are not
    // counted.
    const uint64_t n = std::min<uint64_t>(want, static_cast<uint64_t>(m_room(m)));
    if (n == 0) return 0;
    std::memcpy(b, m->buffer + m->position, n);
    m->position += static_cast<int32_t>(n);
    return static_cast<size_t>(n / size);
}
// Writes overwrite the existing image and stop at its size; the buffer is never enlarged. With 10
// bytes of room, 3 items of 4 bytes store 10 bytes and return 2.
size_t m_write(const void *b, size_t size, size_t count, void *s) {
    auto *m = static_cast<RasterMemFile *>(s);
    if (size == 0 || count == 0 || count > SIZE_MAX / size) return 0;
    const uint64_t want = static_cast<uint64_t>(size) * count;
    const uint64_t n = std::min<uint64_t>(want, static_cast<uint64_t>(m_room(m)));
    if (n == 0) return 0;
    std::memcpy(m->buffer + m->position, b, n);
    m->position += static_cast<int32_t>(n);
    return static_cast<size_t>(n / size);
}
int m_getc(void *s) {
    auto *m = static_cast<RasterMemFile *>(s);
    if (m_room(m) <= 0) return -1;
    return m->buffer[m->position++];
}
int m_putc(int c, void *s) {
    auto *m = static_cast<RasterMemFile *>(s);
    if (m_room(m) <= 0) return -1;
    m->buffer[m->position++] = static_cast<unsigned char>(c);
    return c & 0xFF;
}
// Clamps to the image instead of failing, and so returns 0 every time. For a size of 100, offset
// -30 from the end gives 70, while +50 from position 80 gives 100, where reads return nothing. A
// whence other than 1 or 2 is taken as an absolute offset.
int m_seek(void *s, int64_t off, int whence) {
    auto *m = static_cast<RasterMemFile *>(s);
    const int64_t size = m->size > 0 ? m->size : 0;
    int64_t p = off;
    if (whence == 1) p = static_cast<int64_t>(m->position) + off;
    if (whence == 2) p = size + off;
    if (p < 0) p = 0;
    if (p > size) p = size;
    m->position = static_cast<int32_t>(p);
    return 0;
}
void m_rewind(void *s) { static_cast<RasterMemFile *>(s)->position = 0; }
int64_t m_tell(void *s) { return static_cast<RasterMemFile *>(s)->position; }
int m_flush(void *) { return 0; }

// ---- memory image registry -----------------------------------------------
std::mutex g_registry_mutex;
// Guarded by g_registry_mutex. The map borrows its pointers: removing an entry does not free the
// record. One record may be registered under several ids.
std::map<long long, RasterMemFile *> g_registry;
// The next id to try, under the same mutex. It is wider than the int that is handed out, so it can
// step past 0x7FFFFFFF without overflow before it is reset to 1.
long long g_next_id = 1;

}  // namespace

// ---- mapped-view set ---------------------------------------------------------
namespace {

// Window bases are multiples of this value, and mmap demands page-aligned offsets, so it has to
// stay a multiple of the page size (131072 is 32 pages of 4096 bytes).
constexpr int32_t kWindowSize = 131072;

// Drops the current view before mapping the new one, so at most one window per record is mapped.
// After a failure the view is null while window_base has already moved; ensure_window therefore
// tests the view as well as the base, and tries again on the next access.
bool map_window_at(RasterMapWindow *w, int64_t base) {
    if (w->view != nullptr) {
        ::munmap(w->view, w->view_length);
        w->view = nullptr;
        w->view_length = 0;
    }
    w->window_base = base;
    if (base >= w->file_size) return base == w->file_size;  // nothing to map at the very end
    // The last window is shorter than the rest: in a file of 200000 bytes, base 131072 maps 68928
    // bytes. Code that walks the window must use view_length, not window_size.
    const int64_t len = std::min<int64_t>(w->window_size, w->file_size - base);
    const int prot = w->writable ? (PROT_READ | PROT_WRITE) : PROT_READ;
    // MAP_SHARED carries stores through to the file; with a private mapping p_write would change
    // memory alone.
    void *v = ::mmap(nullptr, static_cast<size_t>(len), prot, MAP_SHARED, w->file->fd, static_cast<off_t>(base));
    if (v == MAP_FAILED) return false;
    w->view = static_cast<unsigned char *>(v);
    w->view_length = static_cast<size_t>(len);
    return true;
}

void map_failed_note() {
    if (rkl_debug != 0) std::fprintf(stderr, "mmap failed\n");
}

// Makes the window hold `pos` (which is below the file size).
bool ensure_window(RasterMapWindow *w, int64_t pos) {
    // Rounds down to the window that holds the byte: position 200000 gives base 131072. Accesses
    // that stay in the current window return at the next test without a system call.
    const int64_t base = pos - pos % w->window_size;
    if (w->view != nullptr && base == w->window_base) return true;
    if (!map_window_at(w, base)) {
        map_failed_note();
        return false;
    }
    return true;
}

// Shared body of p_read and p_write: `write` selects the direction, and the pointer for the other
// direction is null and not touched. A read-only mapping refuses writes here, since a store into
// it would raise a signal rather than return an error.
size_t p_transfer(void *b, const void *cb, size_t size, size_t count, void *s, bool write) {
    auto *w = static_cast<RasterMapWindow *>(s);
    if (size == 0 || count == 0 || count > SIZE_MAX / size) return 0;
    if (write && !w->writable) return 0;
    // The cap keeps the unsigned product positive after the conversion to int64_t; the limit by
    // the remaining file size follows on the next line.
    const int64_t want = static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(size) * count, INT64_MAX / 2));
    const int64_t n = std::min<int64_t>(want, w->file_size - w->position);
    int64_t done = 0;
    while (done < n) {
        if (!ensure_window(w, w->position)) break;
        const int64_t in_window = w->position - w->window_base;
        // Each pass copies to the end of the request or of the window, whichever comes first. A
        // 200-byte read at 131000 in a larger file takes 72 bytes, remaps at 131072 and takes the
        // other 128.
        const int64_t chunk = std::min<int64_t>(n - done, static_cast<int64_t>(w->view_length) - in_window);
        if (write) {
            std::memcpy(w->view + in_window, static_cast<const unsigned char *>(cb) + done, static_cast<size_t>(chunk));
        } else {
            std::memcpy(static_cast<unsigned char *>(b) + done, w->view + in_window, static_cast<size_t>(chunk));
        }
        done += chunk;
        w->position += chunk;
    }
    // A transfer that ends exactly at a window's end maps the next window.
    if (done == n && n > 0 && w->position < w->file_size && w->position % w->window_size == 0) {
        // The result is ignored because the transfer itself is complete. A failed mapping leaves
        // the view null, and the next access meets the error.
        ensure_window(w, w->position);
    }
    return static_cast<size_t>(done) / size;
}
size_t p_read(void *b, size_t size, size_t count, void *s) { return p_transfer(b, nullptr, size, count, s, false); }
size_t p_write(const void *b, size_t size, size_t count, void *s) {
    return p_transfer(nullptr, b, size, count, s, true);
}
int p_getc(void *s) {
    auto *w = static_cast<RasterMapWindow *>(s);
    if (w->position >= w->file_size) return -1;
    if (!ensure_window(w, w->position)) return -1;
    const int c = w->view[w->position - w->window_base];
    w->position += 1;
    return c;
}
int p_putc(int c, void *s) {
    auto *w = static_cast<RasterMapWindow *>(s);
    // The mapping has the size the file had; it cannot grow through the view.
    if (!w->writable || w->position >= w->file_size) return -1;
    if (!ensure_window(w, w->position)) return -1;
    w->view[w->position - w->window_base] = static_cast<unsigned char>(c);
    w->position += 1;
    return c & 0xFF;
}
// Clamps to the file like m_seek, then maps the target window at once so that a mapping failure
// shows as a result of 1. The position has already moved by then. Seeking to the very end maps
// nothing.
int p_seek(void *s, int64_t off, int whence) {
    auto *w = static_cast<RasterMapWindow *>(s);
    int64_t p = off;
    if (whence == 1) p = w->position + off;
    if (whence == 2) p = w->file_size + off;
    if (p < 0) p = 0;
    if (p > w->file_size) p = w->file_size;
    w->position = p;
    if (p < w->file_size && !ensure_window(w, p)) return 1;
    return 0;
}
// The slot has no result, so a mapping failure here surfaces at the next transfer or getc.
void p_rewind(void *s) {
    auto *w = static_cast<RasterMapWindow *>(s);
    w->position = 0;
    if (w->window_base != 0 || w->view == nullptr) ensure_window(w, 0);
}
int64_t p_tell(void *s) { return static_cast<RasterMapWindow *>(s)->position; }
int p_flush(void *s) {
    auto *w = static_cast<RasterMapWindow *>(s);
    // MS_ASYNC does not wait for the disk, unlike the fsync in f_flush. Just the current window is
    // named; stores made through earlier windows stay with the kernel after munmap because the
    // mapping is shared.
    if (w->view != nullptr && w->writable) ::msync(w->view, w->view_length, MS_ASYNC);
    return 0;
}

// Builds a window record over an open descriptor stream; null on failure
// (the error word is left in `h` when given).
RasterMapWindow *make_window(RFILE *h, FdStream *file, bool writable) {
    auto *w = static_cast<RasterMapWindow *>(quandor::sys::fail::calloc(1, sizeof(RasterMapWindow)));
    if (w == nullptr) {
        if (h != nullptr) RKL_RAISE(h, RKL_MALLOC, "mmap alloc");
        return nullptr;
    }
    // The size is found by seeking to the end, and the old offset is then put back. That offset
    // becomes the window's position, so mapping a half-read file goes on where the descriptor
    // stood.
    const off_t cur = ::lseek(file->fd, 0, SEEK_CUR);
    const off_t end = ::lseek(file->fd, 0, SEEK_END);
    if (cur >= 0) ::lseek(file->fd, cur, SEEK_SET);
    w->file = file;
    w->window_size = kWindowSize;
    w->writable = writable;
    w->file_size = end < 0 ? 0 : end;
    w->position = cur < 0 ? 0 : std::min<int64_t>(cur, w->file_size);
    const int64_t base = w->position - w->position % kWindowSize;
    // An empty file is refused because mmap rejects a zero length. On this path only the window
    // record is freed: `file` stays open and remains the caller's, so p_open closes it and
    // rkl_map_file can go on using it.
    if (w->file_size == 0 || end < 0 || !map_window_at(w, base)) {
        std::free(w);
        if (h != nullptr) RKL_RAISE(h, RKL_MALLOC, "mmap failed");
        return nullptr;
    }
    return w;
}

void *p_open(const char *name, const char *mode) {
    auto *file = static_cast<FdStream *>(f_open(name, mode));
    if (file == nullptr) {
        RKL_RAISE(nullptr, RKL_READFAIL, "mmap create file");
        return nullptr;
    }
    const bool writable = mode[0] == 'w' || std::strchr(mode, '+') != nullptr;
    RasterMapWindow *w = make_window(nullptr, file, writable);
    if (w == nullptr) {
        RKL_RAISE(nullptr, RKL_MALLOC, "mmap failed");
        f_close(file);
        return nullptr;
    }
    return w;
}

// Leaves file and position in the record, since p_close and rkl_unmap_file still read them after
// the view is gone.
void end_window(RasterMapWindow *w) {
    if (w->view != nullptr) ::munmap(w->view, w->view_length);
    w->view = nullptr;
}

int p_close(void *s) {
    auto *w = static_cast<RasterMapWindow *>(s);
    end_window(w);
    const int r = f_close(w->file);
    std::free(w);
    return r;
}

}  // namespace

namespace rastkit {

// The descriptor records are known by address whatever set is installed, while stdin and stdout
// count only when the stream set reads them.
bool is_standard_stream(RFILE *h) {
    if (h->stream == &g_stdin || h->stream == &g_stdout) return true;
    return reads_with(h, kStreamSet) && (h->stream == stdin || h->stream == stdout);
}
bool uses_handle_io(const RFILE *h) { return reads_with(h, kHandleSet); }
bool uses_memory_io(const RFILE *h) { return reads_with(h, kMemorySet); }
bool uses_map_io(const RFILE *h) { return reads_with(h, kMapSet); }
void *fd_open(const char *name, const char *mode) { return f_open(name, mode); }
void *fd_stdin() { return &g_stdin; }
int fd_close(void *stream) { return f_close(stream); }

// Differs from f_open in leaving out O_CREAT and O_TRUNC: a missing file gives null and existing
// contents are kept, also for writing. The result is closed with fd_close.
void *fd_open_existing(const char *name, bool write) {
    if (name == nullptr) return nullptr;
    const int fd = ::open(name, (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto *s = static_cast<FdStream *>(quandor::sys::fail::malloc(sizeof(FdStream)));
    if (s == nullptr) {
        ::close(fd);
        return nullptr;
    }
    s->fd = fd;
    return s;
}

// Finds the descriptor behind whichever set is installed. A memory image has none and gives 0, as
// does a failing fstat or conversion, so 0 means that no time is known.
uint64_t file_time(RFILE *h) {
    int fd = -1;
    if (uses_handle_io(h)) fd = static_cast<FdStream *>(h->stream)->fd;
    else if (uses_map_io(h)) fd = static_cast<RasterMapWindow *>(h->stream)->file->fd;
    else if (reads_with(h, kStreamSet) && h->stream != nullptr) fd = ::fileno(static_cast<FILE *>(h->stream));
    if (fd < 0) return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    // The stamp formulas work on 100-ns steps since 1601-01-01.
    uint64_t t = 0;
    return quandor::sys::file_time_from_timespec(st.st_mtim, t) ? t : 0;
}

// Keeps bits 24 to 54 of the time, one step being 2^24 x 100 ns or about 1.68 seconds. For
// 0x01D9ABCD12345678 the high part gives 0x59ABCD00 after the mask and the low part adds 0x12. The
// mask clears the sign bit, so stamps compare as non-negative numbers.
int32_t stamp_from_file_time(uint64_t t) {
    const uint32_t hi = static_cast<uint32_t>(t >> 32);
    const uint32_t lo = static_cast<uint32_t>(t);
    return static_cast<int32_t>(((hi << 8) & 0x7FFFFFFFu) | (lo >> 24));
}

bool is_inmem_name(const char *name) { return name != nullptr && std::strncmp(name, "/INMEM/", 7) == 0; }

// Accepts the prefix followed by decimal digits and nothing else. "/INMEM/12" stores 12 in id_out
// even when no such id is registered; a malformed name leaves it 0, so the caller can tell the two
// null results apart.
RasterMemFile *resolve_memfile(const char *name, long long *id_out) {
    *id_out = 0;
    if (!is_inmem_name(name)) return nullptr;
    const char *digits = name + 7;
    long long id = 0;
    if (*digits == '\0') return nullptr;
    for (const char *p = digits; *p != '\0'; ++p) {
        // The limit is tested before the multiplication, so id stays near 10^13 at most and long
        // digit strings cannot overflow it.
        if (*p < '0' || *p > '9' || id > 1000000000000LL) return nullptr;
        id = id * 10 + (*p - '0');
    }
    *id_out = id;
    std::lock_guard<std::mutex> guard(g_registry_mutex);
    auto it = g_registry.find(id);
    return it == g_registry.end() ? nullptr : it->second;
}

// Walks the whole map because a record may sit under more than one id. It takes the registry mutex
// itself, which is not recursive, so it must not be called with that lock held.
void forget_memfile(RasterMemFile *mem) {
    std::lock_guard<std::mutex> guard(g_registry_mutex);
    for (auto it = g_registry.begin(); it != g_registry.end();) {
        if (it->second == mem) it = g_registry.erase(it); else ++it;
    }
}

}  // namespace rastkit

namespace {

// The ten I/O slots of one input/output set, installed together.
struct IoSet {
    // The types are taken from RFILE, so a changed slot signature stops the compilation at the
    // tables below. Those tables fill the fields by position and must keep this order.
    decltype(RFILE::io_open) open;
    decltype(RFILE::io_close) close;
    decltype(RFILE::io_read) read;
    decltype(RFILE::io_write) write;
    decltype(RFILE::io_getc) getc;
    decltype(RFILE::io_putc) putc;
    decltype(RFILE::io_seek) seek;
    decltype(RFILE::io_rewind) rewind;
    decltype(RFILE::io_tell) tell;
    decltype(RFILE::io_flush) flush;
};

constexpr IoSet kStreamIo{s_open, s_close, s_read, s_write, s_getc, s_putc, s_seek, s_rewind, s_tell, s_flush};
constexpr IoSet kHandleIo{f_open, f_close, f_read, f_write, f_getc, f_putc, f_seek, f_rewind, f_tell, f_flush};
constexpr IoSet kMemoryIo{m_open, m_close, m_read, m_write, m_getc, m_putc, m_seek, m_rewind, m_tell, m_flush};
constexpr IoSet kMapIo{p_open, p_close, p_read, p_write, p_getc, p_putc, p_seek, p_rewind, p_tell, p_flush};

// ---- failing sets (tests) ---------------------------------------------------
// While a test has armed I/O failures (platform/sys/fail_inject.h), every set
// is installed in a form that asks the hooks before each transfer: an open,
// read, write, getc, putc or flush fails, or a transfer stops short, where
// the test's plan says.  Positioning passes through.  Nothing else selects
// these forms, so no file or caller can reach them.
namespace fail = quandor::sys::fail;

// Each set is a template argument, so each gets wrapper functions of its own. reads_with depends
// on this: it tells the failing forms apart by the address of their read function.
template <const IoSet &S>
struct Failing {
    static void *open(const char *name, const char *mode) {
        const bool write = mode != nullptr && (mode[0] != 'r' || std::strchr(mode, '+') != nullptr);
        if (fail::io_fails(write ? fail::kWrite : fail::kRead)) return nullptr;
        return S.open(name, mode);
    }
    static size_t read(void *b, size_t size, size_t count, void *s) {
        // Empty and overflowing requests go straight to the set, which returns 0 for them or
        // applies its own rule. The hooks are not asked, and the divisions below cannot meet a
        // zero size.
        if (size == 0 || count == 0 || count > SIZE_MAX / size) return S.read(b, size, count, s);
        const size_t allowed = fail::io_allowed(fail::kRead, size * count);
        if (allowed == size * count) return S.read(b, size, count, s);
        // The allowance is in bytes and is rounded down to whole items: with 10 of 40 bytes
        // allowed and items of 4, two are transferred. With 3 allowed the set is not called at
        // all.
        return allowed / size == 0 ? 0 : S.read(b, size, allowed / size, s);
    }
    static size_t write(const void *b, size_t size, size_t count, void *s) {
        if (size == 0 || count == 0 || count > SIZE_MAX / size) return S.write(b, size, count, s);
        const size_t allowed = fail::io_allowed(fail::kWrite, size * count);
        if (allowed == size * count) return S.write(b, size, count, s);
        return allowed / size == 0 ? 0 : S.write(b, size, allowed / size, s);
    }
    static int getc(void *s) { return fail::io_allowed(fail::kRead, 1) == 1 ? S.getc(s) : -1; }
    static int putc(int c, void *s) { return fail::io_allowed(fail::kWrite, 1) == 1 ? S.putc(c, s) : -1; }
    static int flush(void *s) { return fail::io_fails(fail::kWrite) ? -1 : S.flush(s); }
    // The stream is always released; a failing disk reports the close.
    static int close(void *s) {
        const int r = S.close(s);
        return fail::io_fails(fail::kWrite) ? -1 : r;
    }
    static constexpr IoSet set{open, close, read, write, getc, putc, S.seek, S.rewind, S.tell, flush};
};

// The set that is installed for `set`: its failing form while a test has
// armed I/O failures.
const IoSet &installed_form(const IoSet &set) {
    // The choice is made when a set is installed. Arming failures later does not change handles
    // that already have their slots.
    if (!fail::io_armed()) return set;
    if (&set == &kStreamIo) return Failing<kStreamIo>::set;
    if (&set == &kHandleIo) return Failing<kHandleIo>::set;
    if (&set == &kMemoryIo) return Failing<kMemoryIo>::set;
    return Failing<kMapIo>::set;
}

}  // namespace

// True when the handle reads through the set or through its failing form.
static bool reads_with(const RFILE *h, SetIndex which) {
    // Both tables are indexed by SetIndex and must keep its order.
    static constexpr const IoSet *kPlain[] = {&kStreamIo, &kHandleIo, &kMemoryIo, &kMapIo};
    static constexpr const IoSet *kFailing[] = {&Failing<kStreamIo>::set, &Failing<kHandleIo>::set,
                                                &Failing<kMemoryIo>::set, &Failing<kMapIo>::set};
    // The read slot alone identifies the set. A handle whose io_read points to some other function
    // matches none of the four.
    return h->io_read == kPlain[which]->read || h->io_read == kFailing[which]->read;
}

namespace {

// Changes the slots but not h->stream. Each set casts the stream to its own record type, so the
// caller has to store a matching stream along with the set.
void install_io_set(RFILE *h, const IoSet &plain) {
    if (!valid(h)) return;
    const IoSet &set = installed_form(plain);
    h->io_open = set.open;
    h->io_close = set.close;
    h->io_read = set.read;
    h->io_write = set.write;
    h->io_getc = set.getc;
    h->io_putc = set.putc;
    h->io_seek = set.seek;
    h->io_rewind = set.rewind;
    h->io_tell = set.tell;
    h->io_flush = set.flush;
}

}  // namespace

extern "C" {

// Returns an id from 1 to 0x7FFFFFFF; 0 stands for a null record or for no free id. The record is
// borrowed and has to outlive its registration.
RKL_API int rkl_register_memfile(RasterMemFile *mem) {
    if (mem == nullptr) return 0;
    std::lock_guard<std::mutex> guard(g_registry_mutex);
    // Ids count up and wrap around, skipping those still registered.
    for (long long tries = 0; tries < 0x7FFFFFFF; ++tries) {
        if (g_next_id > 0x7FFFFFFF) g_next_id = 1;
        const long long id = g_next_id++;
        if (g_registry.count(id) != 0) continue;
        g_registry[id] = mem;
        return static_cast<int>(id);
    }
    return 0;
}

RKL_API int rkl_unregister_memfile(int id) {
    std::lock_guard<std::mutex> guard(g_registry_mutex);
    return g_registry.erase(id) == 1 ? 0 : 1;
}

RKL_API void rkl_use_stream_io(RFILE *h) { install_io_set(h, kStreamIo); }
RKL_API void rkl_use_handle_io(RFILE *h) { install_io_set(h, kHandleIo); }
RKL_API void rkl_use_memory_io(RFILE *h) { install_io_set(h, kMemoryIo); }
RKL_API void rkl_use_map_io(RFILE *h) { install_io_set(h, kMapIo); }

RKL_API int rkl_unmap_file(RFILE *h) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return 1;
    }
    HandleLock guard(h);
    RasterMapWindow *w = h->map_window;
    if (w == nullptr) return 0;
    FdStream *file = w->file;
    // The position is still needed after the view goes, so the record is freed last. The
    // descriptor is not closed: it becomes the handle's stream again.
    end_window(w);
    // The descriptor continues where the view's reader stood.
    ::lseek(file->fd, static_cast<off_t>(w->position), SEEK_SET);
    std::free(w);
    h->map_window = nullptr;
    h->stream = file;
    rkl_use_handle_io(h);
    return 0;
}

RKL_API int rkl_map_file(RFILE *h, int on) {
    return call(h, nullptr, 1, [&] {
        if (on == 0) return rkl_unmap_file(h);
        if (h->flags & kFlagInMemory) return RKL_RAISE(h, RKL_UNSUPPORTED, "mmap INMEM");
        if (h->map_window != nullptr) return 0;
        // Only a file opened through the file-handle set can be mapped.
        if (!uses_handle_io(h) || h->stream == nullptr) return RKL_RAISE(h, RKL_UNSUPPORTED, "mmap stream");
        // On failure the handle is untouched and keeps working through its descriptor.
        RasterMapWindow *w = make_window(h, static_cast<FdStream *>(h->stream), writable(h));
        if (w == nullptr) return 1;
        // Stream, map_window and slots change together: the p_ functions take the stream for a
        // window record, and rkl_unmap_file finds its way back through map_window.
        h->stream = w;
        h->map_window = w;
        rkl_use_map_io(h);
        return 0;
    });
}

}  // extern "C"

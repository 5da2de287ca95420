// Input/output sets: memory images, descriptors and mapped windows.
#include "rk_test_util.h"
#include "rastkit/src/core/map_window.h"

#include <cstring>

namespace core_io_test {

using namespace rktest;

namespace {

// The stream points straight at the record inside `mem`, so the MemImage must outlive the handle.
// The flag and the memory slots are both set by hand because no open call is involved here.
RFILE *memory_handle(MemImage &mem) {
    RFILE *h = bare_handle();
    h->flags |= kFlagInMemory;
    rkl_use_memory_io(h);
    h->stream = &mem.record();
    return h;
}

// The stream is stored unchecked, so a failed open shows up as a null stream on a handle that
// still has to be released.
RFILE *file_handle(const std::string &path, bool write) {
    RFILE *h = bare_handle(write ? kModeModify : kModeRead);
    rkl_use_handle_io(h);
    h->stream = rastkit::fd_open_existing(path.c_str(), write);
    return h;
}

void discard(RFILE *h) { rastkit::release_handle(h, false); }

TEST(RastkitMemoryIo, ReadsAreClippedAtTheEndOfTheBuffer) {
    MemImage mem(pattern(100));
    RFILE *h = memory_handle(mem);
    ASSERT_EQ(h->io_seek(h->stream, 70, 0), 0);
    unsigned char out[40] = {};
    EXPECT_EQ(h->io_read(out, 4, 10, h->stream), 7u);  // 30 bytes left: 7 whole items
    EXPECT_EQ(h->io_tell(h->stream), 100);               // the partial item moved too
    EXPECT_EQ(std::memcmp(out, mem.data().data() + 70, 30), 0);
    EXPECT_EQ(h->io_read(out, 4, 10, h->stream), 0u);
    EXPECT_EQ(h->io_getc(h->stream), -1);
    EXPECT_EQ(h->io_putc('x', h->stream), -1);  // the buffer never grows
    discard(h);
}

TEST(RastkitMemoryIo, SeeksAreClampedToTheBuffer) {
    struct Case {
        int64_t offset;
        int whence;
        int64_t expected;
    };
    // The expected positions assume 1000 bytes: -344 from the end gives 656, and -2000 from the
    // end would give -1000, which becomes 0. Each seek still answers 0, so a caller learns about
    // the clamping from io_tell alone.
    const Case cases[] = {{-344, 2, 656}, {-2000, 2, 0}, {5000, 0, 1000}, {-5, 0, 0}, {10, 1, 10}, {-20, 1, 0}};
    MemImage mem(Bytes(1000, 0));
    RFILE *h = memory_handle(mem);
    for (const Case &c : cases) {
        // The cases with whence 1 count from the current position, so the rewind makes them
        // independent of the case before: 10 ends at 10, and -20 is clamped to 0.
        h->io_rewind(h->stream);
        EXPECT_EQ(h->io_seek(h->stream, c.offset, c.whence), 0);
        EXPECT_EQ(h->io_tell(h->stream), c.expected) << c.offset << "/" << c.whence;
    }
    discard(h);
}

TEST(RastkitMemoryIo, WritesStayInsideTheBuffer) {
    MemImage mem(Bytes(10, 0));
    RFILE *h = memory_handle(mem);
    const Bytes src = pattern(16);
    h->io_seek(h->stream, 4, 0);
    // From position 4 in a 10-byte buffer there is room for 6 of the 16 bytes, and the count
    // returned says so.
    EXPECT_EQ(h->io_write(src.data(), 1, 16, h->stream), 6u);
    EXPECT_EQ(std::memcmp(mem.record().buffer + 4, src.data(), 6), 0);
    // A record opened by name inside the library starts empty and is freed at close.
    void *extra = h->io_open("second", "rb");
    ASSERT_NE(extra, nullptr);
    // The slots work on the stream passed to them, so the second record is read and closed without
    // touching h->stream.
    EXPECT_EQ(h->io_getc(extra), -1);
    EXPECT_EQ(h->io_close(extra), 0);
    discard(h);
}

TEST(RastkitMemoryIo, UnsoundRecordsMoveNothing) {
    RasterMemFile rec{};
    rec.buffer = nullptr;
    rec.size = 100;  // claims bytes it does not have
    RFILE *h = bare_handle();
    rkl_use_memory_io(h);
    h->stream = &rec;
    unsigned char out[8];
    EXPECT_EQ(h->io_read(out, 1, 8, h->stream), 0u);
    // With a negative size the seek still reports success, but the position stays at 0.
    rec.size = -5;
    EXPECT_EQ(h->io_seek(h->stream, 10, 0), 0);
    EXPECT_EQ(h->io_tell(h->stream), 0);
    // The record is a local variable, so the handle lets go of it before being released.
    h->stream = nullptr;
    discard(h);
}

TEST(RastkitMapIo, ReadsAcrossWindowBoundaries) {
    TempDir dir;
    const std::string path = dir.file("big.bin");
    // At 131072 bytes a window, 300000 bytes need three windows, the last one partly filled. That
    // lets the test cover both a crossing and the end of the file.
    const Bytes data = pattern(300000, 3);
    write_file(path, data);
    RFILE *h = file_handle(path, false);
    ASSERT_NE(h->stream, nullptr);
    ASSERT_EQ(rkl_map_file(h, 1), 0);
    ASSERT_NE(h->map_window, nullptr);
    EXPECT_EQ(h->map_window->window_size, 131072);
    EXPECT_EQ(rkl_map_file(h, 1), 0);  // already mapped

    Bytes out(1000);
    // Starting 100 bytes before the boundary, the 1000-byte read takes 100 bytes from the first
    // window and 900 from the second. The window base must therefore have moved to 131072
    // afterwards.
    ASSERT_EQ(h->io_seek(h->stream, 131072 - 100, 0), 0);
    EXPECT_EQ(h->io_read(out.data(), 1, out.size(), h->stream), 1000u);
    EXPECT_EQ(std::memcmp(out.data(), data.data() + 131072 - 100, 1000), 0);
    EXPECT_EQ(h->map_window->window_base, 131072);

    // A read that passes the end is clipped.
    ASSERT_EQ(h->io_seek(h->stream, -10, 2), 0);
    // Ten bytes are left and an item has four, so two whole items are counted.
    EXPECT_EQ(h->io_read(out.data(), 4, 5, h->stream), 2u);
    // getc at the last byte gives it, then -1.
    ASSERT_EQ(h->io_seek(h->stream, 299999, 0), 0);
    EXPECT_EQ(h->io_getc(h->stream), data[299999]);
    EXPECT_EQ(h->io_getc(h->stream), -1);
    h->io_rewind(h->stream);
    EXPECT_EQ(h->io_getc(h->stream), data[0]);

    // Switching back continues at the same position through the descriptor.
    ASSERT_EQ(h->io_seek(h->stream, 200000, 0), 0);
    ASSERT_EQ(rkl_map_file(h, 0), 0);
    EXPECT_EQ(h->map_window, nullptr);
    EXPECT_TRUE(rastkit::uses_handle_io(h));
    EXPECT_EQ(h->io_getc(h->stream), data[200000]);
    discard(h);
}

TEST(RastkitMapIo, WritesGoToTheFileButDoNotGrowIt) {
    TempDir dir;
    const std::string path = dir.file("w.bin");
    write_file(path, Bytes(140000, 0));
    RFILE *h = file_handle(path, true);
    ASSERT_EQ(rkl_map_file(h, 1), 0);
    const Bytes src = pattern(500);
    // Bytes 131000 to 131499 straddle the boundary at 131072: 72 go into the first window and 428
    // into the second.
    ASSERT_EQ(h->io_seek(h->stream, 131000, 0), 0);
    EXPECT_EQ(h->io_write(src.data(), 1, src.size(), h->stream), 500u);
    ASSERT_EQ(h->io_seek(h->stream, 0, 2), 0);
    EXPECT_EQ(h->io_putc('z', h->stream), -1);
    // The handle is closed before the file is read back, so the comparison sees what the mapped
    // writes left on disk. The size must still be 140000 after the refused putc.
    rkl_close(h);
    const Bytes after = read_file(path);
    ASSERT_EQ(after.size(), 140000u);
    EXPECT_EQ(std::memcmp(after.data() + 131000, src.data(), 500), 0);
}

TEST(RastkitMapIo, InMemoryHandlesRefuseTheView) {
    MemImage mem(pattern(64));
    RFILE *h = memory_handle(mem);
    // Cleared first, so the word checked below must come from this call.
    rkl_int_error = 0;
    EXPECT_EQ(rkl_map_file(h, 1), 1);
    EXPECT_EQ(rkl_int_error, 0x0C2A8136);
    EXPECT_TRUE(rastkit::uses_memory_io(h));
    EXPECT_EQ(h->io_getc(h->stream), mem.data()[0]);
    discard(h);
}

TEST(RastkitMapIo, AnEmptyFileKeepsItsDescriptor) {
    TempDir dir;
    const std::string path = dir.file("empty.bin");
    write_file(path, {});
    RFILE *h = file_handle(path, false);
    // With no bytes there is nothing to map. The call fails with 1 and leaves the descriptor slots
    // in place, so the handle is still usable as it was.
    EXPECT_EQ(rkl_map_file(h, 1), 1);
    EXPECT_EQ(static_cast<int>(h->last_error), RKL_MALLOC);
    EXPECT_TRUE(rastkit::uses_handle_io(h));
    discard(h);
}

TEST(RastkitMapIo, OpenByNameMapsTheFirstWindow) {
    TempDir dir;
    const std::string path = dir.file("named.bin");
    const Bytes data = pattern(1000, 9);
    write_file(path, data);
    RFILE *h = bare_handle();
    rkl_use_map_io(h);
    // The open slot is called directly and h->stream is not assigned, so the returned stream is
    // passed to the read and close slots by hand.
    void *s = h->io_open(path.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    unsigned char out[10];
    EXPECT_EQ(h->io_read(out, 1, 10, s), 10u);
    EXPECT_EQ(std::memcmp(out, data.data(), 10), 0);
    EXPECT_EQ(h->io_close(s), 0);
    rkl_int_error = 0;
    EXPECT_EQ(h->io_open(dir.file("missing").c_str(), "rb"), nullptr);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    discard(h);
}

TEST(RastkitRegistry, ResolvesOnlyLiveIds) {
    RasterMemFile rec{};
    const int id = rkl_register_memfile(&rec);
    ASSERT_GT(id, 0);
    long long parsed = 0;
    const std::string name = "/INMEM/" + std::to_string(id);
    EXPECT_EQ(rastkit::resolve_memfile(name.c_str(), &parsed), &rec);
    EXPECT_EQ(rkl_unregister_memfile(id), 0);
    // After the id is unregistered the lookup gives null, yet `parsed` still receives the number.
    // A caller can thus tell a well-formed name with a dead id from a malformed one, which leaves
    // 0.
    EXPECT_EQ(rastkit::resolve_memfile(name.c_str(), &parsed), nullptr);
    EXPECT_EQ(parsed, id);
    EXPECT_EQ(rkl_unregister_memfile(id), 1);
    // Characters after the digits spoil the whole name: "12x" is not taken as 12, and `parsed`
    // goes back from the earlier id to 0.
    EXPECT_EQ(rastkit::resolve_memfile("/INMEM/12x", &parsed), nullptr);
    EXPECT_EQ(parsed, 0);
    EXPECT_EQ(rastkit::resolve_memfile("/INMEM/-3", &parsed), nullptr);
    EXPECT_EQ(rkl_register_memfile(nullptr), 0);
}

}  // namespace

}  // namespace core_io_test

// Raw image files: geometry, positioning, refusals, and byte-exact round
// trips through files, memory images and the standard streams.
#include "rk_test_util.h"
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/tiling.h"

#include <cstring>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace core_raw_test {

using namespace rktest;

namespace {

// A failed line is reported but does not end the loop, because a fatal assertion cannot be used in
// a function that returns a value. The result therefore keeps its full length.
Bytes read_lines(RFILE *h, int lines, int width) {
    Bytes out;
    Bytes line(static_cast<size_t>(width));
    for (int i = 0; i < lines; ++i) {
        EXPECT_EQ(rkl_get_line(h, line.data()), 0) << "line " << i;
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

void write_lines(RFILE *h, const Bytes &data, int lines, int width) {
    for (int i = 0; i < lines; ++i) {
        // The offset is computed as size_t so that large images cannot overflow an int. The cast
        // removes const only because the call takes a writable pointer.
        EXPECT_EQ(rkl_put_line(h, const_cast<unsigned char *>(data.data()) + static_cast<size_t>(i) * width), 0);
    }
}

TEST(RastkitRaw, GeometryComesFromTheCaller) {
    TempDir dir;
    const std::string path = dir.file("img.raw");
    // 512 bytes stand in front of the image, followed by 50 lines of 100 pixels at 2 bytes each,
    // 200 bytes per line.
    const Bytes data = pattern(512 + 200 * 50);
    write_file(path, data);
    RFILE *h = rkl_open_raw_r(path.c_str(), 100, 50, 2, 512);
    ASSERT_NE(h, nullptr);
    int v = 0;
    rkl_get_hdr_data(h, 1, &v);
    // The width is reported in bytes, not in pixels: 100 pixels of 2 bytes give 200.
    EXPECT_EQ(v, 200);
    rkl_get_hdr_data(h, 2, &v);
    EXPECT_EQ(v, 50);
    rkl_get_hdr_data(h, 507, &v);
    EXPECT_EQ(v, 16);
    rkl_get_hdr_data(h, 500, &v);
    EXPECT_EQ(v, 7);
    rkl_get_hdr_data(h, 403, &v);
    EXPECT_EQ(v, 1);
    // Set to a value other than 0 first, so that the 0 below must have been written by the call.
    v = 5;
    EXPECT_EQ(rkl_get_hdr_data(h, 9, &v), 0);
    EXPECT_EQ(v, 0);
    Bytes line(200);
    ASSERT_EQ(rkl_get_line(h, line.data()), 0);
    EXPECT_EQ(std::memcmp(line.data(), data.data() + 512, 200), 0);
    // Reading follows the stream; the current line stays where it was.
    ASSERT_EQ(rkl_get_line(h, line.data()), 0);
    EXPECT_EQ(std::memcmp(line.data(), data.data() + 712, 200), 0);
    EXPECT_EQ(rkl_tell(h), 0);
    ASSERT_EQ(rkl_seek(h, 3), 0);
    // Offset plus whole lines: 512 + 3 * 200 = 1112.
    EXPECT_EQ(h->io_tell(h->stream), 1112);
    EXPECT_EQ(rkl_tell(h), 3);
    ASSERT_EQ(rkl_skip(h, 2), 0);
    // A skip counts from the current line, so 3 + 2 = 5.
    EXPECT_EQ(rkl_tell(h), 5);
    // Lines are numbered 0 to 49, which makes 50 the first one past the end.
    EXPECT_EQ(rkl_seek(h, 50), 1);
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    EXPECT_EQ(rkl_seek(h, -1), 1);
    // Added to a current line above 0, this would overflow an int, so it has to be refused and
    // must not wrap to a negative line.
    EXPECT_EQ(rkl_skip(h, 0x7FFFFFFF), 1);
    EXPECT_EQ(rkl_seek(h, 0), 0);
    EXPECT_EQ(h->io_tell(h->stream), 512);
    RasterStat s{};
    EXPECT_EQ(rkl_get_stat(h, &s), 0);
    EXPECT_EQ(s.xsize, 200);
    EXPECT_EQ(s.bits, 16);
    EXPECT_EQ(s.standard, 7);
    EXPECT_EQ(s.capability, -1);
    rkl_close(h);
    EXPECT_EQ(rkl_int_error, 0);
}

TEST(RastkitRaw, RefusesBadGeometryAndMissingFiles) {
    TempDir dir;
    const std::string path = dir.file("img.raw");
    write_file(path, pattern(10));
    struct Case {
        int pixels, lines, bpp, offset;
    };
    // The last two cases have acceptable single values but a product of 2^32 bytes per line
    // (0x40000000 * 4 and 65536 * 65536), which would wrap to 0 in 32 bits.
    const Case bad[] = {{0, 1, 1, 0}, {1, -1, 1, 0}, {1, 1, 0, 0}, {1, 1, 1, -4}, {0x40000000, 1, 4, 0},
                        {65536, 1, 65536, 0}};
    for (const Case &c : bad) {
        EXPECT_EQ(rkl_open_raw_r(path.c_str(), c.pixels, c.lines, c.bpp, c.offset), nullptr);
        EXPECT_EQ(rkl_int_error, RKL_BADSIZE);
    }
    const std::string missing = dir.file("none.raw");
    EXPECT_EQ(rkl_open_raw_w(missing.c_str(), 4, 4, 1), nullptr);
    EXPECT_EQ(rkl_int_error, RKL_OPENFAIL);
    // Unlike rkl_open_w, the raw write open needs an existing file, which is why other tests write
    // an empty one first.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(rkl_open_raw_r("/INMEM/999999", 4, 4, 1, 0), nullptr);
    EXPECT_EQ(rkl_int_error, RKL_OPENFAIL);
}

TEST(RastkitRaw, ATruncatedFileFailsTheLineThatIsMissing) {
    // 20 bytes hold two lines of 8 and half of a third. The open still succeeds although 80 bytes
    // are declared; the lack shows only when the third line is read.
    MemImage mem(pattern(20));
    RFILE *h = rkl_open_raw_r(mem.name(), 8, 10, 1, 0);
    ASSERT_NE(h, nullptr);
    unsigned char line[8];
    EXPECT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(rkl_get_line(h, line), 1);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    int word = 0;
    EXPECT_EQ(rkl_get_hdr_data(h, 702, &word), 0);
    EXPECT_EQ(word, RKL_READFAIL);
    rkl_close(h);
}

TEST(RastkitRaw, TilesNeedATiledWritableHandle) {
    TempDir dir;
    const std::string path = dir.file("tiles.raw");
    write_file(path, {});
    RFILE *h = rkl_open_raw_w(path.c_str(), 8, 8, 1);
    ASSERT_NE(h, nullptr);
    // One tile of 4 by 4 pixels at one byte each.
    Bytes tile = pattern(16);
    void *bufs[1] = {tile.data()};
    EXPECT_EQ(h->Puttile(h, 1, bufs, nullptr), 0);
    EXPECT_EQ(static_cast<int>(h->last_error), RKL_UNTILEDFILE);
    // The refusal comes before any output, so the file is still empty.
    EXPECT_EQ(read_file(path).size(), 0u);

    int size = 4;
    ASSERT_EQ(rkl_set_hdr_data(h, 100, &size), 0);
    EXPECT_TRUE(h->flags & kFlagTiled);
    ASSERT_NE(h->tile_info, nullptr);
    // 8 pixels divided into tiles of 4 give two across.
    EXPECT_EQ(h->tile_info->tiles_across, 2);
    // The result is the number of bytes written, which is why a refusal returns 0 here and not 1
    // as in the line calls.
    EXPECT_EQ(h->Puttile(h, 1, bufs, nullptr), 16);
    EXPECT_TRUE(h->flags & kFlagHeaderWritten);
    // The image has 2 * 2 tiles, numbered from 0, so 4 is the first position past the end. For
    // tiles, cur_line counts tiles and not lines.
    h->cur_line = 4;
    EXPECT_EQ(h->Puttile(h, 1, bufs, nullptr), 0);
    EXPECT_EQ(static_cast<int>(h->last_error), RKL_PASTEND);
    EXPECT_EQ(h->Puttile(h, 2, bufs, nullptr), 0);
    rkl_close(h);
    // Only the one accepted tile may be in the file; the refused calls added nothing.
    EXPECT_EQ(read_file(path), tile);

    RFILE *r = rkl_open_raw_r(path.c_str(), 8, 8, 1, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rkl_set_hdr_data(r, 100, &size), 1);  // read-only handle
    EXPECT_EQ(rkl_int_error, RKL_NOTWRITABLE);
    EXPECT_EQ(r->Puttile(r, 1, bufs, nullptr), 0);
    EXPECT_EQ(static_cast<int>(r->last_error), RKL_NOTWRITABLE);
    rkl_close(r);
}

TEST(RastkitRawRoundTrip, ThroughAFile) {
    TempDir dir;
    const std::string path = dir.file("rt.raw");
    write_file(path, {});
    // 37 pixels of 3 bytes make an odd line length of 111 bytes, so any padding between lines
    // would break the comparison.
    const int width = 37 * 3, lines = 23;
    const Bytes data = pattern(static_cast<size_t>(width) * lines, 5);
    RFILE *w = rkl_open_raw_w(path.c_str(), 37, lines, 3);
    ASSERT_NE(w, nullptr);
    write_lines(w, data, lines, width);
    EXPECT_EQ(rkl_tell(w), lines);
    rkl_close(w);
    EXPECT_EQ(read_file(path), data);

    RFILE *r = rkl_open_raw_r(path.c_str(), 37, lines, 3, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(read_lines(r, lines, width), data);
    unsigned char extra[111];
    EXPECT_EQ(rkl_get_line(r, extra), 1);  // nothing after the last line
    rkl_close(r);
}

TEST(RastkitRawRoundTrip, ThroughAMemoryImage) {
    const int width = 64, lines = 9;
    const Bytes data = pattern(static_cast<size_t>(width) * lines, 11);
    // The image is given its full size of 64 * 9 = 576 zero bytes beforehand, so data found in it
    // later must come from the writes.
    MemImage mem(Bytes(data.size(), 0));
    RFILE *w = rkl_open_raw_w(mem.name(), width, lines, 1);
    ASSERT_NE(w, nullptr);
    write_lines(w, data, lines, width);
    rkl_close(w);
    EXPECT_EQ(Bytes(mem.record().buffer, mem.record().buffer + data.size()), data);
    RFILE *r = rkl_open_raw_r(mem.name(), width, lines, 1, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(read_lines(r, lines, width), data);
    rkl_close(r);
}

TEST(RastkitRawRoundTrip, ModifyChangesOnlyTheLineWritten) {
    TempDir dir;
    const std::string path = dir.file("m.raw");
    const Bytes data = pattern(16 + 10 * 8, 2);
    write_file(path, data);
    RFILE *m = rkl_open_raw_m(path.c_str(), 8, 10, 1, 16);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->flags & kFlagHeaderWritten);
    int v = 99;
    // The call returns 0 although it changes nothing; the check of xsize below shows that the
    // value was dropped.
    EXPECT_EQ(rkl_set_hdr_data(m, 1, &v), 0);  // header counts as written: ignored
    EXPECT_EQ(m->xsize, 8);
    ASSERT_EQ(rkl_seek(m, 4), 0);
    unsigned char line[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(rkl_put_line(m, line), 0);
    EXPECT_EQ(rkl_tell(m), 5);
    rkl_close(m);
    Bytes expected = data;
    std::memcpy(expected.data() + 16 + 32, line, 8);
    EXPECT_EQ(read_file(path), expected);
}

TEST(RastkitRaw, HandlesServeSeveralThreads) {
    const int width = 32, lines = 40;
    const Bytes data = pattern(static_cast<size_t>(width) * lines, 6);
    // Two images with the same content, each with its own handle and its own thread; no handle is
    // shared.
    MemImage a(data), b(data);
    RFILE *ha = rkl_open_raw_r(a.name(), width, lines, 1, 0);
    RFILE *hb = rkl_open_raw_r(b.name(), width, lines, 1, 0);
    ASSERT_NE(ha, nullptr);
    ASSERT_NE(hb, nullptr);
    Bytes got_a, got_b;
    auto reader = [&](RFILE *h, Bytes *out) {
        Bytes line(width);
        for (int i = 0; i < lines; ++i) {
            // A failure just ends the thread and leaves a short result, which the comparison after
            // the joins reports.
            if (rkl_get_line(h, line.data()) != 0) return;
            out->insert(out->end(), line.begin(), line.end());
        }
    };
    std::thread ta(reader, ha, &got_a), tb(reader, hb, &got_b);
    ta.join();
    tb.join();
    EXPECT_EQ(got_a, data);
    EXPECT_EQ(got_b, data);
    rkl_close(ha);
    rkl_close(hb);
}

// Runs `body` in a child process whose standard input or output is `fd`;
// returns the child's exit status.
template <class Body>
int in_child(int target_fd, int fd, Body body) {
    // Flushed before the fork so that the child does not inherit pending output and write it into
    // the redirected stream.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fd, target_fd);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 100 stands for a child that was killed, and so must not be used as a result by any body.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(RastkitRawRoundTrip, ThroughTheStandardStreams) {
    TempDir dir;
    const int width = 20, lines = 6;
    const Bytes data = pattern(static_cast<size_t>(width) * lines, 4);
    const std::string out_path = dir.file("stdout.raw");
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out_fd, 0);
    // Checks made in the child would not reach the parent's test result, so the body returns a
    // different number for each step that can fail.
    const int written = in_child(1, out_fd, [&] {
        RFILE *w = rkl_open_raw_w(nullptr, width, lines, 1);
        if (w == nullptr) return 1;
        for (int i = 0; i < lines; ++i) {
            if (rkl_put_line(w, const_cast<unsigned char *>(data.data()) + i * width) != 0) return 2;
        }
        rkl_close(w);
        // Closing flushed standard output but left it open.
        return std::fputs("!", stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 3;
    });
    ::close(out_fd);
    EXPECT_EQ(written, 0);
    // One byte longer than the data and filled with '!', so after the copy the last byte is the
    // mark written after the close.
    Bytes expected(data.size() + 1, '!');
    std::memcpy(expected.data(), data.data(), data.size());
    EXPECT_EQ(read_file(out_path), expected);

    // Standard input from a pipe: the offset is skipped by reading.
    int pipe_fd[2];
    ASSERT_EQ(::pipe(pipe_fd), 0);
    // Seven filler bytes come before the samples. All 127 bytes fit in the pipe's buffer, so the
    // write finishes before any reader exists.
    Bytes feed(7 + data.size(), 0xEE);
    std::memcpy(feed.data() + 7, data.data(), data.size());
    ASSERT_EQ(::write(pipe_fd[1], feed.data(), feed.size()), static_cast<ssize_t>(feed.size()));
    ::close(pipe_fd[1]);
    const int read_back = in_child(0, pipe_fd[0], [&] {
        RFILE *r = rkl_open_raw_r(nullptr, width, lines, 1, 7);
        if (r == nullptr) return 1;
        Bytes line(width);
        for (int i = 0; i < lines; ++i) {
            if (rkl_get_line(r, line.data()) != 0) return 2;
            // If the offset were ignored or miscounted, the very first line would already differ
            // and give 3.
            if (std::memcmp(line.data(), data.data() + i * width, width) != 0) return 3;
        }
        rkl_close(r);
        return 0;
    });
    ::close(pipe_fd[0]);
    EXPECT_EQ(read_back, 0);
}

}  // namespace

}  // namespace core_raw_test

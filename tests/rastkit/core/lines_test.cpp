// Line access through a small test format, header data, the random-access
// index and the number conversions.
#include "rk_test_util.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <thread>

namespace core_lines_test {

using namespace rktest;

namespace {

// ---- a test format ------------------------------------------------------------
// Lines are read from the stream like raw lines (xsize bytes per band) by the
// common line reader, which advances the current line.
// A one-band file asked for three planes expands its samples into them.
int test_get_line(RFILE *h, int count, void **buffers) {
    // One band is read into the first buffer whatever the count. A short read raises before
    // cur_line moves, so a failed line is not counted as read.
    if (h->bands == 1) {
        auto *line = static_cast<unsigned char *>(buffers[0]);
        if (h->io_read(line, 1, static_cast<size_t>(h->xsize), h->stream) != static_cast<size_t>(h->xsize))
            return RKL_RAISE_R(h, RKL_READFAIL, "test", 0);
        // The first buffer is both the source of the samples and the first output plane, so the
        // expansion works in place and the other two planes are filled from it.
        if (count >= 3)
            rkl_apply_vlt_line(h, line, static_cast<unsigned char *>(buffers[1]), static_cast<unsigned char *>(buffers[2]),
                               h->xsize);
        h->cur_line += 1;
        return h->xsize;
    }
    for (int b = 0; b < count; ++b) {
        if (buffers[b] == nullptr) {
            // A null buffer means the band is not wanted. Its bytes are still stepped over, or the
            // next band would be read from the wrong place.
            h->io_seek(h->stream, h->xsize, 1);
            continue;
        }
        if (h->io_read(buffers[b], 1, static_cast<size_t>(h->xsize), h->stream) != static_cast<size_t>(h->xsize))
            return RKL_RAISE_R(h, RKL_READFAIL, "test", 0);
    }
    // Counted once per line after the last band, not once per band.
    h->cur_line += 1;
    return h->xsize;
}

// Counts how often an index was really built, which is how the tests tell a rebuilt index from an
// adopted one.
int g_randomize_calls = 0;
int test_randomize(RFILE *h) {
    ++g_randomize_calls;
    h->line_index = static_cast<int32_t *>(std::calloc(static_cast<size_t>(h->ysize), sizeof(int32_t)));
    for (int i = 0; i < h->ysize; ++i) h->line_index[i] = h->data_offset + i * h->xsize * h->bands;
    return 0;
}

// The callback takes a handle alone, so the answer is kept in a global. A test that changes it
// puts 2 back, or later tests would see its format.
int g_format = 2;
int test_get_format(RFILE *) { return g_format; }

// A readable handle of the test format over `mem`.
RFILE *test_handle(MemImage &mem, int xsize, int ysize, int bands = 1) {
    // The image is opened as a one-band raw image and its slots are replaced afterwards. The band
    // count is also set after the open, so the data in `mem` must hold xsize * ysize * bands bytes
    // for full reads.
    RFILE *h = rkl_open_raw_r(mem.name(), xsize, ysize, 1, 0);
    h->bands = bands;
    h->Getline = rkl_generic_getline;
    h->Get_line = test_get_line;
    h->Randomize = test_randomize;
    return h;
}

TEST(RastkitLines, CommonReaderChecksTheLineAndFillsTheIndex) {
    MemImage mem(pattern(8 * 4));
    RFILE *h = test_handle(mem, 8, 4);
    // A zeroed index is supplied so the common reader has somewhere to note line starts as it
    // goes. With 8-byte lines, entry 1 becomes 8 and entry 3 becomes 24.
    h->line_index = static_cast<int32_t *>(std::calloc(4, sizeof(int32_t)));
    unsigned char line[8];
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(rkl_get_line(h, line), 0);
        EXPECT_EQ(std::memcmp(line, mem.data().data() + 8 * i, 8), 0);
    }
    EXPECT_EQ(h->line_index[1], 8);
    EXPECT_EQ(h->line_index[3], 24);
    // The four lines are used up, so the fifth read is refused and cur_line stays at 4.
    EXPECT_EQ(rkl_get_line(h, line), 1);
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    EXPECT_EQ(h->cur_line, 4);
    // The mode is forced on an open handle to reach the readability check. The line goes back to 0
    // so that running past the end cannot be the reason for the refusal, and the mode is restored
    // before the close.
    h->open_mode = kModeWrite;
    h->cur_line = 0;
    EXPECT_EQ(rkl_get_line(h, line), 1);
    EXPECT_EQ(rkl_int_error, RKL_NOTREADABLE);
    h->open_mode = kModeRead;
    rkl_close(h);
}

TEST(RastkitLines, InterleavedLinesPutBandsSideBySide) {
    const int x = 5;
    // The image is a single line stored plane by plane. Pixel i of band b lies at b * 5 + i and
    // must arrive at 3 * i + b: pixel 2 of band 1 moves from byte 7 to byte 7, while pixel 0 of
    // band 2 moves from byte 10 to byte 2.
    Bytes planes = pattern(3 * x);
    MemImage mem(planes);
    RFILE *h = test_handle(mem, x, 1, 3);
    Bytes out(4 * x, 0xEE);
    ASSERT_EQ(rkl_get_interleaved_line(h, out.data()), 0);
    for (int i = 0; i < x; ++i) {
        for (int b = 0; b < 3; ++b) EXPECT_EQ(out[3 * i + b], planes[b * x + i]);
    }
    // With id 35 every pixel takes four bytes; the fourth is left alone.
    rkl_rewind(h);
    int on = 1;
    ASSERT_EQ(rkl_set_hdr_data(h, 35, &on), 0);
    // The filler is put back so that an untouched fourth byte can be told from one that was
    // written.
    std::fill(out.begin(), out.end(), 0xEE);
    ASSERT_EQ(rkl_get_interleaved_line(h, out.data()), 0);
    for (int i = 0; i < x; ++i) {
        for (int b = 0; b < 3; ++b) EXPECT_EQ(out[4 * i + b], planes[b * x + i]);
        EXPECT_EQ(out[4 * i + 3], 0xEE);
    }
    // The interleaving flag must not stay set once the call is over, since later calls on the
    // handle would see it.
    EXPECT_FALSE(h->flags & kFlagInterleaving);
    rkl_close(h);
}

TEST(RastkitLines, InterleavedReadsOfOtherSampleSizesAreRefusedWithoutTheLock) {
    MemImage mem(pattern(16));
    RFILE *h = test_handle(mem, 4, 4, 3);
    h->bits = 4;
    rastkit::lock(h);  // held by this thread: a call that took it would wait forever
    int result = 0, word = 0;
    // The result and the error word are both taken inside the second thread, right after the call,
    // and are compared once it has been joined. The lock is released after the join, so the call
    // must finish while the lock is still held.
    std::thread other([&] {
        unsigned char out[16];
        result = rkl_get_interleaved_line(h, out);
        word = rkl_int_error;
    });
    other.join();
    rastkit::unlock(h);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(word, 0x0C2A811E);
    rkl_close(h);
}

Bytes g_written;
// Appends the planes in the order they are passed, so g_written shows how the writer split the
// pixels.
int test_put_line(RFILE *h, int count, void **buffers) {
    for (int b = 0; b < count; ++b) {
        const auto *p = static_cast<const unsigned char *>(buffers[b]);
        g_written.insert(g_written.end(), p, p + h->xsize);
    }
    return h->xsize;
}

TEST(RastkitLines, CommonWriterChecksAndSplitsInterleavedPixels) {
    TempDir dir;
    const std::string path = dir.file("w.raw");
    write_file(path, {});
    RFILE *h = rkl_open_raw_w(path.c_str(), 4, 2, 1);
    h->bands = 2;
    h->Putline = rkl_putline;
    h->Put_line = test_put_line;
    g_written.clear();
    // Four pixels of two bands, stored as pairs. The writer must hand over the first plane 1, 2,
    // 3, 4 and then the second plane 10, 20, 30, 40.
    const unsigned char px[8] = {1, 10, 2, 20, 3, 30, 4, 40};
    ASSERT_EQ(rkl_put_interleaved_line(h, const_cast<unsigned char *>(px)), 0);
    EXPECT_EQ(g_written, (Bytes{1, 2, 3, 4, 10, 20, 30, 40}));
    EXPECT_EQ(rkl_tell(h), 1);
    ASSERT_EQ(rkl_put_interleaved_line(h, const_cast<unsigned char *>(px)), 0);
    // Past the last line: refused, and the interleaved form does not advance.
    EXPECT_EQ(rkl_put_interleaved_line(h, const_cast<unsigned char *>(px)), 1);
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    EXPECT_EQ(rkl_tell(h), 2);
    // The plain form advances even after a failure.
    EXPECT_EQ(rkl_put_line(h, const_cast<unsigned char *>(px)), 1);
    EXPECT_EQ(rkl_tell(h), 3);
    // The 16-bit form is refused because of the data type and, unlike the plain 8-bit form above,
    // does not move the position. The word is RKL_UNSUPPORTED rather than RKL_PASTEND although the
    // position is already past the last line.
    h->dtype = 27;
    EXPECT_EQ(rkl_put_line16(h, const_cast<unsigned char *>(px)), 1);
    EXPECT_EQ(rkl_int_error, RKL_UNSUPPORTED);
    EXPECT_EQ(rkl_tell(h), 3);
    rkl_close(h);
}

TEST(RastkitLines, CompressedDataIsOnlyAppendedWhenModifying) {
    MemImage mem(pattern(32));
    // The image claims 8 lines of 8 bytes but holds 32 bytes. At position 0 a put would overwrite
    // existing compressed data, so it must fail with RKL_MODCOMP.
    RFILE *h = rkl_open_raw_m(mem.name(), 8, 8, 1, 0);
    h->dtype = 10;
    h->Putline = rkl_putline;
    h->Put_line = test_put_line;
    unsigned char line[8] = {};
    EXPECT_EQ(rkl_put_line(h, line), 1);
    EXPECT_EQ(rkl_int_error, RKL_MODCOMP);
    h->io_seek(h->stream, 0, 2);  // at the end of the data a line may be added
    g_written.clear();
    EXPECT_EQ(rkl_put_line(h, line), 0);
    EXPECT_EQ(g_written.size(), 8u);
    rkl_close(h);
}

// rle_size carries the room available on the way in and the size needed on the way out. With 10
// the call fails but still reports 40, so the caller can enlarge its buffer and try again; with 64
// it succeeds and reports the 40 used.
int test_rle_line(RFILE *h, int, void **) {
    if (h->rle_size < 40) {
        h->rle_size = 40;
        return RKL_RAISE_R(h, RKL_RLEBUFSMALL, "test", 0);
    }
    h->rle_size = 40;
    return 40;
}

TEST(RastkitLines, RunLengthReadsReportTheSizeNeeded) {
    MemImage mem(pattern(8));
    RFILE *h = test_handle(mem, 8, 1);
    h->Getrleline = test_rle_line;
    unsigned short runs[64];
    int size = 10;
    EXPECT_EQ(rkl_get_rle_line(h, runs, &size), 1);
    EXPECT_EQ(rkl_int_error, RKL_RLEBUFSMALL);
    EXPECT_EQ(size, 40);
    size = 64;
    EXPECT_EQ(rkl_get_rle_line(h, runs, &size), 0);
    EXPECT_EQ(size, 40);
    EXPECT_EQ(rkl_get_rle_strip(h, runs, &size), 1);  // default slot
    EXPECT_EQ(rkl_int_error, RKL_UNSUPPORTED);
    void *r = nullptr, *idx = nullptr;
    // The whole-image form is refused too, so the null pointers passed in need no freeing here.
    EXPECT_EQ(rkl_get_rle_image(h, &r, &idx), 1);
    rkl_close(h);
}

// Packed binary lines of 40 pixels (three 16-bit words per line).
int binary_get_line(RFILE *h, int, void **buffers) {
    auto *w = static_cast<unsigned char *>(buffers[0]);
    const uint16_t words[3] = {static_cast<uint16_t>(0x1234 + h->cur_line), 0xF0F0, 0x8001};
    std::memcpy(w, words, sizeof words);
    h->cur_line += 1;
    return 6;
}

// Setting the line number is enough for binary_get_line, which derives its words from cur_line.
// The stream position is left alone.
int binary_seek(RFILE *h, int line) {
    h->cur_line = line;
    return 0;
}

TEST(RastkitFileArea, CopiesBinaryColumnsBitByBitOrByWord) {
    MemImage mem(Bytes(1, 0));
    RFILE *h = test_handle(mem, 40, 4);
    h->dtype = 1;
    h->xsize = 40;
    h->Get_line = binary_get_line;
    h->Seek = binary_seek;
    uint16_t out[8] = {};
    // Pixels 3 to 18 do not start on a word boundary, so the output word is put together from two
    // source words.
    ASSERT_EQ(rkl_get_file_area(h, 18, 1, 3, 3, out, nullptr, nullptr), 0);  // corners in any order
    for (int line = 1; line < 3; ++line) {
        const uint32_t both = (static_cast<uint32_t>(0x1234 + line) << 16) | 0xF0F0u;
        const auto expected = static_cast<uint16_t>((both >> (32 - 3 - 16)) & 0xFFFF);
        EXPECT_EQ(out[line - 1], expected) << line;
    }
    uint16_t words[8] = {};
    // Column 16 is the start of the second word, so words can be copied as they are. A line of 40
    // pixels ends within its third word, and that word arrives complete as 0x8001, including the
    // low bit that lies beyond pixel 39.
    ASSERT_EQ(rkl_get_file_area(h, 16, 0, 100, 1, words, nullptr, nullptr), 0);  // clipped at the line's end
    EXPECT_EQ(words[0], 0xF0F0);
    EXPECT_EQ(words[1], 0x8001);
    EXPECT_EQ(words[2], 0);
    rkl_close(h);
}

TEST(RastkitFileArea, ExpandsOneBandIntoThreePlanes) {
    const Bytes data = pattern(6 * 3);
    MemImage mem(data);
    RFILE *h = test_handle(mem, 6, 3);
    h->Seek = binary_seek;
    Bytes r(8), g(8), b(8);
    // Columns 1 and 2 are both included, so a row of the area takes two bytes. Index 2 is then
    // column 1 of the second line, and index 3 is column 2 of it.
    ASSERT_EQ(rkl_get_file_area(h, 1, 0, 2, 2, r.data(), g.data(), b.data()), 0);
    // One band read as three: the line comes in the first plane.
    EXPECT_EQ(r[0], data[1]);
    EXPECT_EQ(r[1], data[2]);
    EXPECT_EQ(r[2], data[6 + 1]);
    EXPECT_EQ(g[3], data[6 + 2]);
    EXPECT_EQ(b[0], data[1]);
    rkl_close(h);
}

TEST(RastkitPalette, ExpandsIndicesAndScalesSamples) {
    RFILE *h = bare_handle();
    h->vlt_in = static_cast<unsigned char *>(std::malloc(6));
    const unsigned char vlt[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(h->vlt_in, vlt, 6);
    // Two entries of three bytes: index 0 gives 1, 2, 3 and index 1 gives 4, 5, 6. The index 200
    // in the line lies beyond them.
    h->vlt_in_entries = 2;
    h->vlt_bits = 8;
    unsigned char line[3] = {1, 0, 200};
    unsigned char g[3], b[3];
    rkl_apply_vlt_line(h, line, g, b, 3);
    EXPECT_EQ(line[0], 4);
    EXPECT_EQ(g[0], 5);
    EXPECT_EQ(b[1], 3);
    EXPECT_EQ(line[2], 0);  // index past the table reads as black
    // With 4-bit table entries the value is moved to the top of the byte, so 4 becomes 64. The
    // other two planes may be null when one plane is wanted.
    h->vlt_bits = 4;
    unsigned char l2[1] = {1};
    rkl_apply_vlt_line(h, l2, nullptr, nullptr, 1);
    EXPECT_EQ(l2[0], 4 << 4);
    // The table was allocated by the test, so it is freed and cleared here. Without a table the
    // same call takes the samples as grey levels and copies them to the three planes, scaled from
    // 4 bits: 15 becomes 0xF0 and 1 becomes 0x10.
    std::free(h->vlt_in);
    h->vlt_in = nullptr;
    h->bits = 4;
    unsigned char grey[2] = {1, 15};
    unsigned char g2[2], b2[2];
    rkl_apply_vlt_line(h, grey, g2, b2, 2);
    EXPECT_EQ(grey[1], 0xF0);
    EXPECT_EQ(b2[0], 0x10);
    unsigned char s[1] = {3};
    // The raw-sample flag turns the scaling off, so 3 stays 3; once the flag is cleared, the same
    // sample becomes 0x30.
    h->flags |= kFlagRawSamples;
    rkl_scale_line_bits(h, s, 1);
    EXPECT_EQ(s[0], 3);
    h->flags &= ~kFlagRawSamples;
    rkl_scale_line_bits(h, s, 1);
    EXPECT_EQ(s[0], 0x30);
    rkl_close(h);
}

TEST(RastkitRandomize, SavedIndexIsReusedUntilTheFileChanges) {
    TempDir dir;
    const std::string path = dir.file("idx.raw");
    write_file(path, pattern(16 * 8));
    RFILE *h = rkl_open_raw_r(path.c_str(), 16, 8, 1, 0);
    h->Randomize = test_randomize;
    g_randomize_calls = 0;
    ASSERT_EQ(rkl_randomize(h), 0);
    EXPECT_NE(h->randomize_stamp, 0);
    RasterRandomizeRecord rec{};
    // Saving moves the index instead of copying it: the handle's pointer becomes null and the
    // record now holds the block, which therefore outlives the close below.
    ASSERT_EQ(rkl_save_randomize(h, &rec), 0);
    EXPECT_EQ(h->line_index, nullptr);
    ASSERT_NE(rec.index, nullptr);
    EXPECT_EQ(rec.index[3], 48);
    rkl_close(h);

    // Same file, same stamp: the index is adopted.
    h = rkl_open_raw_r(path.c_str(), 16, 8, 1, 0);
    h->Randomize = test_randomize;
    // The address is kept to prove that the very same block is adopted. The load clears the
    // pointer in the record, so it could not be compared afterwards.
    int32_t *saved = rec.index;
    RasterRandomizeRecord copy = rec;
    // A separate block is needed because the load below gives the first one to the handle. This
    // copy is kept for the later case with an older stamp.
    copy.index = static_cast<int32_t *>(std::malloc(8 * sizeof(int32_t)));
    std::memcpy(copy.index, saved, 8 * sizeof(int32_t));
    ASSERT_EQ(rkl_load_randomize(h, &rec), 0);
    EXPECT_EQ(rec.index, nullptr);
    EXPECT_EQ(h->line_index, saved);
    // Still 1: the count from the first handle has not moved, so adopting the index did not call
    // the format's builder.
    EXPECT_EQ(g_randomize_calls, 1);
    // A handle that has an index frees the caller's.
    RasterRandomizeRecord again{copy.stamp, static_cast<int32_t *>(std::malloc(4))};
    ASSERT_EQ(rkl_load_randomize(h, &again), 0);
    EXPECT_EQ(again.index, nullptr);
    rkl_close(h);

    // An older stamp: the file was written since, so the index is rebuilt.
    h = rkl_open_raw_r(path.c_str(), 16, 8, 1, 0);
    h->Randomize = test_randomize;
    // One less is enough to count as a different file state. The offered index is then dropped and
    // test_randomize runs for the second time, leaving a fresh index in the handle.
    copy.stamp -= 1;
    ASSERT_EQ(rkl_load_randomize(h, &copy), 0);
    EXPECT_EQ(copy.index, nullptr);
    EXPECT_EQ(g_randomize_calls, 2);
    ASSERT_NE(h->line_index, nullptr);
    rkl_close(h);

    h = rkl_open_raw_w(path.c_str(), 16, 8, 1);
    EXPECT_EQ(rkl_randomize(h), 1);
    EXPECT_EQ(rkl_int_error, RKL_NOTREADABLE);
    rkl_close(h);
}

TEST(RastkitRandomize, StampFollowsTheFileTimeFormula) {
    // 2020-01-01 00:00:00 UTC as a 100-ns file time.
    const uint64_t t = (1577836800ULL + 11644473600ULL) * 10000000ULL;
    const uint32_t hi = static_cast<uint32_t>(t >> 32), lo = static_cast<uint32_t>(t);
    // The stamp keeps bits 24 to 54 of the file time, so one step is 2^24 units of 100 ns, about
    // 1.7 seconds; writes closer together than that can share a stamp. The mask clears the sign
    // bit, which keeps the result from being negative.
    EXPECT_EQ(rastkit::stamp_from_file_time(t), static_cast<int32_t>(((hi << 8) & 0x7FFFFFFF) | (lo >> 24)));
    EXPECT_GE(rastkit::stamp_from_file_time(t), 0);
}

// ---- header data ---------------------------------------------------------------

TEST(RastkitHeaderData, CoreIdsAndTheirRefusals) {
    MemImage mem(pattern(64));
    RFILE *h = test_handle(mem, 8, 8);
    h->Get_format = test_get_format;
    int v = 0;
    double m[16];
    // Filled with 7 so that the zeros and ones of the matrix must have been written by the call.
    for (double &d : m) d = 7.0;
    ASSERT_EQ(rkl_get_hdr_data(h, 4, m), 0);
    EXPECT_EQ(rkl_int_error, 0);  // raw slot knows every id
    RFILE *plain = bare_handle();
    // The raw handle's own slot accepts the id without an error, so the slot of a bare handle is
    // borrowed to see the other behaviour. It is a function pointer, so it stays valid after that
    // handle is closed.
    h->Get_hdr_data = plain->Get_hdr_data;
    rkl_close(plain);
    // The call returns 0 and still sets the error word, so the return value alone does not show
    // that the format lacked the data. The buffer gets a 4 by 4 identity matrix, with ones at 0,
    // 5, 10 and 15.
    EXPECT_EQ(rkl_get_hdr_data(h, 4, m), 0);
    EXPECT_EQ(rkl_int_error, 0x0C2A8136);
    EXPECT_EQ(m[0], 1.0);
    EXPECT_EQ(m[5], 1.0);
    EXPECT_EQ(m[1], 0.0);
    EXPECT_EQ(m[15], 1.0);

    EXPECT_EQ(rkl_get_hdr_data(h, 20, &v), 0);  // get goes to the format
    EXPECT_EQ(rkl_int_error, RKL_UNSUPPORTED);
    EXPECT_EQ(rkl_get_hdr_data(h, 34, &v), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADFIELD);
    EXPECT_EQ(rkl_get_hdr_data(h, 12345, &v), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADFIELD);

    g_format = 26;
    h->bits = 16;
    ASSERT_EQ(rkl_get_hdr_data(h, 403, &v), 0);
    EXPECT_EQ(v, 3);
    // Asking for id 403 also refreshes the stored type: dtype now holds what the format callback
    // answered.
    EXPECT_EQ(h->dtype, 26);
    // The stub reports success without filling anything in, so the -1 checked below must come from
    // rkl_get_stat itself.
    h->Get_stat = [](RFILE *, RasterStat *) { return 0; };
    RasterStat s{};
    ASSERT_EQ(rkl_get_stat(h, &s), 0);
    EXPECT_EQ(s.type_class, -1);
    g_format = 2;

    // Read-only handles: view settings only.
    v = 5;
    EXPECT_EQ(rkl_set_hdr_data(h, 2, &v), 1);
    EXPECT_EQ(rkl_int_error, RKL_NOTWRITABLE);
    v = 1;
    EXPECT_EQ(rkl_set_hdr_data(h, 404, &v), 0);
    EXPECT_EQ(rkl_set_hdr_data(h, 701, &v), 0);
    EXPECT_TRUE(h->flags & kFlagRawSamples);
    v = 2;
    EXPECT_EQ(rkl_set_hdr_data(h, 701, &v), 0);  // only 1 sets it
    EXPECT_FALSE(h->flags & kFlagRawSamples);
    EXPECT_EQ(rkl_get_hdr_data(h, 402, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(rkl_get_hdr_data(h, 407, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(rkl_get_hdr_data(h, 32, &v), 0);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(rkl_set_active_ov(h, -1), 0);  // already selected: the format is not asked
    EXPECT_EQ(rkl_set_active_ov(h, 2), 1);
    EXPECT_EQ(rkl_int_error, RKL_UNSUPPORTED);
    rkl_close(h);
}

TEST(RastkitHeaderData, WritableHandlesChangeSizesTilesAndImages) {
    TempDir dir;
    const std::string path = dir.file("h.raw");
    write_file(path, {});
    RFILE *h = rkl_open_raw_w(path.c_str(), 1000, 600, 1);
    int v = 20;
    // Id 20 is passed on to the format when read, as the test above shows, but setting it is
    // refused even on a writable handle.
    EXPECT_EQ(rkl_set_hdr_data(h, 20, &v), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADFIELD);
    v = 256;
    // One size makes square tiles, and the counts round up: 1000 / 256 needs 4 across and 600 /
    // 256 needs 3 down. Setting 0 afterwards turns tiling off again.
    ASSERT_EQ(rkl_set_hdr_data(h, 100, &v), 0);
    RasterStat s{};
    rkl_get_stat(h, &s);
    EXPECT_EQ(s.tile_width, 256);
    EXPECT_EQ(s.tiles_across, 4);
    EXPECT_EQ(s.tiles_down, 3);
    v = 0;
    ASSERT_EQ(rkl_set_hdr_data(h, 100, &v), 0);
    EXPECT_FALSE(h->flags & kFlagTiled);
    v = 3;
    // The call fails, yet the multi-image flag is set on the handle all the same, so a failure
    // here does not mean that nothing changed.
    EXPECT_EQ(rkl_set_hdr_data(h, 402, &v), 1);  // the format has one image only
    EXPECT_TRUE(h->flags & kFlagMultiImage);
    v = 3;
    EXPECT_EQ(rkl_set_hdr_data(h, 506, &v), 0);
    EXPECT_EQ(h->bands, 3);
    // Old-style application data goes in before the header.
    unsigned char block[4] = {9, 8, 7, 6};
    EXPECT_EQ(rkl_put_obsolete_app_data(h, 10, 4, block), 0);
    EXPECT_EQ(rkl_write_header(h), 0);
    EXPECT_EQ(rkl_put_obsolete_app_data(h, 10, 4, block), 1);
    EXPECT_EQ(rkl_int_error, RKL_HDRFULL);
    v = 7;
    EXPECT_EQ(rkl_set_hdr_data(h, 506, &v), 0);  // write-only: still stored
    EXPECT_EQ(h->bands, 7);
    rkl_close(h);
    const Bytes content = read_file(path);
    // Four bytes written at offset 10 make 14 in total. The put refused after the header has added
    // nothing.
    ASSERT_EQ(content.size(), 14u);
    EXPECT_EQ(content[10], 9);
    EXPECT_EQ(content[13], 6);

    // The file is reopened as a single line of 14 pixels, so the block can be seen both as
    // application data and as ordinary samples.
    RFILE *r = rkl_open_raw_r(path.c_str(), 14, 1, 1, 0);
    unsigned char back[4] = {};
    EXPECT_EQ(rkl_get_obsolete_app_data(r, 10, 4, back), 0);
    EXPECT_EQ(std::memcmp(back, block, 4), 0);
    // Four bytes from offset 12 would end at 16, past the 14 in the file. This failed read has to
    // restore the position as well, or the line read below would not start at 0.
    EXPECT_EQ(rkl_get_obsolete_app_data(r, 12, 4, back), 1);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    unsigned char line[14];
    EXPECT_EQ(rkl_get_line(r, line), 0);  // the position was restored
    EXPECT_EQ(line[10], 9);
    rkl_close(r);
}

TEST(RastkitHeaderData, WritingTheHeaderOfAMemoryImageNotesItsSize) {
    MemImage mem(Bytes(32, 0));
    RFILE *h = rkl_open_raw_w(mem.name(), 8, 4, 1);
    // The stream is moved to 12 to stand for a header already written; that position is what ends
    // up in header_size.
    h->io_seek(h->stream, 12, 0);
    ASSERT_EQ(rkl_write_header(h), 0);
    EXPECT_EQ(mem.record().header_size, 12);
    EXPECT_TRUE(h->flags & kFlagHeaderWritten);
    int v = 0;
    EXPECT_EQ(rkl_put_vlt(h, &v), 0);
    // The handle keeps the caller's pointer, not a copy, so the table must stay alive for as long
    // as the handle may use it.
    EXPECT_EQ(h->vlt_out, &v);
    rkl_close(h);
}

// ---- conversions -----------------------------------------------------------------

TEST(RastkitConvert, PacksAndUnpacksBinaryLines) {
    const unsigned char px[4] = {10, 200, 128, 127};
    unsigned short w[2] = {0xFFFF, 0xFFFF};
    // A sample equal to the threshold counts as set: 10, 200, 128, 127 give the bits 0110. They
    // fill the word from the top, making 0x6000 with the unused bits cleared, and the second word
    // is not touched.
    EXPECT_EQ(rkl_pack_binary(w, px, 4, 128), 0);
    EXPECT_EQ(w[0], 0x6000);
    EXPECT_EQ(w[1], 0xFFFF);
    Bytes many(20);
    // Twenty pixels reach into a second word, so the round trip covers a partly used one. The
    // unpacker returns the address after the last word it used, here packed + 2.
    for (size_t i = 0; i < many.size(); ++i) many[i] = (i % 3 == 0) ? 255 : 0;
    unsigned short packed[2] = {};
    rkl_pack_binary(packed, many.data(), 20, 1);
    Bytes back(20);
    const unsigned short *end = rkl_unpack_binary(packed, back.data(), 20, 0, 255);
    EXPECT_EQ(back, many);
    EXPECT_EQ(end, packed + 2);
}

TEST(RastkitConvert, SwapsBytes) {
    EXPECT_EQ(rkl_swapshort(0x1234), 0x3412);
    EXPECT_EQ(rkl_swaplong(0x11223344u), 0x44332211u);
    EXPECT_EQ(rkl_swapdouble(rkl_swapdouble(3.25)), 3.25);
    const double one = 1.0;
    const double swapped = rkl_swapdouble(one);
    // The swapped value is compared byte by byte, since its bit pattern no longer stands for a
    // useful number.
    unsigned char a[8], b[8];
    std::memcpy(a, &one, 8);
    std::memcpy(b, &swapped, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], b[7 - i]);
}

TEST(RastkitConvert, VaxDoublesRoundTrip) {
    // The word 0x4080 has exponent 129, which less the bias of 128 leaves 1. With the hidden
    // leading bit the fraction is 0.5, and 0.5 * 2 is 1.0.
    const unsigned char one[8] = {0x80, 0x40, 0, 0, 0, 0, 0, 0};  // words 0x4080, 0, 0, 0
    double d = -1;
    ASSERT_EQ(rkl_vax_ieee_dbl(one, &d), 0);
    EXPECT_EQ(d, 1.0);
    const unsigned char zero[8] = {};
    rkl_vax_ieee_dbl(zero, &d);
    EXPECT_EQ(d, 0.0);
    // This VAX layout has more fraction bits than an IEEE double but a smaller exponent range.
    // Values within that range therefore come back exactly, and the comparison needs no tolerance.
    const double values[] = {1.0, -2.5, 3.141592653589793, 1e-10, 12345.678, -0.0, 0.0, 6.02e23};
    unsigned char vax[8 * 8];
    // Despite its name the function takes doubles here and writes eight bytes for each, hence the
    // 8 * 8 buffer.
    ASSERT_EQ(rkl_flt32_to_fltvax(8, values, vax), 0);
    EXPECT_EQ(vax[0], 0x80);
    EXPECT_EQ(vax[1], 0x40);
    for (int i = 0; i < 8; ++i) {
        double back = -1;
        rkl_vax_ieee_dbl(vax + 8 * i, &back);
        EXPECT_EQ(back, std::fabs(values[i]) == 0.0 ? 0.0 : values[i]) << i;
    }
}

}  // namespace

namespace {

// A format without 16-bit samples refuses the 16-bit line exports: the
// export fails (1) with RKL_UNSUPPORTED and leaves the buffer alone.
TEST(RastkitLines16, RefusalsFail) {
    MemImage mem(pattern(64));
    RFILE *h = test_handle(mem, 8, 8);
    uint16_t line[8];
    // A recognisable filler shows that a refused read has written nothing to the line.
    std::fill(std::begin(line), std::end(line), 0xBEEF);
    EXPECT_EQ(rkl_get_line16(h, line), 1);
    EXPECT_EQ(rkl_int_error, RKL_UNSUPPORTED);
    for (uint16_t v : line) EXPECT_EQ(v, 0xBEEF);
    rkl_close(h);

    TempDir dir;
    const std::string path = dir.file("w.bmp");
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 4), 0);
    int v = 8;
    rkl_set_hdr_data(w, 1, &v);
    rkl_set_hdr_data(w, 2, &v);
    // The handle is writable, so the refusal comes from the sample size and not from the open
    // mode. The 16-bit tile read below reports failure through its return value too.
    EXPECT_EQ(rkl_put_line16(w, line), 1);
    EXPECT_EQ(rkl_int_error, RKL_UNSUPPORTED);
    uint16_t tile[64] = {};
    int result = 0;
    EXPECT_EQ(rkl_get_tile16(w, tile, &result), 1);
    rkl_close(w);
}

}  // namespace

namespace {

// A line reader that answers success without moving to the next line (a
// format fault): the resampled view gives up with an error instead of
// asking it again and again.
int g_stuck_calls = 0;
int stuck_get_line(RFILE *h, int, void **buffers) {
    ++g_stuck_calls;
    // The late advance is a way out for a failing test: a loop that kept asking would end and fail
    // the check on the call count instead of hanging the run.
    if (g_stuck_calls > 1000) h->cur_line += 1;  // would end a loop that kept asking
    std::memset(buffers[0], 7, static_cast<size_t>(h->xsize));
    return h->xsize;
}

TEST(RastkitSquetch, ALineReaderThatDoesNotAdvanceEndsTheView) {
    MemImage mem(pattern(64 * 64));
    RFILE *h = test_handle(mem, 64, 64);
    h->Get_line = stuck_get_line;
    g_stuck_calls = 0;
    // Going from 64 lines to 16 makes one output line stand for four source lines, so the view
    // depends on the reader moving cur_line forward.
    ASSERT_EQ(rkl_squetch_line(h, 16, 16), 0);
    unsigned char line[64];
    int failures = 0;
    // Failures are added up over four reads, because the test does not fix which of them must
    // report the fault.
    for (int y = 0; y < 4; ++y) failures += rkl_get_line(h, line) != 0;
    EXPECT_GT(failures, 0);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    // The limit covers the four reads together, so the view must give up after a few calls and not
    // retry until the stub finally advances.
    EXPECT_LT(g_stuck_calls, 10);
    rkl_close(h);
}

}  // namespace
}  // namespace core_lines_test

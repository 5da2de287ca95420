// Opening: format detection (as a table of signatures), memory image names,
// and the write opens with their choice of standard.
#include "rk_test_util.h"
#include "rastkit/src/formats/formats.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace core_open_test {

using namespace rktest;

namespace {

// Puts the given bytes at the front of a buffer of blanks. The blanks count as content: a 32-bit
// field read beyond the head comes out as 0x20202020, and several expected words in the signature
// table rest on that. The head must fit in size, because the loop does not check it.
Bytes with_bytes(std::initializer_list<int> head, size_t size = 600) {
    Bytes b(size, 0x20);
    size_t i = 0;
    for (int v : head) b[i++] = static_cast<unsigned char>(v);
    return b;
}

Bytes text_head(const std::string &s, size_t size = 600) {
    Bytes b(size, 0x20);
    std::memcpy(b.data(), s.data(), s.size());
    return b;
}

// Builds a header with little-endian offset and length fields at bytes 20 and 24 and a 16-bit
// checksum at byte 28. Three variants come out of it: checksum not computed, computed correctly,
// and computed and then spoiled.
Bytes eps_header(uint32_t offset, uint32_t length, bool real_checksum, bool break_checksum) {
    Bytes b(64, 0);
    b[0] = 0xC5; b[1] = 0xD0; b[2] = 0xD3; b[3] = 0xC6;
    for (int i = 0; i < 4; ++i) {
        // Least significant byte first, so an offset of 64 is stored as 40 00 00 00.
        b[20 + i] = static_cast<unsigned char>(offset >> (8 * i));
        b[24 + i] = static_cast<unsigned char>(length >> (8 * i));
    }
    // This value stays in the header when no checksum is computed. The "eps unchecked" row shows
    // that such a header gets as far as one with a correct sum.
    uint16_t sum = 0xFFFF;
    if (real_checksum) {
        sum = 0;
        // XORs the fourteen little-endian words in bytes 0 to 27, which stops just short of the
        // checksum field itself. For offset 64 and length 10 that is 0xD0C5 ^ 0xC6D3 = 0x1616,
        // then ^ 0x0040 ^ 0x000A = 0x165C, stored as 5C 16.
        for (int i = 0; i < 28; i += 2) sum ^= static_cast<uint16_t>(b[i] | (b[i + 1] << 8));
        // Flipping one bit is enough to guarantee a mismatch: 0x165C becomes 0x165D while the rest
        // of the header stays valid.
        if (break_checksum) sum ^= 1;
    }
    b[28] = static_cast<unsigned char>(sum & 0xFF);
    b[29] = static_cast<unsigned char>(sum >> 8);
    return b;
}

Bytes ir_file() {
    Bytes b(400, 0x41);
    const unsigned char trailer[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x1A, 0x1A, 0x55, 0x64, 0x73, 0x82, 0x43, 0x4A};
    // The marker is placed by its distance from the end, not from the start: 400 - 344 = 56, so it
    // fills bytes 56 to 71. A file shorter than 344 bytes has no such position, which is what the
    // 100-byte row in the table covers.
    std::memcpy(b.data() + 400 - 344, trailer, 16);
    return b;
}

// A writable standard whose writer is not built yet, or -1.
struct DetectCase {
    const char *label;
    Bytes content;
    // Zero means the open returns null without raising any word.
    int expected;  // error word of the failed open (the formats are not built yet)
};

class Detection : public ::testing::TestWithParam<DetectCase> {};

// Null is expected for every row, so the error word is what tells one refusal from another. The
// label is printed with a mismatch to identify the row.
TEST_P(Detection, RecognisesTheSignatureOrRefusesCleanly) {
    const DetectCase &c = GetParam();
    MemImage mem(c.content);
    // Cleared for each row, so that a word left by an earlier open cannot be taken for this one's,
    // which matters most for the rows that expect 0.
    rkl_int_error = 0;
    EXPECT_EQ(rkl_open_r(mem.name()), nullptr);
    EXPECT_EQ(rkl_int_error, c.expected) << c.label;
}

// Neighbouring rows often differ in a single byte or field, so that one condition decides the
// outcome: the second byte of the two pcx rows is 5 or 1, and the eps rows vary only the offset or
// the checksum. When adding a row, remember that the blank filler is read as header data too.
INSTANTIATE_TEST_SUITE_P(
    Signatures, Detection,
    ::testing::Values(
        // TRVN is detected; these headers carry no valid data type.
        DetectCase{"trvn", with_bytes({0, 0, 0xFE, 0x01}), RKL_READFAIL},
        DetectCase{"trvn 8 9", with_bytes({8, 9, 0xFE, 0x00}), RKL_READFAIL},
        DetectCase{"not trvn FEFF", with_bytes({0, 0, 0xFE, 0xFF}), RKL_READFAIL},
        DetectCase{"not trvn byte0", with_bytes({7, 0, 0xFE, 0x01}), RKL_READFAIL},
        DetectCase{"tiff II", text_head("II*\0"), RKL_READFAIL},
        DetectCase{"tiff MM", text_head("MM\0*"), RKL_READFAIL},
        DetectCase{"gif", text_head("GIF89a"), RKL_READFAIL},  // no image separator
        DetectCase{"bmp", text_head("BM"), RKL_READFAIL},  // header size 0x20202020
        DetectCase{"raster text", text_head("Raster!"), RKL_READFAIL},  // no version number
        DetectCase{"jfif", text_head("\xFF\xD8\xFF\xE0xxJFIF"), RKL_READFAIL},  // no frame
        DetectCase{"eps unchecked", eps_header(64, 10, false, false), RKL_READFAIL},
        DetectCase{"eps checked", eps_header(64, 10, true, false), RKL_READFAIL},
        DetectCase{"eps bad checksum", eps_header(64, 10, true, true), 0},
        DetectCase{"eps no tiff", eps_header(0, 10, false, false), 0},
        DetectCase{"catalogue", text_head("SUPERT!"), RKL_BADFORMAT},  // no sizes, no files
        DetectCase{"pnm", text_head("P5\n"), RKL_READFAIL},  // no size
        DetectCase{"not pnm", text_head("P7\n"), RKL_READFAIL},
        DetectCase{"sun", with_bytes({0x59, 0xA6, 0x6A, 0x95}), RKL_UNSUPPORTED},  // type 0x20202020
        DetectCase{"sun swapped", with_bytes({0x95, 0x6A, 0xA6, 0x59}), RKL_UNSUPPORTED},
        DetectCase{"hrf", text_head("CADC/KR RST"), RKL_BADFORMAT},  // version "  "
        DetectCase{"pcx", with_bytes({10, 5, 1, 8}), RKL_UNSUP_PCX},
        DetectCase{"pcx version 1", with_bytes({10, 1, 1, 8}), RKL_READFAIL},
        DetectCase{"symbol", text_head("FONT"), RKL_READFAIL},  // 256 characters, no directory
        DetectCase{"icon with its image beyond the end", with_bytes({0, 0, 1, 0, 1, 0, 32, 32, 16, 0, 0, 0, 0, 0}),
                   RKL_READFAIL},
        DetectCase{"icon bad size", with_bytes({0, 0, 1, 0, 1, 0, 33, 32, 16, 0, 0, 0, 0, 0}), RKL_READFAIL},
        DetectCase{"cals", text_head("srcdocid: x"), RKL_READFAIL},  // shorter than its text header
        DetectCase{"cals spec", text_head("specversion: x"), RKL_READFAIL},
        DetectCase{"cals A0", with_bytes({0xA0}), RKL_BADFORMAT2},  // a document of blanks
        DetectCase{"nitf", text_head("NITF02.10"), RKL_UNSUP_NITF},
        DetectCase{"not nitf", text_head("NITF2.100"), RKL_READFAIL},
        DetectCase{"xbm with more lines than text",
                   text_head("#define a_width 8\n#define a_height 2000\nstatic char a_bits[] = {0,0};\n"), RKL_READFAIL},
        DetectCase{"run-length scan", ir_file(), RKL_BADFORMAT2},  // no trailer entries
        DetectCase{"short file has no trailer", Bytes(100, 0x41), RKL_READFAIL},
        DetectCase{"targa", with_bytes({0, 0, 2}), RKL_READFAIL},
        DetectCase{"text", text_head("hello world"), RKL_READFAIL},
        DetectCase{"empty", Bytes{}, RKL_READFAIL}));

// The first four files have the same content, so the difference between 0 and RKL_READFAIL can
// only come from their names. Both upper and lower case names are covered.
TEST(RastkitOpen, NameTestsComeAfterTheSignatures) {
    TempDir dir;
    struct Case {
        const char *name;
        Bytes content;
        int expected;
    };
    const Case cases[] = {
        {"mapr.mrg", text_head("hello"), 0},          // MRG companion: refused without an error word
        {"MAP3.MRG", text_head("hello"), 0},
        {"maph.mrg", text_head("hello"), RKL_READFAIL},  // the MRG reader refuses the short header
        {"x241.MRG", text_head("hello"), RKL_READFAIL},
        {"tiffh.mrg", text_head("II*\0"), RKL_READFAIL},  // the signature wins: the TIFF reader refuses it
    };
    for (const Case &c : cases) {
        const std::string path = dir.file(c.name);
        write_file(path, c.content);
        // Starting from -1 rather than 0 means that an expected 0 proves the open reset the word
        // itself.
        rkl_int_error = -1;
        EXPECT_EQ(rkl_open_r(path.c_str()), nullptr) << c.name;
        EXPECT_EQ(rkl_int_error, c.expected) << c.name;
    }
}

TEST(RastkitOpen, MemoryNamesMustNameALiveImage) {
    rkl_int_error = 0;
    EXPECT_EQ(rkl_open_r("/INMEM/0"), nullptr);
    // Number 0 is refused with a different word from a number that merely has no image behind it,
    // so the two checks cannot be merged.
    EXPECT_EQ(rkl_int_error, RKL_MALLOC);
    EXPECT_EQ(rkl_open_r("/INMEM/987654"), nullptr);
    EXPECT_EQ(rkl_int_error, RKL_OPENFAIL);
    int stale = 0;
    {
        MemImage mem(text_head("II*"));
        // The number is noted while the image is alive. The image is destroyed at the end of this
        // block, which leaves a number that was valid once and no longer is.
        stale = mem.id();
    }
    const std::string name = "/INMEM/" + std::to_string(stale);
    EXPECT_EQ(rkl_open_r(name.c_str()), nullptr);
    EXPECT_EQ(rkl_int_error, RKL_OPENFAIL);
    // A write open does not create an image for an unknown number either; it fails just as the
    // read open does.
    EXPECT_EQ(rkl_open_w(name.c_str()), nullptr);
    EXPECT_EQ(rkl_int_error, RKL_OPENFAIL);
}

TEST(RastkitOpen, MissingFilesAreNotCreated) {
    TempDir dir;
    const std::string path = dir.file("missing.trv");
    EXPECT_EQ(rkl_open_r(path.c_str()), nullptr);
    EXPECT_EQ(rkl_int_error, RKL_OPENFAIL);
    EXPECT_EQ(rkl_open_m(path.c_str()), nullptr);
    EXPECT_EQ(rkl_int_error, RKL_OPENFAIL);
    // Checked after both the read and the modify open, so neither of them may leave an empty file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(rkl_open_r(dir.file("").c_str()), nullptr);  // a folder is no raster file
    EXPECT_EQ(rkl_int_error, RKL_OPENFAIL);
}

TEST(RastkitOpen, ANullNameReadsStandardInputWithoutTheNameTests) {
    TempDir dir;
    const std::string path = dir.file("in.bin");
    write_file(path, text_head("II*\0"));
    // Output still buffered at the fork would exist in both processes and could be printed twice,
    // so it is flushed first. The child exists so that replacing descriptor 0 does not touch the
    // test program's own standard input.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ::dup2(fd, 0);
        RFILE *h = rkl_open_rm(nullptr, 1);  // the modify flag is ignored
        ::_exit(h == nullptr && rkl_int_error == RKL_READFAIL ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Both conditions are needed: a child killed by a signal has no exit status to trust, so a
    // crash in the open counts as a failure too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(RastkitOpenWrite, AnExistingCatalogueIsNotOverwritten) {
    TempDir dir;
    const std::string path = dir.file("cat.sut");
    // The 15 characters of text are padded with blanks to 40 bytes. The comparison at the end
    // covers all of them, so a truncation or a partial rewrite would show.
    const Bytes content = text_head("SUPERT!\n2 tiles", 40);
    write_file(path, content);
    // Opened as a catalogue ("2" is no keyword), never truncated.
    EXPECT_EQ(rkl_open_w(path.c_str()), nullptr);
    EXPECT_EQ(rkl_int_error, RKL_BADFORMAT);
    EXPECT_EQ(read_file(path), content);
}

// The hook receives nothing but the handle, so the count has to live outside the test. It must be
// reset before each use.
int g_free_specs_calls = 0;
void counting_free_specs(RFILE *) { ++g_free_specs_calls; }

TEST(RastkitSelectStandard, ChoosesFallsBackAndKeepsWhatItHas) {
    TempDir dir;
    const std::string path = dir.file("raw.bin");
    // The raw write open does not create its file, so an empty one has to exist beforehand.
    write_file(path, {});
    RFILE *h = rkl_open_raw_w(path.c_str(), 4, 2, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->standard, 7);

    // The same standard again: nothing happens, nothing is freed.
    h->Free_specs = counting_free_specs;
    g_free_specs_calls = 0;
    // Asking for the standard the handle already has must return before the old specs are
    // released; otherwise the handle would lose its data for no change at all.
    EXPECT_EQ(rkl_select_standard(h, 7), 0);
    EXPECT_EQ(g_free_specs_calls, 0);

    // A read-only standard falls back to TRVN.
    EXPECT_EQ(rkl_select_standard(h, 8), 0);
    EXPECT_EQ(h->standard, 0);
    // The fallback counts as success: the call returns 0 and leaves no error word, so a caller has
    // to look at the standard field to notice it. The unknown number 99 takes the same way.
    EXPECT_EQ(rkl_int_error, 0);
    EXPECT_EQ(rkl_select_standard(h, 99), 0);
    EXPECT_EQ(h->standard, 0);

    // -1 takes the environment.
    ::setenv("RKL_STANDARD", "12", 1);
    // The variable is removed again afterwards, because the environment is shared by all tests in
    // the process.
    EXPECT_EQ(rkl_select_standard(h, -1), 0);
    EXPECT_EQ(h->standard, 12);
    EXPECT_EQ(rkl_int_error, 0);
    ::unsetenv("RKL_STANDARD");
    rkl_close(h);
}

TEST(RastkitTwoHandles, RefuseMismatchedFiles) {
    TempDir dir;
    const std::string a = dir.file("a.bin");
    write_file(a, pattern(16));
    RFILE *src = rkl_open_raw_r(a.c_str(), 4, 4, 1, 0);
    RFILE *dst = rkl_open_raw_w(a.c_str(), 4, 4, 1);
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    // The first argument is the source, so this call has the handles the wrong way round. The
    // refusal is recorded in the handle that cannot be read.
    EXPECT_EQ(rkl_copy_data(dst, src), 1);  // source write-only, destination read-only
    EXPECT_EQ(static_cast<int>(dst->last_error), RKL_NOTREADABLE);
    // With the handles in the right order the direction check passes, and the refusal now comes
    // from the format instead.
    EXPECT_EQ(rkl_copy_data(src, dst), 1);  // same slots: the raw files have no copy
    EXPECT_EQ(rkl_int_error, RKL_UNSUPPORTED);
    // Set by hand to make the two handles disagree, since both were opened as raw files with the
    // same standard.
    src->standard = 3;
    EXPECT_EQ(rkl_init_std_hdr(dst, src), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADFORMAT);
    EXPECT_EQ(static_cast<int>(src->last_error), RKL_BADFORMAT);
    EXPECT_EQ(rkl_init_ov_pkt(dst, src), 1);
    EXPECT_EQ(rkl_int_error, RKL_UNSUP_IR);
    EXPECT_EQ(rkl_open_subfiles(src, 0, nullptr), 0);  // not a catalogue
    EXPECT_EQ(rkl_cdras_file(src), 0);
    rkl_close(src);
    rkl_close(dst);
}

TEST(RastkitTwoHandles, CatalogueTileFilesOutOfRangeAreRefused) {
    MemImage mem(pattern(16));
    RFILE *cat = rkl_open_raw_r(mem.name(), 4, 4, 1, 0);
    ASSERT_NE(cat, nullptr);
    RFILE *files[2] = {nullptr, nullptr};
    char name0[] = "/nonexistent/a.trv", name1[] = "/nonexistent/b.trv";
    char *names[2] = {name0, name1};
    // A raw handle is turned into a catalogue by hand, so that the index checks can be tested
    // without a real catalogue file. The record comes from calloc because closing the handle frees
    // it; the file and name arrays are locals that stay in scope until after that close.
    auto *rec = static_cast<SupertileCatalog *>(std::calloc(1, sizeof(SupertileCatalog)));
    rec->tile_file_count = 2;
    rec->tile_files = files;
    rec->tile_names = names;
    rec->current = -1;
    cat->specs = rec;
    cat->flags |= kFlagCatalog;
    // With two tile files the valid indices are 0 and 1, so 2 is the first one out of range.
    const int past[1] = {2};
    EXPECT_EQ(rkl_open_subfiles(cat, 1, past), 1);
    EXPECT_EQ(rkl_int_error, RKL_OPENFAIL);
    // This index is in range, but its name leads nowhere. The word is the same as for the bad
    // index, although the cause is a different one.
    const int missing[1] = {1};
    EXPECT_EQ(rkl_open_subfiles(cat, 1, missing), 1);
    EXPECT_EQ(rkl_int_error, RKL_OPENFAIL);
    // Neither failed open may be counted, or the count would no longer match the handles that are
    // really open.
    EXPECT_EQ(rec->open_count, 0);
    EXPECT_EQ(rkl_close_subfiles(cat, 1, past), 0);  // out of range: ignored
    EXPECT_EQ(rec->current, -1);
    int v = 0;
    EXPECT_EQ(rkl_get_hdr_data(cat, 36, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(rkl_get_obsolete_app_data(cat, 0, 1, &v), 1);
    EXPECT_EQ(rkl_int_error, RKL_UNSUP_APPDATA);
    rkl_close(cat);  // frees the record
}

}  // namespace

// A write that fails removes the half-written image, but only a regular
// file: a device node (here a node of the full device, made in the test's own
// folder) must survive a failed write to it.
TEST(RastkitOpenWrite, AFailedWriteNeverRemovesADevice) {
    TempDir dir;
    const std::string node = dir.file("full");
    // Creating a device node needs privileges, so the test is skipped, not failed, for an ordinary
    // user.
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "mknod needs root";
    RFILE *w = rkl_open_w(node.c_str());
    ASSERT_NE(w, nullptr);
    int v = 64;
    rkl_set_hdr_data(w, 1, &v);
    rkl_set_hdr_data(w, 2, &v);
    v = 2;
    rkl_set_hdr_data(w, 3, &v);
    // The results of the header and line calls are ignored on purpose here: at which call the
    // failure surfaces depends on buffering, and the test only cares about what is left after the
    // close.
    rkl_write_header(w);
    std::vector<unsigned char> line(64, 9);
    for (int y = 0; y < 64; ++y) rkl_put_line(w, line.data());
    rkl_close(w);
    struct stat st {};
    // lstat looks at the node itself. It fails if the node was removed, and the mode check below
    // fails if a regular file has taken its place.
    ASSERT_EQ(::lstat(node.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The writers' tail after lost data: the handle is marked, the word raised
// and the result handed back; the close then removes the file and reports
// that the write failed.
TEST(RastkitOpenWrite, WriteFailedMarksTheHandleSoCloseRemovesTheFile) {
    const int words[] = {RKL_WRITEFAIL, RKL_MALLOC};
    for (int word : words) {
        // A new folder for each word, so that the second pass cannot see a file left by the first.
        TempDir dir;
        const std::string name = dir.file("lost.trv");
        RFILE *w = rkl_open_w(name.c_str());
        ASSERT_NE(w, nullptr);
        int v = 8;
        rkl_set_hdr_data(w, 1, &v);
        rkl_set_hdr_data(w, 2, &v);
        v = 2;
        rkl_set_hdr_data(w, 3, &v);
        ASSERT_EQ(rkl_write_header(w), 0);
        // Without this check the test could pass for a file that was never created.
        ASSERT_TRUE(std::filesystem::exists(name));
        // The last argument is an arbitrary result that must come back unchanged, which lets a
        // writer return the call's value directly.
        EXPECT_EQ(rastkit::write_failed(w, word, __FILE__, __LINE__, "test", 7), 7);
        EXPECT_NE(w->flags & kFlagWriteFailed, 0u);
        EXPECT_EQ(static_cast<int>(w->last_error), word);
        rkl_close(w);
        EXPECT_FALSE(std::filesystem::exists(name)) << word;
        // The close reports RKL_WRITEFAIL even when the handle was marked with RKL_MALLOC; the
        // original word is found only in last_error, before the close.
        EXPECT_EQ(rkl_int_error, RKL_WRITEFAIL) << word;
    }
}

}  // namespace core_open_test

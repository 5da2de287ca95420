// Library frame: error words and texts, settings, the checked allocator,
// handle checks of the exports, default slots and the capability table.
#include "rk_test_util.h"

#include <cstring>
#include <functional>
#include <map>

namespace core_test {

using namespace rktest;

namespace {

// Pairs a named error constant with the number that RKL_ERROR_WORD must turn into the same value.
struct WordCase {
    int word;
    int n;
};

// Takes the words apart by their bit fields. RKL_UNSUPPORTED is 0x0C2A8136: the upper half is
// 0x0C2A, the low three bits are 6, and 0x8136 >> 3 is 0x1026, whose low 12 bits are 0x026 = 38.
TEST(RastkitErrorWords, FollowTheModuleAndSeverityLayout) {
    const WordCase cases[] = {
        {RKL_HDRVERSION, 1},   {RKL_RLEBUFSMALL, 2}, {RKL_MODCOMP, 3},      {RKL_OPENFAIL, 5},   {RKL_READFAIL, 6},
        {RKL_WRITEFAIL, 7},    {RKL_BADRFILE, 9},    {RKL_BADFIELD, 12},    {RKL_MALLOC, 20},    {RKL_NOTREADABLE, 26},
        {RKL_NOTWRITABLE, 29}, {RKL_PASTEND, 32},    {RKL_UNSUP_IR, 35},    {RKL_UNSUPPORTED, 38},
        {RKL_UNSUP_TIFF, 47},  {RKL_UNTILEDFILE, 48},
    };
    for (const WordCase &c : cases) {
        EXPECT_EQ(c.word, RKL_ERROR_WORD(c.n)) << c.n;
        EXPECT_EQ(c.word >> 16, 0x0C2A) << c.n;
        EXPECT_EQ(c.word & 7, 6) << c.n;
        // The two 0x1000 terms cancel, so the field is compared with the plain number. The mask
        // drops bit 15 of the word, which the shift has moved to 0x1000.
        EXPECT_EQ((c.word >> 3) & 0xFFF, 0x1000 + c.n - 0x1000) << c.n;
    }
    // Literal values pin the layout from outside, since the loop above would still accept a change
    // to bit 15.
    EXPECT_EQ(RKL_UNSUPPORTED, 0x0C2A8136);
    EXPECT_EQ(RKL_BADRFILE, 0x0C2A804E);
}

struct TextCase {
    int word;
    const char *note;
    std::string expected;
};

// Texts differ in the order of note, file and line, so each sample must place the same three
// values correctly. Words 21 and 34 share a generic text, and a null note prints as nothing.
TEST(RastkitErrorText, FillsPlaceholdersInTheOrderOfEachText) {
    const TextCase cases[] = {
        {RKL_OPENFAIL, "img.trv",
         "The raster file img.trv could not be opened. \nCheck permissions and filename. \nFailure occured at line 12 "
         "of source code file open.cpp:\n"},
        {RKL_READFAIL, "getline", "Reading of raster file failed when executing line 12 of source code file open.cpp: getline\n"},
        {RKL_BADFIELD, "x",
         "This field id passed in to rkl_get/set_hdr_data is not valid.\nx - error found at source code file open.cpp, "
         "line 12\n"},
        {RKL_UNSUPPORTED, "Getrletile",
         "This function is unsupported for the current format:\n Getrletile - source code file open.cpp, line 12\n"},
        {RKL_ERROR_WORD(21), "n", "Generic error at line 12 of file open.cpp: n\n"},
        {RKL_ERROR_WORD(34), nullptr, "Generic error at line 12 of file open.cpp: \n"},
        {RKL_BADFORMAT2, "TRVN", "This file does not follow the TRVN standard- error found at source code file open.cpp, line 12\n"},
    };
    for (const TextCase &c : cases) {
        testing::internal::CaptureStderr();
        // The path is given with directories but the expected texts have just open.cpp, so the
        // printer must strip the leading part.
        rkl_print_error(c.word, "/src/lib/open.cpp", 12, c.note);
        // The match is exact, including the spelling, the spaces and the final newline, so an edit
        // to a message text has to be made here too.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }
}

// Setting 703 is the debug level. At 0 a codec error prints nothing; at 1, code 226 prints a text
// of its own and code 5 falls back to a general line with the number.
TEST(RastkitErrorText, CodecTextsAppearOnlyWithDebug) {
    int zero = 0, one = 1;
    rkl_set_env(703, &zero);
    testing::internal::CaptureStderr();
    rkl_print_codec_error(215);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    rkl_set_env(703, &one);
    testing::internal::CaptureStderr();
    rkl_print_codec_error(226);
    rkl_print_codec_error(5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Xcomp board is busy. Try later\nXCOMP_ERROR open 5\n");
    // The level is global to the library, so it is put back to 0 or later tests would print to
    // stderr.
    rkl_set_env(703, &zero);
}

TEST(RastkitEnv, ReportsSettingsAndTheCapabilityTable) {
    // -7 is a value that no setting here returns, so a call that leaves v alone can be told from
    // one that writes it.
    int v = -7;
    EXPECT_EQ(rkl_get_env(704, &v), 0);
    // Setting 704 is the number of rows in the capability table that setting 705 hands out.
    EXPECT_EQ(v, 168);
    const RasterCapability *table = nullptr;
    // This setting stores a pointer, so the caller passes the address of a pointer and not of an
    // int.
    rkl_get_env(705, static_cast<void *>(&table));
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table[0].standard_name, "TRVN");
    v = -7;
    // An unknown setting also returns 0. The unchanged value is the sole sign that nothing was
    // read, so callers should preset their variable.
    EXPECT_EQ(rkl_get_env(999, &v), 0);
    EXPECT_EQ(v, -7);
    int word = RKL_PASTEND;
    rkl_set_env(702, &word);
    rkl_get_env(702, &v);
    EXPECT_EQ(v, RKL_PASTEND);
    int level = 4;
    rkl_set_env(703, &level);
    rkl_get_env(703, &v);
    EXPECT_EQ(v, 4);
    level = 0;
    rkl_set_env(703, &level);
}

TEST(RastkitEnv, DebugVariableReplacesTheLevelAtTheNextReadOpen) {
    int level = 1;
    // Starts at level 1, so that 16 afterwards can come from nothing but the environment variable.
    rkl_set_env(703, &level);
    ::setenv("RKL_DEBUG", "16", 1);
    // 64 zero bytes match no raster format. The open fails, yet the variable must already have
    // been taken over by then.
    MemImage mem(Bytes(64, 0));
    testing::internal::CaptureStderr();
    RFILE *h = rkl_open_r(mem.name());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(rkl_debug, 16);
    ::unsetenv("RKL_DEBUG");
    // Reset after the variable is removed; while it was still set, the next read open would bring
    // back 16.
    level = 0;
    rkl_set_env(703, &level);
}

// Follows blocks from malloc, calloc and realloc through the checked allocator and reads the log
// it writes to stderr. The freeing calls include a repeated pointer and one from plain malloc, and
// neither may reach the real free.
TEST(RastkitAllocator, FreesOnlyWhatItHandedOutAndOnlyOnce) {
    // Level 0x10 turns on the log that the checks below search.
    int level = 0x10;
    rkl_set_env(703, &level);
    testing::internal::CaptureStderr();
    void *p = rkl_ckmalloc(32, "a.c", 1);
    void *q = rkl_ckcalloc(4, 8, "a.c", 2);
    // The block may move when it grows, so q must take the new pointer before it is freed.
    q = rkl_ckrealloc(q, 64, "a.c", 3);
    rkl_ckfree(p, "a.c", 4);
    rkl_ckfree(p, "a.c", 5);  // second time: refused, not freed again
    int foreign_storage = 0;
    void *foreign = std::malloc(8);
    rkl_ckfree(foreign, "a.c", 6);  // not ours: left alone
    rkl_ckfree(q, "a.c", 7);
    const std::string out = testing::internal::GetCapturedStderr();
    std::free(foreign);  // still valid: a double free would abort under ASan
    (void)foreign_storage;
    // The log names the caller's line and file as passed in. The letters m, c and r mark the
    // entries of malloc, calloc and realloc.
    EXPECT_NE(out.find("Line 1, File a.c"), std::string::npos);
    EXPECT_NE(out.find(" m -- totals (# "), std::string::npos);
    EXPECT_NE(out.find(" c -- totals"), std::string::npos);
    EXPECT_NE(out.find(" r ("), std::string::npos);
    EXPECT_NE(out.find("Pointer already freed !!!!\n"), std::string::npos);
    level = 0;
    rkl_set_env(703, &level);
    // The check asks only whether the pointer is null, so the address of a local variable will do.
    // Null gives 1 and sets the malloc error word.
    EXPECT_EQ(rkl_ck_alloc(&level, "x"), 0);
    EXPECT_EQ(rkl_ck_alloc(nullptr, "Malloc failed"), 1);
    EXPECT_EQ(rkl_int_error, RKL_MALLOC);
}

// Every export that takes a handle refuses null and foreign blocks.
TEST(RastkitHandleCheck, BadHandlesAreRefusedWithoutTouchingTheBlock) {
    // Usable dummy arguments shared by the calls below, so that the handle is the one thing wrong.
    // The lambdas hold references to them, so they must live as long as the map.
    unsigned char buf[64] = {};
    int size = 4;
    RasterStat stat{};
    RasterRandomizeRecord rec{};
    // Wraps exports with different signatures in one form that takes just the handle. A new export
    // with a handle parameter should get a row here to be covered by the same checks.
    const std::map<std::string, std::function<int(RFILE *)>> exports = {
        {"get_line", [&](RFILE *h) { return rkl_get_line(h, buf); }},
        {"get_line16", [&](RFILE *h) { return rkl_get_line16(h, buf); }},
        {"get_rgb_line", [&](RFILE *h) { return rkl_get_rgb_line(h, buf, buf, buf); }},
        {"get_interleaved_line", [&](RFILE *h) { return rkl_get_interleaved_line(h, buf); }},
        {"get_rle_line", [&](RFILE *h) { return rkl_get_rle_line(h, buf, &size); }},
        {"get_file_area", [&](RFILE *h) { return rkl_get_file_area(h, 0, 0, 1, 1, buf, nullptr, nullptr); }},
        {"put_line", [&](RFILE *h) { return rkl_put_line(h, buf); }},
        {"put_interleaved_line", [&](RFILE *h) { return rkl_put_interleaved_line(h, buf); }},
        {"put_rle_line", [&](RFILE *h) { return rkl_put_rle_line(h, buf, &size); }},
        {"get_hdr_data", [&](RFILE *h) { return rkl_get_hdr_data(h, 1, &size); }},
        {"set_hdr_data", [&](RFILE *h) { return rkl_set_hdr_data(h, 1, &size); }},
        {"get_stat", [&](RFILE *h) { return rkl_get_stat(h, &stat); }},
        {"set_stat", [&](RFILE *h) { return rkl_set_stat(h, &stat); }},
        {"get_vlt", [&](RFILE *h) { return rkl_get_vlt(h, buf); }},
        {"put_vlt", [&](RFILE *h) { return rkl_put_vlt(h, buf); }},
        {"get_packet_data", [&](RFILE *h) { return rkl_get_packet_data(h, buf); }},
        {"put_packet_data", [&](RFILE *h) { return rkl_put_packet_data(h, buf); }},
        {"write_header", [&](RFILE *h) { return rkl_write_header(h); }},
        {"seek", [&](RFILE *h) { return rkl_seek(h, 0); }},
        {"skip", [&](RFILE *h) { return rkl_skip(h, 1); }},
        {"tell", [&](RFILE *h) { return rkl_tell(h); }},
        {"set_active_ov", [&](RFILE *h) { return rkl_set_active_ov(h, 2); }},
        {"set_active_image", [&](RFILE *h) { return rkl_set_active_image(h, 1); }},
        {"randomize", [&](RFILE *h) { return rkl_randomize(h); }},
        {"save_randomize", [&](RFILE *h) { return rkl_save_randomize(h, &rec); }},
        {"load_randomize", [&](RFILE *h) { return rkl_load_randomize(h, &rec); }},
        {"select_standard", [&](RFILE *h) { return rkl_select_standard(h, 0); }},
        {"copy_data", [&](RFILE *h) { return rkl_copy_data(h, h); }},
        {"init_std_hdr", [&](RFILE *h) { return rkl_init_std_hdr(h, h); }},
        {"init_ov_pkt", [&](RFILE *h) { return rkl_init_ov_pkt(h, h); }},
        {"open_subfiles", [&](RFILE *h) { return rkl_open_subfiles(h, 0, nullptr); }},
        {"map_file", [&](RFILE *h) { return rkl_map_file(h, 1); }},
        {"obsolete_app_data", [&](RFILE *h) { return rkl_get_obsolete_app_data(h, 0, 1, buf); }},
    };
    // As large and as aligned as a handle needs here, so the exports may read the block. Its 0x5A
    // filling must not pass as a valid handle.
    alignas(8) unsigned char block[sizeof(RFILE)];
    std::memset(block, 0x5A, sizeof block);
    unsigned char copy[sizeof block];
    std::memcpy(copy, block, sizeof block);
    for (const auto &[name, fn] : exports) {
        // Cleared before each call, as otherwise the word from the previous export would hide one
        // that fails to set it.
        rkl_int_error = 0;
        EXPECT_EQ(fn(nullptr), 1) << name;
        EXPECT_EQ(rkl_int_error, RKL_BADRFILE) << name;
        rkl_int_error = 0;
        EXPECT_EQ(fn(reinterpret_cast<RFILE *>(block)), 1) << name;
        EXPECT_EQ(rkl_int_error, RKL_BADRFILE) << name;
    }
    // Compares the block once after all the calls: a refusal must go to the global word and must
    // not be stored in a block that is no handle.
    EXPECT_EQ(std::memcmp(block, copy, sizeof block), 0);
    rkl_int_error = 0;
    rkl_close(nullptr);
    // The close call is judged by the error word alone, apart from the map, whose rows are judged
    // by an int result as well.
    EXPECT_EQ(rkl_int_error, RKL_BADRFILE);
    rkl_int_error = 0;
    // For this query a null handle is simply a "no", so it returns 0 where the exports above
    // return 1.
    EXPECT_EQ(rkl_cdras_file(nullptr), 0);
    EXPECT_EQ(rkl_int_error, 0);  // no error word from this one
}

// Keeps result and error word apart, because the value that means refusal differs from slot to
// slot and some calls succeed without an error.
struct SlotCase {
    const char *name;
    std::function<int(RFILE *)> call;
    int result;
    int error;
};

TEST(RastkitDefaultSlots, AnswerUnsupportedWithTheirOwnResults) {
    // The single buffer pointer is null, so a default slot that tried to use the data would crash.
    void *bufs[1] = {nullptr};
    RasterStat stat{};
    // Get_format refuses with 2, while copydata, Seek and Randomize refuse with 1. Requests that a
    // plain single-image file can satisfy succeed with no error: overlay -1, an image count of 1
    // and active image 0.
    const SlotCase cases[] = {
        // Line and tile slots succeed with a non-zero result: their defaults
        // refuse with 0, so that no export reports an unsupported operation
        // as done.
        {"Getline", [&](RFILE *h) { return h->Getline(h, 1, bufs); }, 0, RKL_UNSUPPORTED},
        {"Get_line", [&](RFILE *h) { return h->Get_line(h, 1, bufs); }, 0, RKL_UNSUPPORTED},
        {"Getline16", [&](RFILE *h) { return h->Getline16(h, 1, bufs); }, 0, RKL_UNSUPPORTED},
        {"Get_line16", [&](RFILE *h) { return h->Get_line16(h, 1, bufs); }, 0, RKL_UNSUPPORTED},
        {"Getlinefromtile", [&](RFILE *h) { return h->Getlinefromtile(h, 1, bufs); }, 0, RKL_UNSUPPORTED},
        {"Getrleline", [&](RFILE *h) { return h->Getrleline(h, 1, bufs); }, 0, RKL_UNSUPPORTED},
        {"Getrlestrip", [&](RFILE *h) { return h->Getrlestrip(h, 1, bufs); }, 0, RKL_UNSUPPORTED},
        {"Putline", [&](RFILE *h) { return h->Putline(h, 1, bufs); }, 0, RKL_UNSUPPORTED},
        {"Put_line", [&](RFILE *h) { return h->Put_line(h, 1, bufs); }, 0, RKL_UNSUPPORTED},
        {"Putline16", [&](RFILE *h) { return h->Putline16(h, 1, bufs); }, 0, RKL_UNSUPPORTED},
        {"Put_line16", [&](RFILE *h) { return h->Put_line16(h, 1, bufs); }, 0, RKL_UNSUPPORTED},
        {"Putrleline", [&](RFILE *h) { return h->Putrleline(h, 1, bufs); }, 0, RKL_UNSUPPORTED},
        {"Putlinetotile", [&](RFILE *h) { return h->Putlinetotile(h, 1, bufs); }, 0, RKL_UNSUPPORTED},
        {"Gettile", [&](RFILE *h) { return h->Gettile(h, 1, bufs, nullptr); }, 0, RKL_UNSUPPORTED},
        {"Puttile", [&](RFILE *h) { return h->Puttile(h, 1, bufs, nullptr); }, 0, RKL_UNSUPPORTED},
        {"Gettile16", [&](RFILE *h) { return h->Gettile16(h, nullptr, nullptr); }, 0, RKL_UNSUPPORTED},
        {"Puttile16", [&](RFILE *h) { return h->Puttile16(h, nullptr); }, 0, RKL_UNSUPPORTED},
        {"Getrletile", [&](RFILE *h) { return h->Getrletile(h, 1, bufs, nullptr); }, 0, RKL_UNSUPPORTED},
        {"Putrletile", [&](RFILE *h) { return h->Putrletile(h, nullptr); }, 0, RKL_UNSUPPORTED},
        {"Get_hdr_data", [&](RFILE *h) { return h->Get_hdr_data(h, 5, nullptr); }, 0, RKL_UNSUPPORTED},
        {"Get_stat", [&](RFILE *h) { return h->Get_stat(h, &stat); }, 0, RKL_UNSUPPORTED},
        {"Get_format", [&](RFILE *h) { return h->Get_format(h); }, 2, RKL_UNSUPPORTED},
        {"copydata", [&](RFILE *h) { return h->copydata(h, h); }, 1, RKL_UNSUPPORTED},
        {"setactiveov -1", [&](RFILE *h) { return h->setactiveov(h, -1); }, 0, 0},
        {"setactiveov 1", [&](RFILE *h) { return h->setactiveov(h, 1); }, 1, RKL_UNSUPPORTED},
        {"Wrt_hdr", [&](RFILE *h) { return h->Wrt_hdr(h); }, 0, RKL_UNSUPPORTED},
        {"Seek untiled", [&](RFILE *h) { return h->Seek(h, 3); }, 1, RKL_UNSUPPORTED},
        {"Number_of_images", [&](RFILE *h) { return h->Number_of_images(h); }, 1, 0},
        {"Set_number_of_images 1", [&](RFILE *h) { return h->Set_number_of_images(h, 1); }, 0, 0},
        {"Set_number_of_images 2", [&](RFILE *h) { return h->Set_number_of_images(h, 2); }, 1, RKL_UNSUPPORTED},
        {"Set_active_image 0", [&](RFILE *h) { return h->Set_active_image(h, 0); }, 0, 0},
        {"Randomize", [&](RFILE *h) { return h->Randomize(h); }, 1, RKL_UNSUPPORTED},
        {"Get_image_offset", [&](RFILE *h) { return h->Get_image_offset(h); }, 0, RKL_UNSUPPORTED},
    };
    RFILE *h = bare_handle();
    for (const SlotCase &c : cases) {
        // One handle serves the whole table, so both error places are cleared for each row; a row
        // that expects 0 would otherwise see the error of the row before.
        h->last_error = 0;
        rkl_int_error = 0;
        EXPECT_EQ(c.call(h), c.result) << c.name;
        // A refusal must be visible in the handle and in the global word alike.
        EXPECT_EQ(static_cast<int>(h->last_error), c.error) << c.name;
        EXPECT_EQ(rkl_int_error, c.error) << c.name;
    }
    // A tiled handle seeks by tile index.
    h->flags |= kFlagTiled;
    // The same slot refused in the table above. With the tiled flag set it succeeds and stores the
    // index in cur_line.
    EXPECT_EQ(h->Seek(h, 7), 0);
    EXPECT_EQ(h->cur_line, 7);
    // Takes the flag away again, so the handle is in its former state for the calls that follow.
    h->flags &= ~kFlagTiled;

    int level = 1;
    rkl_set_env(703, &level);
    testing::internal::CaptureStderr();
    h->Getrletile(h, 1, bufs, nullptr);
    const std::string out = testing::internal::GetCapturedStderr();
    // rfind with position 0 tests for a prefix. What follows in the text is the source file and
    // line, which would change with edits to the library.
    EXPECT_EQ(out.rfind("This function is unsupported for the current format:\n Getrletile", 0), 0u) << out;
    level = 0;
    rkl_set_env(703, &level);
    rkl_close(h);
}

// Pins the size, grouping and order of the table. Row indexes are handed to callers in the status
// record, so moving a row would change what they mean.
TEST(RastkitCapability, HasTheRowsOfEveryStandardInOrder) {
    const RasterCapability *rows = rastkit::capability_table();
    // An ASSERT, because the loops below index 168 rows and would read past a shorter table.
    ASSERT_EQ(rastkit::capability_count(), 168);
    // Rows for each standard; the counts add up to 168. A standard that is missing here but has
    // rows, such as 7, would make the maps differ.
    const std::map<uint32_t, int> expected = {{0, 20}, {1, 74}, {2, 8},  {3, 6},  {4, 7},  {5, 4},   {6, 2},
                                              {8, 2},  {11, 1}, {12, 17}, {13, 1}, {14, 6}, {15, 4}, {16, 2},
                                              {17, 4}, {18, 1}, {19, 6}, {20, 2}, {22, 1}};
    std::map<uint32_t, int> counted;
    std::vector<uint32_t> order;
    for (int i = 0; i < 168; ++i) {
        counted[rows[i].standard] += 1;
        // Notes a standard when it differs from the row before. One whose rows lie in two separate
        // blocks would appear twice and fail the comparison.
        if (order.empty() || order.back() != rows[i].standard) order.push_back(rows[i].standard);
    }
    EXPECT_EQ(counted, expected);
    // The order is not numeric: 11 comes before 6, and 18 and 22 come before 12.
    const std::vector<uint32_t> expected_order = {0, 1, 2, 3, 4, 5, 11, 6, 8, 18, 22, 12, 13, 14, 15, 16, 17, 19, 20};
    EXPECT_EQ(order, expected_order);
    // The first 20 rows are those of standard 0. Dtypes 23 and 24 have the single bit 0x200, while
    // the others have 0x7E0, which contains that bit.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(rows[i].extra, 79);
        EXPECT_EQ(rows[i].native_compression, -1);
        const bool ccitt = rows[i].dtype == 23 || rows[i].dtype == 24;
        EXPECT_EQ(rows[i].mask, ccitt ? 0x200u : 0x7E0u);
    }
    int lzw = 0, packbits = 0;
    for (int i = 0; i < 168; ++i) {
        // Counts by native compression number within standard 1: 24 rows with 5 and 24 with 32773,
        // out of its 74.
        if (rows[i].standard == 1 && rows[i].native_compression == 5) ++lzw;
        if (rows[i].standard == 1 && rows[i].native_compression == 32773) ++packbits;
        if (rows[i].standard == 11) {
            EXPECT_EQ(rows[i].extra, 120);
        }
        if (rows[i].standard == 8 || rows[i].standard == 18 || rows[i].standard == 22) {
            EXPECT_EQ(rows[i].mask, 0x80u);
        }
        if (rows[i].standard == 17) {
            EXPECT_EQ(rows[i].mask, 0x10u);
        }
    }
    EXPECT_EQ(lzw, 24);
    EXPECT_EQ(packbits, 24);
}

// Succeeds and writes nothing, so the values the next test finds in the record must come from
// rkl_get_stat itself. The default slot would refuse the call.
int fake_stat(RFILE *, RasterStat *) { return 0; }

// Sets the search key directly in a bare handle and checks the row index that comes back, along
// with the fixed fields of the record.
TEST(RastkitCapability, StatusRecordReportsTheFirstMatchingRow) {
    struct Case {
        int standard, dtype, bits, bands, index;
    };
    // The indexes follow from the row counts: standard 1 starts at 20, standard 2 at 20 + 74 = 94,
    // and 167 is the last row. Standard 7 has no rows, and standard 0 has none for dtype 2 with 16
    // bits, so both give -1.
    const Case cases[] = {{0, 2, 8, 1, 1}, {0, 26, 16, 1, 12}, {1, 23, 1, 1, 20}, {2, 29, 1, 1, 94},
                          {20, 29, 8, 1, 167}, {7, 2, 8, 1, -1}, {0, 2, 16, 1, -1}};
    RFILE *h = bare_handle();
    h->Get_stat = fake_stat;
    for (const Case &c : cases) {
        // Standard, dtype, bits and bands are set anew for each case, so nothing of the previous
        // key is left over.
        h->standard = c.standard;
        h->dtype = c.dtype;
        h->bits = c.bits;
        h->bands = c.bands;
        RasterStat s{};
        // The call succeeds even when no row matches; callers must look at the index for -1 before
        // using it on the table.
        EXPECT_EQ(rkl_get_stat(h, &s), 0);
        EXPECT_EQ(s.capability, c.index) << c.standard << "/" << c.dtype;
        // These fields are the same in each case, with or without a match. The record was zeroed
        // just before, so the non-zero values show that the call filled them in.
        EXPECT_EQ(s.stat_version, 1);
        EXPECT_EQ(s.id9_value, 4);
        EXPECT_DOUBLE_EQ(s.matrix[0], 1.0);
        EXPECT_DOUBLE_EQ(s.matrix[1], 0.0);
        EXPECT_DOUBLE_EQ(s.id26_value, 1.0);
    }
    rkl_close(h);
}

}  // namespace

}  // namespace core_test

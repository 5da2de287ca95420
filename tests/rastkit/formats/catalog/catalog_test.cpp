// Supertile catalogues: a catalogue text written by the test is opened for
// writing (its tile files created in the chosen standard), the image and
// its overviews written by lines, then read back by lines and by tiles; the
// geometry of the worked example (1000 x 600, tiles of 128, 4 x 2 tiles a
// file), the scanner (comments, overview order, wrong name counts, indexes
// outside the grid), the tile-file cache and hostile catalogues.
#include "tests/rastkit/formats/format_test_util.h"

#include "rastkit/src/formats/catalog/catalog.h"

#include <fcntl.h>
#include <sys/resource.h>

namespace catalog_test {

using namespace fmttest;
using rktest::TempDir;

namespace {

// Returns the path it has just written, so a call can stand directly as the argument of
// rkl_open_w. An existing catalogue is written anew under the same name, and the scanner cases
// rely on that.
std::string text_file(const std::string &path, const std::string &text) {
    rktest::write_file(path, Bytes(text.begin(), text.end()));
    return path;
}

// The catalogue of the worked example (6 files of 512 x 256; the last
// column 488 wide, the last row 88 high), with `overview` levels of half
// and quarter size when asked.
std::string example(bool overviews, const std::string &prefix = "t") {
    // The full image takes 8 x 5 tiles (1000 / 128 and 600 / 128 rounded up). With 4 x 2 tiles a
    // file that makes 2 files across and 3 down, hence the six names. The index after each name
    // counts along the rows, so t1 is the right file of the first row.
    std::string s = "SUPERT!\nVERSION 1\n# the full image\nIMAGEX 1000 IMAGEY 600\nTILESIZE 128\nTILESX 4\nTILESY 2\n";
    s += "FORMAT 2\nFILES\n";
    for (int i = 0; i < 6; ++i) s += " " + prefix + std::to_string(i) + ".img " + std::to_string(i) + "\n";
    if (overviews) {
        // Given in the order 1, 0.
        s += "OVERVIEW 1\nIMAGEX 250 IMAGEY 150 TILESIZE 128 TILESX 2 TILESY 2\nFILES " + prefix + "o1.img 0\n";
        // 500 x 300 takes 4 x 3 tiles, which 2 x 2 tiles a file split into four files. The 250 x
        // 150 level above fits into one file of 2 x 2 tiles. Both levels keep the tile size of the
        // full image, as the scanner refuses an overview with another one.
        s += "OVERVIEW 0 IMAGEX 500 IMAGEY 300 TILESIZE 128 TILESX 2 TILESY 2\nFILES\n";
        for (int i = 0; i < 4; ++i) s += prefix + "o0_" + std::to_string(i) + ".img " + std::to_string(i) + "\n";
    }
    return s;
}

// Chooses the standard of the tile files that rkl_open_w creates for a catalogue, through
// RKL_STANDARD. The object has to exist before the open. The destructor removes the variable and
// does not bring back an earlier value, so the choice ends with the scope and does not leak into
// the next test.
class StandardEnv {
public:
    explicit StandardEnv(int standard) { ::setenv("RKL_STANDARD", std::to_string(standard).c_str(), 1); }
    ~StandardEnv() { ::unsetenv("RKL_STANDARD"); }
};

// Writes the first plane of the image, one byte a pel, to whichever level is active on the handle;
// the caller selects an overview beforehand. A refused line is reported with its number and the
// error word, and the false result lets the caller stop with ASSERT_TRUE.
bool write_level(RFILE *h, const Image &im) {
    for (int y = 0; y < im.height; ++y) {
        std::vector<unsigned char> row(im.px.begin() + static_cast<long>(y) * im.width,
                                       im.px.begin() + static_cast<long>(y + 1) * im.width);
        if (rkl_put_line(h, row.data()) != 0) {
            ADD_FAILURE() << "line " << y << " " << std::hex << rkl_int_error;
            return false;
        }
    }
    return true;
}

// Reads every tile of the active level into an image.
Image read_tiles(RFILE *h) {
    Image im;
    rkl_get_hdr_data(h, 1, &im.width);
    rkl_get_hdr_data(h, 2, &im.height);
    im.px.assign(static_cast<size_t>(im.width) * im.height, 0);
    int across = 0, down = 0, size = 0;
    // The grid is asked from the handle after the level has been chosen, so the same function
    // serves the full image and the overviews. Items 100, 101 and 102 give the tile size and the
    // number of tiles across and down.
    rkl_get_hdr_data(h, 100, &size);
    rkl_get_hdr_data(h, 101, &across);
    rkl_get_hdr_data(h, 102, &down);
    std::vector<unsigned char> tile(static_cast<size_t>(size) * size);
    // Tiles are taken from the last to the first, so that each one needs its seek and a reader
    // that only moves forward would fail.
    for (int t = across * down - 1; t >= 0; --t) {
        if (rkl_seek(h, t) != 0 || rkl_get_tile(h, tile.data(), nullptr) != 0) {
            ADD_FAILURE() << "tile " << t << " " << std::hex << rkl_int_error;
            return im;
        }
        const int x0 = (t % across) * size, y0 = (t / across) * size;
        // Edge tiles come back in full size, and only the part inside the image is kept. For 1000
        // x 600 the last column starts at 896 and gives 104 pels of its 128, and the last row
        // starts at 512 and gives 88 lines.
        for (int y = 0; y < size && y0 + y < im.height; ++y)
            for (int x = 0; x < size && x0 + x < im.width; ++x) im.at(0, x0 + x, y0 + y) = tile[y * size + x];
    }
    return im;
}

// One round trip for each standard: write the three levels, look at the tile files alone, read all
// levels back by lines or tiles, then copy the catalogue. Each level has its own seed, so pels
// that came from the wrong level would not match.
TEST(Catalog, WritesAndReadsTheWorkedExample) {
    // Tile files of TRVN (reopened for modification as tiles arrive), TIFF
    // and NITF (kept open from their creation until their last tile).
    for (int standard : {0, 1, 12}) {
        SCOPED_TRACE(standard);
        TempDir dir;
        const std::string cat = text_file(dir.file("map.cat"), example(true));
        const Image full = make_image(1000, 600, 1, 256, 3), ov0 = make_image(500, 300, 1, 256, 4),
                    ov1 = make_image(250, 150, 1, 256, 5);
        {
            StandardEnv env(standard);
            RFILE *w = rkl_open_w(cat.c_str());
            ASSERT_NE(w, nullptr) << std::hex << rkl_int_error;
            int v = 0;
            rkl_get_hdr_data(w, 500, &v);
            EXPECT_EQ(v, standard);
            ASSERT_TRUE(write_level(w, full));
            ASSERT_EQ(rkl_set_active_ov(w, 0), 0);
            ASSERT_TRUE(write_level(w, ov0));
            ASSERT_EQ(rkl_set_active_ov(w, 1), 0);
            ASSERT_TRUE(write_level(w, ov1));
            // The catalogue names overviews 0 and 1 only, so number 2 is refused with 1. The
            // refusal must leave the handle usable, as the close after it still has to end without
            // an error.
            EXPECT_EQ(rkl_set_active_ov(w, 2), 1);
            rkl_close(w);
            // The close is not checked by a result of its own; rkl_int_error tells whether
            // finishing the tile files went well.
            ASSERT_EQ(rkl_int_error, 0) << std::hex << rkl_int_error;
        }
        // Each tile file is an image of its own, of the sizes the grid gives.
        struct Size {
            const char *name;
            int w, h;
        };
        // The files of the last column are 1000 - 512 = 488 wide and those of the last row 600 -
        // 512 = 88 high, so tile files end with the image and are not padded to 512 x 256. The
        // single file of overview 1 is likewise 250 x 150, not 256 x 256.
        for (const Size &s : {Size{"t0.img", 512, 256}, Size{"t1.img", 488, 256}, Size{"t4.img", 512, 88},
                              Size{"t5.img", 488, 88}, Size{"to1.img", 250, 150}}) {
            RFILE *t = rkl_open_r(dir.file(s.name).c_str());
            ASSERT_NE(t, nullptr) << s.name;
            int v = 0;
            rkl_get_hdr_data(t, 1, &v);
            EXPECT_EQ(v, s.w) << s.name;
            rkl_get_hdr_data(t, 2, &v);
            EXPECT_EQ(v, s.h) << s.name;
            rkl_close(t);
        }
        RFILE *h = rkl_open_r(cat.c_str());
        ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
        int v = 0;
        // These counts are for the whole image and not for one tile file: 8 x 5 tiles, although a
        // file holds at most 4 x 2.
        rkl_get_hdr_data(h, 101, &v);
        EXPECT_EQ(v, 8);
        rkl_get_hdr_data(h, 102, &v);
        EXPECT_EQ(v, 5);
        rkl_get_hdr_data(h, 200, &v);
        EXPECT_EQ(v, 2);
        rkl_get_hdr_data(h, 36, &v);
        EXPECT_EQ(v, 1);
        rkl_get_hdr_data(h, 500, &v);
        EXPECT_EQ(v, standard);
        RasterStat st{};
        ASSERT_EQ(rkl_get_stat(h, &st), 0);
        EXPECT_EQ(st.overviews, 2);
        EXPECT_EQ(st.xsize, 1000);
        EXPECT_EQ(read_lines(h), full);
        EXPECT_EQ(read_tiles(h), full);
        // Overview 1 is taken before 0 and the full image comes last, so the levels are not
        // visited in their natural order. Each change of level must bring its own size, grid and
        // line position.
        ASSERT_EQ(rkl_set_active_ov(h, 1), 0);
        EXPECT_EQ(read_lines(h), ov1);
        ASSERT_EQ(rkl_set_active_ov(h, 0), 0);
        rkl_get_hdr_data(h, 101, &v);
        EXPECT_EQ(v, 4);
        EXPECT_EQ(read_tiles(h), ov0);
        // After reading by tiles, line reading has to start at the top again. The rewind stays on
        // the active overview: the lines that follow are those of ov0 and not of the full image.
        rkl_rewind(h);
        EXPECT_EQ(read_lines(h), ov0);
        ASSERT_EQ(rkl_set_active_ov(h, -1), 0);
        EXPECT_EQ(read_lines(h), full);
        // The two calls count differently. For rkl_set_active_ov, -1 means the full image, while
        // rkl_set_active_image refuses -1 and accepts 2 in a file with a full image and two
        // overviews.
        EXPECT_EQ(rkl_set_active_image(h, -1), 1);
        EXPECT_EQ(rkl_set_active_image(h, 2), 0);
        rkl_close(h);

        // A copy into a second catalogue, every level.
        const std::string copy = text_file(dir.file("copy.cat"), example(true, "c"));
        // The second catalogue lies in the same folder, so its tile files carry the prefix "c";
        // with the same names the copy would write over the files it is reading.
        RFILE *src = rkl_open_r(cat.c_str());
        StandardEnv env(standard);
        RFILE *dst = rkl_open_w(copy.c_str());
        ASSERT_NE(src, nullptr);
        ASSERT_NE(dst, nullptr) << std::hex << rkl_int_error;
        EXPECT_EQ(rkl_copy_data(src, dst), 0) << std::hex << rkl_int_error;
        rkl_close(src);
        // The destination is closed before it is opened for reading, because some standards keep a
        // tile file open until its last tile and the close finishes what is left.
        rkl_close(dst);
        RFILE *back = rkl_open_r(copy.c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(read_lines(back), full);
        ASSERT_EQ(rkl_set_active_ov(back, 0), 0);
        EXPECT_EQ(read_lines(back), ov0);
        rkl_close(back);
    }
}

// Tile files written one by one in TIFF and NITF (tiled, 64 x 64),
// read as one image through a catalogue.  (HRF files choose their own tile
// size, 120 for these, and are refused as tile files of another shape.)
TEST(Catalog, ReadsTileFilesOfOtherStandards) {
    for (int standard : {1, 12}) {
        SCOPED_TRACE(standard);
        TempDir dir;
        const Image im = make_image(200, 150, 1, 256, 21);
        // Files of 128 x 128 (2 x 2 tiles): 2 across, 2 down.
        for (int f = 0; f < 4; ++f) {
            // The files are cut at multiples of 128, two tiles of 64. For f = 3 the part starts at
            // 128, 128 and is 200 - 128 = 72 wide and 150 - 128 = 22 high.
            const int x0 = (f % 2) * 128, y0 = (f / 2) * 128;
            Image part{std::min(128, 200 - x0), std::min(128, 150 - y0), 1, {}};
            part.px.resize(static_cast<size_t>(part.width) * part.height);
            for (int y = 0; y < part.height; ++y)
                for (int x = 0; x < part.width; ++x) part.at(0, x, y) = im.at(0, x0 + x, y0 + y);
            ASSERT_TRUE(write_image(dir.file("p" + std::to_string(f)), standard, 2, part, [](RFILE *w) {
                // The tile size must equal TILESIZE in the catalogue below, or the file would be
                // refused as one of another shape.
                int t = 64;
                rkl_set_hdr_data(w, 100, &t);
            })) << f;
        }
        const std::string cat = text_file(dir.file("s.cat"), "SUPERT! IMAGEX 200 IMAGEY 150 TILESIZE 64 TILESX 2 TILESY 2\n"
                                                               "FILES p0 0 p1 1 p2 2 p3 3\n");
        RFILE *h = rkl_open_r(cat.c_str());
        ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
        int v = 0;
        // The catalogue text says nothing of a standard. Item 500 reports the one found in the
        // tile files, which were written without any catalogue.
        rkl_get_hdr_data(h, 500, &v);
        EXPECT_EQ(v, standard);
        EXPECT_EQ(read_lines(h), im);
        EXPECT_EQ(read_tiles(h), im);
        rkl_close(h);
    }
}

TEST(Catalog, ColourImagesAndSubfolders) {
    TempDir dir;
    // The test makes the subfolder itself; the catalogue only names files in it.
    std::filesystem::create_directories(dir.file("tiles"));
    const std::string cat = text_file(dir.file("rgb.cat"),
                                      "SUPERT! IMAGEX 300 IMAGEY 200 TILESIZE 64 TILESX 3 TILESY 2 FORMAT 27\n"
                                      "FILES tiles/a.trv 0 tiles/b.trv 1 tiles/c.trv 2 tiles/d.trv 3\n");
    // 300 x 200 in tiles of 64 and 3 x 2 tiles a file gives files of 192 x 128, two across and two
    // down. The last one is only 108 x 72.
    const Image im = make_image(300, 200, 3, 256, 9);
    {
        StandardEnv env(0);
        RFILE *w = rkl_open_w(cat.c_str());
        ASSERT_NE(w, nullptr) << std::hex << rkl_int_error;
        // rkl_put_rgb_line wants one buffer for each colour, so the line is gathered from the
        // three planes of the image first.
        std::vector<unsigned char> r(300), g(300), b(300);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 300; ++x) {
                r[x] = im.at(0, x, y);
                g[x] = im.at(1, x, y);
                b[x] = im.at(2, x, y);
            }
            ASSERT_EQ(rkl_put_rgb_line(w, r.data(), g.data(), b.data()), 0) << y;
        }
        rkl_close(w);
        ASSERT_EQ(rkl_int_error, 0);
    }
    // Opened from another working folder: names are relative to the catalogue.
    EXPECT_EQ(read_image(cat), im);
}

// Each case is a catalogue text and the error word its open must leave. The texts share the folder
// with real tile files "a" to "f", so a refusal comes from the text and not from files that do not
// exist, except where the missing file is the point.
TEST(Catalog, ScannerAndRefusals) {
    struct Case {
        const char *label;
        std::string text;
        // The word is compared for equality, so a case also fixes which of several errors is
        // reported, for example RKL_BADFORMAT2 for a tile size of 0.
        int word;  // 0: opens
    };
    const std::string files6 = "FILES a 0 b 1 c 2 d 3 e 4 f 5\n";
    // Must stay shorter than 508 characters: the cases at the 512th character pad with 510 or 508
    // minus its length, which is unsigned and would wrap. It has 62 now, so the first case adds
    // 448 blanks and "FILES" starts at offset 510, with "FI" before the boundary and "LES" after
    // it.
    const std::string head = "SUPERT!\nIMAGEX 1000 IMAGEY 600 TILESIZE 128 TILESX 4 TILESY 2\n";
    // Files that matter at the open, the missing one and the catalogue naming itself, have index
    // 0, since the open takes the shape from the first tile file. The case with sides of
    // 2000000000 and tiles of 1 asks for 4 x 10^18 files, which no 32-bit count can hold.
    const Case cases[] = {
        {"good", head + files6, 0},
        {"five names for six files", head + "FILES a 0 b 1 c 2 d 3 e 4\n", RKL_BADFORMAT},
        {"seven names", head + "FILES a 0 b 1 c 2 d 3 e 4 f 5 g 5\n", RKL_BADFORMAT},
        {"index past the grid", head + "FILES a 0 b 1 c 2 d 3 e 4 f 6\n", RKL_BADFORMAT},
        {"negative index", head + "FILES a 0 b 1 c 2 d 3 e 4 f -1\n", RKL_BADFORMAT},
        {"name without index", head + "FILES a 0 b 1 c 2 d 3 e 4 f\n", RKL_BADFORMAT},
        {"comment hides a keyword", head + "# TILESIZE 64\n" + files6, 0},
        // "FILES" and a name stand across the 512th character.
        {"words across 512 characters", head + std::string(510 - head.size(), ' ') + files6, 0},
        {"name across 512 characters", head + std::string(508 - head.size(), ' ') + files6, 0},
        {"comment hides names", head + "FILES a 0 b 1 c 2 d 3 e 4 # f 5\n", RKL_BADFORMAT},
        {"FILES before TILESIZE", "SUPERT! IMAGEX 10 IMAGEY 10 TILESX 1 TILESY 1 FILES a 0\n", RKL_BADFORMAT},
        {"FILES before IMAGEY", "SUPERT! IMAGEX 10 TILESIZE 16 TILESX 1 TILESY 1 FILES a 0\n", RKL_BADFORMAT},
        {"unknown keyword", head + "COLOURS 5\n" + files6, RKL_BADFORMAT},
        {"lower-case keyword", head + "imagex 5\n" + files6, RKL_BADFORMAT},
        {"number expected", "SUPERT! IMAGEX ten\n", RKL_BADFORMAT},
        {"value missing", head + files6 + "TILESX", RKL_BADFORMAT},
        {"no FILES", head, RKL_BADFORMAT},
        {"tile size 0", "SUPERT! IMAGEX 10 IMAGEY 10 TILESIZE 0 TILESX 10 TILESY 10 FILES a 0\n", RKL_BADFORMAT2},
        {"overviews 0 and 2", head + files6 + "OVERVIEW 0 IMAGEX 5 IMAGEY 5 TILESIZE 128 TILESX 1 TILESY 1 FILES a 0\n"
                                               "OVERVIEW 2 IMAGEX 5 IMAGEY 5 TILESIZE 128 TILESX 1 TILESY 1 FILES a 0\n",
         RKL_NOOVERVIEW},
        {"overview 1 only", head + files6 + "OVERVIEW 1 IMAGEX 5 IMAGEY 5 TILESIZE 128 TILESX 1 TILESY 1 FILES a 0\n",
         RKL_NOOVERVIEW},
        {"overview without files", head + files6 + "OVERVIEW 0 IMAGEX 5\n", RKL_BADFORMAT},
        {"overview of another tile size", head + files6 + "OVERVIEW 0 IMAGEX 5 IMAGEY 5 TILESIZE 64 TILESX 1 TILESY 1 FILES a 0\n",
         RKL_BADFORMAT},
        {"a million files", "SUPERT! IMAGEX 2000000000 IMAGEY 2000000000 TILESIZE 1 TILESX 1 TILESY 1 FILES a 0\n",
         RKL_BADFORMAT},
        {"missing tile file", head + "FILES x0 0 b 1 c 2 d 3 e 4 f 5\n", RKL_OPENFAIL},
        {"names itself", head + "FILES x.cat 0 b 1 c 2 d 3 e 4 f 5\n", RKL_BADFORMAT},
        {"absolute name", head + "FILES /etc/passwd 0 b 1 c 2 d 3 e 4 f 5\n", RKL_BADFORMAT},
        {"name above the folder", head + "FILES ../a 0 b 1 c 2 d 3 e 4 f 5\n", RKL_BADFORMAT},
        {"name through ..", head + "FILES x/../../a 0 b 1 c 2 d 3 e 4 f 5\n", RKL_BADFORMAT},
    };
    TempDir dir;
    // Tile files "a" to "f" of the example, written through a catalogue.
    {
        StandardEnv env(0);
        const std::string cat = text_file(dir.file("make.cat"), head + files6);
        RFILE *w = rkl_open_w(cat.c_str());
        ASSERT_NE(w, nullptr) << std::hex << rkl_int_error;
        // All lines are written so that all six files exist in full before the cases open them.
        ASSERT_TRUE(write_level(w, make_image(1000, 600, 1, 256, 1)));
        rkl_close(w);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The name x.cat is part of one case, the catalogue that lists itself, so the two must
        // change together.
        const std::string cat = text_file(dir.file("x.cat"), c.text);
        RFILE *h = rkl_open_r(cat.c_str());
        if (c.word == 0) {
            ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
            rkl_close(h);
        } else {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(rkl_int_error, c.word) << std::hex << rkl_int_error;
        }
    }
}

// A tile file is checked when it is opened, which for the first file is at the open of the
// catalogue and for the others at their first use. The test replaces first "b" and then "a" to
// meet both moments.
TEST(Catalog, TileFilesOfTheWrongShapeAreRefused) {
    TempDir dir;
    const std::string head = "SUPERT!\nIMAGEX 256 IMAGEY 128 TILESIZE 128 TILESX 1 TILESY 1\nFILES a 0 b 1\n";
    {
        StandardEnv env(0);
        RFILE *w = rkl_open_w(text_file(dir.file("make.cat"), head).c_str());
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(write_level(w, make_image(256, 128, 1, 256, 1)));
        rkl_close(w);
    }
    // b: an untiled file, then a tiled file of another tile size.
    ASSERT_TRUE(write_image(dir.file("b"), 0, 2, make_image(128, 128, 1, 256, 2)));
    // Still opens, because "a" is intact. The first line crosses both files, so reading it reaches
    // the untiled "b" and fails there.
    RFILE *h = rkl_open_r(dir.file("make.cat").c_str());
    ASSERT_NE(h, nullptr);
    std::vector<unsigned char> line(256);
    EXPECT_NE(rkl_get_line(h, line.data()), 0);
    EXPECT_EQ(rkl_int_error, RKL_BADFORMAT) << std::hex << rkl_int_error;
    rkl_close(h);
    // The first file decides the shape at the open.
    std::filesystem::copy_file(dir.file("b"), dir.file("a"), std::filesystem::copy_options::overwrite_existing);
    // The earlier handle is closed by now, so this open reads the replaced "a" afresh.
    EXPECT_EQ(rkl_open_r(dir.file("make.cat").c_str()), nullptr);
    EXPECT_EQ(rkl_int_error, RKL_BADFORMAT);
}

// 150 tile files of 32 x 32 pels: reading all tiles runs through the cache
// (at 100 open files half is closed); with the process's open-file limit
// lowered, the open that fails shrinks the cache to 0.8 x the open count.
TEST(Catalog, TileFileCache) {
    // One tile a file and one row of files: 4800 / 32 = 150, so the tile number is also the index
    // of its file in tile_files.
    TempDir dir;
    std::string text = "SUPERT! IMAGEX 4800 IMAGEY 32 TILESIZE 32 TILESX 1 TILESY 1 FILES";
    for (int i = 0; i < 150; ++i) text += " f" + std::to_string(i) + " " + std::to_string(i);
    const std::string cat = text_file(dir.file("many.cat"), text);
    const Image im = make_image(4800, 32, 1, 256, 8);
    {
        StandardEnv env(0);
        RFILE *w = rkl_open_w(cat.c_str());
        ASSERT_NE(w, nullptr) << std::hex << rkl_int_error;
        ASSERT_TRUE(write_level(w, im));
        rkl_close(w);
        ASSERT_EQ(rkl_int_error, 0);
    }
    RFILE *h = rkl_open_r(cat.c_str());
    ASSERT_NE(h, nullptr);
    std::vector<unsigned char> tile(32 * 32);
    // The open count and the limit are not available through the exports, so the test looks into
    // the level behind the handle. The pointer ends with rkl_close and has to be fetched again
    // after the next open.
    auto *level = static_cast<SutLevel *>(h->specs);
    for (int t = 0; t < 100; ++t) ASSERT_EQ(rkl_seek(h, t) | rkl_get_tile(h, tile.data(), nullptr), 0) << t;
    EXPECT_EQ(level->files.open_count, 100);
    // The 101st file finds the cache full. Files 0 to 49, the first opened, are closed, and the
    // new one is added to the 50 left: 100 - 50 + 1 = 51. The limit itself stays at 100.
    ASSERT_EQ(rkl_seek(h, 100) | rkl_get_tile(h, tile.data(), nullptr), 0);
    EXPECT_EQ(level->files.open_count, 51);
    EXPECT_EQ(level->files.tile_files[0], nullptr);
    EXPECT_NE(level->files.tile_files[50], nullptr);
    EXPECT_EQ(level->cache_limit, 100);
    // Goes over all 150 files again, including those that were closed, so a file must open a
    // second time with the same pels.
    EXPECT_EQ(read_tiles(h), im);
    rkl_close(h);

    // Out of files with 40 tile files open: the limit becomes 32.
    h = rkl_open_r(cat.c_str());
    ASSERT_NE(h, nullptr);
    level = static_cast<SutLevel *>(h->specs);
    for (int t = 0; t < 40; ++t) ASSERT_EQ(rkl_seek(h, t) | rkl_get_tile(h, tile.data(), nullptr), 0) << t;
    // Every descriptor the process may still open is taken, so that the
    // next open of a tile file fails.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The highest descriptor in use, found by asking each number with F_GETFD, which changes
    // nothing. The new limit has to lie above it.
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (fcntl(fd, F_GETFD) != -1) highest = fd;
    rlimit low = saved;
    // The limit is one more than the largest number that may be opened, so a few descriptors above
    // the highest remain. The loop below uses them up together with any gaps further down.
    low.rlim_cur = static_cast<rlim_t>(highest + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) fillers.push_back(fd);
    // The open fails, the 40 open files are closed, the second try succeeds.
    const int r = rkl_seek(h, 40) | rkl_get_tile(h, tile.data(), nullptr);
    EXPECT_EQ(r, 0) << std::hex << rkl_int_error;
    // 0.8 x 40 = 32. The limit is taken from the number of files open when the open failed and not
    // from the old limit of 100.
    EXPECT_EQ(level->cache_limit, 32);
    EXPECT_EQ(level->files.open_count, 1);
    // Nothing left to open at all: RKL_OPENFAIL and no tile.
    const int forty = 40;
    // Closes the file of tile 40 as well, so that the cache has nothing left to give back. The
    // fillers then take its descriptor and those freed by the other 40 files.
    EXPECT_EQ(rkl_close_subfiles(h, 1, &forty), 0);
    EXPECT_EQ(level->files.open_count, 0);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) fillers.push_back(fd);
    EXPECT_NE(rkl_seek(h, 41) | rkl_get_tile(h, tile.data(), nullptr), 0);
    EXPECT_EQ(rkl_int_error, RKL_OPENFAIL) << std::hex << rkl_int_error;
    // The limit counts for the whole process, and other tests run in it, so the descriptors are
    // given back and the old limit is set again. The checks since the limit was lowered are
    // EXPECT, as an early return would skip this.
    for (int fd : fillers) ::close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    // The failed open must not spoil the handle: the same tile is read once descriptors are free
    // again.
    ASSERT_EQ(rkl_seek(h, 41) | rkl_get_tile(h, tile.data(), nullptr), 0);
    rkl_close(h);
}

// The example of the README, comments included.
TEST(Catalog, ReadmeExample) {
    TempDir dir;
    const std::string cat = text_file(dir.file("readme.cat"),
                                      "SUPERT!\nVERSION 1\nIMAGEX 1000  IMAGEY 600      # 8 x 5 tiles of 128\n"
                                      "TILESIZE 128\nTILESX 4     TILESY 2        # 2 x 3 files of 512 x 256 (the last column\n"
                                      "FORMAT 2                     # 488 wide, the last row 88 high)\n"
                                      "FILES  t0.img 0  t1.img 1  t2.img 2  t3.img 3  t4.img 4  t5.img 5\n"
                                      "OVERVIEW 0\nIMAGEX 500   IMAGEY 300  TILESIZE 128  TILESX 4  TILESY 4\n"
                                      "FILES  o0.img 0\n");
    // The overview needs 4 x 3 tiles and its file may hold 4 x 4, so one name is enough. The
    // comments in the text contain numbers and end at the line break, so the scanner must skip
    // them and still see FORMAT on the next line.
    const Image full = make_image(1000, 600, 1, 256, 31), half = make_image(500, 300, 1, 256, 32);
    {
        StandardEnv env(0);
        RFILE *w = rkl_open_w(cat.c_str());
        ASSERT_NE(w, nullptr) << std::hex << rkl_int_error;
        ASSERT_TRUE(write_level(w, full));
        ASSERT_EQ(rkl_set_active_ov(w, 0), 0);
        ASSERT_TRUE(write_level(w, half));
        rkl_close(w);
    }
    RFILE *h = rkl_open_r(cat.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(read_tiles(h), full);
    ASSERT_EQ(rkl_set_active_ov(h, 0), 0);
    EXPECT_EQ(read_lines(h), half);
    rkl_close(h);
}

TEST(Catalog, HeaderData) {
    TempDir dir;
    const std::string cat = text_file(dir.file("h.cat"), example(false));
    StandardEnv env(0);
    RFILE *w = rkl_open_w(cat.c_str());
    ASSERT_NE(w, nullptr) << std::hex << rkl_int_error;
    // The tile size is fixed by the catalogue: setting the same value is accepted, another one is
    // refused.
    int v = 128;
    EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 0);
    v = 64;
    EXPECT_NE(rkl_set_hdr_data(w, 100, &v), 0);
    // The sizes are the catalogue's.
    v = 5;
    // Setting the width reports success but changes nothing, so a caller that sets the sizes of
    // each new file also works with a catalogue. The value read back is still 1000.
    EXPECT_EQ(rkl_set_hdr_data(w, 1, &v), 0);
    rkl_get_hdr_data(w, 1, &v);
    EXPECT_EQ(v, 1000);
    rkl_get_hdr_data(w, 101, &v);
    EXPECT_EQ(v, 8);
    double m[16] = {};
    ASSERT_EQ(rkl_get_hdr_data(w, 4, m), 0);
    EXPECT_EQ(m[0], 1.0);
    rkl_close(w);
}

}  // namespace

namespace {

// Writes the seeds of fuzz_supertile into $SUT_SEED_DIR (run with
// --gtest_also_run_disabled_tests): tile files written through a catalogue,
// then catalogue texts that reach the scanner's and the open's paths.
TEST(Catalog, DISABLED_WriteFuzzSeeds) {
    // Without the folder in the environment there is nowhere to write, and the test is skipped.
    const char *out = std::getenv("SUT_SEED_DIR");
    if (out == nullptr) GTEST_SKIP();
    TempDir dir;
    const std::string good =
        "SUPERT!\nVERSION 2 # comment FILES\nIMAGEX 100 IMAGEY 70 TILESIZE 32 TILESX 2 TILESY 2 FORMAT 2\n"
        "FILES f0 0 f1 1 f2 2 f3 3\nOVERVIEW 0\nIMAGEX 50 IMAGEY 35 TILESIZE 32 TILESX 2 TILESY 2\nFILES f4 0\n";
    const std::string rgb = "SUPERT! IMAGEX 40 IMAGEY 40 TILESIZE 32 TILESX 1 TILESY 1 FORMAT 27 FILES f0 0 f1 1 f2 2 f3 3\n";
    // Writes f0, f1 and so on through a catalogue; "fill" supplies the pels. The ASSERT leaves
    // only this lambda, not the test.
    auto make = [&](const std::string &text, const std::function<void(RFILE *)> &fill) {
        StandardEnv env(0);
        const std::string cat = text_file(dir.file("c.cat"), text);
        RFILE *w = rkl_open_w(cat.c_str());
        ASSERT_NE(w, nullptr) << std::hex << rkl_int_error;
        fill(w);
        rkl_close(w);
    };
    // A seed is one byte with the number of tile files, then for each a length of three bytes,
    // lowest first, and its data, then the catalogue text up to the end. A length of 70000
    // (0x011170) is stored as 70 11 01. The files are read at the time of the call, so seeds must
    // be written before the next make replaces them.
    auto seed = [&](const std::string &name, int files, const std::string &text) {
        Bytes s = {static_cast<unsigned char>(files)};
        for (int i = 0; i < files; ++i) {
            const Bytes f = rktest::read_file(dir.file("f" + std::to_string(i)));
            s.push_back(static_cast<unsigned char>(f.size()));
            s.push_back(static_cast<unsigned char>(f.size() >> 8));
            s.push_back(static_cast<unsigned char>(f.size() >> 16));
            s.insert(s.end(), f.begin(), f.end());
        }
        s.insert(s.end(), text.begin(), text.end());
        rktest::write_file(std::string(out) + "/" + name + ".seed", s);
    };
    make(good, [](RFILE *w) {
        write_level(w, make_image(100, 70, 1, 256, 1));
        rkl_set_active_ov(w, 0);
        write_level(w, make_image(50, 35, 1, 256, 2));
    });
    // Five files: 100 x 70 takes 4 x 3 tiles in 2 x 2 files, and f4 holds the overview.
    seed("overview", 5, good);
    const std::string head = "SUPERT! IMAGEX 100 IMAGEY 70 TILESIZE 32 TILESX 2 TILESY 2\n";
    seed("five_names", 4, head + "FILES f0 0 f1 1 f2 2\n");
    seed("bad_index", 4, head + "FILES f0 0 f1 1 f2 2 f3 9\n");
    seed("no_sizes", 4, "SUPERT! TILESIZE 32 FILES f0 0\n");
    seed("tile_size_0", 4, "SUPERT! IMAGEX 100 IMAGEY 70 TILESIZE 0 TILESX 50 TILESY 35 FILES f0 0 f1 1 f2 2 f3 3\n");
    seed("overview_gap", 5, good + "OVERVIEW 2 IMAGEX 5 IMAGEY 5 TILESIZE 32 TILESX 1 TILESY 1 FILES f4 0\n");
    seed("missing_file", 4, head + "FILES f0 0 f1 1 f2 2 f7 3\n");
    seed("outside", 4, head + "FILES f0 0 ../f1 1 f2 2 f3 3\n");
    // Four tiles of 16 cover the same 64 pels as two of 32, so the file sizes agree and only the
    // tile size differs.
    seed("other_tile_size", 4, "SUPERT! IMAGEX 100 IMAGEY 70 TILESIZE 16 TILESX 4 TILESY 4 FILES f0 0 f1 1 f2 2 f3 3\n");
    seed("keyword", 4, head + "FILES f0 0 f1 1 f2 2 f3 3 PALETTE 4\n");
    // Replaces f0 to f3 by colour files, so the seeds of the grey image have to be written above.
    make(rgb, [](RFILE *w) {
        const Image im = make_image(40, 40, 3, 256, 4);
        std::vector<unsigned char> r(40), g(40), b(40);
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                r[x] = im.at(0, x, y);
                g[x] = im.at(1, x, y);
                b[x] = im.at(2, x, y);
            }
            rkl_put_rgb_line(w, r.data(), g.data(), b.data());
        }
    });
    seed("rgb", 4, rgb);
    // A tile file of another shape (untiled) in the second place.
    ASSERT_TRUE(write_image(dir.file("f1"), 0, 2, make_image(32, 32, 1, 256, 2)));
    seed("untiled_tile_file", 4, rgb);
}

}  // namespace

}  // namespace catalog_test

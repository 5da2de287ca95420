// The descriptor list: the detection sequence and the standards keep their
// order, names and "not supported" placeholders; the capability table is
// assembled in its known order; no core source tests a standard number.
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/tiling.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cctype>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace formats_format_table_test {

namespace {

// Copies the descriptor pointers, not the descriptors, into a vector, so that the tests can loop
// over them in list order.
std::vector<const RklFormat *> formats() {
    size_t n = 0;
    const RklFormat *const *list = rastkit::format_list(&n);
    return {list, list + n};
}

TEST(RastkitFormatTable, DetectionRowsKeepTheirOrder) {
    const std::vector<std::string> expected = {
        "TRVN", "TIFF", "GIF",  "BMP", "Raster!", "JFIF", "EPS", "SUPERT", "MRG companion", "MRG", "PNM", "SUN",
        "ADRG", "HRF",  "PCX",  "SYM", "ICO",     "CALS", "NITF", "XBM",   "USGS",          "IR",  "TGA"};
    std::vector<std::string> rows;
    for (const RklFormat *f : formats()) {
        // Formats without an identify function take no part in detection and are left out, so
        // adding one of those does not disturb the expected rows.
        if (f->identify != nullptr) rows.push_back(f->name);
    }
    // Comparing whole vectors checks order, count and spelling together; a new detectable format
    // must be entered at its exact place.
    EXPECT_EQ(rows, expected);
    // Targa is the last resort and the only one.
    for (const RklFormat *f : formats()) {
        // Comparing two truth values checks both directions: TGA must carry the flag, and no other
        // format may.
        EXPECT_EQ((f->flags & kFormatLastResort) != 0, std::string(f->name) == "TGA") << f->name;
    }
}

TEST(RastkitFormatTable, EveryStandardHasOneDescriptor) {
    struct Row {
        const char *name;
        bool read_only;
    };
    // The position in this array is the standard's number, so the order matters: index 0 is TRVN,
    // 11 is CALS and 22 is USRP.
    const Row expected[] = {{"TRVN", false}, {"TIFF", false}, {"GIF", false},  {"TGA", false},  {"BMP", false},
                            {"PCX", false},  {"JFIF", false}, {"RAW", true},   {"ADRG", true},  {"ICO", false},
                            {"SYM", false},  {"CALS", false}, {"NITF", false}, {"XBM", false},  {"PNM", false},
                            {"SUN", false},  {"USGS", false}, {"MRG", true},   {"ASRP", true},  {"HRF", false},
                            {"IR", false},   {"PS", false},   {"USRP", true}};
    constexpr int kCount = sizeof expected / sizeof expected[0];
    // Stops the test on a mismatch, since the loops below use the array's length as the range of
    // valid numbers.
    ASSERT_EQ(rastkit::standard_count(), kCount);
    // Each number is owned exactly once.
    std::vector<int> owners(kCount, 0);
    for (const RklFormat *f : formats()) {
        for (size_t i = 0; i < f->standard_count; ++i) {
            const int n = f->standards[i].number;
            // Both range checks must stop the test, because the number is used next as an index
            // into owners.
            ASSERT_GE(n, 0);
            ASSERT_LT(n, kCount);
            owners[n] += 1;
        }
    }
    for (int n = 0; n < kCount; ++n) {
        SCOPED_TRACE(n);
        // Zero here means that no descriptor claims the number, and two or more that several do.
        EXPECT_EQ(owners[n], 1);
        const RklStandard *row = nullptr;
        const RklFormat *f = rastkit::format_of_standard(n, &row);
        // Both pointers are dereferenced below, so a failed lookup has to end the test here.
        ASSERT_NE(f, nullptr);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->number, n);
        EXPECT_STREQ(row->name, expected[n].name);
        EXPECT_EQ(row->read_only, expected[n].read_only);
        // A writable standard has its set-up, or is a placeholder that
        // answers with its own "not supported" word.
        if (!row->read_only) {
            EXPECT_TRUE(f->set_up != nullptr || f->not_built_word != 0);
        }
    }
    // The numbers just outside either end must find no descriptor. The second argument may be
    // omitted when the row is not wanted.
    EXPECT_EQ(rastkit::format_of_standard(-1), nullptr);
    EXPECT_EQ(rastkit::format_of_standard(kCount), nullptr);
    // The formats written today.
    const std::set<std::string> written = {"TRVN", "TIFF", "TGA", "PCX", "ICO", "XBM", "PS",   "GIF",  "BMP", "JFIF",
                                           "PNM",  "SUN",  "SYM", "IR",  "USGS", "HRF", "CALS", "NITF"};
    // Equality catches both a listed format that lost its set_up and an unlisted one that gained
    // it, so this set has to change along with the writers.
    for (const RklFormat *f : formats()) EXPECT_EQ(f->set_up != nullptr, written.count(f->name) == 1) << f->name;
}

TEST(RastkitFormatTable, PlaceholdersCarryTheirErrorWords) {
    struct Row {
        const char *name;
        int word;
    };
    // These are descriptor names, not standard names, so EPS and SUPERT appear although neither is
    // in the list of standards above. Words can be shared: EPS carries the one of TIFF.
    const Row expected[] = {{"TRVN", RKL_UNSUP_TRVN}, {"TIFF", RKL_UNSUP_TIFF}, {"GIF", RKL_UNSUPPORTED},
                            {"BMP", RKL_UNSUP_BMP},   {"JFIF", RKL_UNSUP_JFIF}, {"EPS", RKL_UNSUP_TIFF},
                            {"SUPERT", RKL_UNSUPPORTED}, {"MRG", RKL_UNSUPPORTED}, {"PNM", RKL_UNSUPPORTED},
                            {"SUN", RKL_UNSUPPORTED}, {"ADRG", RKL_UNSUPPORTED}, {"HRF", RKL_UNSUPPORTED},
                            {"PCX", RKL_UNSUP_PCX},   {"SYM", RKL_UNSUP_SYM},   {"ICO", RKL_UNSUP_ICO},
                            {"CALS", RKL_UNSUP_CALS}, {"NITF", RKL_UNSUP_NITF}, {"XBM", RKL_UNSUPPORTED},
                            {"USGS", RKL_UNSUPPORTED}, {"IR", RKL_UNSUP_IR},    {"TGA", RKL_UNSUP_TGA},
                            {"PS", RKL_UNSUPPORTED}};
    for (const Row &r : expected) {
        const RklFormat *f = rastkit::find_format(r.name);
        ASSERT_NE(f, nullptr) << r.name;
        EXPECT_EQ(f->not_built_word, r.word) << r.name;
    }
    // Descriptor names are unique.
    std::set<std::string> names;
    // insert reports false in second when the name is already there. Lookups such as
    // find_format(name) need each name to stand for one descriptor.
    for (const RklFormat *f : formats()) EXPECT_TRUE(names.insert(f->name).second) << f->name;
}

TEST(RastkitFormatTable, FlagsStandInForStandardNumbers) {
    auto flags = [](const char *name) { return rastkit::find_format(name)->flags; };
    // The whole flag word is compared, so an extra flag fails as surely as a missing one.
    EXPECT_EQ(flags("TRVN"),
              kFormatReadsCompData | kFormatWritesCompDataAsIs | kFormatRleImage | kFormatProtectsHeader |
                  kFormatTakesTilesWhenModified);
    EXPECT_EQ(flags("CALS"), kFormatWritesCompDataAsIs);
    EXPECT_EQ(flags("TIFF"), kFormatOwnCompDataWord);
    EXPECT_EQ(flags("NITF"), kFormatWholeTileBlocks);
    EXPECT_EQ(flags("SUPERT"), kFormatCatalog);
    // The handle's descriptor follows its standard.
    RFILE h{};
    h.standard = 11;
    EXPECT_STREQ(rastkit::format_of(&h)->name, "CALS");
    h.standard = -1;
    EXPECT_EQ(rastkit::format_of(&h), nullptr);
    // Without a descriptor the flags read as 0, so a flag test on such a handle simply comes out
    // false.
    EXPECT_EQ(rastkit::format_flags(&h), 0u);
    // TRVN brings its tile hooks; the placeholders none.
    EXPECT_NE(rastkit::tile_format_access(0), nullptr);
    // Standard 12 is NITF, which has no tile hooks here even though it carries
    // kFormatWholeTileBlocks.
    EXPECT_EQ(rastkit::tile_format_access(12), nullptr);
}

TEST(RastkitFormatTable, CapabilityTableKeepsItsOrder) {
    const RasterCapability *rows = nullptr;
    int count = 0;
    ASSERT_EQ(rkl_get_env(RKL_ENV_CAPABILITY_COUNT, &count), 0);
    ASSERT_EQ(rkl_get_env(RKL_ENV_CAPABILITY_TABLE, &rows), 0);
    // Must stop the test on a mismatch, because rows[167] is read at the end.
    ASSERT_EQ(count, 168);
    std::vector<std::string> groups;
    for (int i = 0; i < count; ++i) {
        const std::string name = rows[i].standard_name;
        // Neighbouring rows of one name collapse into one entry, so TRVN, TRVN, TIFF becomes TRVN,
        // TIFF. A standard whose rows were split up would appear twice and fail the comparison.
        if (groups.empty() || groups.back() != name) groups.push_back(name);
        // Every row names the standard of a descriptor that owns it.
        const RklStandard *row = nullptr;
        // Only the number is looked up, not the name. That is why ADRI can be a group here without
        // being the name of a standard.
        EXPECT_NE(rastkit::format_of_standard(static_cast<int>(rows[i].standard), &row), nullptr) << i;
    }
    const std::vector<std::string> expected = {"TRVN", "TIFF", "GIF",  "TGA", "BMP", "PCX",  "CALS", "JFIF",
                                               "ADRI", "ADRG", "ASRP", "USRP", "NITF", "XBM", "PNM", "SUN",
                                               "USGS", "MRG",  "HRF",  "IR"};
    EXPECT_EQ(groups, expected);
    // The groups compare names only, so the first and last rows are also pinned by number.
    EXPECT_EQ(rows[0].standard, 0u);
    EXPECT_EQ(rows[0].dtype, 1u);
    EXPECT_EQ(rows[167].standard, 20u);
}

// The core finds a handle's format through its descriptor: no source under
// rastkit/src/core compares or assigns a standard number.
bool is_ident(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// True when `line` compares or assigns a number to something named
// `...standard` (h->standard == 12, standard = 7, 0 != h->standard, a switch
// on a standard).  "standard >= 0" and "standard < 0" ask whether a standard
// was requested at all and are not tests of a format.
bool tests_standard_number(const std::string &line) {
    static const std::string kWord = "standard";
    for (size_t at = line.find(kWord); at != std::string::npos; at = line.find(kWord, at + 1)) {
        const size_t end = at + kWord.size();
        // Skips longer names such as standard_count. What comes before the word is not checked, so
        // environment_standard is examined too.
        if (end < line.size() && is_ident(line[end])) continue;
        // Operator and operand after the name.
        size_t i = end;
        while (i < line.size() && line[i] == ' ') ++i;
        std::string op;
        while (i < line.size() && std::strchr("=!<>", line[i]) != nullptr) op += line[i++];
        while (i < line.size() && line[i] == ' ') ++i;
        // A minus sign is not a digit, so setting the standard to -1, which means none, is let
        // through.
        const bool digit_after = i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]));
        // Accepts a lone 0 only; in 0x10 or 01 the next character belongs to the same number.
        const bool zero_after = digit_after && line[i] == '0' && (i + 1 >= line.size() || !is_ident(line[i + 1]));
        const bool request_test = zero_after && (op == ">=" || op == "<");
        // For "h->standard == 12" the operator is "==" and a digit follows, so the line is
        // reported. "standard != 0" is reported as well, since 0 is the number of a real standard.
        if (!op.empty() && digit_after && !request_test) return true;
        // A number compared before the name ("12 == h->standard").
        size_t j = at;
        while (j > 0 && (is_ident(line[j - 1]) || std::strchr(">.-", line[j - 1]) != nullptr)) --j;
        while (j > 0 && line[j - 1] == ' ') --j;
        // The characters are met from right to left, so each goes in at the front to keep the
        // operator readable. In "12 == h->standard" the walk passes "h->" and a space, collects
        // "==", and ends on the 2.
        std::string before;
        while (j > 0 && std::strchr("=!", line[j - 1]) != nullptr) before.insert(before.begin(), line[--j]);
        while (j > 0 && line[j - 1] == ' ') --j;
        if ((before == "==" || before == "!=") && j > 0 && std::isdigit(static_cast<unsigned char>(line[j - 1])))
            return true;
        // A switch on the standard.
        const size_t sw = line.rfind("switch", at);
        // The name counts as the switch's subject when the parenthesis opens before it and the
        // first closing one comes no earlier than its end. In "switch (h->standard) {" the name
        // ends at 19, which is where the closing one stands.
        if (sw != std::string::npos && line.find(')', sw) >= end && line.find('(', sw) < at) return true;
    }
    return false;
}

TEST(RastkitFormatTable, TheCheckFindsStandardNumbers) {
    // Between them these reach each way of being caught: a number after the name, a number before
    // it, and a switch.
    for (const char *bad : {"if (h->standard == 12) {", "h->standard = 7;", "if (h->standard != 0) return 1;",
                            "as_is = h->standard == 0 || h->standard == 11;", "if (1 == h->standard)",
                            "switch (h->standard) {"})
        EXPECT_TRUE(tests_standard_number(bad)) << bad;
    // The last one holds numbers and an assignment from the standard, yet passes: nothing but a
    // semicolon follows the name, and a single "=" before it is no comparison.
    for (const char *good : {"if (standard >= 0 && standard != h->standard) {", "s->standard = h->standard;",
                             "h->standard = -1;", "if (request < 0) request = environment_standard();",
                             "const int asked = standard >= 0 ? standard : environment_standard();",
                             "case 500: as_int(value) = h->standard; return 0;"})
        EXPECT_FALSE(tests_standard_number(good)) << good;
}

TEST(RastkitFormatTable, CoreSourcesTestNoStandardNumber) {
    // The sources are read while the test runs, so the source tree has to be present on the
    // machine that runs it.
    const std::filesystem::path core = std::filesystem::path(QUANDOR_SOURCE_DIR) / "rastkit" / "src" / "core";
    // Iterating over a missing directory would throw, so the test ends here with a clear failure
    // instead.
    ASSERT_TRUE(std::filesystem::is_directory(core));
    int files = 0;
    // Only the directory itself is walked; subdirectories are not entered.
    for (const auto &entry : std::filesystem::directory_iterator(core)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            // Lines are checked as plain text, so a comment or string that contains such a
            // comparison is reported too.
            EXPECT_FALSE(tests_standard_number(line)) << entry.path().filename().string() << ":" << number << ": " << line;
        }
    }
    // Guards against a pass that proves nothing because the directory held few or no files.
    EXPECT_GT(files, 10);
}

}  // namespace

}  // namespace formats_format_table_test

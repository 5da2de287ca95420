// The ISO 8211 file-kind test: leaders and the first data record's field
// area decide between ADRG images, legends and ASRP/USRP images.
#include "tests/rastkit/formats/format_test_util.h"

#include "rastkit/src/formats/adrg/adrg.h"
#include "rastkit/src/formats/formats.h"

namespace adrg_kind_test {

using namespace fmttest;
using rktest::MemImage;

namespace {

// A descriptive record of `ddr` bytes, then a data record whose field area
// (at base address `base`) starts with `field`.
Bytes iso8211(int ddr, int base, const std::string &field, char level = '2') {
    std::string s(static_cast<size_t>(ddr), ' ');
    char head[32];
    std::snprintf(head, sizeof head, "%05d%cL   06", ddr, level);
    s.replace(0, std::strlen(head), head);
    std::string rec(static_cast<size_t>(base) + field.size() + 1, ' ');
    std::snprintf(head, sizeof head, "%05d D     %05d", static_cast<int>(rec.size()), base);
    rec.replace(0, std::strlen(head), head);
    rec.replace(static_cast<size_t>(base), field.size(), field);
    s += rec;
    s.resize(1100, ' ');
    return Bytes(s.begin(), s.end());
}

TEST(AdrgKind, FileKindTest) {
    struct Case {
        const char *label;
        Bytes bytes;
        int kind;
    };
    const Case cases[] = {
        {"ADRG image", iso8211(300, 40, "IMG01"), 1},
        {"legend", iso8211(300, 40, "LEG01"), 2},
        {"ASRP image", iso8211(300, 40, "IMG02"), 3},
        {"level 3", iso8211(300, 40, "IMG01", '3'), 0},
        {"other field", iso8211(300, 40, "GIN01"), 0},
        {"record past 1024", iso8211(1000, 40, "IMG01"), 0},
    };
    for (const Case &c : cases) {
        RFILE *h = rktest::bare_handle();
        MemImage mem(c.bytes);
        rkl_use_memory_io(h);
        h->stream = &mem.record();
        mem.record().position = 0;
        EXPECT_EQ(adr_check_file_kind(h, "x.img", c.bytes.data() + 5), c.kind) << c.label;
        h->stream = nullptr;
        rastkit::release_handle(h, false);
    }
    // Fewer than 1024 bytes: not of this kind.
    Bytes small = iso8211(300, 40, "IMG01");
    small.resize(1000);
    RFILE *h = rktest::bare_handle();
    MemImage mem(small);
    rkl_use_memory_io(h);
    h->stream = &mem.record();
    EXPECT_EQ(adr_check_file_kind(h, "x.img", small.data() + 5), 0);
    h->stream = nullptr;
    rastkit::release_handle(h, false);
}

TEST(AdrgKind, NamesAndRefusals) {
    EXPECT_EQ(adr_name_index("ABCDEF01", "/a/ABCDEF01/x/ZZABCDEF01.IMG"), 2);
    EXPECT_EQ(adr_name_index("ABCDEF01", "C:\\maps\\ABCDEF01.IMG"), 0);
    EXPECT_EQ(adr_name_index("abcdef01", "/a/ABCDEF01.IMG"), -1);
    // ASRP/USRP images are recognised; a memory image has no companion files.
    MemImage asrp(iso8211(300, 40, "IMG02"));
    EXPECT_EQ(rkl_open_r(asrp.name()), nullptr);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    // An ADRG image without its companion files.
    MemImage adrg(iso8211(300, 40, "IMG01"));
    EXPECT_EQ(rkl_open_r(adrg.name()), nullptr);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
}

}  // namespace

}  // namespace adrg_kind_test

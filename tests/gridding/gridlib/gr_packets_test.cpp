// Packet lists, the grid application packet, the old application data block
// and value units.
#include <cstring>
#include <fstream>

#include "tests/gridding/gridlib/gr_test_util.h"
#include "tests/support/decimal_comma.h"

namespace {

using grtest::GridPtr;

// Checks unit lookup, the application packet held in a grid header, conversion of the old data
// block, and packet lists. Most tests take a fresh header from GRnew, let one library call change
// it, then compare the return value, the status argument and the resulting bytes. The Units
// fixture clears TLXDIR before and after each test, because check_table_file sets it and leaves it
// set. Packet nodes are not owned by GridPtr, so the tests release them with GRfree_packets.
class Units : public testing::Test {
 protected:
  void SetUp() override { unsetenv("TLXDIR"); }
  void TearDown() override { unsetenv("TLXDIR"); }
};

TEST_F(Units, BuiltInTableLowersTheName) {
  struct Case {
    const char* name;
    const char* lowered;
    double metres;
  };
  const Case cases[] = {{"FT", "ft", 0.3048}, {"m", "m", 1.0}, {"Km", "km", 1000.0}, {"svy_FT", "svy_ft", 0.304800609601219},
                        {"mm", "mm", 0.001}, {"nm", "nm", 1852.0}};
  for (const Case& c : cases) {
    // The lookup rewrites the name in place, so it needs a writable copy rather than the literal
    // from the table.
    char buffer[33];
    std::snprintf(buffer, sizeof buffer, "%s", c.name);
    double metres = 0;
    int32_t st = 0;
    EXPECT_EQ(GRlookup_units(buffer, &metres, &st), 0) << c.name;
    EXPECT_EQ(st, kGrSuccess);
    EXPECT_DOUBLE_EQ(metres, c.metres);
    EXPECT_STREQ(buffer, c.lowered);
  }
  char yd[] = "yd";
  double metres = 0;
  int32_t st = 0;
  EXPECT_EQ(GRlookup_units(yd, &metres, &st), 1);
  EXPECT_EQ(st, kGrUnknownUnits);
}

// The units table file named by TLXDIR comes before the built-in table and
// is taken exactly as written.
void check_table_file() {
  grtest::TempFolder folder;
  std::filesystem::create_directories(folder.file("cfg"));
  // The three lines cover leading blanks, repeated tabs and a trailing word. FT and ft get
  // different factors, 0.5 and 0.25, so a lookup that ignored case would show. The temporary
  // stream closes at the end of this statement, so the text is on disk before the first lookup.
  std::ofstream(folder.file("cfg/unitmeas_lin")) << "yd 0.9144\n  FT\t\t0.5\nft 0.25 broken\n";
  setenv("TLXDIR", folder.path().c_str(), 1);
  char yd[] = "yd";
  double metres = 0;
  int32_t st = 0;
  EXPECT_EQ(GRlookup_units(yd, &metres, &st), 0);
  EXPECT_DOUBLE_EQ(metres, 0.9144);
  char ft_upper[] = "FT";
  EXPECT_EQ(GRlookup_units(ft_upper, &metres, &st), 0);
  EXPECT_DOUBLE_EQ(metres, 0.5);
  char ft[] = "ft";
  EXPECT_EQ(GRlookup_units(ft, &metres, &st), 0);
  EXPECT_DOUBLE_EQ(metres, 0.25);
  // Not in the file: the built-in table serves.
  char cm[] = "CM";
  EXPECT_EQ(GRlookup_units(cm, &metres, &st), 0);
  EXPECT_DOUBLE_EQ(metres, 0.01);
}

TEST_F(Units, TableFileComesFirstAndIsExact) { check_table_file(); }

// A calling program's decimal-comma locale does not cut the file's factors
// at their point.
TEST_F(Units, TableFileReadsTheSameUnderADecimalCommaLocale) {
  quandor::test::DecimalCommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no German locale is installed";
  check_table_file();
}

TEST_F(Units, SetUnitsAndFactorFromUnits) {
  GridPtr g(GRnew());
  int32_t st = 0;
  // The unit is valid here, so the factor alone causes the refusal; the next call reverses this
  // with a good factor and an unknown unit.
  EXPECT_EQ(GRset_units(g.get(), 50, "cm", &st), 1);
  EXPECT_EQ(st, kGrBadFactor);
  EXPECT_EQ(GRset_units(g.get(), 100, "yd", &st), 1);
  EXPECT_EQ(st, kGrUnknownUnits);
  EXPECT_EQ(GRset_units(g.get(), 100, "cm", &st), 0);
  // Element 10 is the unit's length in metres divided by the factor: 0.01 / 100 = 0.0001.
  EXPECT_DOUBLE_EQ(g->app_packet.storage_matrix(10), 0.0001);
  EXPECT_EQ(g->app_packet.value_factor(), 100);
  EXPECT_EQ(GRset_units(g.get(), 1, "FT", &st), 0);
  EXPECT_STREQ(g->app_packet.value_units(), "ft");

  struct Case {
    double element;
    const char* name;
    int32_t factor;
  };
  // The factor is the unit's metres divided by the element, as a whole number: 0.01 / 0.0001 =
  // 100, and 1 / 0.000333 = 3003.003, which gives 3003.
  const Case cases[] = {{0.0001, "cm", 100}, {0.000333, "m", 3003}, {1.0, "m", 1}, {0.3048e-3, "ft", 1000}};
  for (const Case& c : cases) {
    // Writing the element directly allows values that do not come from a whole factor, such as
    // 0.000333.
    g->app_packet.set_storage_matrix(10, c.element);
    int32_t factor = 0;
    EXPECT_EQ(GRfactor_from_units(g.get(), &factor, c.name, &st), 0);
    EXPECT_EQ(factor, c.factor) << c.element << " " << c.name;
  }
  int32_t factor = 0;
  EXPECT_EQ(GRfactor_from_units(g.get(), &factor, "yd", &st), 1);
  EXPECT_EQ(st, kGrUnknownUnits);
}

TEST(AppPacket, DefaultsAtTheirOffsets) {
  GridPtr g(GRnew());
  const GridAppPacket& p = g->app_packet;
  EXPECT_EQ(p.u16(0), 6);
  EXPECT_EQ(p.u16(2), 1);
  // The length counts 16-bit words after the first 8 bytes: (1024 - 8) / 2 = 508.
  EXPECT_EQ(p.u32(4), 508u);
  EXPECT_EQ(p.u16(8), 3);
  EXPECT_EQ(p.bytes[10], 0);
  EXPECT_EQ(p.bytes[11], 1);
  EXPECT_EQ(p.u32(12), 1u);
  // Sixteen doubles from byte 16 form a 4 by 4 identity matrix; i % 5 == 0 picks its diagonal, 0,
  // 5, 10 and 15.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p.f64(16 + 8 * i), i % 5 == 0 ? 1.0 : 0.0);
  EXPECT_STREQ(reinterpret_cast<const char*>(p.bytes + 176), "m");
  EXPECT_EQ(p.f64(600), 1.0);
  EXPECT_EQ(p.u16(610), 254);
  EXPECT_EQ(p.f64(680), 0.0);
  EXPECT_EQ(p.u16(1018), 0);
}

// A node holding an application packet with `extra` bytes after the 1024;
// `length` is the head's word count.
GridPacket* app_node(int version, int extra, uint32_t length) {
  // The size is given in 16-bit words, so 6 extra bytes ask for 515. Keep `extra` even, since the
  // division drops an odd byte, and at most 255, since its count is stored in one byte.
  GridPacket* n = GRnew_packet((1024 + extra) / 2);
  // A throwaway header supplies the default packet bytes, so each test changes only the fields it
  // is about.
  GridHeader* g = GRnew();
  std::memcpy(n->bytes, g->app_packet.bytes, 1024);
  GRfree(g, nullptr);
  n->type = 6;
  n->subtype = 1;
  // Only the low two bytes are written, low byte first; the upper half of the 32-bit length stays
  // zero from the defaults.
  n->bytes[4] = static_cast<uint8_t>(length);
  n->bytes[5] = static_cast<uint8_t>(length >> 8);
  n->bytes[8] = static_cast<uint8_t>(version);
  n->bytes[1018] = static_cast<uint8_t>(extra);
  n->bytes[300] = 0x5A;  // a reserved text travels unchanged
  for (int i = 0; i < extra; ++i) n->bytes[1024 + i] = static_cast<uint8_t>(i + 1);
  return n;
}

TEST(AppPacket, LoadKeepsReservedBytesAndExtras) {
  GridPtr g(GRnew());
  // 511 is the consistent length for 6 extra bytes: 508 words plus 3.
  GridPacket* n = app_node(3, 6, 511);
  int32_t st = 0;
  EXPECT_EQ(GRload_app_packet(g.get(), n, &st), 0);
  EXPECT_EQ(st, kGrSuccess);
  EXPECT_EQ(g->app_packet.bytes[300], 0x5A);
  ASSERT_EQ(g->app_extra_length, 6);
  EXPECT_EQ(g->app_extra[5], 6);
  GridPacket* out = nullptr;
  EXPECT_EQ(GRapp_packet_node(g.get(), &out, &st), 0);
  EXPECT_EQ(out->length, 515);
  // The comparison spans 1024 + 6 bytes, so the head, the reserved byte and the extras must all
  // survive the round trip.
  EXPECT_EQ(std::memcmp(out->bytes, n->bytes, 1030), 0);
  GRfree_packets(out);
  GRfree_packets(n);
}

TEST(AppPacket, InconsistentOrShortPacketsAreFlagged) {
  GridPtr g(GRnew());
  int32_t st = 0;
  GridPacket* n = app_node(3, 6, 600);  // the length disagrees with the extras
  // The call returns 0 although the status reports a bad packet: the fixed 1024 bytes are still
  // taken and only the extras are dropped.
  EXPECT_EQ(GRload_app_packet(g.get(), n, &st), 0);
  EXPECT_EQ(st, kGrBadPacket);
  EXPECT_EQ(g->app_extra, nullptr);
  EXPECT_EQ(g->app_packet.bytes[300], 0x5A);
  GRfree_packets(n);

  // Extras claimed beyond the node's bytes are not taken.
  n = app_node(3, 0, 508);
  n->bytes[1018] = 200;
  n->bytes[4] = static_cast<uint8_t>(612);
  n->bytes[5] = static_cast<uint8_t>(612 >> 8);
  EXPECT_EQ(GRload_app_packet(g.get(), n, &st), 0);
  EXPECT_EQ(st, kGrBadPacket);
  EXPECT_EQ(g->app_extra, nullptr);
  GRfree_packets(n);

  // A node of 100 words cannot hold the fixed part, so this load fails outright with 1 instead of
  // just setting the status.
  GridPacket* shortp = GRnew_packet(100);
  shortp->type = 6;
  shortp->subtype = 1;
  EXPECT_EQ(GRload_app_packet(g.get(), shortp, &st), 1);
  EXPECT_EQ(st, kGrBadPacket);
  EXPECT_EQ(gr_packet_error, 10);
  GRfree_packets(shortp);
}

TEST(AppPacket, OldVersionsGetDefaults) {
  GridPtr g(GRnew());
  GridPacket* n = app_node(1, 0, 508);
  // Eight 0xFF bytes read as a NaN, so the 1.0 expected below can only come from the default
  // written over them.
  std::memset(n->bytes + 600, 0xFF, 8);
  int32_t st = 0;
  EXPECT_EQ(GRload_app_packet(g.get(), n, &st), 0);
  EXPECT_EQ(g->app_packet.version(), 3);
  EXPECT_EQ(g->app_packet.f64(600), 1.0);
  EXPECT_EQ(g->app_packet.u16(610), 254);
  GRfree_packets(n);
}

TEST(AppPacket, OldApplicationData) {
  struct Case {
    uint32_t factor;
    const char units[3];
    int32_t want_factor;
    const char* want_units;
    double element;
  };
  // Factor 7 falls back to 1 while its unit ft is kept; the unknown unit yd becomes m with factor
  // 1. Neither fallback is an error. The element is metres over factor, so FT with 1000 gives
  // 0.3048 / 1000 = 0.0003048.
  const Case cases[] = {
      {100, "cm", 100, "cm", 0.0001}, {7, "ft", 1, "ft", 0.3048}, {10, "yd", 1, "m", 1.0}, {1000, "FT", 1000, "ft", 0.0003048},
  };
  for (const Case& c : cases) {
    GridPtr g(GRnew());
    uint8_t block[24] = {};
    // The factor is stored low byte first: 1000 becomes 0xE8, 0x03.
    block[4] = static_cast<uint8_t>(c.factor);
    block[5] = static_cast<uint8_t>(c.factor >> 8);
    block[8] = static_cast<uint8_t>(c.units[0]);
    block[9] = static_cast<uint8_t>(c.units[1]);
    int32_t st = 0;
    EXPECT_EQ(GRconvert_old_app_data(g.get(), block, &st), 0);
    EXPECT_EQ(st, kGrSuccess);
    EXPECT_EQ(g->app_packet.value_factor(), c.want_factor) << c.units;
    EXPECT_STREQ(g->app_packet.value_units(), c.want_units);
    EXPECT_DOUBLE_EQ(g->app_packet.storage_matrix(10), c.element);
    // A new header has 0 in this byte, so the 1 shows that the conversion wrote it.
    EXPECT_EQ(g->app_packet.bytes[10], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(g->app_packet.bytes + 144), "elevation");
    EXPECT_STREQ(reinterpret_cast<const char*>(g->app_packet.bytes + 244), "bilinear");
    EXPECT_EQ(g->app_packet.bytes[240], 1);
  }
}

TEST(PacketList, NodesAndCopies) {
  GridPacket* five = GRnew_packet(5);
  ASSERT_NE(five, nullptr);
  // The requested size is rounded up to a multiple of four words: 5 becomes 8, while the 4 asked
  // for below stays 4. Eight words are the 16 bytes checked for zero.
  EXPECT_EQ(five->length, 8);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(five->bytes[i], 0);
  GridPacket* list = nullptr;
  five->type = 4;
  five->subtype = 1;
  GRpush_packet(&list, five);
  GridPacket* other = GRnew_packet(4);
  other->type = 9;
  other->subtype = 2;
  other->bytes[7] = 3;
  GRpush_packet(&list, other);
  // A push puts the node at the head, so the latest one comes first.
  EXPECT_EQ(list, other);
  GridPacket* copy = nullptr;
  // The result is the list's own node; `copy` is a separate node with its own bytes, which the
  // caller must free.
  EXPECT_EQ(GRfind_packet(&list, 4, 1, &copy), five);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->bytes, five->bytes);
  EXPECT_EQ(copy->length, 8);
  GRfree_packets(copy);
  // The type is present but the subtype is not; both have to match.
  EXPECT_EQ(GRfind_packet(&list, 4, 2, &copy), nullptr);
  // Copies the whole chain in its order, so the duplicate can be freed without touching the
  // original.
  GridPacket* dup = GRcopy_packets(list);
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->type, 9);
  EXPECT_EQ(dup->bytes[7], 3);
  EXPECT_EQ(dup->next->type, 4);
  GRfree_packets(dup);
  EXPECT_EQ(GRremove_packet(&list, five), 0);
  EXPECT_EQ(list, other);
  EXPECT_EQ(list->next, nullptr);
  // A node that was never linked gives error 11, both as the result and in gr_packet_error.
  GridPacket stranger{};
  EXPECT_EQ(GRremove_packet(&list, &stranger), 11);
  EXPECT_EQ(gr_packet_error, 11);
  testing::internal::CaptureStdout();
  GRdump_packets(list);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "TYPE\tSTYPE\tSIZE\n9\t2\t4\n");
  GRfree_packets(list);
}

TEST(PacketList, ErrorTexts) {
  struct Case {
    int code;
    const char* text;
  };
  // Code 0 prints nothing. Some texts repeat the code, and 99 shows the fallback for a code
  // without a text of its own.
  const Case cases[] = {{0, ""},
                        {1, "grd: ERROR opening grd for read\n"},
                        {3, "grd: ERROR allocating space \n"},
                        {5, "grd: ERROR in put_rkl routine  5 \n"},
                        {6, "grd: No application data\n"},
                        {10, "grd: ERROR in get_packet 10 \n"},
                        {99, "grd: ERROR of unknown origin 99 \n"}};
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    GRpacket_error(c.code, "grd");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
  }
}

}  // namespace

// Records, lists and lookups of the survey-file library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exchange/survey/survey_records.h"
#include "exchange/survey/survey_tables.h"

namespace {

// A field to append (kept in a static so its address can be taken).
const AdfField* field(const char* name, std::uint32_t bit) {
  // Each call overwrites the same object, so a pointer from an earlier call shows the later field.
  // That is enough here because ADFadd_field copies the entry into its list.
  static AdfField f;
  f = AdfField{};
  // The field was just cleared and the copy stops one byte short, so the last byte stays zero and
  // ends the name.
  std::strncpy(f.name, name, sizeof f.name - 1);
  f.bit = bit;
  return &f;
}

TEST(SurveyRecords, FieldListsGrowByHalf) {
  AdfFieldList list{};
  // The first allocation holds 20, and each growth adds half of the capacity in whole numbers: 20
  // + 10 = 30, 30 + 15 = 45.
  const int expected_capacity[] = {20, 30, 45};
  int appended = 0;
  for (int target : {20, 30, 45}) {
    while (appended < target) {
      // The bits repeat after 20 fields. The mask is the union of the bits appended, so it ends as
      // 20 ones, 0xFFFFF, however many entries follow.
      ASSERT_EQ(ADFadd_field(field("f", 1u << (appended % 20)), &list), kAdfSuccess);
      ++appended;
    }
    EXPECT_EQ(list.capacity, expected_capacity[target == 20 ? 0 : target == 30 ? 1 : 2]);
  }
  // The 21st grows 20 to 30, the 31st 30 to 45.
  EXPECT_EQ(list.count, 45);
  // The 46th entry forces the next growth: 45 + 22 = 67, as the half of 45 is rounded down. Its
  // bit is 0, so it adds nothing to the mask.
  ASSERT_EQ(ADFadd_field(field("g", 0), &list), kAdfSuccess);
  EXPECT_EQ(list.capacity, 67);
  EXPECT_EQ(list.mask, 0xFFFFFu);
  ADFfree_fields(&list);
  EXPECT_EQ(list.capacity, 0);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.mask, 0u);
  EXPECT_EQ(list.entries, nullptr);
}

TEST(SurveyRecords, CopyingAFieldListEmptiesTheDestinationFirst) {
  AdfFieldList a{}, b{};
  ADFadd_field(field("x", 0x40), &a);
  ADFadd_field(field("old", 0x1), &b);
  ADFadd_field(field("older", 0x2), &b);
  // The destination held two entries with the bits 0x1 and 0x2. Afterwards neither the entries nor
  // their bits remain, so the mask is rebuilt along with the list.
  ASSERT_EQ(ADFcopy_fields(&b, &a), 1);
  ASSERT_EQ(b.count, 1);
  EXPECT_STREQ(b.entries[0].name, "x");
  EXPECT_EQ(b.mask, 0x40u);
  // The lookup ignores case and returns a pointer into the list itself, not a copy.
  EXPECT_EQ(ADFfind_field("X", &b), &b.entries[0]);
  EXPECT_EQ(ADFfind_field("y", &b), nullptr);
  ADFfree_fields(&a);
  ADFfree_fields(&b);
}

TEST(SurveyRecords, AttributeNamesAreCaseBlind) {
  AdfAttributeList list{};
  ASSERT_EQ(ADFset_attribute("Grid_Type", "one", &list), kAdfSuccess);
  // Setting a name that is there in another case replaces the value, adds no entry and keeps the
  // spelling of the first call.
  ASSERT_EQ(ADFset_attribute("GRID_TYPE", "two", &list), kAdfSuccess);
  EXPECT_EQ(list.count, 1);
  EXPECT_STREQ(ADFfind_attribute("grid_type", &list), "two");
  EXPECT_STREQ(list.entries[0].name, "Grid_Type");
  EXPECT_EQ(ADFfind_attribute("other", &list), nullptr);
  AdfAttributeList empty{};
  EXPECT_EQ(ADFfind_attribute("x", &empty), nullptr);
  ADFfree_attributes(&list);
}

TEST(SurveyRecords, CopiesIntoFixedMembersAreBounded) {
  // A pair whose halves hold no terminator.
  char pair[2 * kAdfTextSize];
  // The one-argument form takes name and value side by side in a single buffer, each half
  // kAdfTextSize long. With no zero in either half, the copy must stop by size and add the end
  // itself, which leaves 80 characters.
  std::memset(pair, 'n', kAdfTextSize);
  std::memset(pair + kAdfTextSize, 'v', kAdfTextSize);
  AdfAttributeList list{};
  ASSERT_EQ(ADFset_attribute(pair, &list), kAdfSuccess);
  EXPECT_EQ(std::string(list.entries[0].name), std::string(80, 'n'));
  EXPECT_EQ(std::string(list.entries[0].value), std::string(80, 'v'));
  const std::string long_text(500, 'z');
  ASSERT_EQ(ADFset_attribute(long_text.c_str(), long_text.c_str(), &list), kAdfSuccess);
  EXPECT_EQ(std::strlen(list.entries[1].name), 80u);
  EXPECT_EQ(std::strlen(list.entries[1].value), 80u);
  ADFfree_attributes(&list);
  // A field whose name fills its member without a terminator.
  AdfField f{};
  std::memset(f.name, 'q', sizeof f.name);
  AdfFieldList fields{};
  ASSERT_EQ(ADFadd_field(&f, &fields), kAdfSuccess);
  EXPECT_EQ(std::strlen(fields.entries[0].name), 80u);
  ADFfree_fields(&fields);
  // A unit name likewise.
  AdfUnit unit{};
  unit.kind = kAdfUnitDistance;
  std::memset(unit.name, 'u', sizeof unit.name);
  unit.factor = 2;
  AdfUnitTable table;
  // The table is declared without values, so it is reset before a unit is stored in it.
  ADFreset_units(table);
  ADFstore_unit(&unit, table);
  EXPECT_EQ(std::strlen(table[kAdfUnitDistance].name), 80u);
  EXPECT_EQ(table[kAdfUnitDistance].factor, 2);
}

TEST(SurveyRecords, UnitTableLookups) {
  // A unit is looked up by name and kind together, and 0.0 means that the pair is unknown: feet
  // measure a distance but not an angle. Case is ignored, and a kind outside the known ones, such
  // as 9, also gives 0.0.
  EXPECT_EQ(ADFunit_factor("FEET", kAdfUnitDistance), 0.3048);
  EXPECT_EQ(ADFunit_factor("feet", kAdfUnitAngle), 0.0);
  EXPECT_EQ(ADFunit_factor("gradians", kAdfUnitGeographic), 0.015707963267948967);
  EXPECT_EQ(ADFunit_factor("dms", kAdfUnitAngle), kAdfDmsFactor);
  EXPECT_EQ(ADFunit_factor("hectares", kAdfUnitArea), 10000.0);
  EXPECT_EQ(ADFunit_factor("chains", kAdfUnitElevation), 0.0);
  EXPECT_EQ(ADFunit_factor("survey_feet", kAdfUnitCartesian), 0.304800609601219);
  EXPECT_EQ(ADFunit_factor("meters", 9), 0.0);
  AdfUnitTable table;
  // After a reset the factors are 1, so values of a kind without a UNITS line pass through
  // unchanged.
  ADFreset_units(table);
  for (const AdfUnitEntry& e : table) {
    EXPECT_STREQ(e.name, "");
    EXPECT_EQ(e.factor, 1.0);
  }
}

TEST(SurveyRecords, FieldTablesPerKind) {
  // A bit means something only together with its slot: 0x10000 is a different field for points,
  // lines and shapes, and OFFSET has one bit for distances and another for points. A bit of 0 says
  // that the slot has no such field.
  struct Case {
    int keyword, slot;
    std::uint32_t bit;
    const char* name;
  } cases[] = {
      {kKwStdDevEasting, kAdfSlotPoints, 0x10000, "STD_DEV_EASTING"},
      {kKwLineName, kAdfSlotLine, 0x10000, "LINE_NAME"},
      {kKwShapeName, kAdfSlotShape, 0x10000, "SHAPE_NAME"},
      {kKwDtmType, kAdfSlotLine, 0x8000, "DTM_TYPE"},
      {kKwDtmType, kAdfSlotShape, 0, ""},
      {kKwStdDevNorthing, kAdfSlotPoints, 0x4000, "STD_DEV_NORTHING"},
      {kKwOffset, kAdfSlotDistance, 0x80, "OFFSET"},
      {kKwOffset, kAdfSlotPoints, 0x4000000, "OFFSET"},
      {kKwBearing, kAdfSlotAngle, 0x200, "BEARING"},
      {kKwBearing, kAdfSlotPoints, 0, ""},
      {kKwPartsPerMillion, kAdfSlotDistance, 0x100, "PARTS_PER_MILLION"},
      {kKwTo, kAdfSlotDifference, 0x2, "TO"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ADFfield_bit(c.keyword, c.slot), c.bit) << c.name;
    if (c.bit) {
      EXPECT_STREQ(ADFfield_name(c.bit, c.slot), c.name);
    }
  }
  EXPECT_STREQ(ADFfield_name(0x4000, kAdfSlotLine), "");  // the arc-point bit names no field
  // Every row's name is its keyword in upper case, and each table's bits are distinct.
  for (int slot = 0; slot < kAdfSlotCount; ++slot) {
    std::uint32_t seen = 0;
    // A row with a negative keyword ends each table.
    for (const AdfFieldSpec* row = ADFfield_table(slot); row->keyword >= 0; ++row) {
      std::string lower = row->name;
      // The cast to unsigned char is needed because tolower is undefined for a negative char.
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(lower, ADFkeyword_text(row->keyword));
      EXPECT_EQ(seen & row->bit, 0u) << row->name;
      seen |= row->bit;
    }
  }
}

TEST(SurveyRecords, NamesEqual) {
  EXPECT_EQ(ADFnames_equal("Easting", "EASTING"), 1);
  EXPECT_EQ(ADFnames_equal("East", "EASTING"), 0);
  EXPECT_EQ(ADFnames_equal_case("Easting", "EASTING"), 0);
  EXPECT_EQ(ADFnames_equal_case("EASTING", "EASTING"), 1);
  EXPECT_TRUE(ADFis_reserved_word("Offset"));
  EXPECT_TRUE(ADFis_reserved_word("center_left"));
  EXPECT_FALSE(ADFis_reserved_word("Cu"));
}

TEST(SurveyRecords, ErrorTextsSayWhatAndWhere) {
  ADFclear_error();
  ADFreport_token(kAdfUnknownRecord, "HISTORY", 3, 1);
  EXPECT_EQ(ADFerror_code(), kAdfUnknownRecord);
  EXPECT_STREQ(ADFerror_text(), "unknown record \"HISTORY\" at line 3, column 1");
  // The field name in the message is derived from the code alone: 0x990804a gives LATITUDE. The
  // new report replaces the text of the one before.
  ADFreport_at(0x990804a, 7, 12);
  EXPECT_STREQ(ADFerror_text(), "LATITUDE: value malformed or missing at line 7, column 12");
  ADFclear_error();
  EXPECT_STREQ(ADFerror_text(), "");
}

}  // namespace

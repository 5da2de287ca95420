// Writer to reader: every data kind with every built-in field, user fields
// with names and values that need quotes, header defaults, dms and decimal
// units, an unknown unit of 400 per turn, bearings, hemisphere letters
// before and after their coordinates, orientations and arc markers. The
// records read back equal those written at 15 decimals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "exchange/survey/survey_reader.h"
#include "exchange/survey/survey_writer.h"
#include "tests/exchange/survey/survey_support.h"

namespace {

using survey_test::FileRead;
using survey_test::read_all;
using survey_test::Scratch;

// One run of the test. slot picks the field table and record kind; dms switches both the angle and
// the geographic unit; south_west flips the orientation header; letters_first puts each hemisphere
// letter before its coordinate instead of after it.
struct Variant {
  int slot;
  bool dms;
  bool south_west;
  bool letters_first;
};

// About one call in three takes a fixed string, among them the empty one and words the scanner
// knows, such as points and MIDARC. The others build 1 to 30 characters from an alphabet with
// blanks, tabs, quotes, backslashes, separators and braces. No result holds a line end or exceeds
// 30 characters, which matters because the caller copies it with strcpy.
std::string random_text(std::mt19937& rng) {
  static const std::vector<std::string> fixed = {"", "points", "Z", "MIDARC", "Cu(ppm)", "two words", "a,b|c",
                                                 "say \"hi\"", "x^y", "{brace}", "* star", "@home", "C:\\dir\\f"};
  if (rng() % 3 == 0) return fixed[rng() % fixed.size()];
  static const char alphabet[] = "abcXYZ019_-.+ \t\"\\,|^*@(){}";
  std::string s;
  const int n = 1 + static_cast<int>(rng() % 30);
  // The - 1 leaves out the array's terminating null, which would otherwise be drawn at times and
  // cut the text short when it is copied as a C string.
  for (int i = 0; i < n; ++i) s += alphabet[rng() % (sizeof alphabet - 1)];
  return s;
}

double random_number(std::mt19937& rng) {
  std::uniform_real_distribution<double> d(-1e5, 1e5);
  return d(rng);
}

// A field to append (a static, so its address can be passed on).
const AdfField* make_field(const char* name, std::uint32_t bit) {
  // Each call returns this same address and overwrites the object, so a result must be used before
  // the next call; two results can't be held side by side.
  static AdfField f;
  // Clears what the previous call left behind, since the object outlives the call.
  f = AdfField{};
  std::strncpy(f.name, name, 80);
  f.bit = bit;
  return &f;
}

bool is_coordinate(const AdfFieldSpec* s, int keyword) { return s->keyword == keyword; }

// The writer and the reader keep their state outside this fixture, so both are reset on each side
// of a test. The reset in TearDown also runs when an ASSERT leaves the test body early with a file
// still open.
class SurveyRoundTrip : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    ADFreset_writer();
    ADFreset_reader();
  }
  void TearDown() override {
    ADFreset_writer();
    ADFreset_reader();
  }
  Scratch scratch_;
};

TEST_P(SurveyRoundTrip, RecordsReadBackAsWritten) {
  const Variant v = GetParam();
  const int slot = v.slot;
  // The seed depends only on the variant, so a failing case repeats with the same values. With dms
  // and south_west both set it is 1234 + 17 * slot + 8.
  std::mt19937 rng(1234u + static_cast<unsigned>(slot) * 17u + (v.dms ? 3u : 0u) + (v.south_west ? 5u : 0u));
  const std::string path = scratch_.path("rt.adf");
  ASSERT_EQ(ADFopen_write(path.c_str(), 1), kAdfSuccess);
  // The tolerances of the comparisons below, down to 1e-12 for angles, rely on this many decimals
  // in the file.
  ASSERT_EQ(ADFset_precision(15), kAdfSuccess);
  ASSERT_EQ(ADFcomment_time(), kAdfSuccess);
  ASSERT_EQ(ADFwrite_version(), kAdfSuccess);
  // Units: the unknown angle unit of 400 per turn, or dms.
  struct U {
    int kind;
    const char* name;
    double factor;
  };
  // Only the made-up grads unit carries its own factor, a full turn divided by 400; the other rows
  // pass 0.0 and go by name.
  const std::vector<U> units = {
      {kAdfUnitAngle, v.dms ? "dms" : "grads", v.dms ? 0.0 : kAdfFullTurn / 400},
      {kAdfUnitGeographic, v.dms ? "dms" : "degrees", 0.0},
      {kAdfUnitDistance, "feet", 0.0},
      {kAdfUnitProjected, "survey_feet", 0.0},
      {kAdfUnitElevation, "meters", 0.0},
      {kAdfUnitCartesian, "chains", 0.0},
      {kAdfUnitGeometricHeight, "feet", 0.0},
      {kAdfUnitArea, "acres", 0.0},
  };
  for (const U& u : units) {
    AdfRecord r{};
    r.kind = kAdfUnits;
    r.unit.kind = u.kind;
    std::strcpy(r.unit.name, u.name);
    r.unit.factor = u.factor;
    ASSERT_EQ(ADFwrite_header(&r), kAdfSuccess) << u.name;
  }
  AdfRecord orientation{};
  orientation.kind = kAdfOrientation;
  orientation.orientation = v.south_west ? (kAdfSouth | kAdfWest) : (kAdfNorth | kAdfEast);
  ASSERT_EQ(ADFwrite_header(&orientation), kAdfSuccess);
  AdfRecord attribute{};
  attribute.kind = kAdfAttribute;
  std::strcpy(attribute.attribute.name, "survey date");
  std::strcpy(attribute.attribute.value, "12 May");
  ASSERT_EQ(ADFwrite_header(&attribute), kAdfSuccess);

  // The format: every field of the kind (hemisphere letters moved before or
  // after their coordinates), then user fields; the first text field and a
  // user field are header fields too.
  AdfFormat format{};
  const AdfFieldSpec* header_text = nullptr;
  std::vector<const AdfFieldSpec*> specs;
  // The table has no stored length: a row with a negative keyword ends it.
  for (const AdfFieldSpec* row = ADFfield_table(slot); row->keyword >= 0; ++row) {
    // Hemisphere letters are skipped here because they are added next to their coordinate below;
    // without this they would enter the format twice.
    if (row->type == kAdfValueNorthSouth || row->type == kAdfValueEastWest) continue;
    if (!header_text && row->type == kAdfValueText) header_text = row;
    const bool lat = is_coordinate(row, kKwLatitude), lon = is_coordinate(row, kKwLongitude);
    // Looks up the letter that belongs to this coordinate: north or south for a latitude, east or
    // west for a longitude. It stays null for other fields, and the two checks below then add
    // nothing.
    const AdfFieldSpec* letter = lat ? ADFfield_spec_by_keyword(slot, kKwNorthSouth)
                                 : lon ? ADFfield_spec_by_keyword(slot, kKwEastWest)
                                       : nullptr;
    if (letter && v.letters_first) specs.push_back(letter);
    specs.push_back(row);
    if (letter && !v.letters_first) specs.push_back(letter);
  }
  // The header default tested below needs a text field, so a kind without one stops here before
  // the pointer is used.
  ASSERT_NE(header_text, nullptr);
  // This field is also among the record fields, with the same name and bit. That overlap lets a
  // record give its own text or fall back on the header's.
  ADFadd_field(make_field(header_text->name, header_text->bit), &format.header_fields);
  ADFadd_field(make_field("hdr user", 0), &format.header_fields);
  for (const AdfFieldSpec* s : specs) ADFadd_field(make_field(s->name, s->bit), &format.record_fields);
  // The order here is the order of the values in each record, and the comparison at the end goes
  // by position. "hdr user" is a header field as well, so a record's own value has to win over the
  // header's.
  const std::vector<std::string> user_names = {"Cu(ppm)", "z", "two words", "hdr user"};
  for (const std::string& n : user_names) ADFadd_field(make_field(n.c_str(), 0), &format.record_fields);
  AdfRecord format_record{};
  format_record.kind = ADFslot_format_kind(slot);
  format_record.format = &format;
  ASSERT_EQ(ADFwrite_header(&format_record), kAdfSuccess);

  AdfDataRecord header{};
  std::strcpy(ADFtext_member(&header, header_text), "from the header");
  ADFset_attribute("hdr user", "header user value", &header.user_fields);
  AdfRecord block{};
  block.kind = ADFslot_data_kind(slot);
  block.data = &header;
  ASSERT_EQ(ADFwrite_header(&block), kAdfSuccess);

  constexpr int kRecords = 40;
  std::vector<AdfDataRecord> written(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    AdfDataRecord& d = written[i];
    d = AdfDataRecord{};
    d.mask = format.record_fields.mask;
    // Records 0, 3, 6 and so on up to 39 lose this bit. The loop below still puts random text into
    // the member, so that text coming back in place of the header's would show as a mismatch.
    if (i % 3 == 0) d.mask &= ~header_text->bit;  // take the header's value
    for (const AdfFieldSpec* s : specs) {
      switch (s->type) {
        case kAdfValueNumber: *ADFnumber_member(&d, s) = random_number(rng); break;
        case kAdfValueAngle: {
          std::uniform_real_distribution<double> a(-6.0, 6.0);
          *ADFnumber_member(&d, s) = a(rng);
          break;
        }
        case kAdfValueText: {
          const std::string t = random_text(rng);
          std::strcpy(ADFtext_member(&d, s), t.c_str());
          break;
        }
        case kAdfValueBearing: {
          AdfBearing* b = ADFbearing_member(&d, s);
          // The two letters are drawn independently, so pairs such as NN or EW occur too; they
          // only have to come back unchanged.
          b->first = "NESW"[rng() % 4];
          b->second = "NESW"[rng() % 4];
          std::uniform_real_distribution<double> a(0.0, 6.2);
          b->angle = a(rng);
          break;
        }
        // Hemisphere letters land here. Nothing is set for them; a wrong letter would show in the
        // sign of the coordinate that is compared later.
        default: break;
      }
    }
    for (const std::string& n : user_names)
      ADFappend_attribute(n.c_str(), random_text(rng).c_str(), &d.user_fields);
    // Kinds without an arc marker give a null pointer and skip this. Otherwise records 1, 5, 9 and
    // so on get a marker with exactly one of the three lowest bits set: 1, 2 or 4.
    if (std::uint8_t* arc = ADFarc_member(&d, slot); arc && i % 4 == 1) {
      d.mask |= kAdfArcPointBit;
      *arc = std::uint8_t{1} << (rng() % 3);
    }
    AdfRecord r{};
    r.data = &d;
    ASSERT_EQ(ADFwrite_data(&r), kAdfSuccess) << i;
  }
  ASSERT_EQ(ADFend_data(), kAdfSuccess);
  ASSERT_EQ(ADFclose_write(), kAdfSuccess);

  const FileRead f = read_all(path);
  // A full read ends with the end-of-file status, so that is the success value here. On failure
  // the whole written file is printed with the error.
  ASSERT_EQ(f.status, kAdfEndOfFile) << f.error << "\n" << survey_test::read_file(path);
  const std::vector<AdfDataRecord>& read = f.records(ADFslot_data_kind(slot));
  ASSERT_EQ(read.size(), written.size());
  for (int i = 0; i < kRecords; ++i) {
    AdfDataRecord& w = written[i];
    // A shallow copy: its user fields still belong to f, which frees them in its destructor. That
    // is why only w is freed at the end of the loop.
    AdfDataRecord r = read[i];
    for (const AdfFieldSpec* s : specs) {
      // A cleared bit means the record was written without this value, so the block header holds
      // the expected one.
      const bool from_header = !(w.mask & s->bit);
      AdfDataRecord* expected = from_header ? &header : &w;
      switch (s->type) {
        case kAdfValueNumber: {
          const double e = *ADFnumber_member(expected, s), got = *ADFnumber_member(&r, s);
          // The tolerance is relative above 1 and absolute below it: 50000 may differ by 5e-5, 0.5
          // by 1e-9.
          EXPECT_NEAR(got, e, 1e-9 * std::max(1.0, std::fabs(e))) << s->name << " record " << i;
          break;
        }
        case kAdfValueAngle: {
          // fmod keeps the sign, so a negative angle is expected back negative and not moved up by
          // a turn.
          const double e = std::fmod(*ADFnumber_member(expected, s), kAdfFullTurn);
          EXPECT_NEAR(*ADFnumber_member(&r, s), e, 1e-12) << s->name << " record " << i;
          break;
        }
        case kAdfValueText:
          EXPECT_STREQ(ADFtext_member(&r, s), ADFtext_member(expected, s)) << s->name << " record " << i;
          break;
        case kAdfValueBearing: {
          const AdfBearing& e = *ADFbearing_member(expected, s);
          const AdfBearing& g = *ADFbearing_member(&r, s);
          EXPECT_EQ(g.first, e.first);
          EXPECT_EQ(g.second, e.second);
          EXPECT_NEAR(g.angle, std::fmod(e.angle, kAdfFullTurn), 1e-12) << "bearing record " << i;
          break;
        }
        default: break;
      }
    }
    // Besides checking that "hdr user" was not added a second time from the header, this stops the
    // test before the loop below could index past the entries of w.
    ASSERT_EQ(r.user_fields.count, static_cast<int>(user_names.size()));
    for (int u = 0; u < r.user_fields.count; ++u) {
      EXPECT_STREQ(r.user_fields.entries[u].name, w.user_fields.entries[u].name);
      EXPECT_STREQ(r.user_fields.entries[u].value, w.user_fields.entries[u].value) << "record " << i;
    }
    if (std::uint8_t* arc = ADFarc_member(&w, slot)) {
      // The bit is compared for unmarked records too, so a marker that appears from nowhere fails
      // as well. The value is compared only where one was written.
      EXPECT_EQ(r.mask & kAdfArcPointBit, w.mask & kAdfArcPointBit) << i;
      if (w.mask & kAdfArcPointBit) {
        EXPECT_EQ(*ADFarc_member(&r, slot), *arc) << i;
      }
    }
    // Freed only now because expected may point into w. The header serves every record and is
    // freed after the loop.
    ADFfree_data_record(&w);
  }
  ADFfree_data_record(&header);
  ADFclear_format(&format);
}

// The flags after the slot are dms, south_west and letters_first, in that order. Points runs with
// four combinations, the other kinds with one or two.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, SurveyRoundTrip,
    ::testing::Values(Variant{kAdfSlotAngle, false, false, false}, Variant{kAdfSlotAngle, true, false, false},
                      Variant{kAdfSlotDifference, false, false, false}, Variant{kAdfSlotDistance, false, true, false},
                      Variant{kAdfSlotLine, false, false, false}, Variant{kAdfSlotLine, true, true, true},
                      Variant{kAdfSlotPoints, false, false, false}, Variant{kAdfSlotPoints, true, false, true},
                      Variant{kAdfSlotPoints, true, true, false}, Variant{kAdfSlotPoints, false, true, true},
                      Variant{kAdfSlotShape, true, false, false}, Variant{kAdfSlotShape, false, true, true}));

}  // namespace

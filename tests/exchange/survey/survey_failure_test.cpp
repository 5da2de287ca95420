// The reader and the writer with an allocation, an I/O call or a byte
// count failing at every point in turn: each run reports the failure or
// gives exactly the result of an undisturbed run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exchange/survey/survey_reader.h"
#include "exchange/survey/survey_scanner.h"
#include "exchange/survey/survey_writer.h"
#include "tests/exchange/survey/survey_support.h"
#include "tests/support/fail_loop.h"

namespace {

namespace fail = quandor::sys::fail;
using survey_test::FileRead;
using survey_test::read_all;
using survey_test::read_file;
using survey_test::Scratch;

// A file that reaches every kind of header record, user fields past the
// first growth of their list, a fixed-column block and a long line.
std::string sample_file() {
  std::string text =
      "* sample\nVERSION 2.6\nSURVEY_NETWORK net\nORIENTATION NORTH EAST\nUNITS ANGLE dms\n"
      "ATTRIBUTE a 1\nATTRIBUTE b \"two words\"\nELLIPSOID e { a b }\n"
      "POINT_FORMAT ELEVATION {";
  // With ELEVATION and NORTHING this puts 27 fields inside the braces, so each row of the POINTS
  // block must carry 27 values in the same order.
  for (int i = 0; i < 25; ++i) text += " u" + std::to_string(i);
  text += " ELEVATION NORTHING }\nPOINTS 3 {\n";
  for (int r = 0; r < 40; ++r) {
    // Numbering runs on across rows, so no user value repeats: row 2 starts at v50 and the last of
    // the 40 rows ends at v999. A value lost or shifted to another row therefore changes the
    // digest.
    for (int i = 0; i < 25; ++i) text += "v" + std::to_string(r * 25 + i) + " ";
    text += (r % 2 ? "^ " : "5 ") + std::to_string(r) + "\n";
  }
  text += "}\nLINE_FORMAT FIXED { LINE_NAME NORTHING\n^@@@@@@@@@ ^@@@@@@\n}\nLINE {\n";
  for (int r = 0; r < 30; ++r) text += "road " + std::to_string(r) + "    " + std::to_string(r * 1.5) + "\n";
  // "long line" and two blanks take 11 characters, which puts the 7 on the first column of the
  // second template field. The 20000 blanks after it only make the line long.
  text += "long line  7" + std::string(20000, ' ') + "\n}\nANGLE_FORMAT { DIRECTION }\nANGLE {\n1 2 3\n-0 30 0\n}\n";
  return text;
}

// A digest of everything read.
std::string digest(const FileRead& f) {
  std::string d = std::to_string(f.status) + ":";
  // Headers and blocks are parallel lists: blocks[i] holds the data records read under headers[i],
  // and is empty for a header without data.
  for (std::size_t i = 0; i < f.headers.size(); ++i) {
    d += std::to_string(f.headers[i].kind) + "[";
    for (const AdfDataRecord& r : f.blocks[i]) {
      d += std::to_string(r.points.elevation) + "," + std::to_string(r.points.northing) + "," +
           std::to_string(r.line.northing) + "," + r.line.line_name + "," + std::to_string(r.angle.direction);
      for (int u = 0; u < r.user_fields.count; ++u) d += std::string(",") + r.user_fields.entries[u].value;
      d += ";";
    }
    d += "]";
  }
  return d;
}

// The fixture resets reader and writer around each test because their state lives in the library,
// not in an object the test owns. The undisturbed read in SetUp gives the digest that later runs
// are held to, and if it fails, the ASSERT keeps the test body from running.
class SurveyFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ADFreset_reader();
    ADFreset_writer();
    path_ = scratch_.write("sample.adf", sample_file());
    const FileRead f = read_all(path_);
    ASSERT_EQ(f.status, kAdfEndOfFile) << f.error;
    expected_ = digest(f);
  }
  void TearDown() override {
    ADFreset_reader();
    ADFreset_writer();
  }
  // The first lambda does one read and leaves its digest in got; the second compares it for the
  // same run. Only runs that report success are compared, as a reported failure is an accepted
  // outcome.
  void read_loop(const char* what, const failtest::PlanFor& plan) {
    std::string got;
    failtest::fail_each(
        what, plan,
        [&] {
          const FileRead f = read_all(path_);
          got = digest(f);
          return f.status == kAdfEndOfFile;
        },
        [&](long long n, bool, bool ok) {
          if (ok) {
            EXPECT_TRUE(got == expected_) << what << " run " << n << " read other data";
          }
        });
  }
  Scratch scratch_;
  std::string path_, expected_;
};

TEST_F(SurveyFailure, ReadingWithEveryAllocationFailing) { read_loop("reader, nth allocation", failtest::nth_alloc()); }

TEST_F(SurveyFailure, ReadingWithEveryReadCallFailing) {
  read_loop("reader, nth read call", failtest::nth_io_call(fail::kRead));
}

// Input cut short can resemble a normal end of file, so the status alone proves little here. A run
// that ends with kAdfEndOfFile but has lost records is caught by the digest.
TEST_F(SurveyFailure, ReadingWithTheInputEndingEarly) {
  read_loop("reader, input ending after n bytes", failtest::io_bytes(fail::kRead, 997));
}

// Writes a file through every record writer; true when every status was
// success.
bool write_sample(const std::string& path) {
  bool ok = ADFopen_write(path.c_str(), 1) == kAdfSuccess;
  if (!ok) return false;
  // From here on &= is used instead of an early return, so the calls after a failed one are still
  // made and the cleanup at the end is always reached.
  ok &= ADFcomment("sample") == kAdfSuccess;
  ok &= ADFwrite_version() == kAdfSuccess;
  AdfRecord u{};
  u.kind = kAdfUnits;
  u.unit.kind = kAdfUnitGeographic;
  std::strcpy(u.unit.name, "dms");
  ok &= ADFwrite_header(&u) == kAdfSuccess;
  AdfFormat format{};
  AdfField f{};
  std::strcpy(f.name, "LATITUDE");
  f.bit = 0x8;
  ok &= ADFadd_field(&f, &format.record_fields) == kAdfSuccess;
  for (int i = 0; i < 25; ++i) {
    // Starting from a zeroed field drops the bit set for LATITUDE, so the user fields are told
    // apart by name alone.
    f = AdfField{};
    std::snprintf(f.name, sizeof f.name, "user %d", i);
    ok &= ADFadd_field(&f, &format.record_fields) == kAdfSuccess;
  }
  AdfRecord fr{};
  fr.kind = kAdfPointFormat;
  fr.format = &format;
  ok &= ADFwrite_header(&fr) == kAdfSuccess;
  AdfRecord block{};
  block.kind = kAdfPoints;
  ok &= ADFwrite_header(&block) == kAdfSuccess;
  // A failed row ends the loop, but only after its own record has been freed at the bottom of the
  // body.
  for (int r = 0; r < 60 && ok; ++r) {
    AdfDataRecord d{};
    d.mask = format.record_fields.mask;
    d.points.latitude = -0.001 * r;
    for (int i = 0; i < 25; ++i) {
      char name[16], value[32];
      std::snprintf(name, sizeof name, "user %d", i);
      // The value depends on both row and field and contains a blank: row 2, field 3 gives "6
      // value".
      std::snprintf(value, sizeof value, "%d value", r * i);
      ok &= ADFappend_attribute(name, value, &d.user_fields) == kAdfSuccess;
    }
    AdfRecord rec{};
    rec.data = &d;
    ok &= ADFwrite_data(&rec) == kAdfSuccess;
    ADFfree_data_record(&d);
  }
  ok &= ADFend_data() == kAdfSuccess;
  // The field list grown by ADFadd_field is released here on success and failure alike, after the
  // last record that uses the format.
  ADFclear_format(&format);
  ok &= ADFclose_write() == kAdfSuccess;
  // A failed run may leave the writer part way through a file, and the next run in the same loop
  // has to be able to open it again.
  if (!ok) ADFreset_writer();
  return ok;
}

TEST_F(SurveyFailure, WritingWithEveryWriteFailing) {
  const std::string target = scratch_.path("written.adf");
  ASSERT_TRUE(write_sample(target));
  // The text is taken from an undisturbed run before any failure is armed, and every later run
  // writes to the same path.
  const std::string expected = read_file(target);
  for (const auto& [what, plan] :
       {std::pair<const char*, failtest::PlanFor>{"writer, nth write call", failtest::nth_io_call(fail::kWrite)},
        {"writer, disk full after n bytes", failtest::io_bytes(fail::kWrite, 997)},
        {"writer, nth allocation", failtest::nth_alloc()}}) {
    failtest::fail_each(
        what, plan, [&] { return write_sample(target); },
        [&](long long n, bool, bool ok) {
          // Success reported with different text means that a failure was swallowed, for example a
          // short write that no status mentioned.
          if (ok) {
            EXPECT_TRUE(read_file(target) == expected) << what << " run " << n << " wrote other text";
          }
        });
  }
}

// The conditions a generated scanner would end the process on are failures
// with their texts.
TEST_F(SurveyFailure, ScannerFailuresCarryTheirTexts) {
  {
    fail::Armed armed(fail::Plan::io_call(fail::kRead, 2));  // the open passes, the first read fails
    const FileRead f = read_all(path_);
    EXPECT_EQ(f.status, kAdfCannotRead);
    EXPECT_EQ(f.error, "input in flex scanner failed");
  }
  ADFreset_reader();  // the scanner's buffers are made again at the next open
  {
    // The inner scope disarms the plan before the error text is checked and the file is read
    // again.
    fail::Armed armed(fail::Plan::alloc(3));  // the path copy, the buffer record, then its data
    EXPECT_EQ(ADFopen_read(path_.c_str(), 0, nullptr), kAdfNoMemory);
  }
  EXPECT_STREQ(ADFerror_text(), "out of dynamic memory in ADF_create_buffer()");
  // No reset comes between the failed open and this read, so it also shows that the reader
  // recovers from the failure by itself.
  const FileRead again = read_all(path_);
  EXPECT_EQ(again.status, kAdfEndOfFile);
}

}  // namespace

// The design-file access layer on real files made by our writers (and a
// hand-written DXF): kinds by extension, reads that succeed and reads the
// component refuses, each opening its file once and saying what failed,
// the scale query, and loading a file slot into reference geometry.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "exchange/design/reference/reference_access.h"
#include "exchange/design/reference/reference_export.h"
#include "exchange/design/reference/reference_list.h"
#include "model/extents.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "tests/exchange/design/design_test_support.h"
#include "tests/support/fail_loop.h"

namespace {

// The tests push files on disk through the whole chain: a writer or raw text makes a file in a
// temporary folder, the readers or the scale query open it, and a load turns it into vertices in
// storage units. A load follows a fixed order: add a slot to the global list, set the path on its
// newest file entry, load, and compute the extents before asking for them. The list, the working
// units, the component cache, the recorded message boxes and the last failure are shared by the
// whole process, so setup and teardown bring the ones they handle to a known state around a test.
class DesignAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    // The string sources are gathered in one bundle, which becomes the current one after the last
    // of them has parsed. A fatal assertion here leaves SetUp at once, and gtest then skips the
    // test body, so no test runs on half a set of strings.
    for (const char* name : {"strings.qrs", "dialogs_exchange.qrs", "units_ascii.qrs", "frame.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle,
                                                  error))
          << error;
    quandor::res::set_current(std::move(bundle));
    InitComponentCache();
    // The list of recorded boxes outlives a test. It is emptied here so that a later check for no
    // boxes speaks about the running test alone.
    quandor::hooks::headless().boxes.clear();
    std::string tmpl = (std::filesystem::temp_directory_path() / "designaccess.XXXXXX").string();
    // mkdtemp overwrites the six X characters in place and returns the same buffer, hence the
    // writable string behind it. The name is copied into the member before that buffer goes out of
    // scope.
    folder = mkdtemp(tmpl.data());
    z_scale = 1.0f;
    g_cadExportLevel = 0;  // no level picked: written on level 1
    // Metres of one storage unit each: the coordinates of a metre file
    // are the scene's own.
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    VMset_direct_working_units("m", "m", 1.0f, 1.0f, origin);
  }
  void TearDown() override {
    // Several tests leave feet or a shifted origin behind, and some leave a loaded list when an
    // assertion ends them early. Teardown runs in those cases too, so the cleanup sits here and
    // not at the end of the test bodies.
    VMreset_working_units();
    FreeComponentCache();
    FreeCadReferenceList(&g_cadReferenceList);
    // The overload taking an error code reports a failed removal through it instead of throwing,
    // so a leftover folder cannot fail a test. Setting KEEP in the environment, to whatever value,
    // keeps the files for inspection.
    std::error_code ignored;
    if (!getenv("KEEP")) std::filesystem::remove_all(folder, ignored);
  }
  // A file with a square outline (line string, 5 points) at x, y in
  // 0..side and a filled triangle, written through the export writer.
  std::string square(const std::string& name, float side, float z = 2.0f) {
    // What goes into the file is a single line string whose fifth point repeats the first, which
    // is why the read-back test counts one element with five slots. The checks use EXPECT because
    // gtest's fatal assertions return without a value and do not compile in a function that
    // returns a string.
    const std::string path = folder + "/" + name;
    CCadFile file;
    EXPECT_EQ(file.Create(path, ""), kStatusSuccess) << path;
    std::vector<float> pos = {0, 0, z, side, 0, z, side, side, z, 0, side, z, 0, 0, z};
    // Four colour values for each of the five points, beside three coordinates each in the
    // positions. The capture receives bare pointers into both vectors, so they have to stay alive
    // and unresized until the line string has been written.
    std::vector<float> col(20, 1.0f);
    LineCapture lines{pos.data(), col.data(), 5, 5};
    EXPECT_EQ(file.WriteLineString(lines, 0), kStatusSuccess);
    EXPECT_EQ(file.Close(), kStatusSuccess);
    return path;
  }
  std::string write_text(const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name;
    // The stream is a temporary that is closed at the end of this statement, so the text is on
    // disk before the path is returned. Binary mode keeps the line ends exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // ReadDgnFile or ReadDwgFile by the file's kind.
  static bool read_any(const std::string& path, DesignReader** reader, int* count, TranslatorElement*** elements,
                       int* convert, double* scale, int* status) {
    // Kind 1 goes to the DGN reader and whatever else to ReadDwgFile, so the .dxf names of these
    // tests exercise the DXF branch behind that entry point. ReadDxfFile is called directly in the
    // test that counts file openings.
    return GetDesignFileKind(path) == 1
               ? ReadDgnFile(path, DesignReadOptions{}, kDesignSelector3d, reader, count, elements, convert, scale,
                             status)
               : ReadDwgFile(path, DesignReadOptions{}, kDesignSelector3d, reader, count, elements, convert, scale,
                             status);
  }
  std::string folder;
};

TEST_F(DesignAccessTest, KindsFollowTheExtension) {
  // The kind comes from the name alone, since none of these files exist. Case is ignored, and a
  // dot in a folder name does not count: dir.dgn/file has no extension of its own and gives -1,
  // while dir.v2/file.dxf gives 2.
  const struct {
    const char* path;
    int kind;
  } cases[] = {{"a.dgn", 1}, {"A.DGN", 1}, {"x/y.DgN", 1},   {"b.dxf", 2},      {"c.DWG", 3},
               {"noext", -1}, {"d.txt", -1}, {"dir.dgn/file", -1}, {"dir.v2/file.dxf", 2}, {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(GetDesignFileKind(c.path), c.kind) << c.path;
}

TEST_F(DesignAccessTest, AWrittenSquareReadsBackAndLoads) {
  for (const char* name : {"square.dgn", "square.dxf"}) {
    const std::string path = square(name, 10);
    DesignReader* reader = nullptr;
    int count = 0, convert = 0, status = 0;
    double scale = 0;
    TranslatorElement** elements = nullptr;
    const bool ok = read_any(path, &reader, &count, &elements, &convert, &scale, &status);
    ASSERT_TRUE(ok) << name;
    EXPECT_EQ(status, kStatusSuccess);
    EXPECT_EQ(convert, 1);
    EXPECT_DOUBLE_EQ(scale, 1.0);
    ASSERT_EQ(count, 1) << name;
    // Type 4 is the line string, and level 1 is what the writer falls back to with an export level
    // of 0.
    EXPECT_EQ(elements[0]->type, 4) << name;
    EXPECT_EQ(elements[0]->level, 1) << name;
    ASSERT_NE(reader, nullptr);
    // The element array goes back through the reader that made it, so it has to be freed before
    // the reader is released.
    reader->FreeElements(kDesignSelector3d, count, elements);
    reader->Release();

    // The address of the global is passed because the call creates the list when there is none
    // yet. The local pointer is therefore taken after the call and not before.
    ASSERT_EQ(AddCadReferenceSlot(&g_cadReferenceList), kStatusSuccess);
    CadReferenceList* l = g_cadReferenceList;
    l->files.back().path = path;
    ASSERT_EQ(LoadCadReference(l), kStatusSuccess) << name;
    ASSERT_EQ(ComputeCadReferenceExtents(l), kStatusSuccess);
    const CadElementGroup& g = l->groups.back();
    ASSERT_EQ(g.element_count, 1) << name;
    EXPECT_EQ(g.elements[0].slot_count, 5);
    // Slot 2 is the corner (side, side, z), so its x at index 6 is 10 and its z at index 8 is 2.
    EXPECT_NEAR(g.elements[0].vertices[3 * 2], 10, 1e-3);
    EXPECT_NEAR(g.elements[0].vertices[3 * 2 + 2], 2, 1e-3);
    float box[6];
    // The box holds the three minima first and the three maxima after them, so index 0 is the
    // lowest x and index 3 the highest.
    ASSERT_EQ(GetCadReferenceExtents(box), 1);
    EXPECT_NEAR(box[0], 0, 1e-3);
    EXPECT_NEAR(box[3], 10, 1e-3);
    // The list is freed inside the loop so that the DXF round starts from no list, as the DGN
    // round did.
    FreeCadReferenceList(&g_cadReferenceList);
  }
}

// In DXF a bulge is the tangent of a quarter of the arc's angle: 1 is the tangent of 45 degrees,
// so the arc spans 180 degrees and its chord of 10 is the diameter. The check on the circle alone
// would still pass if the last point were dropped; the check on the end point is what catches
// that.
TEST_F(DesignAccessTest, AnOpenPolylineEndingInABulgeReachesItsEndPoint) {
  // Metres one to one, so that the drawing's coordinates are the scene's.
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  ASSERT_EQ(VMset_direct_working_units("m", "m", 1.0f, 1.0f, origin), kStatusSuccess);
  ASSERT_EQ(AddCadReferenceSlot(&g_cadReferenceList), kStatusSuccess);
  // A half circle from (0, 0) to (10, 0), bulge 1.
  g_cadReferenceList->files.back().path =
      std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/design/data/open_bulge_end.dxf";
  const int st = LoadCadReference(g_cadReferenceList);
  VMreset_working_units();
  ASSERT_EQ(st, kStatusSuccess);
  const CadElementGroup& g = g_cadReferenceList->groups.back();
  ASSERT_EQ(g.element_count, 1);
  const CadReferenceElement& el = g.elements[0];
  ASSERT_EQ(el.slot_count, 100);
  const double* v = el.vertices.data();
  // Three coordinates per slot: with 100 slots the last point's x is at index 297 and its y at
  // 298.
  const std::size_t last = 3 * static_cast<std::size_t>(el.slot_count - 1);
  EXPECT_NEAR(v[0], 0.0, 1e-9);
  EXPECT_NEAR(v[1], 0.0, 1e-9);
  EXPECT_NEAR(v[last], 10.0, 1e-9);
  EXPECT_NEAR(v[last + 1], 0.0, 1e-9);
  // Every point on the circle of radius 5 about (5, 0).
  for (int k = 0; k < el.slot_count; ++k) EXPECT_NEAR(std::hypot(v[3 * k] - 5.0, v[3 * k + 1]), 5.0, 1e-9) << k;
}

TEST_F(DesignAccessTest, AFileTheReaderRefusesIsAFailure) {
  for (const char* name : {"bad.dgn", "bad.dxf"}) {
    const std::string path = write_text(name, "this is not a design file\n");
    DesignReader* reader = nullptr;
    // The count starts at a value the reader would not leave by chance, so finding 0 afterwards
    // shows that a refused read clears it.
    int count = 7, convert = 7, status = 0;
    double scale = 0;
    TranslatorElement** elements = nullptr;
    const bool ok = read_any(path, &reader, &count, &elements, &convert, &scale, &status);
    EXPECT_FALSE(ok) << name;
    EXPECT_EQ(status, kStatusDesignUnreadable) << name;
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(count, 0);
    // The outputs start with contents that differ from what is expected, so the checks below prove
    // that a failed query still writes its defaults: scale 1, an empty master name and a zero
    // origin.
    double origin[3] = {5, 5, 5};
    char master[3] = "xx", sub[3] = "yy";
    EXPECT_EQ(GetDesignFileScale(path, &scale, master, sub, origin), kStatusDesignUnreadable) << name;
    EXPECT_EQ(scale, 1.0);
    EXPECT_STREQ(master, "");
    EXPECT_EQ(origin[0], 0.0);
    // The slot of the first round is not dropped, so the path has to be set on the newest entry
    // and not on the first.
    ASSERT_EQ(AddCadReferenceSlot(&g_cadReferenceList), kStatusSuccess);
    g_cadReferenceList->files.back().path = path;
    EXPECT_EQ(LoadCadReference(g_cadReferenceList), kStatusDesignUnreadable);
  }
  double scale = 0, origin[3];
  // A file that is absent and one whose extension is not a design kind both give the no-file
  // status, unlike a file that is there but cannot be parsed. The two name buffers may be null
  // when the caller has no use for them.
  EXPECT_EQ(GetDesignFileScale(folder + "/missing.dgn", &scale, nullptr, nullptr, origin), kStatusDesignNoFile);
  const std::string text = write_text("notes.txt", "x");
  EXPECT_EQ(GetDesignFileScale(text, &scale, nullptr, nullptr, origin), kStatusDesignNoFile);
}

TEST_F(DesignAccessTest, DrawingFilesAreRefusedAndTheFailureSaysWhy) {
  const std::string path = write_text("plan.dwg", "AC1015 binary drawing");
  DesignReader* reader = nullptr;
  int count = 0, convert = 0, status = 0;
  double scale = 0;
  TranslatorElement** elements = nullptr;
  EXPECT_FALSE(ReadDwgFile(path, DesignReadOptions{}, kDesignSelector3d, &reader, &count, &elements, &convert,
                           &scale, &status));
  EXPECT_EQ(status, kStatusDesignUnreadable);
  const DesignFileFailure& failure = LastDesignFileFailure();
  EXPECT_EQ(failure.status, kStatusDesignUnreadable);
  // The status is the same as for a damaged file, so this flag is what tells a format without a
  // reading component from a file that is broken. The damaged DGN file in the next test expects it
  // to be false.
  EXPECT_TRUE(failure.no_component);
  // A reverse search limited to position 0 can match only at the very start, so this tests that
  // the message begins with the path.
  EXPECT_EQ(failure.message.rfind(path + ": ", 0), 0u) << failure.message;
  EXPECT_NE(failure.message.find("DWG"), std::string::npos) << failure.message;
  // The engine shows nothing: the attach command tells the user.
  EXPECT_TRUE(quandor::hooks::headless().boxes.empty());
}

// How often `path` is opened while `run` runs (the kernel's open events;
// closes are watched too, since the kernel merges identical events that
// follow each other).
template <class Run>
int opens_of(const std::string& path, Run run) {
  // The descriptor does not block, so the loop that drains it ends when no event is left instead
  // of waiting for another. A result of -1 means the watch could not be set up, which a caller can
  // tell from a count of 0.
  const int fd = inotify_init1(IN_NONBLOCK);
  if (fd < 0) return -1;
  if (inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    close(fd);
    return -1;
  }
  // The watch is in place before the work starts, and the kernel queues the events meanwhile, so
  // they can be counted afterwards on the same thread.
  run();
  int opens = 0;
  // The bytes are read through an event pointer below, so the buffer needs that type's alignment.
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & IN_OPEN) ++opens;
      // Events vary in length: a fixed header is followed by len bytes of name. Stepping by the
      // header alone would land inside a name whenever there is one.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  close(fd);
  return opens;
}

TEST_F(DesignAccessTest, EveryReadOpensItsFileOnceAndAFailureNamesTheFile) {
  // The probe skips the test where the system gives out no inotify instance, as otherwise the
  // count of -1 would be reported as a wrong number of openings.
  if (const int probe = inotify_init1(0); probe >= 0)
    close(probe);
  else
    GTEST_SKIP() << "the kernel's file events cannot be watched here";
  // The files are written before counting starts, so the writer's own openings are not counted.
  const std::string dgn = square("once.dgn", 3), dxf = square("once.dxf", 3);
  const std::string bad = write_text("bad.dgn", "this is not a design file\n");
  // Runs one of the four entry points by number and gives back what it allocated, so that the
  // caller has just a result and a status to look at. The scale query has no success flag of its
  // own; it is derived from the status.
  auto read_with = [](int which, const std::string& path, int* status) {
    DesignReader* reader = nullptr;
    int count = 0, convert = 0;
    double scale = 0;
    TranslatorElement** elements = nullptr;
    bool ok = false;
    switch (which) {
      case 0:
        ok = ReadDgnFile(path, DesignReadOptions{}, kDesignSelector3d, &reader, &count, &elements, &convert, &scale,
                         status);
        break;
      case 1: ok = ReadDxfFile(path, kDesignSelector3d, &reader, &count, &elements, &convert, &scale, status); break;
      case 2:
        ok = ReadDwgFile(path, DesignReadOptions{}, kDesignSelector3d, &reader, &count, &elements, &convert, &scale,
                         status);
        break;
      default: {
        double origin[3];
        *status = GetDesignFileScale(path, &scale, nullptr, nullptr, origin);
        ok = *status == kStatusSuccess;
      }
    }
    if (reader) {
      reader->FreeElements(kDesignSelector3d, count, elements);
      reader->Release();
    }
    return ok;
  };
  const struct {
    int which;  // 0 ReadDgnFile, 1 ReadDxfFile, 2 ReadDwgFile, 3 GetDesignFileScale
    std::string path;
    int status;
  } cases[] = {
      {0, dgn, kStatusSuccess},
      {1, dxf, kStatusSuccess},
      {2, dxf, kStatusSuccess},
      {3, dgn, kStatusSuccess},
      {3, dxf, kStatusSuccess},
      {0, bad, kStatusDesignUnreadable},
      {3, bad, kStatusDesignUnreadable},
  };
  for (const auto& c : cases) {
    int status = -1;
    // The flag returned by the read is dropped here; the status, which starts at -1, shows whether
    // the call reported anything.
    const int opens = opens_of(c.path, [&] { read_with(c.which, c.path, &status); });
    EXPECT_EQ(opens, 1) << c.which << " " << c.path;
    EXPECT_EQ(status, c.status) << c.which << " " << c.path;
    const DesignFileFailure& failure = LastDesignFileFailure();
    // After a success the failure record is blank: status 0 and no message. Callers can thus look
    // at it after either outcome without finding an older failure.
    EXPECT_EQ(failure.status, c.status == kStatusSuccess ? 0 : c.status);
    if (c.status == kStatusSuccess) {
      EXPECT_TRUE(failure.message.empty()) << failure.message;
    } else {
      EXPECT_EQ(failure.message.rfind(c.path + ": ", 0), 0u) << failure.message;
      // The separator after the path takes two characters, so being longer than the path by more
      // than four means that at least three characters of reason follow.
      EXPECT_GT(failure.message.size(), c.path.size() + 4) << failure.message;
      EXPECT_FALSE(failure.no_component);
    }
  }
  // A file that is not there: what the system says, after the name.
  const std::string missing = folder + "/missing.dgn";
  int status = 0;
  // The same missing file is reported differently by the two entry points: the reader says
  // unreadable, the scale query says no file. Both messages carry the system's own text for the
  // cause.
  EXPECT_FALSE(read_with(0, missing, &status));
  EXPECT_EQ(status, kStatusDesignUnreadable);
  EXPECT_NE(LastDesignFileFailure().message.find(missing), std::string::npos);
  EXPECT_NE(LastDesignFileFailure().message.find("No such file"), std::string::npos)
      << LastDesignFileFailure().message;
  EXPECT_FALSE(read_with(3, folder + "/missing.dxf", &status));
  EXPECT_EQ(status, kStatusDesignNoFile);
  EXPECT_NE(LastDesignFileFailure().message.find("No such file"), std::string::npos)
      << LastDesignFileFailure().message;
}

TEST_F(DesignAccessTest, LoadingOutOfMemoryReturnsAStatusAndShowsNothing) {
  // Every allocation of a load fails in turn: the load reports 28094 (or
  // 28135 when the reader ran out), the slot is left for the caller to
  // drop, and the engine shows no message (the attach command does).
  const std::string path = square("memory.dgn", 4);
  int no_memory = 0;
  failtest::fail_each(
      "LoadCadReference", failtest::nth_alloc(),
      [&] {
        // A failure to add the slot is a failed run as well. The list is then already freed, and
        // the step after the run copes with the null pointer.
        if (AddCadReferenceSlot(&g_cadReferenceList) != kStatusSuccess) return false;
        g_cadReferenceList->files.back().path = path;
        const int st = LoadCadReference(g_cadReferenceList);
        EXPECT_TRUE(st == kStatusSuccess || st == kStatusNoMemory || st == kStatusDesignUnreadable) << st;
        if (st == kStatusNoMemory) ++no_memory;
        return st == kStatusSuccess;
      },
      [&](long long n, bool, bool) {
        // This runs after an attempt, whether it failed or not. It empties the box record and
        // frees the list, so the next attempt allocates from the same starting point.
        EXPECT_TRUE(quandor::hooks::headless().boxes.empty()) << n;
        quandor::hooks::headless().boxes.clear();
        FreeCadReferenceList(&g_cadReferenceList);
      });
  // Guards the test itself: if no injected failure had reached the load as this status, the checks
  // above would have passed without showing anything.
  EXPECT_GT(no_memory, 0);
}

TEST_F(DesignAccessTest, TheScaleOfAFile) {
  // DGN: the unit count, the header's names (two characters, not trimmed)
  // and origin.
  const std::string dgn = square("units.dgn", 4);
  double scale = 0, origin[3] = {9, 9, 9};
  // Room for the two characters of a name and the terminator.
  char master[3], sub[3];
  ASSERT_EQ(GetDesignFileScale(dgn, &scale, master, sub, origin), kStatusSuccess);
  EXPECT_EQ(scale, 1.0);
  EXPECT_EQ(std::string(master).substr(0, 1), "m");
  EXPECT_EQ(origin[0], 0.0);
  // DXF: $INSBASE the origin, $INSUNITS (4, millimetres) the scale.
  const std::string dxf = write_text(
      "units.dxf",
      "0\nSECTION\n2\nHEADER\n9\n$INSBASE\n10\n100.5\n20\n-20\n30\n3\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n0\n0\nENDSEC\n0\nEOF\n");
  // The name buffer still holds the DGN file's unit here, so the empty string checked below shows
  // that a DXF query clears it. One drawing unit is a millimetre, hence the scale of 0.001 metres.
  ASSERT_EQ(GetDesignFileScale(dxf, &scale, master, sub, origin), kStatusSuccess);
  EXPECT_DOUBLE_EQ(scale, 0.001);
  EXPECT_DOUBLE_EQ(origin[0], 100.5);
  EXPECT_DOUBLE_EQ(origin[1], -20);
  EXPECT_DOUBLE_EQ(origin[2], 3);
  EXPECT_STREQ(master, "");
}

// The settings of a DGN file in feet (12 inches of 1000 units of
// resolution each) and in millimetres (10 units of resolution each).
const char* const kFeetSettings = "master_unit = ft\nsub_unit = in\nsubunits_per_master = 12\nuor_per_subunit = 1000\n";
const char* const kMillimetreSettings = "master_unit = mm\nsub_unit = mm\nsubunits_per_master = 1\nuor_per_subunit = 10\n";

// The points of every element of a DGN file in its master units.
std::vector<DesignPoint> dgn_points(const std::string& path) {
  std::vector<DesignPoint> points;
  // Elements whose geometry is not a point list are passed over. The test below writes a single
  // line string, so it gets that element's two points in the order they were drawn.
  for (const TranslatorElement& e : design_test::ReadDesign(kDesignKindDgn, path).elements)
    if (const auto* l = std::get_if<DesignPointList>(&e.geometry))
      points.insert(points.end(), l->points.begin(), l->points.end());
  return points;
}

TEST_F(DesignAccessTest, AnExportedDgnHoldsTheSeedsMasterUnitsAndAttachesBackWhereItWasDrawn) {
  // An empty seed in feet, made by the writer from its settings.
  const std::string feet_seed = folder + "/feet_seed.dgn";
  std::vector<TranslatorElement> none;
  ASSERT_EQ(design_test::WriteDesign(kDesignKindDgn, feet_seed, none, nullptr,
                                     write_text("feet.ini", kFeetSettings)).close,
            1);
  const double ft = 0.3048;
  // The seed decides the master unit of the exported file, and the working units decide how
  // storage coordinates are read. Crossing the two lists shows that neither leaks into the other,
  // and the second set of units also has a different unit and scale for z and a shifted origin.
  const struct Seed {
    const char* name;
    std::string path;
    double metres;  // of one master unit
  } seeds[] = {{"metre seed", "", 1.0}, {"foot seed", feet_seed, ft}};
  const struct Units {
    const char *xy, *z;
    double xy_metres, z_metres;  // of one working unit
    float xy_units, z_units, origin[3];
  } units[] = {{"ft", "ft", ft, ft, 100, 100, {0, 0, 0}}, {"ft", "m", ft, 1.0, 100, 50, {1000, 2000, 5}}};
  // A line string from 20 to 80 ft across (storage 2000 to 8000).
  const float drawn[2][3] = {{2000, 3000, 500}, {8000, 9000, 700}};
  for (const Seed& seed : seeds) {
    for (const Units& u : units) {
      SCOPED_TRACE(std::string(seed.name) + " under " + u.xy + "/" + u.z);
      ASSERT_EQ(VMset_direct_working_units(u.xy, u.z, u.xy_units, u.z_units, u.origin), kStatusSuccess);
      const std::string path = folder + "/scene.dgn";
      // All four rounds use the same file name, so the result of the round before is removed
      // first. On the first round there is nothing to remove, and the failure is ignored.
      std::remove(path.c_str());
      CCadFile file;
      ASSERT_EQ(file.Create(path, seed.path), kStatusSuccess) << file.last_error();
      std::vector<float> pos(&drawn[0][0], &drawn[0][0] + 6);
      std::vector<float> col(8, 1.0f);
      LineCapture lines{pos.data(), col.data(), 2, 2};
      ASSERT_EQ(file.WriteLineString(lines, 0), kStatusSuccess);
      ASSERT_EQ(file.Close(), kStatusSuccess);
      // The file: working coordinates in the master unit, to its
      // resolution (a tenth of a millimetre, a twelve-thousandth of a foot).
      const std::vector<DesignPoint> points = dgn_points(path);
      ASSERT_EQ(points.size(), 2u);
      const double unit_metres[3] = {u.xy_metres, u.xy_metres, u.z_metres};
      const double storage_units[3] = {u.xy_units, u.xy_units, u.z_units};
      for (int k = 0; k < 2; ++k) {
        const double got[3] = {points[k].x, points[k].y, points[k].z};
        for (int i = 0; i < 3; ++i) {
          // Storage is divided by the units' scale and shifted by the origin. With the second set,
          // x 2000 becomes 2000 / 100 + 1000 = 1020 ft, or 310.896 m, and z 500 becomes 500 / 50 +
          // 5 = 15 m, which a file in feet holds as about 49.213.
          const double working = drawn[k][i] / storage_units[i] + u.origin[i];
          EXPECT_NEAR(got[i], working * unit_metres[i] / seed.metres, 1e-4) << k << " " << i;
        }
      }
      // Attached again: where it was drawn, to the file's resolution.
      ASSERT_EQ(AddCadReferenceSlot(&g_cadReferenceList), kStatusSuccess);
      g_cadReferenceList->files.back().path = path;
      ASSERT_EQ(LoadCadReference(g_cadReferenceList), kStatusSuccess);
      ASSERT_EQ(ComputeCadReferenceExtents(g_cadReferenceList), kStatusSuccess);
      const CadElementGroup& g = g_cadReferenceList->groups.back();
      ASSERT_EQ(g.element_count, 1);
      ASSERT_EQ(g.elements[0].slot_count, 2);
      // Half a step of a tenth of a millimetre is about 0.0164 storage units at 100 units to the
      // foot, which is just inside the 0.02 allowed.
      for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.elements[0].vertices[3 * k + i], drawn[k][i], 0.02) << k << " " << i;
      float box[6];
      ASSERT_EQ(GetCadReferenceExtents(box), 1);
      // The second point is larger on all three axes, so the first point is the lower corner of
      // the box and the second the upper one.
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box[i], drawn[0][i], 0.02) << i;
        EXPECT_NEAR(box[i + 3], drawn[1][i], 0.02) << i;
      }
      FreeCadReferenceList(&g_cadReferenceList);
    }
  }
}

TEST_F(DesignAccessTest, ADgnFileInMillimetresAttachesInTheWorkingUnits) {
  // One metre along x from (1000, 0, 500) mm, attached under feet of 100
  // storage units with the working origin at (1, 0, 0) ft.
  const std::vector<DesignPoint> line = {{1000, 0, 500}, {2000, 0, 500}};
  std::vector<TranslatorElement> in{design_test::LineString(line, 1, 0x00FFFFFF)};
  const std::string path = folder + "/mm.dgn";
  ASSERT_EQ(design_test::WriteDesign(kDesignKindDgn, path, in, nullptr, write_text("mm.ini", kMillimetreSettings)).close,
            1);
  const float origin[3] = {1.0f, 0.0f, 0.0f};
  ASSERT_EQ(VMset_direct_working_units("ft", "ft", 100.0f, 100.0f, origin), kStatusSuccess);
  ASSERT_EQ(AddCadReferenceSlot(&g_cadReferenceList), kStatusSuccess);
  g_cadReferenceList->files.back().path = path;
  ASSERT_EQ(LoadCadReference(g_cadReferenceList), kStatusSuccess);
  const CadElementGroup& g = g_cadReferenceList->groups.back();
  ASSERT_EQ(g.element_count, 1);
  // The change of units is already in the vertices, so the group scale stays 1. The extents
  // multiply by that scale and would otherwise apply it twice.
  EXPECT_EQ(g.scale, 1.0);
  const double* v = g.elements[0].vertices.data();
  // storage = (mm / 304.8 - 1) x 100
  EXPECT_NEAR(v[0], (1000 / 304.8 - 1) * 100, 1e-9);
  // The origin has no z part, so nothing is subtracted: 500 / 304.8 x 100 is about 164.04. The
  // first x, shifted by one foot, is about 228.08.
  EXPECT_NEAR(v[2], 500 / 304.8 * 100, 1e-9);
  EXPECT_NEAR(v[3], (2000 / 304.8 - 1) * 100, 1e-9);
}

TEST_F(DesignAccessTest, AnEllipseAttachesThroughUnitsOfTheirOwnUpright) {
  // Circles of radius sqrt(2) in feet about the origin in the x-z plane,
  // attached under feet of 100 storage units across and 50 up: in storage
  // every point lies on (x / 100)^2 + (z / 50)^2 = 2. The second one's
  // axes lie aslant, so the scale shears them.
  const struct Case {
    const char* name;
    const char* major;  // its end point
  } cases[] = {{"axes along x and z", "11\n1.414213562373095\n21\n0\n31\n0\n"},
               {"axes aslant", "11\n1\n21\n0\n31\n1\n"}};
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  ASSERT_EQ(VMset_direct_working_units("ft", "ft", 100.0f, 50.0f, origin), kStatusSuccess);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extrusion direction is y, which puts the curve in the x-z plane, and the axis ratio of 1
    // makes it a circle. The major axis is (1.414, 0, 0) or (1, 0, 1), both of length sqrt(2).
    const std::string path = write_text(
        "upright.dxf", std::string("0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n2\n0\nENDSEC\n"
                                   "0\nSECTION\n2\nENTITIES\n0\nELLIPSE\n8\n0\n10\n0\n20\n0\n30\n0\n") +
                           c.major + "210\n0\n220\n1\n230\n0\n40\n1\n41\n0\n42\n6.283185307179586\n0\nENDSEC\n0\nEOF\n");
    ASSERT_EQ(AddCadReferenceSlot(&g_cadReferenceList), kStatusSuccess);
    g_cadReferenceList->files.back().path = path;
    ASSERT_EQ(LoadCadReference(g_cadReferenceList), kStatusSuccess);
    const CadElementGroup& g = g_cadReferenceList->groups.back();
    ASSERT_EQ(g.element_count, 1);
    const CadReferenceElement& el = g.elements[0];
    // Enough points to rule out a collapsed curve, for which the loop below would prove little.
    ASSERT_GT(el.slot_count, 8);
    for (int k = 0; k < el.slot_count; ++k) {
      const double* v = &el.vertices[3 * static_cast<std::size_t>(k)];
      EXPECT_NEAR(v[1], 0.0, 1e-9) << k;
      // The aslant axis end (1, 0, 1) lands at (100, 0, 50) in storage, giving 1 + 1 = 2. Scaling
      // only the lengths of the two axes and keeping them perpendicular would miss this curve.
      EXPECT_NEAR((v[0] / 100) * (v[0] / 100) + (v[2] / 50) * (v[2] / 50), 2.0, 1e-9) << k;
    }
    FreeCadReferenceList(&g_cadReferenceList);
  }
}

}  // namespace

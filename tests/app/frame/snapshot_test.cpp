// Snapshots: the writer against the raster library (read back through it),
// the refusals and their statuses, no half-written file after a failure or
// a stop, the confirmation only for an existing file, the file numbers.
#include <rastkit.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/snapshot.h"
#include "display/display_kinds.h"
#include "exchange/ui/workspace_commands.h"
#include "exchange/workspace/workspace_file.h"
#include "frame_fixture.h"
#include "renamed_workspace.h"
#include "tests/support/program_texts.h"
#include "platform/gl/view_surface.h"
#include "platform/sys/abort_flag.h"
#include "views/ogl_view.h"
#include "views/views.h"

namespace fs = std::filesystem;

namespace {

// A picture whose every pixel is different.
std::vector<std::uint8_t> pattern(int w, int h) {
  std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      p[0] = std::uint8_t(x * 7 + y);
      p[1] = std::uint8_t(y * 5 + 3);
      p[2] = std::uint8_t(x ^ y);
      p[3] = 255;
    }
  return rgba;
}

// Fails reading row `fail_row`, or stops the operation there.
class FaultySource : public ImageSnapshotSource {
 public:
  FaultySource(std::vector<std::uint8_t> rgba, int w, int h, int fail_row, bool abort)
      : ImageSnapshotSource(std::move(rgba), w, h), fail_row_(fail_row), abort_(abort) {}
  bool read_row(int y, int x0, int count, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) override {
    if (y == fail_row_) {
      if (abort_) g_abortRequested = 1;
      else return false;
    }
    return ImageSnapshotSource::read_row(y, x0, count, r, g, b);
  }

 private:
  int fail_row_;
  bool abort_;
};

class SnapshotTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    dir_ = fs::temp_directory_path() / ("snapshot_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    InitSnapshotSettings(&settings_);
    snapshot_services() = SnapshotServices{};
  }
  void TearDown() override {
    fs::remove_all(dir_);
    snapshot_services() = SnapshotServices{};
    FrameTest::TearDown();
  }
  // Files in the folder (no temporary left behind).
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The source and the rectangle of a w by h picture.
  void aim_at(SnapshotSource* source, int w, int h) {
    settings_.dc = source;
    settings_.right = w;
    settings_.bottom = h;
  }
  // An older file at the snapshot's path, and the check that it is all
  // there is after a failed snapshot.
  void put_old_file() {
    settings_.path = (dir_ / "old.bmp").string();
    std::ofstream(settings_.path) << "older snapshot";
  }
  void expect_old_file_kept(const char* what) const {
    EXPECT_EQ(files(), std::vector<std::string>{"old.bmp"}) << what;
    std::ifstream in(settings_.path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "older snapshot") << what;
  }
  fs::path dir_;
  SnapshotSettings settings_;
};

// Reads a written file back through the raster library (three planes).
bool read_back(const std::string& path, int* w, int* h, std::vector<std::uint8_t>* rgb) {
  RFILE* f = rkl_open_r(path.c_str());
  if (!f) return false;
  RasterStat st{};
  rkl_get_stat(f, &st);
  *w = st.xsize;
  *h = st.ysize;
  rgb->assign(std::size_t(*w) * std::size_t(*h) * 3, 0);
  std::vector<std::uint8_t> r(std::size_t(*w), 0), g(std::size_t(*w), 0), b(std::size_t(*w), 0);
  // Lines come in file order; orientation 6 stores the bottom row first.
  int orientation = 4;
  rkl_get_hdr_data(f, 9, &orientation);
  bool ok = true;
  for (int i = 0; i < *h && ok; ++i) {
    ok = rkl_get_rgb_line(f, r.data(), g.data(), b.data()) == 0;
    const int y = orientation == 6 ? *h - 1 - i : i;
    for (int x = 0; x < *w; ++x) {
      (*rgb)[(std::size_t(y) * std::size_t(*w) + std::size_t(x)) * 3 + 0] = r[std::size_t(x)];
      (*rgb)[(std::size_t(y) * std::size_t(*w) + std::size_t(x)) * 3 + 1] = g[std::size_t(x)];
      (*rgb)[(std::size_t(y) * std::size_t(*w) + std::size_t(x)) * 3 + 2] = b[std::size_t(x)];
    }
  }
  rkl_close(f);
  return ok;
}

TEST_F(SnapshotTest, EveryFormatHoldsTheCapturedPixels) {
  const int W = 40, H = 30;
  const std::vector<std::uint8_t> src = pattern(W, H);
  const char* names[8] = {"a.bmp", "b.trv", "c.trv", "d.pcx", "e.tif", "f.tif", "g.tga", "h.tga"};
  for (int format = 0; format < 8; ++format) {
    ImageSnapshotSource source(src, W, H);
    settings_.format = format;
    settings_.path = (dir_ / names[format]).string();
    settings_.dc = &source;
    // A 40 x 30 client rectangle gives 39 x 29 pixels: columns and rows 1..
    settings_.left = 0;
    settings_.top = 0;
    settings_.right = W;
    settings_.bottom = H;
    const int status = WriteSnapshotImage(&settings_);
    if (status == 28162 && !fs::exists(settings_.path)) {
      // A raster format whose writer is not built is refused cleanly.
      ADD_FAILURE() << "format " << format << " refused";
      continue;
    }
    ASSERT_EQ(status, kStatusSuccess) << format;
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(read_back(settings_.path, &w, &h, &rgb)) << format;
    ASSERT_EQ(w, W - 1);
    ASSERT_EQ(h, H - 1);
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          if (rgb[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3 + std::size_t(c)] !=
              src[(std::size_t(y + 1) * W + std::size_t(x + 1)) * 4 + std::size_t(c)])
            ++bad;
    EXPECT_EQ(bad, 0) << "format " << format;
  }
  EXPECT_EQ(files().size(), 8u);
}

TEST_F(SnapshotTest, RefusalsAndNothingLeftBehind) {
  const int W = 20, H = 20;
  ImageSnapshotSource source(pattern(W, H), W, H);
  settings_.dc = &source;
  settings_.right = W;
  settings_.bottom = H;
  settings_.path = (dir_ / "x.bmp").string();
  struct Case {
    int format;
    int expected;
  };
  for (Case c : {Case{-1, 28054}, Case{8, 28054}, Case{-100, 28054}}) {
    settings_.format = c.format;
    EXPECT_EQ(WriteSnapshotImage(&settings_), c.expected) << c.format;
  }
  EXPECT_TRUE(files().empty());
  // An empty rectangle writes nothing and succeeds.
  settings_.format = 0;
  settings_.bottom = 1;
  EXPECT_EQ(WriteSnapshotImage(&settings_), kStatusSuccess);
  EXPECT_TRUE(files().empty());
  // A file that cannot be created.
  settings_.bottom = H;
  settings_.path = (dir_ / "no" / "such" / "x.bmp").string();
  EXPECT_EQ(WriteSnapshotImage(&settings_), 28444);
  ASSERT_FALSE(hooks_.boxes.empty());
  EXPECT_NE(hooks_.boxes.back().text.find(settings_.path), std::string::npos);
}

TEST_F(SnapshotTest, FailureOrStopKeepsTheOldFileAndLeavesNoPart) {
  const int W = 20, H = 20;
  settings_.right = W;
  settings_.bottom = H;
  put_old_file();
  for (bool abort : {false, true}) {
    FaultySource source(pattern(W, H), W, H, 7, abort);
    settings_.dc = &source;
    g_abortRequested = 0;
    EXPECT_EQ(WriteSnapshotImage(&settings_), abort ? 28435 : 28162);
    expect_old_file_kept(abort ? "stopped" : "failed row");
    EXPECT_EQ(g_abortRequested.load(), 0);
  }
}

// A BMP image is kept in memory until the close writes it: when that write
// fails (here past the file-size limit) the snapshot fails and the old file
// stays, not an incomplete image renamed over it.
TEST_F(SnapshotTest, FailedClosingWriteKeepsTheOldFile) {
  ImageSnapshotSource source(pattern(20, 20), 20, 20);
  aim_at(&source, 20, 20);
  settings_.format = 0;
  settings_.no_confirmation = 1;
  put_old_file();
  // In a child process: the limit cannot be raised again there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::_Exit(WriteSnapshotImage(&settings_) == kStatusSuccess ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the snapshot reported success";
  expect_old_file_kept("failed closing write");
}

TEST_F(SnapshotTest, ConfirmationOnlyForAnExistingFile) {
  const int W = 10, H = 10;
  ImageSnapshotSource source(pattern(W, H), W, H);
  settings_.dc = &source;
  settings_.right = W;
  settings_.bottom = H;
  settings_.no_confirmation = 0;
  settings_.path = (dir_ / "q.bmp").string();
  static int asked;
  static bool answer;
  asked = 0;
  snapshot_services().confirm = [](const std::string& text) {
    ++asked;
    EXPECT_NE(text.find("q.bmp"), std::string::npos);
    return answer;
  };
  answer = false;
  EXPECT_EQ(WriteSnapshotImage(&settings_), kStatusSuccess);
  EXPECT_EQ(asked, 0);
  const auto size = fs::file_size(settings_.path);
  EXPECT_EQ(WriteSnapshotImage(&settings_), 28435);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(fs::file_size(settings_.path), size);
  answer = true;
  EXPECT_EQ(WriteSnapshotImage(&settings_), kStatusSuccess);
  EXPECT_EQ(asked, 2);
  // With the option on nobody is asked.
  settings_.no_confirmation = 1;
  EXPECT_EQ(WriteSnapshotImage(&settings_), kStatusSuccess);
  EXPECT_EQ(asked, 2);
}

TEST_F(SnapshotTest, TakeSnapshotNumbersOnlySuccesses) {
  const int W = 10, H = 10;
  g_snapshotSettingsReady = 0;
  ImageSnapshotSource probe(pattern(W, H), W, H);
  TakeSnapshot(&probe, 0, 0, 0, 0);  // initialises; nothing to write
  g_snapshotSettings.path = (dir_ / "vusnap0.bmp").string();
  ImageSnapshotSource source(pattern(W, H), W, H);
  EXPECT_EQ(TakeSnapshot(&source, 0, 0, W, H), kStatusSuccess);
  EXPECT_EQ(fs::path(g_snapshotSettings.path).filename(), "vusnap1.bmp");
  FaultySource bad(pattern(W, H), W, H, 3, false);
  EXPECT_EQ(TakeSnapshot(&bad, 0, 0, W, H), 28162);
  EXPECT_EQ(fs::path(g_snapshotSettings.path).filename(), "vusnap1.bmp");
  g_snapshotSettingsReady = 0;
}

TEST(SnapshotNames, IncrementFileNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"vusnap0.bmp", "vusnap1.bmp"}, {"vusnap9.bmp", "vusna10.bmp"}, {"vusna19.bmp", "vusna20.bmp"},
      {"vusna99.bmp", "vusna00.bmp"}, {"snap.bmp", "sna1.bmp"},       {"a/b.c/x5", "a/b.c/x6"}, {"a.d/snap", "a.d/sna1"},
      {"9.bmp", "0.bmp"},             {"x", "1"},
  };
  for (auto [in, out] : cases) {
    std::string p = in;
    EXPECT_EQ(IncrementFileNumber(p), 1) << in;
    EXPECT_EQ(p, out) << in;
  }
  std::string empty;
  EXPECT_EQ(IncrementFileNumber(empty), 0);
  std::string dot = ".bmp";
  EXPECT_EQ(IncrementFileNumber(dot), 1);
  EXPECT_EQ(dot, ".bmp");
}

TEST(SnapshotNames, ReplaceExtension) {
  std::string p = "vusnap0.bmp";
  ReplaceExtension(p, "tif");
  EXPECT_EQ(p, "vusnap0.tif");
  p = "snap";
  ReplaceExtension(p, "pcx");
  EXPECT_EQ(p, "snap.pcx");
  // Only the file name's '.' counts: a folder name keeps its dot.
  p = "dir.v2/snap";
  ReplaceExtension(p, "tga");
  EXPECT_EQ(p, "dir.v2/snap.tga");
}

// What the copy commands put on the clipboard (a stand-in clipboard).
struct CopyClipboard {
  int puts = 0;
  bool refuse = false;
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
};
CopyClipboard g_copyClipboard;

bool copy_clipboard_put(const std::vector<std::uint8_t>& rgba, int w, int h) {
  ++g_copyClipboard.puts;
  if (g_copyClipboard.refuse) return false;
  g_copyClipboard.rgba = rgba;
  g_copyClipboard.w = w;
  g_copyClipboard.h = h;
  return true;
}

// Edit > Copy goes through CopyWindowToClipboard: the active view's window
// whole (no row or column dropped, unlike a snapshot); nothing without a
// view; a clipboard that refuses is reported.
TEST_F(SnapshotTest, CopyPutsTheViewWindowOnTheClipboard) {
  g_copyClipboard = CopyClipboard{};
  snapshot_services().set_clipboard_image = copy_clipboard_put;
  quandor::views::use_as_active_view(nullptr);
  OnEditCopy();
  EXPECT_FALSE(CopyWindowToClipboard(nullptr));
  EXPECT_EQ(g_copyClipboard.puts, 0);

  auto surface = quandor::gl::make_headless_surface(64, 48);
  if (!surface) GTEST_SKIP() << "no headless OpenGL here";
  COglView view;
  view.Init(nullptr, surface.get());
  view.RenderFrame();
  const std::vector<std::uint8_t> shown = view.ReadImage();
  ASSERT_EQ(shown.size(), 64u * 48u * 4u);
  quandor::views::use_as_active_view(&view);
  OnEditCopy();
  EXPECT_EQ(g_copyClipboard.puts, 1);
  EXPECT_EQ(g_copyClipboard.w, 64);
  EXPECT_EQ(g_copyClipboard.h, 48);
  ASSERT_EQ(g_copyClipboard.rgba.size(), shown.size());
  int differing = 0;  // colour only: the clipboard's image is opaque
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (i % 4 != 3 && g_copyClipboard.rgba[i] != shown[i]) ++differing;
  EXPECT_EQ(differing, 0);
  EXPECT_TRUE(CopyWindowToClipboard(&view));
  EXPECT_EQ(g_copyClipboard.puts, 2);
  g_copyClipboard.refuse = true;
  EXPECT_FALSE(CopyWindowToClipboard(&view));
  quandor::views::use_as_active_view(nullptr);
}

}  // namespace

// ---- the example workspace -------------------------------------------------------

namespace {

// Share of pixels (RGB or RGBA, `step` bytes each) whose channels differ by
// more than `tolerance`.
double differing_pixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int step,
                        int tolerance) {
  if (a.size() != b.size() || a.empty()) return 1.0;
  std::size_t differ = 0;
  for (std::size_t i = 0; i + std::size_t(step) <= a.size(); i += std::size_t(step))
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(a[i + std::size_t(c)]) - int(b[i + std::size_t(c)])) > tolerance) {
        ++differ;
        break;
      }
  return double(differ) / double(a.size() / std::size_t(step));
}

const fs::path kExample = fs::path(QUANDOR_SOURCE_DIR) / "examples/dome/example.qux";

}  // namespace

// `cubrix --snapshot example.bmp example.qux` draws the shipped example as
// the reference picture shows it.
TEST_F(SnapshotTest, ExampleWorkspaceSnapshotEqualsItsReference) {
  const std::string out = (dir_ / "example.bmp").string();
  const std::string command = std::string(QUANDOR_BINARY_DIR) + "/bin/cubrix --snapshot '" + out +
                              "' --size 320x240 '" + kExample.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  int w = 0, h = 0;
  std::vector<std::uint8_t> got;
  ASSERT_TRUE(read_back(out, &w, &h, &got));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  const fs::path ref = fs::path(QUANDOR_SOURCE_DIR) / "tests/app/frame/data/example_320x240.bmp";
  if (std::getenv("QUANDOR_UPDATE_REFERENCES")) fs::copy_file(out, ref, fs::copy_options::overwrite_existing);
  int rw = 0, rh = 0;
  std::vector<std::uint8_t> want;
  ASSERT_TRUE(read_back(ref.string(), &rw, &rh, &want)) << "no reference; run once with QUANDOR_UPDATE_REFERENCES=1";
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  // Something is drawn: most of the picture is not the background.
  std::size_t lit = 0;
  for (std::size_t i = 0; i < got.size(); i += 3) lit += (got[i] | got[i + 1] | got[i + 2]) > 16;
  EXPECT_GT(double(lit) / double(got.size() / 3), 0.25);
  EXPECT_LT(differing_pixels(got, want, 3, 8), 0.01);
}

// A workspace with a dataset whose volume file is cut: the snapshot draws
// the rest and says on standard error which dataset was left out and why.
TEST_F(SnapshotTest, SnapshotSaysWhichDatasetWasLeftOut) {
  const std::string out = (dir_ / "left_out.bmp").string(), errors = (dir_ / "left_out.txt").string();
  const fs::path workspace = fs::path(QUANDOR_SOURCE_DIR) / "tests/exchange/workspace/data/left_out/volume_cut.qux";
  const std::string command = std::string(QUANDOR_BINARY_DIR) + "/bin/cubrix --snapshot '" + out +
                              "' --size 64x48 '" + workspace.string() + "' >/dev/null 2>'" + errors + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(fs::exists(out));
  std::ifstream in(errors);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("The dataset in cut.hdf was left out: "), std::string::npos) << text;
}

// `cubrix --snapshot` of a workspace with a dataset brought in under a
// taken name draws it with its isosurface: saved now, in a file of its own;
// saved by older versions, under the name the question offers, said on
// standard error. Nothing is said to be cancelled or left out.
TEST_F(SnapshotTest, ARenamedDatasetIsDrawnWithItsDisplay) {
  ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
  ASSERT_NO_FATAL_FAILURE(renamed_workspace::make(dir_));
  struct Case {
    const char* file;
    bool told;
  };
  for (const Case& c : {Case{"site.qux", false}, Case{"older.qux", true}}) {
    SCOPED_TRACE(c.file);
    const std::string out = (dir_ / (std::string(c.file) + ".bmp")).string();
    const std::string errors = (dir_ / (std::string(c.file) + ".txt")).string();
    const std::string command = std::string(QUANDOR_BINARY_DIR) + "/bin/cubrix --snapshot '" + out +
                                "' --size 64x48 '" + (dir_ / c.file).string() + "' >/dev/null 2>'" + errors + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("cancelled"), std::string::npos) << text;
    EXPECT_EQ(text.find("left out"), std::string::npos) << text;
    EXPECT_EQ(text.find("A dataset named Dataset0 is loaded already: the dataset of that name brought in now is "
                        "named Dataset0_2.") != std::string::npos,
              c.told)
        << text;
    // The isosurface is drawn: a good part of the picture is not the
    // background of its top-left corner.
    int w = 0, h = 0;
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(read_back(out, &w, &h, &got));
    std::size_t model = 0;
    for (std::size_t i = 0; i + 3 <= got.size(); i += 3)
      model += got[i] != got[0] || got[i + 1] != got[1] || got[i + 2] != got[2];
    EXPECT_GT(model, got.size() / 3 / 20);
  }
}

// The shipped example at the program's own snapshot size, with the
// Lighting preference at its default (one-sided): its surfaces are lit,
// the sides turned away from the light too (the shader's ambient share).
// Fewer than 2 % of the pixels that are not background are darker than 60
// in every channel.
TEST_F(SnapshotTest, ExampleWorkspaceFirstPictureIsLit) {
  const std::string out = (dir_ / "example_lit.bmp").string();
  const std::string command =
      std::string(QUANDOR_BINARY_DIR) + "/bin/cubrix --snapshot '" + out + "' '" + kExample.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  int w = 0, h = 0;
  std::vector<std::uint8_t> got;
  ASSERT_TRUE(read_back(out, &w, &h, &got));
  ASSERT_GT(w * h, 0);
  const std::uint8_t* background = got.data();  // the top-left corner shows no model
  std::size_t model = 0, dark = 0;
  for (std::size_t i = 0; i + 3 <= got.size(); i += 3) {
    const std::uint8_t* p = got.data() + i;
    if (p[0] == background[0] && p[1] == background[1] && p[2] == background[2]) continue;
    ++model;
    dark += p[0] < 60 && p[1] < 60 && p[2] < 60;
  }
  ASSERT_GT(model, got.size() / 3 / 4);
  EXPECT_LT(double(dark) / double(model), 0.02) << dark << " of " << model << " model pixels are dark";
}

// Open the example, draw it, save it, New, open the copy: the same picture
// to the pixel, and the copy saved again is the same file.
TEST_F(SnapshotTest, ExampleSavedNewAndOpenedDrawsTheSamePicture) {
  std::string why;
  std::unique_ptr<quandor::gl::ViewSurface> surface = quandor::gl::make_headless_surface(200, 150, &why);
  if (!surface) GTEST_SKIP() << "no headless OpenGL: " << why;
  std::string error;
  auto bundle = quandor::res::Bundle::load_file(std::string(QUANDOR_BINARY_DIR) + "/bin/lang0409.qrb", error);
  ASSERT_TRUE(bundle) << error;
  quandor::res::set_current(std::move(bundle));
  VMload_display_kind_names();
  COglView view;
  view.Init(nullptr, surface.get());
  quandor::views::use_as_active_view(&view);
  auto draw = [&view]() {
    view.FitToScene();
    view.SetStandardView(7, 1, 1);
    view.RenderFrame();
    return view.ReadImage();
  };
  int st = 0;
  ASSERT_EQ(OpenWorkspaceFile(kExample.string(), &st), kStatusSuccess);
  const std::vector<std::uint8_t> before = draw();
  ASSERT_FALSE(before.empty());
  const std::string copy = (dir_ / "copy.qux").string(), again = (dir_ / "again.qux").string();
  ASSERT_EQ(VMws_save(copy.c_str()), kStatusSuccess);
  hooks_.responder = [](const quandor::hooks::HeadlessHooks::Box&) { return quandor::hooks::kIdNo; };
  ASSERT_EQ(OnNewWorkspace(1, &st), kStatusSuccess);
  ASSERT_EQ(OpenWorkspaceFile(copy, &st), kStatusSuccess);
  const std::vector<std::uint8_t> after = draw();
  EXPECT_TRUE(before == after) << differing_pixels(before, after, 4, 0) * 100 << " % of the pixels differ";
  ASSERT_EQ(VMws_save(again.c_str()), kStatusSuccess);
  std::ifstream a(copy), b(again);
  const std::string ta((std::istreambuf_iterator<char>(a)), {}), tb((std::istreambuf_iterator<char>(b)), {});
  EXPECT_EQ(ta, tb);
  quandor::views::use_as_active_view(nullptr);
}

// ---- the views a workspace keeps -----------------------------------------------

namespace {

// The example opened in a view window of `size` pixels on a headless
// surface, turned, moved across and zoomed with the mouse (in perspective
// when asked), then saved through Save As to `path`: the picture the window
// showed before the save.
std::vector<std::uint8_t> turn_and_save(int size, bool perspective, const std::string& path) {
  std::vector<std::uint8_t> shown;
  auto surface = quandor::gl::make_headless_surface(size, size);
  if (!surface) return shown;
  TestViewWindow window(size, std::move(surface));
  HeadlessQuvaApp app;
  if (!app.InitInstance()) return shown;
  CQuvaView* view = GetActiveQuvaView();
  view->OnViewWindow(&window);
  int st = 0;
  EXPECT_EQ(OpenWorkspaceFile(kExample.string(), &st), kStatusSuccess);
  if (perspective) view->OnCommand(32873);
  const ui::Point middle{size / 2, size / 2};
  view->OnMouse(ui::MouseEvent::kLButtonDown, ui::kMkLButton, middle);
  view->OnMouse(ui::MouseEvent::kMove, ui::kMkLButton, {middle.x + 23, middle.y + 11});
  view->OnMouse(ui::MouseEvent::kLButtonUp, 0, {middle.x + 23, middle.y + 11});
  view->OnMouse(ui::MouseEvent::kMButtonDown, ui::kMkMButton, middle);
  view->OnMouse(ui::MouseEvent::kMove, ui::kMkMButton, {middle.x - 7, middle.y + 5});
  view->OnMouse(ui::MouseEvent::kMButtonUp, 0, {middle.x - 7, middle.y + 5});
  view->OnWheel(ui::kWheelNotch, 0, {size / 3, size / 4});
  view->Render();
  shown = view->view_object().ReadImage();
  // Save As answers with `path`; the colour-table question that follows is
  // cancelled.
  ui::headless_backend().file_responder = [path](const ui::FileDialogRequest& request) {
    ui::FileDialogResult r;
    if (request.default_extension == "qux") {
      r.accepted = true;
      r.paths = {path};
    }
    return r;
  };
  EXPECT_EQ(OnSaveWorkspaceAs(&st), kStatusSuccess);
  ui::headless_backend().file_responder = nullptr;
  view->OnViewWindow(nullptr);
  app.ExitInstance();
  app.destroy_main_frame();
  return shown;
}

// `cubrix --snapshot` of `workspace` at size x size: its picture (RGB), and
// what it said on the standard error stream.
bool snapshot_of(const fs::path& dir, const std::string& workspace, int size, std::vector<std::uint8_t>* rgb,
                 std::string* said) {
  const std::string out = (dir / "kept.bmp").string(), errors = (dir / "kept.txt").string();
  const std::string dims = std::to_string(size) + "x" + std::to_string(size);
  const std::string command = std::string(QUANDOR_BINARY_DIR) + "/bin/cubrix --snapshot '" + out + "' --size " + dims +
                              " '" + workspace + "' >/dev/null 2>'" + errors + "'";
  if (std::system(command.c_str()) != 0) return false;
  std::ifstream in(errors);
  *said = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int w = 0, h = 0;
  return read_back(out, &w, &h, rgb) && w == size && h == size;
}

// RGB of an RGBA picture.
std::vector<std::uint8_t> rgb_of(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
    rgb.insert(rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
  return rgb;
}

}  // namespace

// A view turned, moved across and zoomed with the mouse, saved with the
// workspace and drawn by `cubrix --snapshot` at the same size: the same
// picture, pixel for pixel, in parallel and in perspective.
TEST_F(SnapshotTest, ATurnedViewSavedIsDrawnBySnapshotPixelForPixel) {
  ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
  VMload_display_kind_names();
  if (!quandor::gl::make_headless_surface(8, 8)) GTEST_SKIP() << "no headless OpenGL here";
  constexpr int kSize = 160;
  for (const bool perspective : {false, true}) {
    SCOPED_TRACE(perspective ? "perspective" : "parallel");
    const std::string saved = (dir_ / (perspective ? "turned_perspective.qux" : "turned.qux")).string();
    const std::vector<std::uint8_t> before = turn_and_save(kSize, perspective, saved);
    ASSERT_EQ(before.size(), std::size_t(kSize) * kSize * 4);
    std::ifstream text(saved);
    const std::string kept((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    EXPECT_NE(kept.find("\nVIEWS\nVIEW.ID 1\nVIEW.ACTIVE 1\nEND\nVIEW\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find(perspective ? "\nVIEW.MAP.PROJ 1\n" : "\nVIEW.MAP.PROJ 0\n"), std::string::npos);
    std::vector<std::uint8_t> drawn;
    std::string said;
    ASSERT_TRUE(snapshot_of(dir_, saved, kSize, &drawn, &said)) << said;
    const std::vector<std::uint8_t> want = rgb_of(before);
    ASSERT_EQ(drawn.size(), want.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < want.size(); i += 3)
      differ += want[i] != drawn[i] || want[i + 1] != drawn[i + 1] || want[i + 2] != drawn[i + 2];
    EXPECT_EQ(differ, 0u) << differ << " of " << want.size() / 3 << " pixels differ";
    EXPECT_TRUE(said.empty()) << said;
    // Not the picture of the workspace without its views.
    std::vector<std::uint8_t> fitted;
    ASSERT_TRUE(snapshot_of(dir_, kExample.string(), kSize, &fitted, &said)) << said;
    std::size_t moved = 0;
    for (std::size_t i = 0; i < want.size(); i += 3) moved += want[i] != fitted[i] || want[i + 1] != fitted[i + 1];
    EXPECT_GT(moved, want.size() / 3 / 10);
  }
}

// The same workspace with its camera line damaged: the datasets and
// displays are drawn, fitted as a workspace without views is, and the
// snapshot says which line it could not read.
TEST_F(SnapshotTest, ADamagedViewSectionIsFittedAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
  VMload_display_kind_names();
  if (!quandor::gl::make_headless_surface(8, 8)) GTEST_SKIP() << "no headless OpenGL here";
  constexpr int kSize = 96;
  const std::string saved = (dir_ / "turned.qux").string(), damaged = (dir_ / "damaged.qux").string();
  ASSERT_FALSE(turn_and_save(kSize, false, saved).empty());
  std::ifstream in(saved);
  std::string line, text;
  int number = 0, camera_line = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("VIEW.CAMERA ", 0) == 0) {
      line = "VIEW.CAMERA 10 20";
      camera_line = number;
    }
    text += line + "\n";
  }
  ASSERT_GT(camera_line, 0);
  std::ofstream(damaged) << text;
  std::vector<std::uint8_t> drawn, fitted;
  std::string said, said_fitted;
  ASSERT_TRUE(snapshot_of(dir_, damaged, kSize, &drawn, &said)) << said;
  EXPECT_NE(said.find("cannot be read (line " + std::to_string(camera_line) + ", VIEW.CAMERA)"), std::string::npos)
      << said;
  ASSERT_TRUE(snapshot_of(dir_, kExample.string(), kSize, &fitted, &said_fitted)) << said_fitted;
  EXPECT_TRUE(drawn == fitted) << "drawn as the workspace without views";
}

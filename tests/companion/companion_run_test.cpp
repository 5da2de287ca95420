// rurorid2i's runs: the example's samples gridded into the example's model,
// cross-validation tables, a stopped run that writes nothing, refusals with
// their reasons, and the program's exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/companion_options.h"
#include "companion/companion_run.h"
#include "exchange/vtk/vtk_dataset.h"
#include "exchange/vtk/vtk_file.h"
#include "gridding/interp/variogram.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/volume_io.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/abort_flag.h"

namespace companion_run_test {

namespace fs = std::filesystem;

// The source and binary directories come from the build as macros, so the tests do not depend on
// the directory they are started in.
const std::string kSamples = std::string(QUANDOR_SOURCE_DIR) + "/examples/dome/dome.xyz";
const std::string kModel = std::string(QUANDOR_SOURCE_DIR) + "/examples/dome/dome.hdf";
const std::string kProgram = std::string(QUANDOR_BINARY_DIR) + "/bin/rurorid2i";

// The values of field `name` of the dataset of a volume file (or a VTK
// file), 32- or 64-bit floats, and its box.
struct Volume {
  std::vector<double> values;
  float box[6] = {};
  int counts[3] = {};
};

// Loads the file into a workspace of its own and copies out what the tests compare, so the result
// stays valid after the workspace is put away. If the dataset or field is not found the values
// stay empty, which callers notice by checking the size.
Volume read_volume(const std::string& path, const char* name) {
  Volume v;
  quandor::hooks::HeadlessHooks hooks;
  quandor::hooks::install(&hooks);
  Workspace* ws = nullptr;
  int code = 0;
  VMcreate_workspace(&ws, "check");
  VMset_workspace(ws, &code);
  int st = 0;
  // Any ending other than .hdf goes to the VTK reader. The length test comes first because compare
  // would throw if the start position lay beyond the end of the string.
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".hdf") != 0) {
    Dataset* made = nullptr;
    const VtkStatus read = VtkImportDataset(path, &made);
    EXPECT_TRUE(read.ok()) << path << ": " << read.message;
  } else {
    LoadVolumeFile(path.c_str(), &st);
    EXPECT_EQ(st, kStatusSuccess) << path;
  }
  Dataset* ds = nullptr;
  Field* f = nullptr;
  if (VMget_current_dataset(&ds, &code) == kStatusSuccess && VMfind_field(ds, name, 0, &f) && f) {
    const auto* g = static_cast<const StructuredGrid*>(ds->grid);
    for (int i = 0; i < 6; ++i) v.box[i] = g->box[i];
    for (int a = 0; a < 3; ++a) v.counts[a] = static_cast<int>(g->dims[a]);
    // Any other number type is reported as a failure and leaves the values empty, since neither
    // branch below can read it.
    EXPECT_TRUE(f->number_type == kNumberFloat32 || f->number_type == kNumberFloat64) << path;
    if (f->number_type == kNumberFloat32) {
      const auto* p = static_cast<const float*>(f->values);
      // Widening a float to double is exact, so values from 32-bit and 64-bit files can be
      // compared directly.
      v.values.assign(p, p + g->node_count);
    } else if (f->number_type == kNumberFloat64) {
      const auto* p = static_cast<const double*>(f->values);
      v.values.assign(p, p + g->node_count);
    }
  }
  // The hooks object is a local variable, so it must be uninstalled before the function returns
  // and leaves a dangling pointer behind.
  VMset_workspace(nullptr, &code);
  quandor::hooks::install(nullptr);
  return v;
}

// Runs the companion inside the test process: run parses a command line and calls RunCompanion,
// while the console callbacks collect what a user would have seen. Messages are kept one by one
// and reports are joined into a single text.
class CompanionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(StartCompanion(std::string(QUANDOR_BINARY_DIR) + "/bin", &error)) << error;
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    dir_ = fs::temp_directory_path() / ("companion_run_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    console_.message = [this](const std::string& t) { messages_.push_back(t); };
    console_.report = [this](const std::string& t) { reports_ += t; };
  }
  void TearDown() override {
    // The flag is global to the process. Left at 1 by the stopped-run test, it would also stop the
    // next run.
    g_abortRequested.store(0);
    fs::remove_all(dir_);
  }
  int run(const std::string& line) {
    // Words split at white space; a "~" in a word stands for a space (the
    // one-line variogram notation).
    std::istringstream in(line);
    std::vector<std::string> args;
    for (std::string w; in >> w;) {
      // Done after the splitting, so the spaces put in here do not break the argument:
      // "0.0002;~sph~0.002" arrives as "0.0002; sph 0.002".
      for (char& c : w)
        if (c == '~') c = ' ';
      args.push_back(w);
    }
    CompanionOptions o;
    std::string error;
    // A line the parser refuses is a mistake in the test, so tests of refusals must use lines that
    // parse and fail only in the run.
    EXPECT_TRUE(ParseCompanionArguments(args, &o, &error)) << error;
    CompanionScope scope(console_);
    return RunCompanion(o, console_);
  }
  fs::path dir_;
  CompanionConsole console_;
  std::vector<std::string> messages_;
  std::string reports_;
};

TEST_F(CompanionRun, TheExampleSamplesBecomeTheExampleModelBitForBit) {
  // The example's model (README): a global multiquadric fit with the vertical axis
  // scaled by 10, on 41 x 41 x 31 nodes over the samples' box.
  const std::string out = (dir_ / "dome.hdf").string();
  ASSERT_EQ(run("--in " + kSamples + " --field porosity --method multiquadric --axis-scaling 1,1,10 --nodes 41,41,31 "
                "--threads 2 --out " + out),
            kCompanionExitSuccess);
  const Volume ours = read_volume(out, "porosity");
  const Volume example = read_volume(kModel, "porosity");
  ASSERT_EQ(ours.values.size(), 41u * 41u * 31u);
  ASSERT_EQ(ours.values.size(), example.values.size());
  // Compared for exact equality, because the box is meant to be the same and not merely close.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ours.box[i], example.box[i]) << i;
  // The example keeps the engine's values as 32-bit floats.
  std::size_t differ = 0;
  // Both sides are cut to float, so a 64-bit result can be held against the 32-bit example.
  // Differences are counted to give one failure, not up to 52111 of them.
  for (std::size_t i = 0; i < ours.values.size(); ++i)
    if (static_cast<float>(ours.values[i]) != static_cast<float>(example.values[i])) ++differ;
  EXPECT_EQ(differ, 0u);
}

// The example's samples as a CSV table (easting, northing, elevation, as
// a user's file names them) and split into two files.
void write_csv(const std::string& path, int first, int last, const char* header, char separator = ',') {
  // Copies the data rows numbered first up to but not including last, counted from 0, under the
  // given header. A last beyond the end of the file means all remaining rows.
  std::ifstream in(kSamples);
  std::ofstream out(path);
  out << header << "\n";
  int row = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line[0] == '*') continue;
    if (row >= first && row < last) {
      // The columns are copied as text and not as numbers, so no rounding can make the table
      // differ from the point file.
      std::istringstream words(line);
      std::string x, y, z, v;
      words >> x >> y >> z >> v;
      out << x << separator << y << separator << z << separator << v << "\n";
    }
    // Counts data rows only, whether written or not. Comment and empty lines do not shift the
    // range.
    ++row;
  }
}

TEST_F(CompanionRun, CsvSamplesGridAsThePointFileDoesInEveryOutputForm) {
  const std::string csv = (dir_ / "dome.csv").string();
  write_csv(csv, 0, 100000, "easting,northing,elevation,porosity");
  const std::string part1 = (dir_ / "part1.csv").string(), part2 = (dir_ / "part2.csv").string();
  // The two parts meet at row 600 without overlap, so together they are the same samples in the
  // same order.
  write_csv(part1, 0, 600, "x;y;z;porosity", ';');
  write_csv(part2, 600, 100000, "x;y;z;porosity", ';');
  const std::string job = " --field porosity --method metric --axis-scaling 1,1,10 --nodes 11,11,7 --out ";
  const std::string from_xyz = (dir_ / "xyz.hdf").string(), from_csv = (dir_ / "csv.hdf").string(),
                    from_parts = (dir_ / "parts.hdf").string(), image = (dir_ / "csv.vti").string();
  ASSERT_EQ(run("--in " + kSamples + job + from_xyz), kCompanionExitSuccess);
  ASSERT_EQ(run("--in " + csv + job + from_csv), kCompanionExitSuccess) << messages_.back();
  // Two files of one form are one set of samples (semicolons, x y z named).
  ASSERT_EQ(run("--in " + part1 + " " + part2 + job + from_parts), kCompanionExitSuccess) << messages_.back();
  ASSERT_EQ(run("--in " + csv + job + image), kCompanionExitSuccess) << messages_.back();
  const Volume a = read_volume(from_xyz, "porosity"), b = read_volume(from_csv, "porosity"),
               c = read_volume(from_parts, "porosity"), d = read_volume(image, "porosity");
  ASSERT_EQ(a.values.size(), 11u * 11u * 7u);
  // Exact comparison of all 847 values: neither the input form, the split into two files nor the
  // output form may change a single bit.
  EXPECT_EQ(a.values, b.values);
  EXPECT_EQ(a.values, c.values);
  EXPECT_EQ(a.values, d.values);
}

TEST_F(CompanionRun, GslibMissingValuesAndLasWellsAreRead) {
  const std::string gslib = (dir_ / "samples.dat").string();
  {
    std::ofstream out(gslib);
    // The GSLIB header: a title, the number of columns, then one column name a line.
    out << "dome samples\n4\nx\ny\nz\nporosity\n";
    // The points lie on a pattern 7 wide and 6 deep at 100 apart, with z going through 0, -10 and
    // -20. Sample 5 has the missing code -999 as its porosity.
    for (int i = 0; i < 40; ++i)
      out << 100 * (i % 7) << " " << 100 * (i / 7) << " " << -10 * (i % 3) << " " << (i == 5 ? -999.0 : 0.1 + 0.001 * i)
          << "\n";
  }
  const std::string out = (dir_ / "g.hdf").string();
  ASSERT_EQ(run("--in " + gslib + " --field porosity --method shepard --nodes 4,4,2 --out " + out),
            kCompanionExitSuccess)
      << (messages_.empty() ? "" : messages_.back());
  // The sample with the missing code is left out, and said so.
  ASSERT_FALSE(messages_.empty());
  // 39 of the 40 samples are used and 1 is left out; the last message has to give both numbers.
  EXPECT_NE(messages_.back().find("39"), std::string::npos) << messages_.back();
  EXPECT_NE(messages_.back().find("1"), std::string::npos) << messages_.back();

  // Two vertical wells: z = kelly bushing - depth.
  auto well = [&](const char* name, double x, double y, double kb) {
    const std::string path = (dir_ / (std::string(name) + ".las")).string();
    std::ofstream f(path);
    f << "~Version\nVERS. 2.0 :\nWRAP. NO :\n~Well\nSTRT.FT 100 :\nSTOP.FT 140 :\nSTEP.FT 10 :\n"
      << "NULL. -999.25 :\nWELL. " << name << " : well\nXCOORD.FT " << x << " :\nYCOORD.FT " << y << " :\n"
      << "EKB.FT " << kb << " :\n~Curve\nDEPT.FT :\nPHI.V/V :\n~A\n";
    for (int k = 0; k < 5; ++k) f << 100 + 10 * k << " " << (k == 2 ? -999.25 : 0.2 - 0.01 * k) << "\n";
    return path;
  };
  // The kelly bushings differ, so equal depths lie at different heights: A-1 covers z from -50
  // down to -90, B-2 from -60 down to -100.
  const std::string a = well("A-1", 1000, 2000, 50), b = well("B-2", 1300, 2100, 40);
  const std::string wells = (dir_ / "w.hdf").string();
  ASSERT_EQ(run("--in " + a + " " + b + " --field PHI --method metric --nodes 3,3,3 --out " + wells),
            kCompanionExitSuccess)
      << (messages_.empty() ? "" : messages_.back());
  const Volume v = read_volume(wells, "PHI");
  ASSERT_EQ(v.values.size(), 27u);
  // The lattice spans the wells: x 1000..1300 ft, z from 40 - 140 to 50 - 100 ft
  // (storage units: 100 a foot).
  EXPECT_FLOAT_EQ(v.box[0], 100000.0f);
  // The eastern well: 1300 ft x 100.
  EXPECT_FLOAT_EQ(v.box[1], 130000.0f);
  // The bottom of B-2: 40 - 140 = -100 ft, times 100.
  EXPECT_FLOAT_EQ(v.box[4], -10000.0f);
  // The top of A-1: 50 - 100 = -50 ft, times 100.
  EXPECT_FLOAT_EQ(v.box[5], -5000.0f);
  // As image data the lattice is in feet, where the wells are: from
  // (1000, 2000, -100) by (150, 50, 25).
  const std::string image = (dir_ / "w.vti").string();
  ASSERT_EQ(run("--in " + a + " " + b + " --field PHI --method metric --nodes 3,3,3 --out " + image),
            kCompanionExitSuccess);
  VtkData d;
  ASSERT_TRUE(VtkReadFile(image, d).ok());
  // Three nodes an axis leave two intervals: 300 / 2 = 150, 100 / 2 = 50 and 50 / 2 = 25.
  const double origin[3] = {1000, 2000, -100}, spacing[3] = {150, 50, 25};
  for (int k = 0; k < 3; ++k) {
    // The tolerance is absolute, a millionth of the 300 ft width, or 0.0003 ft.
    EXPECT_NEAR(d.origin[k], origin[k], 1e-6 * 300) << k;
    EXPECT_NEAR(d.spacing[k], spacing[k], 1e-6 * 300) << k;
  }
}

TEST_F(CompanionRun, CrossValidationWritesOneRowASampleAndTheSummary) {
  const std::string table = (dir_ / "cv.csv").string();
  // Without --out no volume is asked for; the cross-validation table alone is enough of a job.
  ASSERT_EQ(run("--in " + kSamples + " --field porosity --method metric --power 2 --cross-validate " + table),
            kCompanionExitSuccess);
  std::ifstream in(table);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "index,x,y,z,measured,predicted,residual,variance");
  int rows = 0;
  // The first sample of dome.xyz: 1776.5 800.0 0 0.2538.
  while (std::getline(in, line)) {
    ++rows;
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string c; std::getline(s, c, ',');) cells.push_back(c);
    // Splitting with getline yields no cell after a trailing comma, so a row whose variance is
    // empty has seven cells and one with a variance has eight.
    ASSERT_GE(cells.size(), 7u) << line;
    // The index column counts from 1.
    EXPECT_EQ(cells[0], std::to_string(rows));
    // Measured values are the floats a point dataset keeps, written as floats.
    const double measured = std::stof(cells[4]), predicted = std::stod(cells[5]), residual = std::stod(cells[6]);
    // Holds to within a few units in the last place, so predicted and residual must be written
    // with enough digits to restore the doubles.
    EXPECT_DOUBLE_EQ(residual, measured - predicted) << line;
    if (rows == 1) {
      EXPECT_EQ(cells[1], "1776.5");
      EXPECT_EQ(cells[2], "800");
      EXPECT_EQ(cells[3], "0");
      EXPECT_NEAR(measured, 0.2538, 1e-7);
    }
  }
  // One row for each sample in dome.xyz, none dropped.
  EXPECT_EQ(rows, 1240);
  EXPECT_FALSE(reports_.empty());
}

TEST_F(CompanionRun, KrigingWritesTheEstimateAndItsVarianceAndTheTables) {
  const std::string out = (dir_ / "kriged.hdf").string();
  const std::string table = (dir_ / "cv.csv").string();
  const std::string lags = (dir_ / "lags.csv").string();
  // One run has to deliver three things: the kriged volume, the cross-validation table and the
  // experimental variogram.
  ASSERT_EQ(run("--in " + kSamples + " --field porosity --method kriging --variogram 0.0002;~sph~0.002~400~400~40~0~0~0 "
                "--neighbourhood moving --max 16 --min 4 --nodes 9,9,5 --out " + out + " --cross-validate " + table +
                " --experimental-variogram " + lags + " --lags 6 --lag-width 20 --direction 0,-90,10,0"),
            kCompanionExitSuccess)
      << (messages_.empty() ? "" : messages_.back());
  const Volume estimate = read_volume(out, "porosity");
  // The volume file keeps a field's first 16 characters.
  const Volume variance = read_volume(out, "porosity_varianc");
  ASSERT_EQ(estimate.values.size(), 9u * 9u * 5u);
  // Both fields come from the same file and lie on the same lattice, so they must have the same
  // number of nodes.
  ASSERT_EQ(variance.values.size(), estimate.values.size());
  // A negative or non-finite variance would mean the kriging system was not solved properly at
  // that node.
  for (std::size_t i = 0; i < variance.values.size(); ++i) {
    EXPECT_GE(variance.values[i], 0.0) << i;
    EXPECT_TRUE(std::isfinite(variance.values[i])) << i;
  }
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);
  int rows = 0;
  while (std::getline(in, line)) {
    ++rows;
    // The variance, the last column, is there for every sample predicted.
    ASSERT_NE(line.back(), ',') << line;
  }
  EXPECT_EQ(rows, 1240);
  std::ifstream lag_in(lags);
  std::getline(lag_in, line);
  EXPECT_EQ(line, "direction,lag,distance,gamma,pairs");
  int lag_rows = 0;
  while (std::getline(lag_in, line)) {
    ++lag_rows;
    // rfind with position 0 tests only the start of the line, so the 1 has to be the whole
    // direction column.
    EXPECT_EQ(line.rfind("1,", 0), 0u) << line;  // the one direction given
  }
  // Six lags in one direction give six rows.
  EXPECT_EQ(lag_rows, 6);
}

TEST_F(CompanionRun, AFittedModelIsPrintedInTheOneLineNotation) {
  // Neither --method nor --out is given: fitting is a job of its own, and its result goes to the
  // report.
  ASSERT_EQ(run("--in " + kSamples + " --field porosity --lags 8 --lag-width 20 --direction 0,-90,10,0 "
                "--fit-variogram 0.0003;~sph~0.002~100~100~100~0~0~0"),
            kCompanionExitSuccess);
  geostat::VariogramModel model;
  std::string reason;
  std::string text = reports_;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  EXPECT_EQ(geostat::ParseModel(text, &model, &reason), geostat::status::kSuccess) << text << ": " << reason;
  // The starting model has one structure, and the fit must keep that number.
  EXPECT_EQ(model.count, 1);
}

TEST_F(CompanionRun, AStoppedRunWritesNothing) {
  const std::string out = (dir_ / "stopped.hdf").string();
  // The stop is requested from inside the run, once it reports more than a fifth done. The 144000
  // nodes on a single thread leave work to be interrupted.
  console_.progress = [](const std::string&, double fraction) {
    if (fraction > 0.2) g_abortRequested.store(1);
  };
  EXPECT_EQ(run("--in " + kSamples + " --field porosity --method metric --nodes 60,60,40 --threads 1 --out " + out),
            kCompanionExitStopped);
  // The directory must hold nothing at all, which also rules out a partly written or temporary
  // file.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(CompanionRun, RefusalsSayWhy) {
  struct Case {
    std::string line;
    const char* says;
  };
  const std::string out = (dir_ / "m.hdf").string();
  // These lines all pass the argument parser and fail in the run: on an unreadable input, an
  // unknown field, a variogram type that is not known, a model with no sill, and an output folder
  // that does not exist. The last one uses a 3 x 3 x 3 lattice, so little is computed before the
  // write fails.
  const Case cases[] = {
      {"--in " + (dir_ / "missing.xyz").string() + " --field porosity --method metric --out " + out, "missing.xyz"},
      {"--in " + kSamples + " --field gold --method metric --out " + out, "\"gold\""},
      {"--in " + kSamples + " --field porosity --method kriging --variogram 0.1;~spx~1~10~10~10~0~0~0 --out " + out,
       "--variogram"},
      {"--in " + kSamples + " --field porosity --method kriging --variogram 0;~sph~0~10~10~10~0~0~0 --out " + out,
       "sill"},
      {"--in " + kSamples + " --field porosity --method metric --box 0,1,0,1,0,1 --margin 0 --nodes 3,3,3 --out " +
           (dir_ / "no-folder" / "m.hdf").string(),
       "m.hdf"},
  };
  for (const Case& c : cases) {
    // Cleared so that the last message belongs to this case and not to the one before.
    messages_.clear();
    EXPECT_EQ(run(c.line), kCompanionExitFailed) << c.line;
    ASSERT_FALSE(messages_.empty()) << c.line;
    EXPECT_NE(messages_.back().find(c.says), std::string::npos) << c.line << "\n  said: " << messages_.back();
  }
  // Checked after all the cases: none of the refused runs may have left a volume behind.
  EXPECT_FALSE(fs::exists(out));
}

// The program's exit codes and where its texts go.
int program(const std::string& args, std::string* err) {
  const fs::path err_file = fs::temp_directory_path() / ("rurorid2i_err_" + std::to_string(::getpid()));
  // Standard output is dropped and only the error text is kept, so the texts checked below must
  // have gone to stderr.
  const std::string command = kProgram + " " + args + " >/dev/null 2>'" + err_file.string() + "'";
  const int status = std::system(command.c_str());
  std::ifstream in(err_file);
  std::stringstream text;
  text << in.rdbuf();
  *err = text.str();
  fs::remove(err_file);
  // std::system returns a wait status, not the exit code, so the code has to be taken out of it. A
  // program ended by a signal gives -1, which none of the expected codes equals.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CompanionProgram, ExitCodes) {
  std::string err;
  // 0 is success, 2 a command line that was refused, and 1 a run that started and failed.
  EXPECT_EQ(program("--help", &err), 0);
  EXPECT_EQ(program("", &err), 2);
  EXPECT_NE(err.find("usage: rurorid2i"), std::string::npos);
  // The method name is refused by the parser, so the code is 2 even though x.xyz is not there to
  // read either.
  EXPECT_EQ(program("--in x.xyz --field p --method nearest --out m.hdf", &err), 2);
  EXPECT_NE(err.find("\"nearest\""), std::string::npos) << err;
  // This line parses, and the input can only be found unreadable in the run, hence 1.
  EXPECT_EQ(program("--in /nonexistent/x.xyz --field p --method metric --out /tmp/never.hdf", &err), 1);
  EXPECT_NE(err.find("x.xyz"), std::string::npos) << err;
}

}  // namespace companion_run_test

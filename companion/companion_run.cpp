/*
 * Carries out a parsed command: samples are read into a point dataset, then come the variogram and
 * its fit, the cross-validation and the gridded volume, as far as the options ask for them.
 * StartCompanion loads the message texts, and a CompanionScope must be alive around RunCompanion,
 * because it supplies the workspace whose current dataset carries the samples from the import to
 * the later steps. Helpers say their own message on the console and return an exit code, and the
 * first one that is not 0 ends the run. Long calculations share the stop flag g_abortRequested.
 */
#include "companion/companion_run.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "display/display_record.h"
#include "exchange/points/point_file.h"
#include "exchange/points/sample_files.h"
#include "exchange/vtk/vtk_dataset.h"
#include "exchange/vtk/vtk_file.h"
#include "gridding/interp/kriging.h"
#include "gridding/interp/point_gridding.h"
#include "gridding/interp/variogram.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/volume_io.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/files.h"
#include "shading/model_hooks.h"

namespace {

std::string lower(std::string s) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // above 127 can be where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Returns the extension in lower case without its point: "a/Dome.HDF" gives "hdf". A point before
// the last slash belongs to a folder, so "runs.v2/out" gives an empty text.
std::string extension_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return lower(path.substr(dot + 1));
}

// The form of a sample file: --format, else what its extension or its
// first lines show.
std::string form_of(const CompanionOptions& o, const std::string& path) {
  if (!o.format.empty()) return o.format;
  switch (DetectSampleForm(path.c_str())) {
    case SampleForm::kCsv: return "csv";
    case SampleForm::kGslib: return "gslib";
    case SampleForm::kLas: return "las";
    default: return "xyz";
  }
}

// Reads the samples of a point-file text form into one point dataset, the
// current dataset of the run's workspace. 0 on success, else the exit code
// with the message said.
int import_point_text(const CompanionOptions& o, const CompanionConsole& console) {
  if (o.inputs.size() != 1) {
    console.message("Point files are read one at a time; give one point file (several CSV, GSLIB or LAS files are read together).");
    return kCompanionExitFailed;
  }
  const std::string& path = o.inputs[0];
  PointFileScan scan;
  if (ScanPointFile(path.c_str(), scan) != 0) {
    console.message(path + ": " + quandor::status::format_message(kStatusPointFileNotOpened, "%s", path.c_str()));
    return kCompanionExitFailed;
  }
  // The scan's column count includes x, y and z, so a file of five columns has two value columns,
  // numbered 1 and 2.
  const int value_columns = scan.columns() - 3;
  if (value_columns < 1) {
    console.message("The file " + path + " holds no value column after x, y and z.");
    return kCompanionExitFailed;
  }
  // A field is named by the "*" header's column name, or by its number
  // (from 1, the first value column) where the file names none.
  std::vector<int> columns;
  std::vector<std::string> names;
  for (const std::string& f : o.fields) {
    // 0 stands for not found. Header names are tried first, and a number is read only when none
    // matched, so a column whose name looks like a number is still reached by name.
    int column = 0;
    for (std::size_t i = 0; i < scan.header_names.size(); ++i)
      if (lower(scan.header_names[i]) == lower(f)) column = static_cast<int>(i) + 1;
    if (column == 0) {
      char* end = nullptr;
      const long n = std::strtol(f.c_str(), &end, 10);
      // The whole text has to be a number: "2b" leaves text behind and is refused. An empty text
      // reads as 0 and fails the lower bound.
      if (end && *end == '\0' && n >= 1 && n <= value_columns) column = static_cast<int>(n);
    }
    // The upper bound is tested again because a header may list more names than the rows have
    // value columns.
    if (column == 0 || column > value_columns) {
      std::string known;
      for (const std::string& h : scan.header_names) known += (known.empty() ? "" : ", ") + h;
      console.message("The file " + path + " has no value column \"" + f + "\"" +
                      (known.empty() ? " (it names none; give a column number from 1 to " +
                                           std::to_string(value_columns) + ")."
                                     : " (it names " + known + ")."));
      return kCompanionExitFailed;
    }
    columns.push_back(column);
    // The field is stored under the text the user typed, not the header's spelling. Later lookups
    // use that same option text, so "--field 1" makes a field named "1" and finds it again.
    names.push_back(f);
  }
  // The pointers are gathered only once names is complete. Growing that vector could move its
  // strings and leave earlier pointers dangling.
  std::vector<const char*> name_ptrs;
  for (const std::string& n : names) name_ptrs.push_back(n.c_str());
  int status = 0;
  std::string message;
  ImportPointFiles(path.c_str(), "samples", name_ptrs.data(), columns.data(), value_columns,
                   static_cast<int>(columns.size()), &status, &message);
  if (status != kStatusSuccess) {
    if (!message.empty()) console.message(message);
    else
      console.message(path + ": " + quandor::status::format_message(status, "%s", path.c_str()));
    return kCompanionExitFailed;
  }
  return 0;
}

// The column a --x/--y/--z or --field option names: a header name (any
// letter case) or a number from 1; -1 for none.
int column_named(const std::string& text, const std::vector<std::string>& names) {
  // A name wins over a number. Numbers count from 1 and the result from 0, so "3" gives index 2
  // unless some column is actually called "3".
  for (std::size_t i = 0; i < names.size(); ++i)
    if (lower(names[i]) == lower(text)) return static_cast<int>(i);
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (!text.empty() && end && *end == '\0' && n >= 1 && n <= static_cast<long>(names.size()))
    return static_cast<int>(n - 1);
  return -1;
}

// One CSV or GSLIB file's samples: the coordinate columns as given or as
// the header's names suggest, the fields by name.
int read_table(const CompanionOptions& o, const std::string& path, SampleForm form, SampleSet* out,
               std::string* message, const CompanionConsole& console) {
  // Works in three stages: scan the table for its columns, settle which column serves each
  // coordinate and field, then read the rows with that choice. Each failure returns a status with
  // the message filled in, and import_samples shows it.
  SampleTableScan scan;
  int status = ScanSampleTable(path.c_str(), form, scan, message);
  if (status != kStatusSuccess) return status;
  std::string known;
  for (const std::string& n : scan.names) known += (known.empty() ? "" : ", ") + n;
  SampleChoice choice;
  // These arrays line up by axis, so one loop handles x, y and z: the option's text, the place for
  // the chosen index, the scan's guess and the letter for messages.
  const std::string* given[3] = {&o.x_column, &o.y_column, &o.z_column};
  int* axis[3] = {&choice.x, &choice.y, &choice.z};
  const int guessed[3] = {scan.x, scan.y, scan.z};
  const char* axis_name[3] = {"x", "y", "z"};
  for (int a = 0; a < 3; ++a) {
    *axis[a] = given[a]->empty() ? guessed[a] : column_named(*given[a], scan.names);
    // A negative index means either that the header suggested nothing or that the named column is
    // not there. The two cases share this exit but get different wording.
    if (*axis[a] < 0) {
      *message = path + ": " +
                 (given[a]->empty() ? std::string("no column name suggests the ") + axis_name[a] +
                                          " coordinate; name it with --" + axis_name[a]
                                    : "--" + std::string(axis_name[a]) + ": no column \"" + *given[a] + "\"") +
                 " (the columns are " + known + ").";
      return kStatusBadArgument;
    }
  }
  for (const std::string& f : o.fields) {
    const int c = column_named(f, scan.names);
    if (c < 0) {
      *message = path + ": no column \"" + f + "\" (the columns are " + known + ").";
      return kStatusBadArgument;
    }
    // The indices follow the order of --field, not the order in the file. append_samples depends
    // on this when it joins the files' value columns by position.
    choice.values.push_back(c);
  }
  // The missing-value code applies to GSLIB alone. It is passed along for CSV as well, but
  // switched off.
  choice.use_missing = form == SampleForm::kGslib;
  choice.missing = o.missing_value;
  (void)console;
  return ReadSampleTable(path.c_str(), form, choice, *out, message);
}

// Adds the samples of `one` to `all` (the first file gives the names).
void append_samples(SampleSet& one, SampleSet* all, bool first) {
  // The first set is moved, not copied, so its column names and box become the starting point that
  // later files extend.
  if (first) {
    *all = std::move(one);
    return;
  }
  PointColumns& a = all->points;
  const PointColumns& b = one.points;
  a.xyz.insert(a.xyz.end(), b.xyz.begin(), b.xyz.end());
  // Columns are joined by position: column k of each file holds the k-th --field, even if the
  // files order their columns differently.
  for (std::size_t k = 0; k < a.values.size() && k < b.values.size(); ++k)
    a.values[k].insert(a.values[k].end(), b.values[k].begin(), b.values[k].end());
  // The box keeps minima at even and maxima at odd places. Joining x from 0 to 10 with x from 5 to
  // 20 gives 0 to 20.
  for (int i = 0; i < 3; ++i) {
    a.box[2 * i] = std::min(a.box[2 * i], b.box[2 * i]);
    a.box[2 * i + 1] = std::max(a.box[2 * i + 1], b.box[2 * i + 1]);
  }
  a.count += b.count;
  all->left_out += one.left_out;
}

int import_samples(const CompanionOptions& o, const CompanionConsole& console) {
  // The first file sets the form and the rest must agree, because each form takes a different
  // reading path below.
  const std::string form = form_of(o, o.inputs[0]);
  for (const std::string& in : o.inputs)
    if (form_of(o, in) != form) {
      console.message("The sample files are of different forms (" + o.inputs[0] + ", " + in + "); give files of one form.");
      return kCompanionExitFailed;
    }
  if (form == "xyz") return import_point_text(o, console);
  SampleSet set;
  std::string message;
  int status = kStatusSuccess;
  if (form == "las") {
    // For LAS files the --field names are curve names, and all files go to the reader in one call.
    // Tables are read one by one and joined here instead.
    SampleChoice choice;
    choice.curves = o.fields;
    status = ReadLasWells(o.inputs, choice, set, &message);
  } else {
    const SampleForm sample_form = form == "csv" ? SampleForm::kCsv : SampleForm::kGslib;
    // The loop ends at the first file that fails, so the message shown is about that file.
    for (std::size_t f = 0; f < o.inputs.size() && status == kStatusSuccess; ++f) {
      SampleSet one;
      status = read_table(o, o.inputs[f], sample_form, &one, &message, console);
      if (status == kStatusSuccess) append_samples(one, &set, f == 0);
    }
  }
  if (status != kStatusSuccess) {
    if (!message.empty()) console.message(message);
    return kCompanionExitFailed;
  }
  const std::int64_t imported = set.points.count;
  status = ImportSampleSet(set, o.inputs[0].c_str(), "samples", &message);
  if (status != kStatusSuccess) {
    console.message(message.empty() ? quandor::status::format_message(status, "%s", "samples") : message);
    return kCompanionExitFailed;
  }
  // Samples that were left out are reported but do not fail the run.
  if (set.left_out > 0) console.message(SampleLeftOutText("samples", imported, set.left_out));
  return 0;
}

// The settings of the gridding, from the options, on the current dataset.
bool make_settings(const CompanionOptions& o, Dataset* samples, const geostat::VariogramModel& model,
                   PointGriddingSettings* st, const CompanionConsole& console) {
  st->source = samples;
  for (const std::string& name : o.fields) {
    Field* f = nullptr;
    if (!VMfind_field(samples, name.c_str(), 0, &f) || !f) {
      console.message("The samples have no field \"" + name + "\".");
      return false;
    }
    st->fields.push_back(f);
  }
  st->method = CompanionMethodNumber(o.method);
  // -1 is only this program's mark for kriging and must not reach the engine, so it is replaced by
  // the number for the chosen kind. The other methods keep their numbers from 0 to 5.
  if (st->method == -1) {
    // Kriging: the kind, the model (ranges in working units, as the files
    // give places), the neighbourhood.
    st->method = o.kriging == "simple" ? kSimpleKriging : o.kriging == "universal" ? kUniversalKriging : kOrdinaryKriging;
    st->kriging.kind = o.kriging == "simple"      ? geostat::KrigingKind::kSimple
                       : o.kriging == "universal" ? geostat::KrigingKind::kUniversal
                                                  : geostat::KrigingKind::kOrdinary;
    st->kriging.mean = o.mean;
    st->kriging.model = model;
    // The sizes below are copied in either case. Without --neighbourhood moving they are still the
    // initial values, because the parser refuses them otherwise.
    st->kriging.neighbourhood.global = o.neighbourhood != "moving";
    st->kriging.neighbourhood.max_samples = o.max_samples;
    st->kriging.neighbourhood.min_samples = o.min_samples;
    st->kriging.neighbourhood.max_per_octant = o.octant;
  }
  // Power is set only when given, so that otherwise the value already in the settings stands.
  if (o.power_given) st->power = o.power;
  st->smoothing = o.smoothing;
  st->fit = PointFit::kGlobal;
  st->threads = o.threads;
  if (o.axis_scaling_given) {
    st->axis_scaling = AxisScaling::kFactors;
    for (int a = 0; a < 3; ++a) st->factors[a] = o.axis_scaling[a];
  }
  st->target = PointTarget::kNewLattice;
  st->margin = o.margin;
  // The new dataset takes the output's file name without its folder and
  // extension ("dome" for models/dome.hdf).
  std::string stem = o.out;
  const std::size_t slash = stem.rfind('/');
  if (slash != std::string::npos) stem = stem.substr(slash + 1);
  const std::size_t dot = stem.rfind('.');
  // A point at the very start is not taken for an extension, so a name such as ".hdf" is kept
  // whole. With no --out, as in a run that only cross-validates, the name becomes "volume".
  if (dot != std::string::npos && dot > 0) stem = stem.substr(0, dot);
  st->name = stem.empty() ? "volume" : CutName(stem);
  PointSamples ps;
  if (!CollectPointSamples(samples, &ps)) {
    console.message("The samples make no point dataset.");
    return false;
  }
  if (o.box_given) {
    st->box_given = true;
    for (int i = 0; i < 6; ++i) st->box[i] = o.box[i];
  }
  // Counts come before spacings, and the parser refuses both together. With neither, counts are
  // worked out from the box given or else from the samples' own box.
  if (o.nodes_given) {
    for (int a = 0; a < 3; ++a) st->counts[a] = o.nodes[a];
  } else if (o.spacing_given) {
    for (int a = 0; a < 3; ++a) {
      st->spacing[a] = o.spacing[a];
      st->by_spacing[a] = true;
    }
  } else {
    double box[6];
    for (int i = 0; i < 6; ++i) box[i] = o.box_given ? o.box[i] - ps.base[i / 2] : ps.box[i];
    DefaultLatticeCounts(box, st->counts);
  }
  return true;
}

// Makes two callbacks that share one text: field sets it when a field begins, for example
// "gridding AU (2 of 3)", and count sends it on with the fraction done. The text sits in a shared
// pointer because the callbacks outlive this function. The console is held by reference and must
// outlive them.
PointGriddingProgress progress_of(const CompanionConsole& console, const std::string& stage) {
  PointGriddingProgress p;
  auto current = std::make_shared<std::string>(stage);
  p.field = [current, stage](const std::string& field, int number, int fields) {
    *current = fields > 1 ? stage + " " + field + " (" + std::to_string(number) + " of " + std::to_string(fields) + ")"
                          : stage + " " + field;
  };
  p.count = [current, &console](long done, long total) {
    // Progress is optional on the console, and a total of 0 is skipped so that the division is
    // never by zero.
    if (console.progress && total > 0) console.progress(*current, static_cast<double>(done) / static_cast<double>(total));
  };
  return p;
}

// A number as the tables write it: the shortest text that reads back
// exactly (as a float where the number is one).
std::string exact(double v) {
  // A missing number becomes an empty cell rather than the word nan.
  if (std::isnan(v)) return "";
  char buffer[40];
  // A value a point dataset keeps as a float reads best as that float's
  // shortest text (0.2538, not 0.25380000472068787).
  if (std::isfinite(v) && static_cast<double>(static_cast<float>(v)) == v) {
    // Tries more digits until the text reads back as the same float. Nine significant digits are
    // always enough for a float, so a finite value ends in this loop.
    for (int digits = 6; digits <= 9; ++digits) {
      std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
      if (std::strtof(buffer, nullptr) == static_cast<float>(v)) return buffer;
    }
  }
  // The same search for a double, where 17 digits always suffice: 0.1, which no float equals,
  // comes out as "0.1" at 15. If no shorter text reads back, the buffer holds the 17-digit one
  // when the loop ends.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    if (std::strtod(buffer, nullptr) == v) break;
  }
  return buffer;
}

// Writes `text` to `path` beside it and renamed over it; false with the
// message said when it cannot.
bool write_text_file(const std::string& path, const std::string& text, const CompanionConsole& console) {
  const bool ok = quandor::sys::write_file_replacing(path.c_str(), [&](std::FILE* f) {
    return quandor::sys::put_bytes(f, text.data(), text.size());
  });
  if (!ok) console.message("The file " + path + " cannot be written.");
  return ok;
}

int cross_validate(const CompanionOptions& o, const PointGriddingSettings& st, const CompanionConsole& console) {
  PointValidationPtr validation;
  std::string reason;
  int status = PreparePointValidation(st, &validation, &reason);
  if (status != kStatusSuccess) {
    console.message(reason);
    return kCompanionExitFailed;
  }
  status = RunPointValidation(*validation, progress_of(console, "cross-validating"));
  // Looks at the flag as well as the status, so a stop requested just as the calculation finished
  // still ends here, before any table is written.
  if (status == kStatusStopped || g_abortRequested.load()) return kCompanionExitStopped;
  if (status != kStatusSuccess) {
    console.message(PointValidationRefusal(*validation));
    return kCompanionExitFailed;
  }
  PointSamples ps;
  CollectPointSamples(st.source, &ps);
  const auto& results = PointValidationResults(*validation);
  // The samples' places in working units, as the files give them.
  std::vector<double> places(static_cast<std::size_t>(ps.size()) * 3);
  // Sample places are held relative to a base, so the base is added back before the change of
  // units.
  for (int i = 0; i < ps.size(); ++i) {
    places[3 * i] = ps.x[i] + ps.base[0];
    places[3 * i + 1] = ps.y[i] + ps.base[1];
    places[3 * i + 2] = ps.z[i] + ps.base[2];
  }
  int units_code = 0;
  // Source and destination are the same array, so the places are converted where they stand.
  VMstorage_to_working_points(places.data(), ps.size(), places.data(), &units_code);
  for (std::size_t f = 0; f < results.size(); ++f) {
    const FieldValidation& v = results[f];
    std::string text = "index,x,y,z,measured,predicted,residual,variance\n";
    for (std::size_t i = 0; i < v.observed.size() && i < static_cast<std::size_t>(ps.size()); ++i) {
      // Measured minus predicted: 2.5 measured against 2.0 predicted gives 0.5, so a positive
      // residual means the estimate was too low.
      const double residual = v.observed[i] - v.predicted[i];
      // Samples are numbered from 1. Where there is no variance for a sample the last cell stays
      // empty, so each row keeps its eight columns.
      text += std::to_string(i + 1) + "," + exact(places[3 * i]) + "," + exact(places[3 * i + 1]) + "," +
              exact(places[3 * i + 2]) + "," + exact(v.observed[i]) + "," + exact(v.predicted[i]) + "," +
              exact(residual) + "," + (i < v.variance.size() ? exact(v.variance[i]) : std::string()) + "\n";
    }
    // One field: the file named; several: the field's name before the
    // extension of each.
    std::string path = o.cross_validate;
    if (results.size() > 1) {
      // For a field AU, "cv.csv" becomes "cv_AU.csv". A point inside a folder name is not an
      // extension, so "runs.v2/cv" becomes "runs.v2/cv_AU".
      const std::size_t dot = path.rfind('.');
      const std::size_t slash = path.rfind('/');
      const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
      path = has_ext ? path.substr(0, dot) + "_" + v.field + path.substr(dot) : path + "_" + v.field;
    }
    if (!write_text_file(path, text, console)) return kCompanionExitFailed;
  }
  if (console.report) console.report(PointValidationReport(*validation));
  return kCompanionExitSuccess;
}

// Gridding goes through three stages: prepare checks the settings, run computes, and commit turns
// the result into a dataset. A refusal or a stop in the first two returns before any dataset is
// made or file written.
int grid_and_write(const CompanionOptions& o, const PointGriddingSettings& st, const CompanionConsole& console) {
  PointGriddingRunPtr run;
  std::string reason;
  int status = PreparePointGridding(st, &run, &reason);
  if (status != kStatusSuccess) {
    console.message(reason);
    return kCompanionExitFailed;
  }
  status = RunPointGridding(*run, progress_of(console, "gridding"));
  if (status == kStatusStopped || g_abortRequested.load()) return kCompanionExitStopped;
  if (status != kStatusSuccess) {
    console.message(PointGriddingRefusal(*run));
    return kCompanionExitFailed;
  }
  Dataset* made = nullptr;
  // The run is moved into the commit and is empty afterwards, so anything needed from it, such as
  // the refusal text, has to be taken before this line.
  status = CommitPointGridding(std::move(run), &made);
  if (status != kStatusSuccess || !made) {
    console.message(quandor::status::format_message(kStatusNoMemory, "%s", ""));
    return kCompanionExitFailed;
  }
  const std::string ext = extension_of(o.out);
  if (ext == "hdf") {
    // Success is judged by the status the writer fills in; its return value is not used.
    int write_status = 0;
    WriteDatasetVolume(o.out.c_str(), made, 1, 4, &write_status);
    if (write_status != kStatusSuccess) {
      console.message(o.out + ": " + quandor::status::format_message(write_status, "%s", o.out.c_str()));
      return kCompanionExitFailed;
    }
    return kCompanionExitSuccess;
  }
  const VtkStatus written = VtkWriteDataset(made, o.out);
  if (!written.ok()) {
    std::string text = written.message;
    // The writer may give only a code. The text is then looked up in the message bundle that
    // StartCompanion loaded.
    if (text.empty()) LoadMessageString(written.code, text);
    console.message(o.out + ": " + text);
    return kCompanionExitFailed;
  }
  return kCompanionExitSuccess;
}

// The samples of the first field, places in working units relative to the
// samples' base (a variogram depends on separations alone).
geostat::SampleView working_samples(Dataset* samples, Field* field, std::vector<double>* store) {
  PointSamples ps;
  CollectPointSamples(samples, &ps);
  double scale[3];
  PointWorkingScale(scale);
  const std::size_t n = static_cast<std::size_t>(ps.size());
  // One block holds four runs of n numbers: x, y, z and the value. With n = 100, the z of sample 5
  // is at 205 and its value at 305.
  store->resize(4 * n);
  for (std::size_t i = 0; i < n; ++i) {
    (*store)[i] = ps.x[i] / scale[0];
    (*store)[n + i] = ps.y[i] / scale[1];
    (*store)[2 * n + i] = ps.z[i] / scale[2];
    (*store)[3 * n + i] = field->get_value(field, static_cast<std::int64_t>(i));
  }
  // The view points into the caller's store and owns nothing, so the store must stay alive and
  // keep its size for as long as the view is used.
  return geostat::SampleView{static_cast<int>(n), store->data(), store->data() + n, store->data() + 2 * n,
                             store->data() + 3 * n};
}

// The experimental variogram the options ask for, of the first field.
int experimental_variogram(const CompanionOptions& o, Dataset* samples, Field* field,
                           geostat::ExperimentalVariogram* out, const CompanionConsole& console) {
  geostat::ExperimentalSettings settings;
  settings.lag_width = o.lag_width;
  settings.lag_count = o.lags;
  settings.direction_count = static_cast<int>(o.directions.size());
  // Copies by index without a bound of its own and relies on the parser having refused more than
  // three directions.
  for (std::size_t d = 0; d < o.directions.size(); ++d)
    settings.directions[d] = {o.directions[d].azimuth, o.directions[d].dip, o.directions[d].tolerance,
                              o.directions[d].bandwidth};
  // Declared in this scope so that it outlives the calculation, which reads the samples through
  // the view.
  std::vector<double> store;
  const geostat::SampleView view = working_samples(samples, field, &store);
  if (console.progress) console.progress("variogram " + std::string(field->name ? field->name : ""), 0.0);
  std::string reason;
  // The stop flag is passed by address, so a stop can end the calculation early. It then comes
  // back as a status of its own, which is kept apart from a failure.
  const int status = geostat::ComputeExperimentalVariogram(view, settings, out, &reason, o.threads, &g_abortRequested);
  if (status == geostat::status::kAborted) return kCompanionExitStopped;
  if (status != geostat::status::kSuccess) {
    console.message(reason.empty() ? quandor::status::format_message(status, "%s", "") : reason);
    return kCompanionExitFailed;
  }
  if (console.progress) console.progress("variogram " + std::string(field->name ? field->name : ""), 1.0);
  return kCompanionExitSuccess;
}

int write_variogram_table(const std::string& path, const geostat::ExperimentalVariogram& v,
                          const CompanionConsole& console) {
  std::string text = "direction,lag,distance,gamma,pairs\n";
  // A single direction with a tolerance of 90 degrees or more is written as 0, even if the user
  // gave it with --direction. Two directions are written as 1 and 2.
  for (std::size_t d = 0; d < v.lags.size(); ++d) {
    // Directions are numbered from 1; 0 is the omnidirectional variogram.
    const bool omni = v.directions.size() == 1 && v.directions[0].tolerance >= 90.0;
    for (std::size_t k = 0; k < v.lags[d].size(); ++k) {
      const geostat::Lag& lag = v.lags[d][k];
      text += std::to_string(omni ? 0 : d + 1) + "," + std::to_string(k + 1) + "," + exact(lag.distance) + "," +
              exact(lag.gamma) + "," + std::to_string(lag.pairs) + "\n";
    }
  }
  return write_text_file(path, text, console) ? kCompanionExitSuccess : kCompanionExitFailed;
}

}  // namespace

// The program's message boxes (the engine's and the readers' refusals) go
// to the console.
struct CompanionScope::Hooks : quandor::hooks::HeadlessHooks {
  // Only a reference is kept, so the console must outlive the CompanionScope that owns these
  // hooks.
  explicit Hooks(const CompanionConsole& c) : console(c) {}
  int message_box(const std::string& text, const std::string& caption, unsigned style) override {
    // The text is shown first, and the headless base then supplies the answer, so no box waits for
    // a user.
    if (console.message) console.message(text);
    return HeadlessHooks::message_box(text, caption, style);
  }
  const CompanionConsole& console;
};

CompanionScope::CompanionScope(const CompanionConsole& console) : hooks_(new Hooks(console)) {
  // The hooks go in before the workspace is made, so that a message raised while making it already
  // reaches the console.
  quandor::hooks::install(hooks_);
  Workspace* ws = nullptr;
  int code = 0;
  if (VMcreate_workspace(&ws, "rurorid2i") == kStatusSuccess) VMset_workspace(ws, &code);
  // The main program's units at start: places in the files are working
  // units (feet), the model keeps storage units.
  VMreset_working_units();
}

CompanionScope::~CompanionScope() {
  int code = 0;
  VMset_workspace(nullptr, &code);
  // The hooks are taken out before they are deleted; the other way round, the installed pointer
  // would refer to a freed object.
  quandor::hooks::install(nullptr);
  delete hooks_;
}

bool StartCompanion(const std::string& program_folder, std::string* error) {
  const std::string path = program_folder + "/lang0409.qrb";
  std::string why;
  auto bundle = quandor::res::Bundle::load_file(path, why);
  // Without the message bundle the program cannot word its refusals, so the start fails here,
  // before any model hooks are installed.
  if (!bundle) {
    *error = path + ": " + why;
    return false;
  }
  quandor::res::set_current(std::move(bundle));
  quandor::display::install_model_hooks();
  quandor::shading::install_model_hooks();
  return true;
}

int RunCompanion(const CompanionOptions& o, const CompanionConsole& console) {
  // Clears a stop left over from an earlier run in the same process, which would otherwise end
  // this one at its first check.
  g_abortRequested.store(0);
  int code = import_samples(o, console);
  if (code != 0) return code;
  Dataset* samples = nullptr;
  int status = 0;
  // The import returns only a code. Its result is picked up here as the current dataset of the
  // scope's workspace.
  if (VMget_current_dataset(&samples, &status) != kStatusSuccess || !samples) {
    console.message("The sample files hold no sample.");
    return kCompanionExitFailed;
  }
  Field* first = nullptr;
  // The variogram steps use the first field alone. Taking element 0 is valid because the parser
  // refuses a command without --field.
  if (!VMfind_field(samples, o.fields[0].c_str(), 0, &first) || !first) {
    console.message("The samples have no field \"" + o.fields[0] + "\".");
    return kCompanionExitFailed;
  }
  // The variogram model: as given, or fitted from the start given.
  geostat::VariogramModel model;
  std::string reason;
  const std::string& model_text = !o.variogram.empty() ? o.variogram : o.fit_variogram;
  // With neither option given the text is empty and parsing is skipped. The model then stays as
  // constructed, which does no harm because make_settings copies it only for kriging.
  if (!model_text.empty() && geostat::ParseModel(model_text, &model, &reason) != geostat::status::kSuccess) {
    console.message((!o.variogram.empty() ? "--variogram: " : "--fit-variogram: ") + reason);
    return kCompanionExitFailed;
  }
  if (!o.experimental_variogram.empty() || !o.fit_variogram.empty()) {
    geostat::ExperimentalVariogram experimental;
    // Computed once, then used for both the table and the fit, so the two rest on the same lags.
    code = experimental_variogram(o, samples, first, &experimental, console);
    if (code != kCompanionExitSuccess) return code;
    if (!o.experimental_variogram.empty()) {
      code = write_variogram_table(o.experimental_variogram, experimental, console);
      if (code != kCompanionExitSuccess) return code;
    }
    if (!o.fit_variogram.empty()) {
      geostat::FitResult fit;
      if (geostat::FitVariogram(experimental, model, geostat::FitFreedom{}, &fit, &reason) !=
          geostat::status::kSuccess) {
        console.message("--fit-variogram: " + reason);
        return kCompanionExitFailed;
      }
      if (console.report) console.report(geostat::FormatModel(fit.model));
      // Kriging without a model given takes the fitted one.
      if (o.variogram.empty()) model = fit.model;
    }
  }
  // Built after the fit because make_settings copies the model; settings made earlier would miss
  // the fitted one.
  PointGriddingSettings st;
  if (!make_settings(o, samples, model, &st, console)) return kCompanionExitFailed;
  // Cross-validation and gridding get the same settings, so the errors reported belong to the
  // setup that makes the volume.
  if (!o.cross_validate.empty()) {
    code = cross_validate(o, st, console);
    if (code != kCompanionExitSuccess) return code;
  }
  if (!o.out.empty()) {
    code = grid_and_write(o, st, console);
    if (code != kCompanionExitSuccess) return code;
  }
  return g_abortRequested.load() ? kCompanionExitStopped : kCompanionExitSuccess;
}

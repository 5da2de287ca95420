// The command line of the companion program rurorid2i: scattered samples
// to a volume, as the main program's Grid Scattered Points makes it.
//
// ParseCompanionArguments turns the arguments (without the program's name)
// into a CompanionOptions record, or says in *error what it cannot take:
// an option it does not know, a missing or malformed value, a choice that
// contradicts another. It reads no file; the run checks the files.
#pragma once

#include <string>
#include <vector>

struct CompanionDirection {
  double azimuth = 0.0, dip = 0.0, tolerance = 90.0, bandwidth = 0.0;
};

struct CompanionOptions {
  bool help = false;
  // Sample files, all of one form: "" (taken from each file's extension),
  // "xyz", "csv", "gslib" or "las".
  std::vector<std::string> inputs;
  std::string format;
  // Columns of the coordinates (names or numbers from 1), for CSV and GSLIB;
  // empty: guessed from the header.
  std::string x_column, y_column, z_column;
  // The value fields to grid, by column name.
  std::vector<std::string> fields;
  // GSLIB's missing-value code.
  double missing_value = -999.0;
  bool missing_value_given = false;

  // The method: one of the engine's six by name, or "kriging".
  std::string method;
  double power = 2.0;
  bool power_given = false;
  double smoothing = 0.0;
  bool smoothing_given = false;
  std::string variogram;
  std::string kriging = "ordinary";  // simple, ordinary or universal
  double mean = 0.0;
  bool mean_given = false;
  // "global" or "moving".
  std::string neighbourhood = "global";
  bool neighbourhood_given = false;
  int max_samples = 32, min_samples = 1, octant = 0;
  bool max_given = false, min_given = false, octant_given = false;

  // The lattice: node counts or spacings, the box (else the samples' box
  // widened by margin percent).
  int nodes[3] = {0, 0, 0};
  bool nodes_given = false;
  double spacing[3] = {0.0, 0.0, 0.0};
  bool spacing_given = false;
  double box[6] = {0, 0, 0, 0, 0, 0};
  bool box_given = false;
  double margin = 0.0;
  double axis_scaling[3] = {1.0, 1.0, 1.0};
  bool axis_scaling_given = false;
  int threads = 0;

  std::string out;
  std::string cross_validate;
  std::string experimental_variogram;
  int lags = 0;
  double lag_width = 0.0;
  std::vector<CompanionDirection> directions;
  std::string fit_variogram;
};

// The usage text (--help prints it; a refused command line shows it).
extern const char* const kCompanionUsage;

// The engine's method number (0..5) of a method name, -1 for "kriging", -2
// for a name the program does not know.
int CompanionMethodNumber(const std::string& name);

// True when the arguments make a command the program can run; else false
// with *error naming the argument and why.
bool ParseCompanionArguments(const std::vector<std::string>& args, CompanionOptions* out, std::string* error);

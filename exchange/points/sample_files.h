// Sample files of other programs: CSV tables, GSLIB (Geo-EAS) files and
// LAS 2.0 logs of vertical wells, read into the same point datasets as the
// point files (point_file.h). Nothing here asks the user anything: the
// import dialog and the command line both say what to read with a
// SampleChoice and get the samples, or the reason and place a file is
// refused, back.
//
// CSV: fields separated by commas, semicolons or tabs (the one the header
// row holds most of, outside quotes), a header row naming the columns
// (a first row of numbers only is data, its columns named "column 1", ...),
// fields quoted the RFC 4180 way ("a ""b"", c" is the field a "b", c; a
// quoted field may run over line ends). In a file separated by semicolons a
// number may write its decimal point as a comma ("2,5").
//
//   x,y,z,porosity,"hole ""A"""
//   512000.5,6100200.25,-12.5,0.21,7
//
// GSLIB: a title line, the number of variables n (the first word of line
// 2), n lines of names, then rows of n numbers separated by white space.
//
// LAS: the ~Version section (VERS 1.2 or 2.0; version 3 is refused; WRAP YES
// is read: a record's numbers then run over several lines), ~Well (STRT,
// STOP, STEP, NULL, WELL, XCOORD/YCOORD or X/Y), ~Curve (the mnemonics of
// the data columns, DEPT or DEPTH among them), ~Parameter, ~Other, and ~A,
// the data. A sample lies at the well's X and Y and z = reference elevation
// - depth, the reference elevation being the first of EKB, KB, EDF, EGL and
// ELEV that the ~Well or ~Parameter section gives. Every well is taken as
// vertical below its X and Y.
//
// A sample whose coordinate or chosen value is missing (an empty CSV field,
// the missing-value code of a GSLIB file, a LAS NULL value or a curve the
// well lacks) is left out and counted. Numbers are read in double precision
// the C way whatever the locale.
//
// Memory: a file is read whole (never beyond the memory budget); what the
// readers keep grows with the samples found, never with a count the file
// claims.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/points/point_file.h"
#include "model/sample_source.h"

// Status codes (message ids of the language library).
enum SampleFileStatus : int {
  kStatusSampleNotText = 28651,       // %1 path, %2 line, %3 the byte: a binary file
  kStatusSampleFieldCount = 28652,    // %1 path, %2 line, %3 fields, %4 columns named
  kStatusSampleBadNumber = 28653,     // %1 path, %2 line, %3 column number, %4 column name, %5 the text
  kStatusSampleOpenQuote = 28654,     // %1 path, %2 line the quoted field begins on
  kStatusSampleNoHeader = 28655,      // %1 path: an empty file, no header row
  kStatusSampleTooFewColumns = 28656, // %1 path, %2 columns
  kStatusGslibBadCount = 28657,       // %1 path, %2 the text of line 2
  kStatusGslibNamesCut = 28658,       // %1 path, %2 variables, %3 the last line
  kStatusSampleNone = 28659,          // %1 path: no sample at all
  kStatusSampleAllMissing = 28660,    // %1 path, %2 samples left out
  kStatusSampleLeftOut = 28661,       // %1 dataset, %2 samples imported, %3 left out (the import's report)
  kStatusLasVersion = 28662,          // %1 path, %2 the version given
  kStatusLasNoData = 28663,           // %1 path: no ~A section
  kStatusLasNoDepth = 28664,          // %1 path
  kStatusLasWrongCount = 28665,       // %1 path, %2 line, %3 values, %4 curves
  kStatusLasWrapCut = 28667,          // %1 path, %2 values of the last record, %3 curves
  kStatusLasBadLine = 28669,          // %1 path, %2 line: not MNEM.UNIT DATA : DESCRIPTION
  kStatusLasNoLocation = 28670,       // %1 path, %2 well, %3 what is missing
  kStatusLasNoVersion = 28671,        // %1 path: no ~V section first
  kStatusSampleBadValue = 28675,      // %1 path, %2 line, %3 column number, %4 column name, %5 the number
  kStatusSampleBadColumn = 28676,     // %1 path, %2 the column asked for: not a column of the file
  kStatusSampleColumnRenamed = 28691, // %1 path, %2 column number, %3 its name now, %4 its name when read
};

enum class SampleForm : int { kPointText = 0, kCsv = 1, kGslib = 2, kLas = 3 };

// The form of a file: by its extension (.csv, .tsv; .gslib, .gsl; .las),
// else by its first lines (a LAS version section; a title and a lone count
// on line 2; a first line with commas, semicolons or tabs). kPointText
// otherwise, and for a file that cannot be read.
SampleForm DetectSampleForm(const char* path);

// What to read. Columns count from 0 in the file's order (the header's
// names); for LAS files the value curves are given by their mnemonics.
struct SampleChoice {
  int x = -1, y = -1, z = -1;
  std::vector<int> values;
  std::vector<std::string> curves;
  // GSLIB: a number equal to it is missing.
  bool use_missing = true;
  double missing = -999.0;
  // LAS: a well's location where its file gives none (NaN: not given).
  struct WellPlace {
    std::string path;
    double x, y, reference;
  };
  std::vector<WellPlace> places;
};

// What a table file (CSV or GSLIB) holds, for choosing: its column names,
// its first rows as written, its number of data rows and the guessed X, Y
// and Z columns (-1 when no name suggests one).
struct SampleTableScan {
  SampleForm form = SampleForm::kCsv;
  char separator = ',';
  std::string title;  // GSLIB
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> first_rows;
  std::int64_t rows = 0;
  int x = -1, y = -1, z = -1;
};
inline constexpr std::size_t kSampleFirstRows = 5;
// kStatusSuccess, or a status whose text (place included) goes to *message.
int ScanSampleTable(const char* path, SampleForm form, SampleTableScan& scan, std::string* message);

// The X, Y and Z columns that names suggest: x, easting, east, e, ...; z
// only from elevation-like names (z, elevation, elev, height, ...), never
// from depth. -1 where none does.
void GuessSampleAxes(const std::vector<std::string>& names, int* x, int* y, int* z);

// What a LAS file says of its well.
struct LasWellScan {
  std::string path;
  std::string well;                  // WELL, else the file name
  std::vector<std::string> curves;   // every curve but the depth, in order
  std::int64_t rows = 0;             // records of the ~A section
  bool has_xy = false, has_reference = false;
  double x = 0, y = 0, reference = 0;
  std::string reference_mnemonic;    // which of EKB, KB, EDF, EGL, ELEV
};
int ScanLasFile(const char* path, LasWellScan& scan, std::string* message);

// The samples read. `values` holds one array per chosen column, `names`
// their names; for LAS files, `wells` the wells' names and `well_of` each
// sample's well (an index into `wells`).
struct SampleSet {
  PointColumns points;  // xyz in the file's units, the chosen values, count and box
  std::vector<std::string> names;
  std::vector<int> source_columns;  // 1-based column of each value (LAS: the curve's)
  int column_count = 0;             // columns of the file (LAS: curves)
  std::int64_t left_out = 0;
  std::vector<std::string> wells;
  std::vector<int> well_of;
  // How the files were read (the form, files, columns by number and name,
  // curves, missing-value code, locations given): ImportSampleSet keeps it
  // with the dataset it makes.
  SampleSource source;
};

// kStatusSuccess (at least one sample), else the status whose text, with
// the file, line and column, goes to *message (kStatusNoMemory without a
// text). A table read needs x, y, z and at least one value column.
int ReadSampleTable(const char* path, SampleForm form, const SampleChoice& choice, SampleSet& out,
                    std::string* message);
// Several LAS files into one set: the samples of each well in file order.
int ReadLasWells(const std::vector<std::string>& paths, const SampleChoice& choice, SampleSet& out,
                 std::string* message);

// Reads the files of a dataset again as `source` says (as a workspace
// does): the same readers with the same choice. A table whose X, Y, Z or
// value column no longer has the name it had is refused
// (kStatusSampleColumnRenamed, naming the file, the column and both names).
// kStatusBadArgument for a record of no sample form.
int ReadSampleSource(const SampleSource& source, SampleSet& out, std::string* message);

// One point dataset from the samples: value fields in the set's order
// (with a "Well" field first for wells: each sample's well number, from 1,
// whose description lists the numbers and names) and the six coordinate
// fields, placed as ImportPointFiles places them. `path` is the file the
// dataset names. kStatusSuccess; kStatusNameExists; kStatusBeyondReach;
// kStatusNoMemory; the text of a refusal goes to *message (a message box
// when message is null). Nothing stays in the workspace on failure. The
// dataset keeps set.source (VMsample_source).
int ImportSampleSet(SampleSet& set, const char* path, const char* dataset_name, std::string* message);

// The report of an import that left samples out ("%2 samples imported into
// %1; %3 left out ...").
std::string SampleLeftOutText(const char* dataset_name, std::int64_t imported, std::int64_t left_out);

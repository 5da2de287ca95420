// Scattered-point files and the point datasets made from them.
//
// A point file is text: records of x, y, z and then N values (the value
// columns), numbers as "%lf" reads them in the C locale, separated by any
// white space. Each data line is one record: a line with more or fewer
// numbers than x, y, z and the N values (a last line cut short too) is
// refused with its line number, so a value never moves into a neighbouring
// record. Blank lines are passed over. A line whose first character (after
// white space) is "#" or "*" is not data; a "*" line may name the columns
// ("* X Y Z gold copper"), which the import dialog uses. Value columns count
// from 1: column 1 is the fourth number of a record.
//
//   # drill holes, 2 values per point
//   * X Y Z gold copper
//   1000.5 2000 -12.25 0.31 1.7
//   1003   2001 -14    0.28 1.9
//
// ImportPointFiles turns chosen columns of a file into one point dataset of
// the current workspace: a PointGrid of the n points (storage units, kept as
// floats) with one float32 value field per column, named by the caller, and
// the six coordinate fields. The file is read once for all columns.
//
// Memory: the reader keeps (3 + k) doubles per record for k columns; a
// record takes at least two bytes per number in the file, so what it keeps
// is bounded by the file's size, and every growth is also checked against
// the memory budget (platform/sys/memory.h). Non-regular files (pipes,
// devices, folders) are refused before anything is read.
//
// User-interface thread only (the model is global).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Status codes of the point files (message ids of the language library).
enum PointFileStatus : int {
  kStatusPointFileNotOpened = 28069,  // the file cannot be opened (or is not a regular file)
  kStatusPointFileBadNumber = 28071,  // a record holds something that is not a number
  kStatusPointFileEmpty = 28073,      // the file holds no complete record (%1 = the path)
  kStatusPointFileBadLine = 28076,    // a line's count of numbers is not the record's (%1 path, %2 line,
                                      // %3 its numbers, %4 the record's)
  kStatusPointFileBadValue = 28078,   // a number does not fit a float of the dataset (%1 path, %2 line,
                                      // %3 the number as written)
  kStatusPointFileNotText = 28083,    // the file is not text: no point file (%1 = the path)
  kStatusPointFileWordFirst = 28084,  // the first data line begins with a word, not a number: no point file
                                      // (%1 path, %2 line, %3 the word)
  kStatusPointFileWordText = 28085,   // the text that shows 28071 with its place: %1 path, %2 line, %3 the word
};

// Longest dataset or field name a point dataset takes (bytes, terminator
// excluded); longer names are cut at a character boundary.
inline constexpr int kPointNameBytes = 19;

// What ReadPointFile is asked: the file (null or empty: standard input),
// the value column to read (1..value_columns) and the file's number of
// value columns N.
struct PointReadRequest {
  const char* path = nullptr;
  int column = 1;
  int value_columns = 1;
};

// Reads one value column with the coordinates. On kStatusSuccess the four
// arrays (malloc'ed, the caller frees them) hold `count` records and `box`
// their box (x min, x max, y min, y max, z min, z max). 28069 when the file
// cannot be opened; 28071 when a record holds something that is not a
// number; 28076 when a line holds more or fewer numbers than a record;
// 28078 when a coordinate or the value is beyond the range of a float (a
// point dataset keeps them as floats: 1e39, or 1e999, which is beyond even
// a double); 28094 when memory runs out or the budget is exceeded; 28034
// for a column outside 1..N. On failure no arrays are returned.
int ReadPointFile(const PointReadRequest& request, double** x, double** y, double** z, double** values, int* count,
                  double box[6]);

// All chosen columns of a file in one pass: xyz (3 per record) and one
// array per column, in the caller's order.
struct PointColumns {
  std::vector<double> xyz;
  std::vector<std::vector<double>> values;
  std::int64_t count = 0;
  double box[6] = {0, 0, 0, 0, 0, 0};
  // On 28071, 28076 and 28078: the line (from 1) that was refused and how
  // many numbers it held before the end or the token that is no number.
  std::int64_t line = 0;
  std::int64_t line_numbers = 0;
  // On 28078: the number that does not fit, as the file writes it; on
  // 28071: the word that is no number (both cut to kPointNumberTextBytes).
  std::string number;
};
inline constexpr std::size_t kPointNumberTextBytes = 40;

// The storage units the coordinates are going to: x' = scale x + shift per
// axis. The reader refuses a coordinate whose x' is beyond the range of a
// float, so that what the dataset keeps is the number the file gives.
struct PointStorageUnits {
  double scale[3] = {1, 1, 1};
  double shift[3] = {0, 0, 0};
};

// Status as ReadPointFile; 28034 for no column, N below 1 or a column
// outside 1..N. Coordinates and the chosen columns' values are checked
// against the range of a float (coordinates in `units`); the columns that
// are stepped over are not. Infinity and NaN written as such ("inf",
// "nan") are kept as they are.
int ReadPointColumns(const char* path, const std::vector<int>& columns, int value_columns, PointColumns& out,
                     const PointStorageUnits& units = {});

// Builds one point dataset in the current workspace (made when there is
// none) from `k` columns of the file: names[i] from columns[i], N value
// columns in the file. The status goes to *status and is also returned:
// kStatusSuccess; the reader's codes; kStatusPointFileEmpty (shown in a
// message box with the path) for a file without a complete record;
// kStatusPointFileBadLine (shown with the path, the line and the counts);
// kStatusPointFileBadValue (shown with the path, the line and the number)
// for a coordinate (in storage units) or value beyond the range of a float;
// kStatusNameExists (shown) when a dataset of that name exists;
// kStatusBadArgument for no column or a column outside 1..N or a path that
// does not fit a dataset's file name; kStatusNoMemory. On failure nothing
// is left in the workspace.
int ImportPointFiles(const char* path, const char* dataset_name, const char* const* names, const int* columns,
                     int value_columns, int k, int* status);
// The same, but the texts of the empty file, the refused line and the
// refused number (28073, 28076, 28078) go into *message instead of a
// message box, for a caller that says in one message what it left out and
// why. *message is emptied first.
int ImportPointFiles(const char* path, const char* dataset_name, const char* const* names, const int* columns,
                     int value_columns, int k, int* status, std::string* message);

// The point dataset made from samples already read (data.xyz in working
// units, one array in data.values per field): what ImportPointFiles and the
// sample-file imports (sample_files.h) share. Fields in data.values order,
// named by `names` (made distinct), recording `source_columns`, with an
// optional description each; then the six coordinate fields. On
// kStatusSuccess the dataset is current; otherwise *made is a dataset begun
// that the caller frees (null when none was begun). kStatusBeyondReach
// (its text to *message, or a message box when message is null).
struct Dataset;
struct PointDatasetRequest {
  const char* path = nullptr;  // the file the dataset names
  const char* dataset_name = nullptr;
  std::vector<std::string> names;
  std::vector<int> source_columns;
  std::vector<std::string> descriptions;
  int value_columns = 1;
};
int BuildPointDataset(const PointDatasetRequest& request, PointColumns& data, std::string* message, Dataset** made);

// 1 when the file's first four bytes are the HDF magic 0e 03 13 01 and it
// holds at least five bytes; 0 otherwise (also when it cannot be opened).
int IsHdfFile(const char* path);

// The reader's open and close: path null or empty opens the standard input.
// 0 on success, 1 when the file cannot be opened or is not a regular file.
int OpenPointFile(const char* path, std::FILE** file);
void ClosePointFile(std::FILE* file);

// What the import dialog learns of a file by scanning it: its data lines
// (lines holding at least one word), the words on them and on the first of
// them, the words of its "*" header line (0 without one) and the header's
// names of value columns (the words after the third).
struct PointFileScan {
  std::int64_t data_lines = 0;
  std::int64_t words = 0;
  std::int64_t first_line_words = 0;
  int header_words = 0;
  std::vector<std::string> header_names;
  // The first word of the first data line (its first kPointNumberTextBytes
  // bytes) and that line's number (from 1; 0 without data lines). A point
  // file's data lines begin with a number.
  std::string first_word;
  std::int64_t first_data_line = 0;
  // Whether the first data line begins with a number (true without data
  // lines), and whether its first word is text at all (printable UTF-8).
  bool starts_with_number() const;
  bool first_word_is_text() const;
  // The words of the first data line: every record has as many (the reader
  // refuses a line that differs); 0 without data lines.
  int columns() const {
    return first_line_words > 0x7fffffff ? 0x7fffffff : static_cast<int>(first_line_words);
  }
};
// 0 on success, 1 when the file cannot be opened. A header line counts only
// once (the first); its names are kept up to kMaxHeaderNames, each cut to
// kPointNameBytes.
inline constexpr int kMaxHeaderNames = 4096;
int ScanPointFile(const char* path, PointFileScan& scan);

// The value fields' names for k column names: each cut to kPointNameBytes
// and distinct from the others and from the coordinate fields' names
// (compared without regard to letter case). A name that would equal an
// earlier one gets "_2", "_3", ... in place of its last bytes.
std::vector<std::string> DistinctFieldNames(const char* const* names, int k);

// `name` cut to at most `bytes` bytes at a UTF-8 character boundary.
std::string CutName(const std::string& name, std::size_t bytes = kPointNameBytes);

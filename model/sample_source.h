// Where a point dataset read from a sample file of another program (a CSV
// table, a GSLIB file or LAS well logs) came from, and how it was read:
// what reading the files again needs to bring back the same samples. The
// import keeps it with the dataset it makes; the workspace file writes it
// with the dataset and reads the files again from it. A dataset's record
// goes when the dataset is freed.
//
// User-interface thread only (the model is global).
#pragma once

#include <string>
#include <vector>

struct Dataset;

// A column of a table: its number (from 0, in the file's order) and the
// name the file gave it when it was read.
struct SampleSourceColumn {
  int number = -1;
  std::string name;
};

struct SampleSource {
  int form = 0;                     // 1 CSV, 2 GSLIB, 3 LAS (SampleForm)
  std::vector<std::string> paths;   // the table, or the well files in order
  SampleSourceColumn x, y, z;       // tables: the coordinate columns
  std::vector<SampleSourceColumn> values;  // tables: the value columns, in field order
  std::vector<std::string> curves;         // LAS: the value curves' mnemonics, in field order
  bool use_missing = false;         // GSLIB: a number equal to `missing` is missing
  double missing = 0;
  // LAS: a well's location that its file does not give, given by the user
  // (NaN where the file's own value is taken).
  struct Place {
    std::string path;
    double x, y, reference;
  };
  std::vector<Place> places;
};

// Keeps `source` for `dataset`, replacing one kept before.
void VMset_sample_source(const Dataset* dataset, SampleSource source);
// The record kept for the dataset; null when it was not read from a sample
// file.
const SampleSource* VMsample_source(const Dataset* dataset);
// Forgets the dataset's record (done when the dataset is freed).
void VMforget_sample_source(const Dataset* dataset);

// The report texts of the three measurements (isosurface area, threshold
// volume, volume of the cut mesh): the value texts shown in the dialogs and
// the report lines written to the report log, as pure functions of the
// results, the names and the Precision preference (passed in). The texts of
// the headers come from the language bundle.
//
// Volumes are held in storage units everywhere; FormatVolumeText alone
// converts them to working units (through the coordinate system when one
// is loaded), so a volume is converted exactly once.
#pragma once

#include <string>

struct IndexBlock;

// "%.*g" of the value with the precision.
std::string FormatPrecisionG(double value, int precision);

// A volume in storage units as text in working units and its unit text
// (the xy working unit followed by "3"). The precision is not used: the
// unit formatting decides the digits. A unit that a coordinate system
// writes after the number is taken off the value text; when it is not the
// cube of the xy unit it becomes the unit text.
void FormatVolumeText(int precision, double value, std::string& value_text, std::string& unit_text);

// The value and unit texts of a volume result line: volume, weighted
// integral, total volume and total weighted integral, each through
// FormatVolumeText; the two weighted units carry "*" and the weighting
// field's units (nothing when `weight_units` is null).
struct VolumeTexts {
  std::string volume, weighted, total, total_weighted;
  std::string volume_unit, weighted_unit, total_unit, total_weighted_unit;
};
VolumeTexts FormatVolumeTexts(int precision, double volume, double weighted, double total, double total_weighted,
                              const char* weight_units);

// The header line of every report: message 28313 with ":  " and the
// dataset name ("Dataset:  name").
std::string ReportDatasetLine(const std::string& dataset_name);

struct AreaReport {
  std::string dataset, field, weight;      // names
  std::string area_unit, weighted_unit;    // "m2", "m2*kg"
  std::string area, weighted, total_area, total_weighted;  // value texts
  const IndexBlock* block = nullptr;
  double threshold = 0.0;
  long long left_out = 0;  // cells left out for a corner value that is not a finite number
};
// The value text of an area result ("%.*g").
inline std::string AreaValueText(double value, int precision) { return FormatPrecisionG(value, precision); }
// The report text: the header when `header` is set, then the result line,
// then, when cells were left out, LeftOutCellsLine.
std::string AreaReportText(const AreaReport& r, bool header);

struct VolumeReport {
  std::string dataset, field, weight;
  std::string volume_unit, weighted_unit, total_unit, total_weighted_unit;
  std::string volume, weighted, total_volume, total_weighted;  // value texts
  const IndexBlock* block = nullptr;
  double threshold = 0.0;
  int side = 1;  // 0: above the threshold, else at or below
  long long left_out = 0;  // cells left out for a corner value that is not a finite number
};
std::string VolumeReportText(const VolumeReport& r, bool header);
// The line under a result that left cells out: "      %lld cells left out:
// a corner value is not a number\n" (nothing for none).
std::string LeftOutCellsLine(long long cells);

struct CutVolumeReport {
  std::string dataset, weight;
  std::string volume_unit, weighted_unit, total_unit, total_weighted_unit;
  std::string volume, weighted, total_volume, total_weighted;
};
std::string CutVolumeReportText(const CutVolumeReport& r, bool header);

// The descriptions of a cut: by value (field, side text, threshold) and
// by plane (pitch, yaw, distance, side text).
std::string CutByValueText(const std::string& field, bool keep_above, double threshold);
std::string CutByPlaneText(double pitch, double yaw, double distance, bool keep_above);

// Text and message ids the reports use.
enum MeasureText : int {
  kTextDatasetName = 28313,
  kTextNoUnit = 28582,
  kTextCutByValue = 28592,
  kTextSideAbove = 28593,
  kTextSideBelow = 28594,
  kTextCutByPlane = 28595,
  kTextPlaneKeepFront = 28596,
  kTextPlaneKeepBack = 28597,
  kTextCutNothingKept = 28598,
  kTextCutNothingRemoved = 28599,
  kTextCutDone = 28600,
  kTextCutVolumeTitle = 28602,
  kTextCutVolumeRule = 28603,
  kTextAreaTitle = 28612,
  kTextAreaColumns = 28613,
  kTextAreaRule = 28614,
  kTextVolumeTitle = 28615,
  kTextVolumeColumns = 28616,
  kTextVolumeRule = 28617,
};

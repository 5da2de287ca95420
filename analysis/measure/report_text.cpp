/*
 * Turns measured numbers into display strings and lays those out as fixed-width report blocks. The
 * path has two stages: the volume formatters produce value and unit texts, and the report
 * functions place such ready strings in columns without converting them again. Each report
 * function builds an optional header from language texts and the names and units in its struct,
 * then appends one result line, so further results can follow under one header. Nothing is kept
 * between calls.
 */
#include "analysis/measure/report_text.h"

#include <cstdarg>
#include <cstdio>

#include "display/display_record.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/working_units.h"

namespace {

std::string text(int id) {
  std::string s;
  LoadMessageString(id, s);
  return s;
}

std::string printf_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_string(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up the argument list it is given, so it runs on a copy and leaves args
  // fresh for the pass that writes.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  // A negative count (a formatting error) and an empty result both return an empty string. The
  // extra byte is for the terminating null, which the second resize drops again.
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(args);
  return out;
}

// Block bounds as the report lines show them: i, then j, then k.
std::string block_text(const IndexBlock* b) {
  // A null block prints the bounds of a value-initialised IndexBlock instead of being
  // dereferenced.
  const IndexBlock z{};
  const IndexBlock& x = b ? *b : z;
  return printf_string("%2d-%-2d %2d-%-2d %2d-%-2d", int(x.i0), int(x.i1), int(x.j0), int(x.j1), int(x.k0),
                       int(x.k1));
}

}  // namespace

std::string FormatPrecisionG(double value, int precision) { return printf_string("%.*g", precision, value); }

void FormatVolumeText(int /*precision*/, double value, std::string& value_text, std::string& unit_text) {
  char buffer[kPointTextSize] = {};
  int code = 0;
  // The value is narrowed to float here, so digits past about the seventh significant one do not
  // reach the text.
  const int formatted = VMformat_volume(static_cast<float>(value), buffer, &code);
  value_text = buffer;
  std::string xy, z;
  int names = 0;
  VMget_unit_names(xy, z, &names);
  unit_text = printf_string("%s%d", xy.c_str(), 3);
  // A coordinate system writes its own unit after the number ("1.000 m^3"):
  // the number alone is the value text, so the unit is shown once, in the
  // unit text. Where the system's volume unit is not the cube of the xy
  // unit (feet across, metres up), the unit text is the system's, so that
  // it names the unit the number is in.
  if (formatted == kStatusSuccess) {
    // Leading blanks are skipped first, otherwise padding would be taken for the gap before the
    // unit. For " 1.000 m^3" first is 1, space is 6 and unit_at is 7, which leaves " 1.000" as the
    // value text. A search that finds nothing hands npos on, and the text stays whole.
    const std::size_t first = value_text.find_first_not_of(' ');
    const std::size_t space = first == std::string::npos ? first : value_text.find(' ', first);
    const std::size_t unit_at = space == std::string::npos ? space : value_text.find_first_not_of(' ', space);
    if (unit_at != std::string::npos) {
      const std::string unit = value_text.substr(unit_at);
      value_text.resize(space);
      // With xy "m" the unit "m^3" matches and the text stays "m3"; with xy "ft" it does not
      // match, and "m^3" replaces "ft3".
      if (unit != xy + "^3") unit_text = unit;
    }
  }
}

VolumeTexts FormatVolumeTexts(int precision, double volume, double weighted, double total, double total_weighted,
                              const char* weight_units) {
  VolumeTexts t;
  FormatVolumeText(precision, volume, t.volume, t.volume_unit);
  FormatVolumeText(precision, weighted, t.weighted, t.weighted_unit);
  FormatVolumeText(precision, total, t.total, t.total_unit);
  FormatVolumeText(precision, total_weighted, t.total_weighted, t.total_weighted_unit);
  if (weight_units) {
    // The suffix has to follow the calls above, because FormatVolumeText overwrites the unit text.
    // "m3" with weight units "kg" becomes "m3*kg".
    t.weighted_unit += std::string("*") + weight_units;
    t.total_weighted_unit += std::string("*") + weight_units;
  }
  return t;
}

std::string ReportDatasetLine(const std::string& dataset_name) {
  return quandor::status::format_message(kTextDatasetName, "%s", (":  " + dataset_name).c_str());
}

std::string AreaReportText(const AreaReport& r, bool header) {
  std::string out;
  if (header) {
    out += "\n";
    out += ReportDatasetLine(r.dataset);
    out += "\n";
    out += "\n" + text(kTextAreaTitle) + "\n";
    out += printf_string("%s   %-15s               %-15s               %-15s\n", text(kTextAreaColumns).c_str(),
                         r.field.c_str(), r.weight.c_str(), r.weight.c_str());
    // The struct holds one pair of units, so the pair is printed twice: for the result and for the
    // totals.
    out += printf_string("                                 %-15s%-15s%-15s%-15s\n", r.area_unit.c_str(),
                         r.weighted_unit.c_str(), r.area_unit.c_str(), r.weighted_unit.c_str());
    out += text(kTextAreaRule) + "\n";
  }
  // The block text is 17 characters wide while each bound has at most two digits; longer bounds
  // are printed in full and push the later columns right. The threshold is shown with %g's six
  // significant digits, whatever precision the other texts were made with.
  out += printf_string("%s %14g %14s %14s %14s %14s\n", block_text(r.block).c_str(), r.threshold, r.area.c_str(),
                       r.weighted.c_str(), r.total_area.c_str(), r.total_weighted.c_str());
  out += LeftOutCellsLine(r.left_out);
  return out;
}

std::string VolumeReportText(const VolumeReport& r, bool header) {
  std::string out;
  if (header) {
    out += "\n";
    out += ReportDatasetLine(r.dataset);
    out += "\n";
    out += "\n" + text(kTextVolumeTitle) + "\n";
    out += printf_string("%s       %-15s               %-15s               %-15s\n", text(kTextVolumeColumns).c_str(),
                         r.field.c_str(), r.weight.c_str(), r.weight.c_str());
    // Unlike the area report, the totals have their own units here, as FormatVolumeTexts derives a
    // unit for each value separately.
    out += printf_string("                                     %-15s%-15s%-15s%-15s\n", r.volume_unit.c_str(),
                         r.weighted_unit.c_str(), r.total_unit.c_str(), r.total_weighted_unit.c_str());
    out += text(kTextVolumeRule) + "\n";
  }
  // Only side 0 reads as above; any other value, the default 1 and the kernel's 0xFF alike, reads
  // as below.
  out += printf_string("%s  %s  %14g %14s %14s %14s %14s\n", block_text(r.block).c_str(),
                       text(r.side == 0 ? kTextSideAbove : kTextSideBelow).c_str(), r.threshold, r.volume.c_str(),
                       r.weighted.c_str(), r.total_volume.c_str(), r.total_weighted.c_str());
  out += LeftOutCellsLine(r.left_out);
  return out;
}

std::string LeftOutCellsLine(long long cells) {
  // Returning an empty string for no cells lets the reports append this line without a test of
  // their own.
  if (cells <= 0) return std::string();
  return printf_string("      %lld %s left out: a corner value is not a number\n", cells, cells == 1 ? "cell" : "cells");
}

std::string CutVolumeReportText(const CutVolumeReport& r, bool header) {
  std::string out;
  if (header) {
    out += "\n";
    out += ReportDatasetLine(r.dataset);
    out += "\n";
    out += "\n" + text(kTextCutVolumeTitle) + "\n";
    out += printf_string("               %-15s               %-15s\n", r.weight.c_str(), r.weight.c_str());
    out += printf_string("%-15s%-15s%-15s%-15s\n", r.volume_unit.c_str(), r.weighted_unit.c_str(),
                         r.total_unit.c_str(), r.total_weighted_unit.c_str());
    out += text(kTextCutVolumeRule) + "\n";
  }
  // A cut mesh has no block, threshold or side to show, so the line holds the four value texts
  // alone.
  out += printf_string("%14s %14s %14s %14s\n", r.volume.c_str(), r.weighted.c_str(), r.total_volume.c_str(),
                       r.total_weighted.c_str());
  return out;
}

std::string CutByValueText(const std::string& field, bool keep_above, double threshold) {
  // The side goes in as text already loaded from the language bundle, so one message serves both
  // sides. The values must keep the order of the format: field, side, threshold.
  return quandor::status::format_message(kTextCutByValue, "%s%s%g", field.c_str(),
                                         text(keep_above ? kTextSideAbove : kTextSideBelow).c_str(), threshold);
}

std::string CutByPlaneText(double pitch, double yaw, double distance, bool keep_above) {
  return quandor::status::format_message(kTextCutByPlane, "%g%g%g%s", pitch, yaw, distance,
                                         text(keep_above ? kTextPlaneKeepFront : kTextPlaneKeepBack).c_str());
}

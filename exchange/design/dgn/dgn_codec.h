// Internal to the DGN components: the control block as read, and the checks
// the reader and the writer (for its seed) share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "exchange/design/design_settings.h"
#include "exchange/design/dgn/dgn_format.h"
#include "exchange/design/translator.h"

namespace dgn {

struct FileInfo {
  std::size_t tcb_bytes = 0;
  int dimension = 3;
  std::int32_t subunits_per_master = 1000;
  std::int32_t uor_per_subunit = 10;
  // Master units per unit of resolution.
  double scale = 1.0;
  // Global origin in master units.
  double origin[3] = {0.0, 0.0, 0.0};
  DesignFileHeader header;
};

// Keys of the DGN components' settings file.
inline constexpr std::initializer_list<const char*> kSettingsKeys = {
    "master_unit", "sub_unit", "subunits_per_master", "uor_per_subunit", "origin"};

// Reads the control block at the start of `d`; false with `error` when the
// data is not a DGN file.
bool ParseControlBlock(const std::uint8_t* d, std::size_t size, FileInfo& info, std::string& error);
// Checks that the elements from the start chain up to the end marker (or the
// end of the data) without one running past the end; `end` is where the
// marker (or the end) lies.
bool WalkElements(const std::uint8_t* d, std::size_t size, std::size_t& end, std::string& error);
// The palette of the elements between `start` and `end`: the last colour
// table among them, else the default palette.
Palette FilePalette(const std::uint8_t* d, std::size_t start, std::size_t end);
// Takes the units, unit names and origin of a settings file into `info`.
bool ApplySettings(const design_settings::Settings& settings, FileInfo& info, std::string& error);

}  // namespace dgn

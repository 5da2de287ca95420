// Internal to the DXF components: the drawing as parsed from an ASCII DXF
// file (any version), the AutoCAD colour index, and the entity writer the
// writer component shares with its seed copy.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "exchange/design/translator.h"

namespace dxf {

// The keys of the DXF components' settings files. A list of static storage:
// one returned from a function as a braced list would name a temporary array.
inline constexpr std::initializer_list<const char*> kDxfSettingsKeys = {"insunits"};

// One drawn entity: the element as handed out, with the layer name and
// colour index it had in the file.
struct Entity {
  TranslatorElement element;
  std::string layer;
  int aci = 7;                // colour index 1..255 (after BYLAYER / BYBLOCK)
  std::int32_t true_color = -1;  // 0xRRGGBB when the file gave one, else -1
};

struct Drawing {
  double insbase[3] = {0.0, 0.0, 0.0};
  int insunits = 0;
  std::string version;  // $ACADVER, e.g. "AC1009"
  std::vector<Entity> entities;
};

// Parses the whole file; false with `error` ("line N: ...") when the data is
// not an ASCII DXF file or is damaged or cut off.
bool Parse(const char* data, std::size_t size, Drawing& drawing, std::string& error);

// The header a drawing's $INSBASE and $INSUNITS give: the unit name in the
// two-character form design files carry, the base point as origin.
DesignFileHeader HeaderOf(const double insbase[3], int insunits);

// The RGB of colour index 1..255 (index 7 is white).
std::array<std::uint8_t, 3> AciColor(int index);
// The colour index 1..255 nearest to a colour word.
int NearestAci(ColorWord word);
ColorWord AciWord(int index);

// The arbitrary-axis frame of an extrusion direction (object coordinates).
void ObjectFrame(const DesignPoint& normal, DesignPoint& ax, DesignPoint& ay, DesignPoint& az);

}  // namespace dxf

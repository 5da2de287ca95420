// The component cache, the factory by kind, the creation report and the
// unit table.
#include "exchange/design/translator.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "exchange/design/components.h"

// Answers level and type selection from bit masks, guards component creation behind a shared use
// count, and converts units through one constant table. A creation call passes the cache check and
// the kind check before a component is made. Unit lookups go from name to id, and from id to
// metres or to a DXF code, so the ids tie the unit functions together.
bool DesignReadOptions::SelectsLevel(int level) const {
  if (level < 1 || level > 64) return false;
  // Level 18 has index 17, which is bit 1 of word 1.
  return (level_mask[(level - 1) / 16] >> ((level - 1) % 16)) & 1u;
}

bool DesignReadOptions::SelectsType(int type) const {
  // A shift by 32 or more would be undefined, so types 34 and 35 are never selected.
  if (type < 0 || type > 31) return false;
  return (element_types >> type) & 1u;
}

namespace {

// Counts nested users; atomic, so that threads may start and free the cache concurrently.
std::atomic<int> cache_users{0};

}  // namespace

int InitComponentCache() {
  cache_users.fetch_add(1);
  return 1;
}

void FreeComponentCache() {
  int users = cache_users.load();
  // A failed exchange reloads users, so the test against zero is repeated with the current count.
  // A surplus call therefore leaves the count at 0 instead of driving it negative.
  while (users > 0 && !cache_users.compare_exchange_weak(users, users - 1)) {
  }
}

bool ComponentCacheReady() { return cache_users.load() > 0; }

namespace {

int check_creation(int kind) {
  // Tested first, so without the cache even an unknown kind reports kDesignCacheNotReady.
  if (!ComponentCacheReady()) return kDesignCacheNotReady;
  if (kind == kDesignKindDwg) return kDesignComponentUnavailable;
  if (kind != kDesignKindDgn && kind != kDesignKindDxf) return kDesignUnknownKind;
  return kDesignCreated;
}

}  // namespace

int CreateDesignReader(int kind, int /*context*/, DesignReader** reader) {
  // With nowhere to put the component, the call fails before the cache is looked at. Otherwise the
  // output is nulled first, so every failure leaves null there.
  if (!reader) return kDesignUnknownKind;
  *reader = nullptr;
  const int result = check_creation(kind);
  if (result != kDesignCreated) return result;
  *reader = kind == kDesignKindDgn ? NewDgnReader() : NewDxfReader();
  return *reader ? kDesignCreated : kDesignComponentUnavailable;
}

int CreateDesignWriter(int kind, int /*context*/, DesignWriter** writer) {
  if (!writer) return kDesignUnknownKind;
  *writer = nullptr;
  const int result = check_creation(kind);
  if (result != kDesignCreated) return result;
  *writer = kind == kDesignKindDgn ? NewDgnWriter() : NewDxfWriter();
  return *writer ? kDesignCreated : kDesignComponentUnavailable;
}

std::string DesignComponentName(int kind, bool writer) {
  const char* format = kind == kDesignKindDgn   ? "DGN"
                       : kind == kDesignKindDxf ? "DXF"
                       : kind == kDesignKindDwg ? "DWG"
                                                : "unknown design file";
  return std::string(format) + (writer ? " writer" : " reader");
}

void RCfatalerr(const std::string& component, int context, int result, const char* source, int line) {
  // The cast prints a negative result as its 32-bit pattern: -2147221164 appears as 0x80040154.
  std::fprintf(stderr, "%s: the %s component cannot be created (context %d, result 0x%08X)\n",
               source && *source ? source : "design files", component.c_str(), context,
               static_cast<unsigned>(result));
  (void)line;
}

// ---------------------------------------------------------------- units

namespace {

// One unit: metres is the length of one such unit, and unused name slots are null. The first name
// is the one DxfInsunitsName returns, so the order of names matters.
struct UnitEntry {
  int id;
  double metres;
  int insunits;
  const char* names[6];
};

// Names are compared without case and surrounding blanks. The two-character
// names are those DGN files carry.
constexpr UnitEntry kUnits[] = {
    {1, 1.0, 6, {"m", "mt", "meter", "meters", "metre", "metres"}},
    {2, 0.001, 4, {"mm", "millimeter", "millimeters", "millimetre", "millimetres", nullptr}},
    {3, 0.01, 5, {"cm", "centimeter", "centimeters", "centimetre", "centimetres", nullptr}},
    {4, 1000.0, 7, {"km", "kilometer", "kilometers", "kilometre", "kilometres", nullptr}},
    {5, 1e-6, 13, {"um", "micron", "microns", "micrometer", "micrometre", nullptr}},
    {6, 0.1, 14, {"dm", "decimeter", "decimeters", "decimetre", "decimetres", nullptr}},
    {7, 0.3048, 2, {"ft", "'", "foot", "feet", nullptr, nullptr}},
    {8, 0.0254, 1, {"in", "\"", "inch", "inches", nullptr, nullptr}},
    {9, 0.9144, 10, {"yd", "yard", "yards", nullptr, nullptr, nullptr}},
    {10, 1609.344, 3, {"mi", "mile", "miles", nullptr, nullptr, nullptr}},
    {11, 1200.0 / 3937.0, 21, {"sf", "us survey foot", "us survey feet", "survey feet", "usft", nullptr}},
};

// Null gives an empty key, and " FT " gives "ft". The casts to unsigned char are needed because a
// negative char is undefined input for isspace and tolower.
std::string normalised(const char* name) {
  std::string s = name ? name : "";
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && (std::isspace(static_cast<unsigned char>(s[e - 1])) || s[e - 1] == '\0')) --e;
  s = s.substr(b, e - b);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const UnitEntry* unit_of(int id) {
  for (const UnitEntry& u : kUnits)
    if (u.id == id) return &u;
  return nullptr;
}

}  // namespace

int GetUnitId(int /*system*/, int /*kind*/, const char* name, int* id) {
  const std::string key = normalised(name);
  // Cleared before the search, so a failed lookup leaves 0, which no table row uses.
  if (id) *id = 0;
  if (key.empty()) return 0;
  for (const UnitEntry& u : kUnits) {
    for (const char* n : u.names) {
      if (n && key == n) {
        if (id) *id = u.id;
        return 1;
      }
    }
  }
  return 0;
}

int ConvertDbuToUnit(int mode, double value, double* result, int id) {
  // Any mode but 1 is treated like an unknown id: the value passes through unchanged and 0 is
  // returned. With mode 1, 12 in unit 8 (inches) becomes 12 * 0.0254 = 0.3048.
  const UnitEntry* u = mode == 1 ? unit_of(id) : nullptr;
  if (result) *result = u ? value * u->metres : value;
  return u ? 1 : 0;
}

// Code 2 gives "ft"; code 0 is in no row and gives "". The text is a literal, so the caller must
// not free it.
const char* DxfInsunitsName(int code) {
  for (const UnitEntry& u : kUnits)
    if (u.insunits == code) return u.names[0];
  return "";
}

int DxfInsunitsOfUnit(int id) {
  const UnitEntry* u = unit_of(id);
  return u ? u->insunits : 0;
}

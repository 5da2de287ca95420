// The DXF reader component: an ASCII DXF drawing of any version read into
// TranslatorElement records with the coordinates as the file gives them.
// Layers become levels: a layer named by a number 1..63 keeps it, the others
// take the lowest unused levels in order of first use.
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "exchange/design/component_base.h"
#include "exchange/design/components.h"
#include "exchange/design/design_io.h"
#include "exchange/design/design_settings.h"
#include "exchange/design/dxf/dxf_codec.h"

namespace dxf {

namespace {

// Loads a drawing file into memory, up to this limit of 2 GiB, and serves it as a reader or as a
// header alone. OpenFile parses the file, then assigns levels, then fills the header; Collect
// hands out pointers into the stored drawing, so they last only until Forget or another OpenFile.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 31;

// Returns 0 for a name that is no level: "07" gives 7, while "0", "64" and "A1" give 0.
int NumericLayer(const std::string& name) {
  if (name.empty() || name.size() > 2) return 0;
  int v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v >= 1 && v <= 63 ? v : 0;
}

// The first pass reserves the numbered layers, so a name met earlier cannot take their level.
// Layers WALL, 2, 1, DOOR give 3, 2, 1, 4.
void AssignLevels(std::vector<Entity>& entities) {
  std::set<int> used;
  for (const Entity& e : entities)
    if (int n = NumericLayer(e.layer)) used.insert(n);
  std::map<std::string, int> levels;
  int next = 1;
  for (Entity& e : entities) {
    int level = NumericLayer(e.layer);
    if (!level) {
      auto it = levels.find(e.layer);
      if (it == levels.end()) {
        while (used.count(next)) ++next;
        it = levels.emplace(e.layer, next++).first;
      }
      level = it->second;
    }
    e.element.level = level;
    // Components were built before levels were known, so they get theirs here.
    if (auto* complex = std::get_if<DesignComplex>(&e.element.geometry))
      for (TranslatorElement& c : complex->components) c.level = level;
  }
}


class DxfReader final : public design_component::ReaderBase {
 protected:
  std::initializer_list<const char*> SettingsKeys() const override { return kDxfSettingsKeys; }

  int OpenFile(const std::string& path) override {
    std::vector<std::uint8_t> data;
    if (!design_io::ReadWholeFile(path, data, error_, kMaxFileBytes)) return kDesignErrorOpen;
    if (!Parse(reinterpret_cast<const char*>(data.data()), data.size(), drawing_, error_)) {
      error_ = path + ": " + error_;
      return kDesignErrorFormat;
    }
    // Runs over the whole drawing before any selection, so levels do not depend on the options.
    AssignLevels(drawing_.entities);
    header_ = HeaderOf(drawing_.insbase, drawing_.insunits);
    return 0;
  }

  void Forget() override { drawing_ = Drawing{}; }

  int Collect(std::vector<TranslatorElement*>& out) override {
    for (Entity& e : drawing_.entities)
      if (options_.SelectsType(e.element.type) && options_.SelectsLevel(e.element.level)) out.push_back(&e.element);
    return 0;
  }

 private:
  Drawing drawing_;
};

}  // namespace

}  // namespace dxf

DesignReader* NewDxfReader() { return new (std::nothrow) dxf::DxfReader; }

// Returns 1 on success and 0 on failure; the four output pointers may be null. The entire drawing
// is parsed, so a damaged entity also fails here.
int ReadDrawingFileHeader(const std::string& path, DesignFileHeader* header, double* scale, std::string* error,
                          bool* opened) {
  if (opened) *opened = true;
  std::string scratch;
  std::string& why = error ? *error : scratch;
  try {
    std::vector<std::uint8_t> data;
    dxf::Drawing drawing;
    if (!design_io::ReadWholeFile(path, data, why, dxf::kMaxFileBytes)) {
      // Tells an unopened file from a later failure by the start of the message, so it depends on
      // ReadWholeFile's wording.
      if (opened) *opened = why.rfind("cannot open ", 0) != 0;
      return 0;
    }
    if (!dxf::Parse(reinterpret_cast<const char*>(data.data()), data.size(), drawing, why)) {
      why = path + ": " + why;
      return 0;
    }
    if (header) *header = dxf::HeaderOf(drawing.insbase, drawing.insunits);
    if (scale) {
      int id = 0;
      // Stays 1.0 when the unit name is not recognised.
      double s = 1.0;
      if (GetUnitId(0, 1, DxfInsunitsName(drawing.insunits), &id)) ConvertDbuToUnit(1, 1.0, &s, id);
      *scale = s;
    }
    return 1;
  } catch (const std::bad_alloc&) {
    why = "out of memory";
    return 0;
  }
}

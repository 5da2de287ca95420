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

#include "exchange/design/components.h"
#include "exchange/design/design_io.h"
#include "exchange/design/design_settings.h"
#include "exchange/design/dxf/dxf_codec.h"

namespace dxf {

namespace {

constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 31;

int NumericLayer(const std::string& name) {
  if (name.empty() || name.size() > 2) return 0;
  int v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v >= 1 && v <= 63 ? v : 0;
}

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
    if (auto* complex = std::get_if<DesignComplex>(&e.element.geometry))
      for (TranslatorElement& c : complex->components) c.level = level;
  }
}

void FillHeader(const Drawing& drawing, DesignFileHeader& h) {
  h = DesignFileHeader{};
  const char* name = DxfInsunitsName(drawing.insunits);
  // The two-character form of the unit name, as design files carry it.
  h.master_unit[0] = name[0];
  h.master_unit[1] = name[0] ? name[1] : '\0';
  for (int k = 0; k < 3; ++k) h.origin[k] = drawing.insbase[k];
  h.insunits = drawing.insunits;
  h.dimension = 3;
}

class DxfReader final : public IDesignReader {
 public:
  void Release() override { delete this; }

  int LoadSettings(const std::string& path) override {
    try {
      design_settings::Settings settings;
      return design_settings::Load(path, {"insunits"}, settings, error_) ? 1 : 0;
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }

  int Open(const std::string& path) override {
    try {
      Close();
      std::vector<std::uint8_t> data;
      if (!design_io::ReadWholeFile(path, data, error_, kMaxFileBytes)) return kDesignErrorOpen;
      if (!Parse(reinterpret_cast<const char*>(data.data()), data.size(), drawing_, error_)) {
        error_ = path + ": " + error_;
        drawing_ = Drawing{};
        return kDesignErrorFormat;
      }
      AssignLevels(drawing_.entities);
      FillHeader(drawing_, header_);
      open_ = true;
      options_ = DesignReadOptions{};
      return 0;
    } catch (const std::bad_alloc&) {
      drawing_ = Drawing{};
      error_ = "not enough memory to read " + path;
      return kDesignErrorMemory;
    }
  }

  int Close() override {
    pointers_.clear();
    pointers_.shrink_to_fit();
    drawing_ = Drawing{};
    const bool was_open = open_;
    open_ = false;
    return was_open ? 1 : 0;
  }

  int SetOptions(const DesignReadOptions& options) override {
    if (!open_) return kDesignOptionsRefused;
    options_ = options;
    return 0;
  }

  int Prepare(int) override { return open_ ? 0 : kDesignErrorState; }

  int GetFormatWord(std::uint16_t* word) override {
    if (!word) return 0;
    *word = kDesignFormat3d;
    return 1;
  }

  int ReadElements(std::uint16_t selector, int* count, TranslatorElement*** elements) override {
    if (count) *count = 0;
    if (elements) *elements = nullptr;
    if (!count || !elements || selector != kDesignSelector3d) {
      error_ = "bad arguments to read elements";
      return kDesignErrorArgument;
    }
    if (!open_) {
      error_ = "no drawing is open";
      return kDesignErrorState;
    }
    try {
      pointers_.clear();
      for (Entity& e : drawing_.entities) {
        if (!options_.SelectsType(e.element.type) || !options_.SelectsLevel(e.element.level)) continue;
        pointers_.push_back(&e.element);
      }
      *count = static_cast<int>(pointers_.size());
      *elements = pointers_.data();
      return 0;
    } catch (const std::bad_alloc&) {
      pointers_.clear();
      error_ = "not enough memory for the elements";
      return kDesignErrorMemory;
    }
  }

  void FreeElements(std::uint16_t, int, TranslatorElement** elements) override {
    if (elements && elements == pointers_.data()) pointers_.clear();
  }

  const DesignFileHeader* GetHeader() override { return open_ ? &header_ : nullptr; }
  int GetUnitCount() override { return open_ ? 1 : 0; }
  std::string LastError() const override { return error_; }

 private:
  ~DxfReader() override = default;

  Drawing drawing_;
  DesignFileHeader header_;
  bool open_ = false;
  DesignReadOptions options_;
  std::vector<TranslatorElement*> pointers_;
  std::string error_;
};

}  // namespace

}  // namespace dxf

IDesignReader* NewDxfReader() { return new (std::nothrow) dxf::DxfReader; }

int ReadDrawingFileHeader(const std::string& path, DesignFileHeader* header, double* scale) {
  try {
    std::vector<std::uint8_t> data;
    std::string error;
    dxf::Drawing drawing;
    if (!design_io::ReadWholeFile(path, data, error, dxf::kMaxFileBytes) ||
        !dxf::Parse(reinterpret_cast<const char*>(data.data()), data.size(), drawing, error))
      return 0;
    if (header) dxf::FillHeader(drawing, *header);
    if (scale) {
      int id = 0;
      double s = 1.0;
      if (GetUnitId(0, 1, DxfInsunitsName(drawing.insunits), &id)) ConvertDbuToUnit(1, 1.0, &s, id);
      *scale = s;
    }
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// The design-file components with what the callers set besides the file:
// a settings file (each component's parser and its typed values), the level
// and element-type selection of SetOptions, and the header read without a
// component (ReadDrawingFileHeader). The input is
//   byte 0        bit 0: 0 DGN, 1 DXF
//   bytes 1-8     the four 16-bit level-mask words (little-endian)
//   bytes 9-12    the element-type mask (little-endian)
//   bytes 13-14   n, the settings file's length (little-endian, clipped)
//   n bytes       the settings file
//   the rest      the design file.
// Every call must read or refuse without crashing; the elements read are
// those the selection asks for; a header read gives a usable scale.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "exchange/design/translator.h"
#include "fuzz/support/scratch_files.h"

namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

void read_with_options(int kind, const std::string& settings, const std::string& file,
                       const DesignReadOptions& options) {
  DesignReader* r = nullptr;
  if (CreateDesignReader(kind, 1, &r) != kDesignCreated) return;
  // Nothing is open yet: the selection is refused.
  if (r->SetOptions(options) != kDesignOptionsRefused) __builtin_trap();
  r->LoadSettings(settings);
  if (r->Open(file) == 0) {
    if (r->SetOptions(options) != 0) __builtin_trap();
    r->Prepare(0);
    int count = 0;
    TranslatorElement** array = nullptr;
    if (r->ReadElements(kDesignSelector3d, &count, &array) == 0) {
      for (int i = 0; i < count; ++i) {
        const TranslatorElement& e = *array[i];
        if (!options.SelectsType(e.type)) __builtin_trap();
        if (e.level != 0 && !options.SelectsLevel(e.level)) __builtin_trap();
      }
      r->FreeElements(kDesignSelector3d, count, array);
    }
    if (!r->GetHeader()) __builtin_trap();
    r->Close();
  }
  r->Release();
}

void write_with_settings(int kind, const std::string& settings, const std::string& seed, const std::string& out) {
  DesignWriter* w = nullptr;
  if (CreateDesignWriter(kind, 1, &w) != kDesignCreated) return;
  if (w->LoadSettings(settings) != 0 && w->Create(out, 0, seed.c_str()) == 0) {
    TranslatorElement e;
    e.type = 3;
    e.geometry = DesignLine{{0, 0, 0}, {1, 2, 3}};
    e.level = 2;
    TranslatorElement* p = &e;
    w->WriteElements(kDesignSelector3d, 1, &p, 0, 0);
    w->Close();
  }
  w->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 15 || size > (1u << 22)) return 0;
  if (!ComponentCacheReady()) InitComponentCache();
  const std::string dir = fuzzsupport::scratch_folder("fuzz_design_options");
  if (dir.empty()) return 0;
  const int kind = (data[0] & 1) ? kDesignKindDxf : kDesignKindDgn;
  DesignReadOptions options;
  for (int i = 0; i < 4; ++i) options.level_mask[i] = le16(data + 1 + 2 * i);
  options.element_types = static_cast<std::uint32_t>(le16(data + 9)) | static_cast<std::uint32_t>(le16(data + 11)) << 16;
  std::size_t n = le16(data + 13);
  if (n > size - 15) n = size - 15;
  const std::string settings = dir + "/settings.txt";
  const std::string file = dir + (kind == kDesignKindDxf ? "/drawing.dxf" : "/design.dgn");
  const std::string out = dir + (kind == kDesignKindDxf ? "/out.dxf" : "/out.dgn");
  if (!fuzzsupport::write_scratch_file(settings, data + 15, n) ||
      !fuzzsupport::write_scratch_file(file, data + 15 + n, size - 15 - n))
    return 0;

  read_with_options(kind, settings, file, options);
  write_with_settings(kind, settings, file, out);

  DesignFileHeader header;
  double scale = 1.0;
  if (ReadDrawingFileHeader(file, &header, &scale) == 1 && !(std::isfinite(scale) && scale > 0)) __builtin_trap();

  std::remove(settings.c_str());
  std::remove(file.c_str());
  std::remove(out.c_str());
  return 0;
}

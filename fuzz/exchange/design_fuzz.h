// The body of the design-file fuzz targets: the reader of a kind on
// arbitrary bytes, every element it reads converted as the attach converts
// it (curves tessellated), and the writer of that kind with the bytes as
// its seed. Each must read or refuse without crashing, overrunning or
// allocating beyond what the file holds.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "exchange/design/component_base.h"
#include "exchange/design/reference/reference_convert.h"
#include "exchange/design/translator.h"

namespace design_fuzz {

inline std::string ScratchPath(const char* suffix) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_design." + std::to_string(::getpid()) + suffix;
}

// Components nest at most a solid holding complex shapes; every point list
// has two points at least; every number handed out is finite.
inline void Check(const TranslatorElement& e, int depth) {
  if (depth > 3) __builtin_trap();
  if (depth == 0 && !design_component::FiniteElement(e)) __builtin_trap();
  if (const auto* c = std::get_if<DesignComplex>(&e.geometry))
    for (const auto& part : c->components) Check(part, depth + 1);
  if (const auto* l = std::get_if<DesignPointList>(&e.geometry))
    if (l->points.size() < 2) __builtin_trap();
}

inline int Run(int kind, const char* suffix, const std::uint8_t* data, std::size_t size) {
  // Not static: the DGN and DXF targets share this function in one program.
  const std::string path = ScratchPath(suffix);
  const std::string out = ScratchPath((std::string("_out") + suffix).c_str());
  if (!ComponentCacheReady()) InitComponentCache();
  if (size > (1u << 22)) return 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (written) {
    DesignReader* r = nullptr;
    if (CreateDesignReader(kind, 1, &r) == kDesignCreated) {
      if (r->Open(path) == 0) {
        r->Prepare(0);
        int count = 0;
        TranslatorElement** array = nullptr;
        if (r->ReadElements(kDesignSelector3d, &count, &array) == 0) {
          CadElementGroup group;
          for (int i = 0; i < count; ++i) {
            Check(*array[i], 0);
            ConvertDesignElement(*array[i], 1.0, 1, group);
          }
          r->FreeElements(kDesignSelector3d, count, array);
        }
        if (!r->GetHeader()) __builtin_trap();
        r->Close();
      }
      r->Release();
    }
    DesignWriter* w = nullptr;
    if (CreateDesignWriter(kind, 1, &w) == kDesignCreated) {
      if (w->Create(out, 0, path.c_str()) == 0) {
        TranslatorElement e;
        e.type = 4;
        DesignPointList list;
        list.points = {{0, 0, 0}, {1, 1, 1}};
        e.geometry = list;
        e.level = 1;
        TranslatorElement* p = &e;
        w->WriteElements(kDesignSelector3d, 1, &p, 0, 0);
        w->Close();
      }
      w->Release();
    }
  }
  std::remove(path.c_str());
  std::remove(out.c_str());
  return 0;
}

}  // namespace design_fuzz

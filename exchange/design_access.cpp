// The design-file access layer.
#include "exchange/design_access.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exchange/cad_reference.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/files.h"
#include "platform/sys/process.h"

namespace hooks = quandor::hooks;

namespace {

constexpr int kCaptionAttach = 32781;

std::string g_lastRefusal;

std::string text_of(int id) {
  std::string s;
  LoadMessageString(id, s);
  return s;
}

// The file can be opened for reading; else the system's error text for the
// path goes to standard error.
bool readable(const std::string& path) {
  std::FILE* f = quandor::sys::open_regular_file(path.c_str());
  if (!f) {
    const int e = errno;
    std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(e ? e : ENOENT));
    return false;
  }
  std::fclose(f);
  return true;
}

// A component that cannot be created: the report and the message box.
void report_no_component(int kind, int result, const char* source, int line) {
  RCfatalerr(DesignComponentName(kind, false), 1, result, source, line);
  std::string caption = text_of(kCaptionAttach);
  if (const std::size_t nl = caption.find('\n'); nl != std::string::npos) caption.erase(nl);
  hooks::ui().message_box(text_of(kStatusDesignNoComponent), caption, hooks::kMbOk | hooks::kMbIconError);
}

// The scale of a unit count in the unit named by the header (trailing
// blanks removed), or the count itself when the name is empty or unknown.
double count_in_metres(double count, const DesignFileHeader* header) {
  if (!header || !header->master_unit[0]) return count;
  std::string name(header->master_unit, strnlen(header->master_unit, 2));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  int id = 0;
  double result = count;
  if (!name.empty() && GetUnitId(0, 1, name.c_str(), &id)) ConvertDbuToUnit(1, count, &result, id);
  return result;
}

// The common part of both reads; `dgn` adds prepare, the unit scale and
// the options.
bool read_design(int kind, const std::string& path, const DesignReadOptions& options, std::uint16_t selector,
                 DesignReader** out, int* count, TranslatorElement*** elements, int* convert, double* scale,
                 int* status, int line) {
  const bool dgn = kind == kDesignKindDgn;
  *status = kStatusSuccess;
  *out = nullptr;
  *count = 0;
  *elements = nullptr;
  *convert = 0;
  g_lastRefusal.clear();
  auto refuse = [&](DesignReader* reader) {
    if (reader) {
      // What the component found wrong, with the file's name.
      std::string why = reader->LastError();
      if (why.empty()) why = "the file is not a design file of its kind";
      g_lastRefusal = why.compare(0, path.size(), path) == 0 ? why : path + ": " + why;
      reader->Release();
    }
    *status = kStatusDesignUnreadable;
    return false;
  };
  if (!readable(path)) return refuse(nullptr);
  DesignReader* reader = nullptr;
  const int created = CreateDesignReader(kind, 1, &reader);
  if (created < 0 || !reader) {
    report_no_component(kind, created, "exchange/design_access", line);
    return refuse(nullptr);
  }
  if (!LoadDesignSettings(reader, kind)) return refuse(reader);
  std::uint16_t word = 0;
  if (!reader->GetFormatWord(&word)) return refuse(reader);
  *convert = (word & kDesignFormat3d) ? 1 : 0;
  // A file the component refuses to open is a file that cannot be read:
  // no success without elements.
  if (reader->Open(path) != 0) return refuse(reader);
  if (dgn) {
    if (reader->Prepare(0) != 0) return refuse(reader);
    *scale = count_in_metres(static_cast<double>(reader->GetUnitCount()), reader->GetHeader());
    if (reader->SetOptions(options) == kDesignOptionsRefused) return refuse(reader);
  } else {
    *scale = 1.0;
  }
  int n = 0;
  TranslatorElement** array = nullptr;
  if (reader->ReadElements(selector, &n, &array) != 0) return refuse(reader);
  // The file is closed by the release that follows FreeElements: our
  // components free the elements they handed out when they close, so a
  // close here would leave the caller an array of freed records.
  *out = reader;
  *count = n;
  *elements = array;
  return true;
}

}  // namespace

const std::string& LastDesignFileRefusal() { return g_lastRefusal; }

int GetDesignFileKind(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return kDesignKindUnknown;
  const std::string ext = path.substr(dot + 1);
  const int ids[3] = {kTextDesignFilesExt, kTextDrawingFilesExt1, kTextDrawingFilesExt2};
  for (int k = 0; k < 3; ++k) {
    const std::string known = text_of(ids[k]);
    if (!known.empty() && quandor::sys::compare_nocase(ext.c_str(), known.c_str()) == 0) return k + 1;
  }
  return kDesignKindUnknown;
}

std::string DesignSettingsPath(int kind) {
  return quandor::sys::program_folder() + (kind == kDesignKindDgn ? "/design_dgn.ini" : "/design_dxf.ini");
}

bool DesignSettingsFileExists(int kind) {
  return quandor::sys::regular_file_size(DesignSettingsPath(kind).c_str()) >= 0;
}

std::string DesignSeedPath() { return quandor::sys::program_folder() + "/design_seed.dgn"; }

bool ReadDgnFile(const std::string& path, const DesignReadOptions& options, std::uint16_t selector,
                 DesignReader** reader, int* count, TranslatorElement*** elements, int* convert, double* scale,
                 int* status) {
  return read_design(kDesignKindDgn, path, options, selector, reader, count, elements, convert, scale, status, 117);
}

bool ReadDwgFile(const std::string& path, const DesignReadOptions& options, std::uint16_t selector,
                 DesignReader** reader, int* count, TranslatorElement*** elements, int* convert, double* scale,
                 int* status) {
  const int kind = GetDesignFileKind(path);
  return read_design(kind == kDesignKindDwg ? kDesignKindDwg : kDesignKindDxf, path, options, selector, reader,
                     count, elements, convert, scale, status, 264);
}

int GetDesignFileScale(const std::string& path, double* scale, char* master_unit, char* sub_unit, double origin[3]) {
  *scale = 1.0;
  if (master_unit) master_unit[0] = 0;
  if (sub_unit) sub_unit[0] = 0;
  for (int i = 0; i < 3; ++i) origin[i] = 0.0;
  if (!readable(path)) return kStatusDesignNoFile;
  const int kind = GetDesignFileKind(path);
  if (kind == kDesignKindDgn) {
    DesignReader* reader = nullptr;
    const int created = CreateDesignReader(kind, 1, &reader);
    if (created < 0 || !reader) {
      report_no_component(kind, created, "exchange/design_access", 106);
      return kStatusDesignUnreadable;
    }
    if (!LoadDesignSettings(reader, kind) || reader->Open(path) != 0) {
      reader->Release();
      return kStatusDesignUnreadable;
    }
    const DesignFileHeader* h = reader->GetHeader();
    double s = static_cast<double>(reader->GetUnitCount());
    double o[3] = {0.0, 0.0, 0.0};
    char master[3] = {0, 0, 0}, sub[3] = {0, 0, 0};
    if (h) {
      std::memcpy(master, h->master_unit, 2);
      std::memcpy(sub, h->sub_unit, 2);
      for (int i = 0; i < 3; ++i) o[i] = h->origin[i];
    }
    if (!reader->Close()) {
      reader->Release();
      return kStatusDesignUnreadable;
    }
    reader->Release();
    *scale = s;
    if (master_unit) std::memcpy(master_unit, master, 3);
    if (sub_unit) std::memcpy(sub_unit, sub, 3);
    for (int i = 0; i < 3; ++i) origin[i] = o[i];
    return kStatusSuccess;
  }
  if (kind == kDesignKindDxf) {
    DesignFileHeader h;
    double s = 1.0;
    if (!ReadDrawingFileHeader(path, &h, &s)) return kStatusDesignUnreadable;
    *scale = s;
    for (int i = 0; i < 3; ++i) origin[i] = h.origin[i];
    return kStatusSuccess;  // the unit names stay empty
  }
  if (kind == kDesignKindDwg) {
    // No drawing-file component reads DWG: reported as for the readers.
    report_no_component(kind, kDesignComponentUnavailable, "exchange/design_access", 106);
    return kStatusDesignUnreadable;
  }
  return kStatusDesignNoFile;
}

// The design-file access layer.
#include "exchange/design/reference/reference_access.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "exchange/design/reference/reference_list.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "platform/sys/files.h"
#include "platform/sys/process.h"

namespace {

DesignFileFailure g_lastFailure;
std::string g_lastRefusal;

std::string text_of(int id) {
  std::string s;
  LoadMessageString(id, s);
  return s;
}

void forget_failure() {
  g_lastFailure = DesignFileFailure{};
  g_lastRefusal.clear();
}

// Records a failure of `path`; `what` says what failed (a text that names
// the file already is kept as it stands).
void record_failure(int status, const std::string& path, const std::string& what, bool no_component = false) {
  g_lastFailure.status = status;
  g_lastFailure.no_component = no_component;
  g_lastFailure.message = what.compare(0, path.size(), path) == 0 ? what : path + ": " + what;
}

// A component that cannot be created: reported on standard error and kept
// for the caller, which tells the user (message 28531).
void report_no_component(int kind, int result, const std::string& path, int status) {
  const std::string component = DesignComponentName(kind, false);
  RCfatalerr(component, 1, result, path.c_str(), 0);
  record_failure(status, path, "the " + component + " component cannot be created", true);
}

// The component's open failed because the file could not be opened at all
// (missing, unreadable, not a regular file), not because of what it holds
// or its size: the components say "cannot open PATH: why" for those.
bool not_opened(int result, const std::string& why) {
  return result == kDesignErrorOpen && why.rfind("cannot open ", 0) == 0;
}

// A file the component could not open: the system's words for it go to
// standard error.
void report_not_opened(const std::string& path, const std::string& why, int status) {
  const std::string text = why.empty() ? "cannot open " + path : why;
  std::fprintf(stderr, "%s\n", text.c_str());
  record_failure(status, path, text);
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

// The common part of the DGN and DXF reads; a DGN file adds prepare, the
// unit scale and the options. The component opens the file: the one time
// it is opened.
bool read_design(int kind, const std::string& path, const DesignReadOptions* options, std::uint16_t selector,
                 DesignReader** out, int* count, TranslatorElement*** elements, int* convert, double* scale,
                 int* status) {
  const bool dgn = kind == kDesignKindDgn;
  *status = kStatusSuccess;
  *out = nullptr;
  *count = 0;
  *elements = nullptr;
  *convert = 0;
  forget_failure();
  // What failed at `step`, with the component's reason when it gave one.
  auto refuse = [&](DesignReader* reader, const char* step) {
    std::string why = reader->LastError();
    if (why.empty()) why = step;
    g_lastRefusal = why.compare(0, path.size(), path) == 0 ? why : path + ": " + why;
    record_failure(kStatusDesignUnreadable, path, why);
    reader->Release();
    *status = kStatusDesignUnreadable;
    return false;
  };
  DesignReader* reader = nullptr;
  const int created = CreateDesignReader(kind, 1, &reader);
  if (created < 0 || !reader) {
    report_no_component(kind, created, path, kStatusDesignUnreadable);
    *status = kStatusDesignUnreadable;
    return false;
  }
  if (!LoadDesignSettings(reader, kind)) return refuse(reader, "the reader's settings file cannot be loaded");
  std::uint16_t word = 0;
  if (!reader->GetFormatWord(&word)) return refuse(reader, "the reader gives no format word");
  *convert = (word & kDesignFormat3d) ? 1 : 0;
  // A file the component refuses to open is a file that cannot be read:
  // no success without elements.
  if (const int opened = reader->Open(path); opened != 0) {
    if (not_opened(opened, reader->LastError())) {
      report_not_opened(path, reader->LastError(), kStatusDesignUnreadable);
      reader->Release();
      *status = kStatusDesignUnreadable;
      return false;
    }
    return refuse(reader, "the file is not a design file of its kind");
  }
  if (dgn) {
    if (reader->Prepare(0) != 0) return refuse(reader, "the file cannot be prepared for reading");
    *scale = count_in_metres(static_cast<double>(reader->GetUnitCount()), reader->GetHeader());
    if (options && reader->SetOptions(*options) == kDesignOptionsRefused)
      return refuse(reader, "the reader refuses the level and element selection");
  } else {
    *scale = 1.0;
  }
  int n = 0;
  TranslatorElement** array = nullptr;
  if (reader->ReadElements(selector, &n, &array) != 0) return refuse(reader, "its elements cannot be read");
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

const DesignFileFailure& LastDesignFileFailure() { return g_lastFailure; }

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
  return read_design(kDesignKindDgn, path, &options, selector, reader, count, elements, convert, scale, status);
}

bool ReadDxfFile(const std::string& path, std::uint16_t selector, DesignReader** reader, int* count,
                 TranslatorElement*** elements, int* convert, double* scale, int* status) {
  return read_design(kDesignKindDxf, path, nullptr, selector, reader, count, elements, convert, scale, status);
}

bool ReadDwgFile(const std::string& path, const DesignReadOptions& /*options*/, std::uint16_t selector,
                 DesignReader** reader, int* count, TranslatorElement*** elements, int* convert, double* scale,
                 int* status) {
  if (GetDesignFileKind(path) != kDesignKindDwg)
    return ReadDxfFile(path, selector, reader, count, elements, convert, scale, status);
  // No component reads DWG drawings: asked for one, the factory refuses.
  return read_design(kDesignKindDwg, path, nullptr, selector, reader, count, elements, convert, scale, status);
}

int GetDesignFileScale(const std::string& path, double* scale, char* master_unit, char* sub_unit, double origin[3]) {
  *scale = 1.0;
  if (master_unit) master_unit[0] = 0;
  if (sub_unit) sub_unit[0] = 0;
  for (int i = 0; i < 3; ++i) origin[i] = 0.0;
  forget_failure();
  const int kind = GetDesignFileKind(path);
  if (kind == kDesignKindDgn) {
    DesignReader* reader = nullptr;
    const int created = CreateDesignReader(kind, 1, &reader);
    if (created < 0 || !reader) {
      report_no_component(kind, created, path, kStatusDesignUnreadable);
      return kStatusDesignUnreadable;
    }
    auto refuse = [&](const char* step) {
      std::string why = reader->LastError();
      record_failure(kStatusDesignUnreadable, path, why.empty() ? step : why);
      reader->Release();
      return kStatusDesignUnreadable;
    };
    if (!LoadDesignSettings(reader, kind)) return refuse("the reader's settings file cannot be loaded");
    if (const int opened = reader->Open(path); opened != 0) {
      if (not_opened(opened, reader->LastError())) {
        report_not_opened(path, reader->LastError(), kStatusDesignNoFile);
        reader->Release();
        return kStatusDesignNoFile;
      }
      return refuse("the file is not a DGN file");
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
    if (!reader->Close()) return refuse("the file cannot be closed");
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
    std::string why;
    bool opened = true;
    if (!ReadDrawingFileHeader(path, &h, &s, &why, &opened)) {
      if (!opened) {
        report_not_opened(path, why, kStatusDesignNoFile);
        return kStatusDesignNoFile;
      }
      record_failure(kStatusDesignUnreadable, path, why.empty() ? "the file is not a DXF file" : why);
      return kStatusDesignUnreadable;
    }
    *scale = s;
    for (int i = 0; i < 3; ++i) origin[i] = h.origin[i];
    return kStatusSuccess;  // the unit names stay empty
  }
  if (kind == kDesignKindDwg) {
    // No drawing-file component reads DWG: reported as for the readers
    // (a file that is not there is missing first of all).
    if (quandor::sys::regular_file_size(path.c_str()) < 0) {
      report_not_opened(path, "cannot open " + path + ": no such file", kStatusDesignNoFile);
      return kStatusDesignNoFile;
    }
    report_no_component(kind, kDesignComponentUnavailable, path, kStatusDesignUnreadable);
    return kStatusDesignUnreadable;
  }
  record_failure(kStatusDesignNoFile, path, "not a design file (its extension names no design-file kind)");
  return kStatusDesignNoFile;
}

double DesignUnitInWorkingUnits(const char* file_unit, const std::string& working_unit) {
  int file_id = 0, working_id = 0;
  double file_m = 0.0, working_m = 0.0;
  if (GetUnitId(0, 1, file_unit, &file_id) && GetUnitId(0, 1, working_unit.c_str(), &working_id) &&
      ConvertDbuToUnit(1, 1.0, &file_m, file_id) && ConvertDbuToUnit(1, 1.0, &working_m, working_id) &&
      file_m > 0.0 && working_m > 0.0)
    return file_m / working_m;
  return 1.0;
}

bool DesignToStorageMap(double k_xy, double k_z, DesignStorageMap* map) {
  *map = DesignStorageMap{};
  const WorkingUnits& u = VMworking_units();
  if (!(u.xy_storage_units > 0.0f) || !(u.z_storage_units > 0.0f)) return false;
  const double units[3] = {u.xy_storage_units, u.xy_storage_units, u.z_storage_units};
  const double k[3] = {k_xy, k_xy, k_z};
  DesignStorageMap m;
  for (int i = 0; i < 3; ++i) {
    // storage = (file x k - origin) x storage units
    m.scale[i] = k[i] * units[i];
    m.shift[i] = -static_cast<double>(u.origin[i]) * units[i];
    if (!std::isfinite(m.scale[i]) || !(m.scale[i] > 0.0) || !std::isfinite(m.shift[i])) return false;
  }
  *map = m;
  return true;
}

void DgnUnitInWorkingUnits(const DesignFileHeader* header, double* k_xy, double* k_z) {
  char master[3] = {0, 0, 0};
  if (header) std::memcpy(master, header->master_unit, 2);
  const WorkingUnits& u = VMworking_units();
  *k_xy = DesignUnitInWorkingUnits(master, u.xy_unit_name);
  *k_z = DesignUnitInWorkingUnits(master, u.z_unit_name);
}

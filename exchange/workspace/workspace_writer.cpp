// Writing workspace files (see workspace_file.h).
#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "display/display_kinds.h"
#include "display/display_record.h"
#include "exchange/points/number_text.h"
#include "exchange/workspace/workspace_file.h"
#include "exchange/workspace/workspace_text.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/sample_source.h"
#include "model/status_codes.h"
#include "model/variogram_models.h"
#include "model/volume_io.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/files.h"
#include "shading/color_table_file.h"
#include "shading/shader.h"

using quandor::exchange::append_real;
using namespace quandor::exchange::workspace_text;

namespace {

// ---- lines --------------------------------------------------------------------

void begin(std::string& out, int tag) {
  out += WorkspaceTagTable[tag];
}

void keyword(std::string& out, int tag) {
  begin(out, tag);
  out += '\n';
}

void int_line(std::string& out, int tag, long long value) {
  begin(out, tag);
  out += ' ';
  out += std::to_string(value);
  out += '\n';
}

template <class T>
void reals(std::string& out, const T* values, int count) {
  for (int i = 0; i < count; ++i) {
    out += ' ';
    append_real(out, values[i]);
  }
}

template <class T>
void real_line(std::string& out, int tag, const T* values, int count) {
  begin(out, tag);
  reals(out, values, count);
  out += '\n';
}

void real_line(std::string& out, int tag, double value) { real_line(out, tag, &value, 1); }
void float_line(std::string& out, int tag, float value) { real_line(out, tag, &value, 1); }

// A text that takes the rest of its line: one line, whatever it holds.
void append_line_text(std::string& out, const char* text, std::size_t limit) {
  const std::size_t n = text ? strnlen(text, limit) : 0;
  for (std::size_t i = 0; i < n; ++i) out += (text[i] == '\n' || text[i] == '\r') ? ' ' : text[i];
}

void text_line(std::string& out, int tag, const char* text, std::size_t limit = kMaxLineBytes) {
  begin(out, tag);
  out += ' ';
  append_line_text(out, text, limit);
  out += '\n';
}

// A colour and its label: the label follows after one blank (none when
// the label is empty), so a label that starts with a digit stays a label.
void color_label_line(std::string& out, int tag, const float* values, int count, const char* label) {
  begin(out, tag);
  reals(out, values, count);
  const std::size_t n = label ? strnlen(label, kShaderLabelSize - 1) : 0;
  if (n > 0) {
    out += ' ';
    append_line_text(out, label, n);
  }
  out += '\n';
}

// ---- positions and fractions ------------------------------------------------------

// Position of a shader in the list, DefaultShader 0; 0 for one not in it.
int shader_number(const Shader* shader) {
  int n = 1;
  for (const Shader* s = DefaultShader.next; s; s = s->next, ++n)
    if (s == shader) return n;
  return 0;
}

void block_line(std::string& out, const IndexBlock& b, const unsigned n[3]) {
  const double f[6] = {index_fraction(b.i0, n[0]), index_fraction(b.i1, n[0]), index_fraction(b.j0, n[1]),
                       index_fraction(b.j1, n[1]), index_fraction(b.k0, n[2]), index_fraction(b.k1, n[2])};
  real_line(out, kTagDisplayBlock, f, 6);
}

void field_line(std::string& out, int tag, const Field* field) {
  text_line(out, tag, field ? field->name : "", kFieldNameSize - 1);
}

bool writable_kind(int kind) {
  const DisplayKindRow* row = VMdisplay_kind_row(kind);
  return row && kind >= 1 && row->saved && g_displayKindNames[kind][0] != '\0';
}

// Displays of the dataset that are written, in ring order.
std::vector<DisplayRecord*> written_displays(Dataset* ds) {
  std::vector<DisplayRecord*> list;
  if (!ds || !ds->displays) return list;
  DisplayRecord* d = ds->displays;
  do {
    if (writable_kind(d->kind)) list.push_back(d);
    d = d->next;
  } while (d && d != ds->displays);
  return list;
}

// The line tag of each value a display kind saves (display_kinds.h).
constexpr int kItemTags[kDisplayItemCount] = {
    kTagDisplayColor,      kTagDisplayBlock,        kTagDisplayIsoField,    kTagDisplayShadeField,
    kTagDisplayBlobField,  kTagDisplayThreshold,    kTagDisplayLow,         kTagDisplayHigh,
    kTagDisplayParameter,  kTagDisplayAxis,         kTagDisplayCx,          kTagDisplayCy,
    kTagDisplayCz,         kTagDisplayCorner,       kTagDisplayPlanePitch,  kTagDisplayPlaneYaw,
    kTagDisplayPlaneDist,  kTagDisplayPlane,        kTagDisplayEnvelopVal,  kTagDisplayEnvelopTol,
    kTagDisplayEnvelopFlag, kTagDisplaySrcValMin,   kTagDisplaySrcValMax,   kTagDisplaySrcWgtMin,
    kTagDisplaySrcWgtMax,
};

// Writes a kind's values as the lines of its display section.
class KindLines : public DisplayItemWriter {
 public:
  KindLines(std::string& out, const Dataset* dataset) : out_(out) { axis_counts(dataset, n_); }
  void put_floats(DisplayItem item, const float* values, int count) override {
    real_line(out_, kItemTags[item], values, count);
  }
  void put_reals(DisplayItem item, const double* values, int count) override {
    real_line(out_, kItemTags[item], values, count);
  }
  void put_integer(DisplayItem item, long long value) override { int_line(out_, kItemTags[item], value); }
  void put_field(DisplayItem item, const Field* field) override { field_line(out_, kItemTags[item], field); }
  void put_block(const IndexBlock& b) override { block_line(out_, b, n_); }
  void put_fraction(DisplayItem item, std::uint32_t index, int axis) override {
    real_line(out_, kItemTags[item], index_fraction(index, n_[axis]));
  }

 private:
  std::string& out_;
  unsigned n_[3];
};

void kind_lines(std::string& out, DisplayRecord* d) {
  const DisplayKindRow* row = VMdisplay_kind_row(d->kind);
  if (!row || !row->save) return;
  KindLines lines(out, d->dataset);
  row->save(d, lines);
}

bool is_point_dataset(const Dataset* ds) { return ds->grid && ds->grid->type == kGridPoints; }

bool in_ring(const Workspace* ws, std::vector<Dataset*>& out) {
  out.clear();
  if (!ws || !ws->datasets) return false;
  Dataset* d = ws->datasets;
  for (int i = 0; i < ws->ndatasets && d; ++i, d = d->next) {
    out.push_back(d);
    if (d->next == ws->datasets) break;
  }
  return !out.empty();
}

// The folder of the workspace file being written; names of files in or
// below it are written relative to it.
std::string g_saveFolder;

bool is_structured(const Dataset* ds) { return ds->grid && ds->grid->type == kGridStructured; }

const char* name_of(const Dataset* ds) { return ds->name ? ds->name : ""; }

// Asks for the volume file of a dataset that needs one; the chosen name is
// kept in the dataset.
enum class Asked { kChosen, kCancelled, kFailed };
Asked ask_volume_file(Dataset* ds) {
  VolumeFileDialogRequest request;
  request.open = false;
  // A save may ask for several datasets in turn: each dialog names its own.
  request.title = quandor::status::format_message(kTextVolumeFileForDataset, "%s", name_of(ds));
  // The folder of the volume files last used, else beside the workspace
  // being written (not wherever the program was started).
  GetRememberedDirectory(request.initial_folder, kDirectoryVolumeFiles);
  if (request.initial_folder.empty()) request.initial_folder = g_saveFolder;
  // Named after the dataset, and free: never a file the save then refuses.
  request.file_name = FreeVolumeFileName(ds, request.initial_folder);
  std::string ext, description;
  LoadMessageString(kTextVolumeFilesExt, ext);
  LoadMessageString(kTextVolumeFilesName, description);
  request.default_extension = ext;
  request.filter = description + " (*." + ext + ")|*." + ext + "||";
  request.flags = 0x2 | 0x4 | 0x10 | 0x800 | 0x2000 | 0x8000;
  request.help_context = kHelpSaveDatasetAs;
  std::vector<std::string> paths;
  if (!volume_file_ui().run_file_dialog(request, paths) || paths.empty() || paths.front().empty())
    return Asked::kCancelled;
  // The dataset keeps the file's full name, whatever the current folder
  // is when the workspace is written or read again.
  std::error_code ec;
  std::string chosen = std::filesystem::absolute(paths.front(), ec).lexically_normal().string();
  if (ec) chosen = paths.front();
  if (chosen.size() >= sizeof ds->volume_file) {
    ShowMessage(kStatusWorkspaceVolumeNotWritten, kShowMessageBox, 0, "%s%s%s", name_of(ds), chosen.c_str(), "");
    return Asked::kFailed;
  }
  std::memcpy(ds->volume_file, chosen.c_str(), chosen.size() + 1);
  return Asked::kChosen;
}

// Writes the volume file of a dataset that exists only in memory.
bool write_volume(Dataset* ds) {
  int status = kStatusSuccess;
  WriteDatasetVolume(ds->volume_file, ds, 1, 4, &status);
  if (status != kStatusSuccess) {
    std::string why;
    if (status == kStatusVolumeFieldNamesClash)
      why = VolumeFieldNamesClash(ds);
    else
      LoadMessageString(status, why);
    ShowMessage(kStatusWorkspaceVolumeNotWritten, kShowMessageBox, 0, "%s%s%s", name_of(ds), ds->volume_file,
                why.c_str());
    return false;
  }
  ds->flags &= ~kDatasetDerived;
  return true;
}

// A dataset of a volume file that cannot keep it there. One whose file
// does not hold its name (renamed when it was loaded because its name was
// taken, or renamed since, in Dataset Information too): read from that
// file again it would come back under the file's name, or clash with the
// dataset that has it, and writing it there would put the new name over
// what the file holds for every workspace that names it. One changed since
// it was loaded or saved, and so written with the workspace, whose file
// holds more than it (other objects, or no volume file at all): writing it
// there would lose the rest. Either is kept in a volume file of its own,
// under its name, that the user chooses.
bool needs_own_file(const Dataset* ds) {
  if (!is_structured(ds) || ds->volume_file[0] == '\0') return false;
  if (ds->flags & kDatasetDerived) return !VolumeFileTakesDataset(ds);
  return ds->name && VolumeFileHoldsName(ds->volume_file, ds->name) == 0;
}

// Every dataset the workspace keeps lives in a file under its own name: a
// dataset without one (made by an operation, the grid builder, the test
// dataset, ...) or whose volume file cannot keep it (needs_own_file) is
// asked for one, and these datasets and those on structured grids changed
// since they were loaded or saved are written to their volume files before
// the workspace.
// Cancel in any file dialog cancels the whole save: every dataset asked
// keeps the file it had and nothing is written.
int prepare_datasets(const std::vector<Dataset*>& datasets) {
  // The datasets asked for a file in this save, with the file each had.
  std::vector<std::pair<Dataset*, std::string>> asked;
  std::vector<Dataset*> written;
  // Datasets asked whose files were not written keep the file they had.
  auto forget = [&asked, &written] {
    for (auto& [ds, before] : asked)
      if (std::find(written.begin(), written.end(), ds) == written.end())
        std::memcpy(ds->volume_file, before.c_str(), before.size() + 1);
  };
  for (Dataset* ds : datasets) {
    if (ds->volume_file[0] != '\0' && !needs_own_file(ds)) continue;
    if (!is_structured(ds)) {
      // Only a structured grid can go to a volume file.
      ShowMessage(kStatusWorkspaceDatasetWithoutFile, kShowMessageBox, 0, "%s", name_of(ds));
      forget();
      return kStatusWorkspaceVolumeNotWritten;
    }
    const std::string before = ds->volume_file;
    const Asked answer = ask_volume_file(ds);
    if (answer != Asked::kChosen) {
      forget();
      return answer == Asked::kCancelled ? int{kStatusSaveAsCancelled} : int{kStatusWorkspaceVolumeNotWritten};
    }
    asked.emplace_back(ds, before);
    // The file of another dataset of the workspace (already, or chosen in
    // this save) is not written over.
    if (RefuseVolumeFileOfAnother(ds, ds->volume_file, kStatusWorkspaceVolumeTaken)) {
      forget();
      return kStatusWorkspaceVolumeNotWritten;
    }
  }
  // Which datasets are written, and none of them when one cannot be: its
  // volume file would keep two of its fields under one name.
  std::vector<Dataset*> to_write;
  for (Dataset* ds : datasets) {
    // A point dataset is kept as the scattered-point file it was read from,
    // named with its columns: changed since (renamed, a field edited,
    // moved), it is still read from that file again, which is never
    // written here.
    if (!is_structured(ds)) continue;
    const bool is_new = std::any_of(asked.begin(), asked.end(), [ds](const auto& a) { return a.first == ds; });
    if (!is_new && !(ds->flags & kDatasetDerived)) continue;
    const std::string clash = VolumeFieldNamesClash(ds);
    if (!clash.empty()) {
      ShowMessage(kStatusWorkspaceVolumeNotWritten, kShowMessageBox, 0, "%s%s%s", name_of(ds), ds->volume_file,
                  clash.c_str());
      forget();
      return kStatusWorkspaceVolumeNotWritten;
    }
    to_write.push_back(ds);
  }
  for (Dataset* ds : to_write) {
    if (!write_volume(ds)) {
      forget();
      return kStatusWorkspaceVolumeNotWritten;
    }
    written.push_back(ds);
  }
  return kStatusSuccess;
}

int display_count(const Dataset* ds) {
  int n = 0;
  if (const DisplayRecord* d = ds->displays) {
    do {
      ++n;
      d = d->next;
    } while (d && d != ds->displays);
  }
  return n;
}

// A workspace file does not keep tetrahedral meshes: the user is told
// which datasets and how many displays a save leaves out before anything
// is written. OK saves the rest; Cancel saves nothing.
bool confirm_left_out(const std::vector<Dataset*>& left_out) {
  if (left_out.empty()) return true;
  namespace st = quandor::status;
  std::string list;
  for (const Dataset* ds : left_out) {
    const int displays = display_count(ds);
    if (!list.empty()) list += ", ";
    list += displays == 0   ? st::format_message(kTextLeftOutDataset, "%s", name_of(ds))
            : displays == 1 ? st::format_message(kTextLeftOutDatasetDisplay, "%s", name_of(ds))
                            : st::format_message(kTextLeftOutDatasetDisplays, "%s%d", name_of(ds), displays);
  }
  const std::string text = st::format_message(kStatusWorkspaceMeshesLeftOut, "%s", list.c_str());
  namespace hk = quandor::hooks;
  return hk::ui().message_box(text, st::kMessageBoxCaption, hk::kMbOkCancel | hk::kMbIconWarning) == hk::kIdOk;
}

// Writes `text` to a new file beside `path`, in pieces of 64 KiB, and
// renames it over `path`. 0, or why not as an errno value (EIO when the
// cause is not known).
int write_beside(const char* path, const std::string& text) {
  quandor::sys::ReplacingFile out;
  std::FILE* f = out.create(path) ? out.open_stream() : nullptr;
  if (!f) return out.error() != 0 ? out.error() : EIO;
  constexpr std::size_t kPiece = 1 << 16;
  errno = 0;
  for (std::size_t done = 0; done < text.size(); done += kPiece)
    if (!quandor::sys::put_bytes(f, text.data() + done, std::min(text.size() - done, kPiece)))
      return errno != 0 ? errno : EIO;
  if (out.commit()) return 0;
  return out.error() != 0 ? out.error() : EIO;
}

}  // namespace

// ---- section writers ---------------------------------------------------------------

std::string VMws_file_name_for(const char* file, const char* folder) {
  if (!file || !*file) return std::string();
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec).lexically_normal();
  if (ec) return file;
  if (!folder || !*folder) return absolute.string();
  fs::path base = fs::absolute(folder, ec).lexically_normal();
  if (ec) return absolute.string();
  if (!base.has_filename()) base = base.parent_path();
  const fs::path relative = absolute.lexically_relative(base);
  // Only a file in the folder or below it is named relative to it.
  if (relative.empty() || relative == "." || *relative.begin() == "..") return absolute.string();
  return relative.string();
}

int VMws_write_userprefs(std::string& out) {
  keyword(out, kTagUserPref);
  int caching = 0;
  VMget_graphics_caching(&caching);
  int_line(out, kTagPrefCache, caching);
  // No setting stands behind the cascade value.
  int_line(out, kTagPrefCascade, 0);
  float_line(out, kTagPrefZScale, z_scale);
  keyword(out, kTagEnd);
  return kStatusSuccess;
}

int VMws_write_shaders(std::string& out) {
  for (const Shader* s = DefaultShader.next; s; s = s->next) {
    keyword(out, kTagShader);
    text_line(out, kTagShaderName, s->name ? s->name : "");
    int_line(out, kTagShaderFlags, s->flags);
    float_line(out, kTagShaderAmbient, s->lighting.ambient);
    float_line(out, kTagShaderDiffuse, s->lighting.diffuse);
    float_line(out, kTagShaderHighlight, s->lighting.highlight);
    real_line(out, kTagShaderHighlightColor, s->lighting.highlight_color, 3);
    float_line(out, kTagShaderGloss, s->lighting.gloss);
    float_line(out, kTagShaderAlpha, s->lighting.alpha);
    real_line(out, kTagShaderObjectColor, s->lighting.object_color, 3);
    const int n = s->nlevels > 0 ? s->nlevels : 0;
    int_line(out, kTagShaderNLevels, n);
    color_label_line(out, kTagShaderBelow, s->below_color, 3, s->below_label);
    color_label_line(out, kTagShaderAbove, s->above_color, 3, s->above_label);
    real_line(out, kTagShaderBlend, s->blend_color, 3);
    for (int i = 0; i < n; ++i) {
      const float v[4] = {s->level[i], s->color[i][0], s->color[i][1], s->color[i][2]};
      color_label_line(out, kTagShaderColor, v, 4, s->label[i]);
    }
    keyword(out, kTagEnd);
  }
  return kStatusSuccess;
}

// "TAG text": a line outside the tag table.
void named_line(std::string& out, const char* tag, const std::string& text) {
  out += tag;
  out += ' ';
  append_line_text(out, text.c_str(), kMaxLineBytes);
  out += '\n';
}

// The lines that say how a point dataset was read from a CSV, GSLIB or LAS
// file (see workspace_file.h), when it still names the file it was read
// from; nothing for any other dataset.
void sample_source_lines(std::string& out, const Dataset* ds) {
  const SampleSource* source = VMsample_source(ds);
  if (!source || source->paths.empty() || source->paths[0] != ds->volume_file) return;
  const char* forms[] = {"", "CSV", "GSLIB", "LAS"};
  if (source->form < 1 || source->form > 3) return;
  std::vector<std::string> files;
  for (const std::string& p : source->paths) {
    files.push_back(VMws_file_name_for(p.c_str(), g_saveFolder.c_str()));
    if (files.back().empty() || files.back().find_first_of("\r\n") != std::string::npos) return;
  }
  named_line(out, kSamplesFormTag, forms[source->form]);
  const auto column = [&out](const char* tag, const SampleSourceColumn& c) {
    named_line(out, tag, std::to_string(c.number + 1) + " " + c.name);
  };
  const auto real = [](double v) {
    std::string text;
    if (std::isfinite(v)) append_real(text, v);
    else text = "none";
    return text;
  };
  if (source->form == 3) {
    for (const std::string& curve : source->curves) named_line(out, kSamplesCurveTag, curve);
    for (std::size_t w = 0; w < files.size(); ++w) {
      named_line(out, kSamplesWellTag, files[w]);
      for (const SampleSource::Place& place : source->places)
        if (place.path == source->paths[w]) {
          named_line(out, kSamplesPlaceTag, real(place.x) + " " + real(place.y) + " " + real(place.reference));
          break;
        }
    }
    return;
  }
  column(kSamplesXTag, source->x);
  column(kSamplesYTag, source->y);
  column(kSamplesZTag, source->z);
  for (const SampleSourceColumn& c : source->values) column(kSamplesValueTag, c);
  if (source->use_missing) named_line(out, kSamplesMissingTag, real(source->missing));
}

int VMws_write_dataset(std::string& out, Dataset* ds) {
  const std::size_t start = out.size();
  keyword(out, kTagDataset);
  if (is_point_dataset(ds)) {
    const auto* g = static_cast<const PointGrid*>(ds->grid);
    int_line(out, kTagSrcptNcols, g->source_columns);
    for (int s = 0; s < ds->nfields; ++s) {
      const Field* f = ds->fields[s];
      if (!f || (f->flags & kFieldCoordinate)) continue;
      int_line(out, kTagSrcptCol, f->source_column);
      text_line(out, kTagSrcptColName, f->name, kFieldNameSize - 1);
    }
    sample_source_lines(out, ds);
  }
  const std::string file = VMws_file_name_for(ds->volume_file, g_saveFolder.c_str());
  if (file.empty() || file.find_first_of("\r\n") != std::string::npos) {
    out.resize(start);
    return kStatusWorkspaceVolumeNotWritten;
  }
  // A volume file of several objects: the section names the object that
  // is this dataset (saving gave every dataset a file that holds its
  // name), so that reading it brings back this dataset alone. Readers
  // that do not know the line skip it and load every object, as before.
  const char* name = name_of(ds);
  if (!is_point_dataset(ds) && *name && !std::strpbrk(name, "\r\n") && VolumeFileObjectCount(ds->volume_file) > 1 &&
      VolumeFileHoldsName(ds->volume_file, name) == 1) {
    out += kDatasetObjectTag;
    out += ' ';
    out += name;
    out += '\n';
  }
  text_line(out, kTagDatasetFilename, file.c_str());
  // The current display's position among the displays written.
  const std::vector<DisplayRecord*> written = written_displays(ds);
  int position = 0;
  for (std::size_t i = 0; i < written.size(); ++i)
    if (written[i] == ds->current_display) position = static_cast<int>(i);
  int_line(out, kTagActiveGc, position);
  // The variogram models kept for its fields: each field's name, then its
  // model's line, after FILENAME (the dataset is loaded by then).
  for (const auto& [field, model] : VMvariogram_models(ds)) {
    Field* f = nullptr;
    if (!VMfind_field(ds, field.c_str(), 0, &f) || !f || (f->flags & kFieldCoordinate)) continue;
    if (model.find_first_of("\r\n") != std::string::npos || std::strpbrk(f->name, "\r\n")) continue;
    out += kVariogramFieldTag;
    out += ' ';
    out += f->name;
    out += '\n';
    out += kVariogramModelTag;
    out += ' ';
    out += model;
    out += '\n';
  }
  keyword(out, kTagEnd);
  return kStatusSuccess;
}

int VMws_write_displays(std::string& out, Dataset* ds) {
  if (!ds || !ds->displays) return kStatusSuccess;
  DisplayRecord* d = ds->displays;
  do {
    if (!writable_kind(d->kind)) {
      // Only this display is left out; the others of the dataset follow.
      ShowMessage(kStatusDisplayKindRefused, kShowMessageBox, 0, "%d", static_cast<int>(d->kind));
    } else {
      keyword(out, kTagDisplay);
      text_line(out, kTagDisplayType, g_displayKindNames[d->kind], kDisplayKindNameSize - 1);
      int_line(out, kTagDisplayLevel, d->level);
      int_line(out, kTagDisplayFlags, d->flags);
      int_line(out, kTagDisplayShaderNum, shader_number(d->shader));
      kind_lines(out, d);
      int_line(out, kTagDisplayMode, d->mode);
      float_line(out, kTagDisplayTransparency, d->transparency);
      keyword(out, kTagEnd);
    }
    d = d->next;
  } while (d && d != ds->displays);
  return kStatusSuccess;
}

int VMws_write_annotation(std::string& out) {
  Workspace* ws = nullptr;
  int code = 0;
  if (VMget_workspace(&ws, &code) != kStatusSuccess || !ws->annotation) return kStatusSuccess;
  const AnnotationSettings& a = *ws->annotation;
  keyword(out, kTagAnnotation);
  real_line(out, kTagAnnoColor, a.color, 3);
  float_line(out, kTagAnnoTextScale, a.text_scale);
  int_line(out, kTagAnnoLevel, a.level);
  if (a.display_units) keyword(out, kTagAnnoDispUnits);
  // An axis that is off keeps its spacing and digits too (the x axis's
  // digits label every axis, so the labels depend on them): when an axis is
  // off, the spacings and digits of all three axes go on one line each
  // before the first ANNO.AXIS line, where a reader that knows only the
  // per-axis lines has no axis selected and passes them over.
  if (!a.axis_on[0] || !a.axis_on[1] || !a.axis_on[2]) {
    real_line(out, kTagAnnoAxisDelta, a.tick_delta, 3);
    begin(out, kTagAnnoAxisSigDig);
    for (int digits : a.significant_digits) {
      out += ' ';
      out += std::to_string(digits);
    }
    out += '\n';
  }
  for (int axis = 0; axis < 3; ++axis) {
    if (!a.axis_on[axis]) continue;
    int_line(out, kTagAnnoAxis, axis);
    float_line(out, kTagAnnoAxisDelta, a.tick_delta[axis]);
    int_line(out, kTagAnnoAxisSigDig, a.significant_digits[axis]);
  }
  keyword(out, kTagEnd);
  return kStatusSuccess;
}

int VMws_write_legend(std::string& out) {
  const WorkspaceLegend& l = VMws_legend();
  if (!l.present) return kStatusSuccess;
  keyword(out, kTagLegend);
  text_line(out, kTagLegendTitle, l.title.c_str());
  text_line(out, kTagLegendLabel, l.bottom_label.c_str());
  int_line(out, kTagLegendOrient, l.vertical ? 1 : 0);
  int_line(out, kTagLegendPrecision, l.precision);
  text_line(out, kTagLegendShader, l.shader_name.c_str());
  keyword(out, kTagEnd);
  return kStatusSuccess;
}

int VMws_write_workingunits(std::string& out) {
  const WorkingUnits& u = VMworking_units();
  keyword(out, kTagWorkingUnits);
  if (u.units_flags == 1) {
    int_line(out, kTagUnitsFlags, 0);
    text_line(out, kTagUnitsFilename, VMws_file_name_for(u.units_file.c_str(), g_saveFolder.c_str()).c_str());
  } else {
    int_line(out, kTagUnitsFlags, 1);
    text_line(out, kTagUnitsXyUnits, u.xy_unit_name.c_str());
    text_line(out, kTagUnitsZUnits, u.z_unit_name.c_str());
    float_line(out, kTagUnitsXyUors, u.xy_storage_units);
    float_line(out, kTagUnitsZUors, u.z_storage_units);
    float_line(out, kTagUnitsXOrigin, u.origin[0]);
    float_line(out, kTagUnitsYOrigin, u.origin[1]);
    float_line(out, kTagUnitsZOrigin, u.origin[2]);
  }
  keyword(out, kTagEnd);
  return kStatusSuccess;
}

int VMws_write_views(std::string& out) {
  const std::vector<ViewRecord>& views = VMws_views().views;
  if (views.empty()) return kStatusSuccess;
  // Views that could not be read back are not kept: the workspace then
  // opens fitted, as one written before views were kept.
  for (const ViewRecord& v : views)
    if (view_record_fault(v)) return kStatusSuccess;
  keyword(out, kTagViews);
  for (const ViewRecord& v : views) int_line(out, kTagViewId, v.id);
  for (const ViewRecord& v : views)
    if (v.active) int_line(out, kTagViewActive, v.id);
  keyword(out, kTagEnd);
  for (const ViewRecord& v : views) {
    keyword(out, kTagView);
    int_line(out, kTagViewId, v.id);
    if (v.placed) {
      int_line(out, kTagViewX, v.x);
      int_line(out, kTagViewY, v.y);
      int_line(out, kTagViewWidth, v.width);
      int_line(out, kTagViewHeight, v.height);
      // Only a window not shown as placed says how it was shown.
      if (v.window_state != 0) int_line(out, kTagViewState, v.window_state);
    }
    begin(out, kTagViewLevel);
    for (std::uint16_t word : v.layers) {
      out += ' ';
      out += std::to_string(word);
    }
    out += '\n';
    int_line(out, kTagViewStandard, v.standard_view);
    int_line(out, kTagViewProjection, v.perspective ? 1 : 0);
    int_line(out, kTagViewFlags, v.user_centre ? kViewFlagUserCentre : 0);
    if (v.has_model_box) real_line(out, kTagViewMbc, v.model_box, 6);
    const double camera[6] = {v.azimuth, v.declination, v.distance, v.field, v.fitted_field, v.distance_factor};
    real_line(out, kTagViewCamera, camera, 6);
    real_line(out, kTagViewVrp, v.vrp, 3);
    real_line(out, kTagViewVpn, v.vpn, 3);
    real_line(out, kTagViewVup, v.vup, 3);
    if (v.has_view_volume) real_line(out, kTagViewPlaneLimits, v.view_volume, 4);
    if (v.has_depth_range) {
      real_line(out, kTagViewFrontPlane, v.near_plane);
      real_line(out, kTagViewBackPlane, v.far_plane);
    }
    float_line(out, kTagViewZScale, v.z_scale);
    real_line(out, kTagViewLightDirection, v.light, 3);
    keyword(out, kTagEnd);
  }
  return kStatusSuccess;
}

// ---- the whole file ------------------------------------------------------------------

int VMws_save(const char* path) { return VMws_save(path, nullptr); }

int VMws_save(const char* path, int* system_error) {
  Workspace* ws = nullptr;
  int code = 0;
  if (VMget_workspace(&ws, &code) != kStatusSuccess || ws->ndatasets == 0 || !ws->datasets)
    return kStatusNothingToSave;
  auto not_written = [system_error](int why) {
    if (system_error) *system_error = why;
    return kStatusWorkspaceNotWritten;
  };
  if (!path || !*path) return not_written(ENOENT);
  // A file there that the user may not write (protected, read-only) is
  // kept as it is, although a rename in a folder the user may write would
  // replace it; asked first, before any dataset's volume file is written.
  if (const int refused = quandor::sys::replacement_refused(path)) return not_written(refused);
  try {
    std::vector<Dataset*> datasets, meshes;
    in_ring(ws, datasets);
    const auto is_mesh = [](const Dataset* ds) { return ds->grid && ds->grid->type == kGridFemMesh; };
    std::copy_if(datasets.begin(), datasets.end(), std::back_inserter(meshes), is_mesh);
    datasets.erase(std::remove_if(datasets.begin(), datasets.end(), is_mesh), datasets.end());
    if (!confirm_left_out(meshes)) return kStatusSaveAsCancelled;
    // The workspace's folder: new volume files are proposed there, and file
    // names in or below it are written relative to it.
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::absolute(path, ec).lexically_normal();
    struct SaveFolder {
      explicit SaveFolder(std::string folder) { g_saveFolder = std::move(folder); }
      ~SaveFolder() { g_saveFolder.clear(); }
    } folder(ec ? std::string() : target.parent_path().string());
    // 1. The volume files of datasets not yet saved.
    const int prepared = prepare_datasets(datasets);
    if (prepared != kStatusSuccess) return prepared;
    // 2. The text.
    std::string text;
    text.reserve(4096);
    text += kWorkspaceMagic;
    text += '\n';
    text += std::to_string(kWorkspaceVersion);
    text += '\n';
    VMws_write_userprefs(text);
    VMws_write_shaders(text);
    for (Dataset* ds : datasets) {
      if (VMws_write_dataset(text, ds) != kStatusSuccess) {
        // No line of the file names an empty file.
        ShowMessage(kStatusWorkspaceDatasetWithoutFile, kShowMessageBox, 0, "%s", name_of(ds));
        return kStatusWorkspaceVolumeNotWritten;
      }
      VMws_write_displays(text, ds);
    }
    VMws_write_annotation(text);
    VMws_write_legend(text);
    VMws_write_workingunits(text);
    VMws_write_views(text);
    // 3. Beside the target, then over it.
    if (const int why = write_beside(path, text)) return not_written(why);
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  }
  // The shaders can also be kept in a colour-table file.
  if (DefaultShader.next) OnSaveColorTable();
  return kStatusSuccess;
}

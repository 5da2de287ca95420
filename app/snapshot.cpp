// Snapshots and clipboard copies (see snapshot.h).
#include "app/snapshot.h"

#include <rastkit.h>
#include <sys/stat.h>

#include <cstdio>
#include <new>

#include "app/frame_port.h"
#include "app/preferences.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/volume_io.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/files.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/dialog.h"
#include "views/interrupt.h"
#include "views/views.h"

namespace {

// The kStatus values are returned to callers; the two kMessage values only select texts to show.
constexpr int kStatusBadFormat = 28054;
constexpr int kStatusSnapshotCancelled = 28435;
constexpr int kStatusCannotCreate = 28444;
constexpr int kStatusRasterFailed = 28162;
constexpr int kMessageCannotCreate = 28509;
constexpr int kMessageConfirmOverwrite = 28532;
constexpr int kSnapshotDirectoryType = 5;

constexpr int kHdrWidth = 1;
constexpr int kHdrHeight = 2;
constexpr int kHdrDataType = 3;
constexpr int kHdrOrientation = 9;
constexpr int kHdrCompression = 501;
// Matched against the standard column of kSnapshotFormats; only row 0 has it, so only format 0 is
// stored bottom row first.
constexpr int kStandardBmp = 4;
constexpr int kOrientationBottomFirst = 6;
constexpr int kOrientationTopFirst = 4;

bool default_confirm(const std::string& text) {
  // OK and Cancel with the question icon; 1 is OK.
  return quandor::hooks::ui().message_box(text, "Quandor", 0x1 | 0x20) == 1;
}

// A path that stat cannot reach for whatever reason counts as absent, and a folder of that name
// counts as present.
bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// The row index is also the index into SnapshotSettings::formats and the position in the dialog's
// combo, so reordering rows changes what a stored format means. A compression of -1 leaves that
// header field unset, while 0 is written: row 4 sets 5, row 5 sets 0, row 0 sets nothing.
const SnapshotFormatRow kSnapshotFormats[8] = {
    {28521, 28528, 28512, 4, 28, -1}, {28519, 28527, 28510, 0, 27, -1}, {28519, 28528, 28510, 0, 28, -1},
    {28523, 28527, 28514, 5, 27, -1}, {28520, 28527, 28511, 1, 27, 5},  {28520, 28528, 28511, 1, 28, 0},
    {28522, 28527, 28513, 3, 27, 1},  {28522, 28528, 28513, 3, 28, 0},
};

SnapshotSettings g_snapshotSettings;
// Stays 0 until the first snapshot or the first opening of the options dialog fills the record;
// after that the user's choices are kept.
int g_snapshotSettingsReady = 0;

// The static is built on the first call, so services can be installed at any point, including
// before main.
SnapshotServices& snapshot_services() {
  static SnapshotServices services;
  return services;
}

// Each pixel is tested by itself, so a row partly outside the image gets black only for the
// outside part. This source has no failing case and returns true even for a row wholly outside.
bool ImageSnapshotSource::read_row(int y, int x0, int count, std::uint8_t* red, std::uint8_t* green,
                                   std::uint8_t* blue) {
  for (int i = 0; i < count; ++i) {
    const int x = x0 + i;
    if (y < 0 || y >= height_ || x < 0 || x >= width_) {
      red[i] = green[i] = blue[i] = 0;
      continue;
    }
    // Four bytes per pixel, alpha skipped: with width 100, row 2 and column 3 give (2 * 100 + 3) *
    // 4 = 812. The product is formed in size_t, so large images do not overflow int.
    const std::uint8_t* p = &rgba_[(std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 4];
    red[i] = p[0];
    green[i] = p[1];
    blue[i] = p[2];
  }
  return true;
}

// Resets the rectangle, options, texts and path but not dc. A second call would discard what the
// user chose, hence the ready flag at both callers.
int InitSnapshotSettings(SnapshotSettings* settings) {
  settings->left = 0;
  settings->top = 0;
  settings->right = 100;
  settings->bottom = 100;
  settings->format = 0;
  settings->auto_number = 1;
  settings->no_confirmation = 1;
  for (int i = 0; i < 8; ++i) {
    LoadMessageString(kSnapshotFormats[i].name_id, settings->formats[i].name);
    LoadMessageString(kSnapshotFormats[i].compression_id, settings->formats[i].compression);
    LoadMessageString(kSnapshotFormats[i].extension_id, settings->formats[i].extension);
  }
  std::string folder;
  GetRememberedDirectory(folder, kSnapshotDirectoryType);
  // With no remembered folder the path is relative and refers to the working directory.
  settings->path = folder.empty() ? "vusnap0.bmp" : folder + "/vusnap0.bmp";
  return kStatusSuccess;
}

int WriteSnapshotImage(SnapshotSettings* s) {
  // The edges themselves are left out on all four sides: left 0 and right 100 give 99 columns, 1
  // to 99. A rectangle with nothing inside returns success and writes no file.
  const int width = s->right - s->left - 1;
  const int height = s->bottom - s->top - 1;
  if (height <= 0 || width <= 0) return kStatusSuccess;
  // Percent per row, computed after the test above so that height is not zero; 200 rows give 0.5.
  const double step = 100.0 / height;
  // Both ends are checked: a negative index would read before the table.
  if (s->format < 0 || s->format > 7) return kStatusBadFormat;
  const SnapshotFormatRow& row = kSnapshotFormats[s->format];

  // The question is asked only when a file would be replaced.
  if (s->no_confirmation == 0 && file_exists(s->path)) {
    const std::string text = quandor::status::format_message(kMessageConfirmOverwrite, "%s", s->path.c_str());
    // An installed service takes precedence over the message box. A refusal returns before the
    // temporary file is created, so there is nothing to undo.
    auto confirm = snapshot_services().confirm ? snapshot_services().confirm : default_confirm;
    if (!confirm(text)) return kStatusSnapshotCancelled;
  }

  // Written beside the target and renamed over it at the end.
  quandor::sys::ReplacingFile replacing;
  // Null means either that the temporary file could not be created or that the raster library
  // could not open it; both take the same exit.
  RFILE* h = replacing.create(s->path, ".partXXXXXX") ? rkl_open_w(replacing.temporary().c_str()) : nullptr;
  if (!h) {
    replacing.abandon();
    ShowMessage(kMessageCannotCreate, kShowMessageBox, 0, "%s", s->path.c_str());
    return kStatusCannotCreate;
  }
  // For failures once the file is open: the handle is closed before the temporary file is given
  // up, and clearing it keeps a second call from closing it twice.
  auto discard = [&] {
    if (h) rkl_close(h);
    h = nullptr;
    replacing.abandon();
  };

  const bool bmp = row.standard == kStandardBmp;
  // The setter takes addresses, so the constant table values are copied into locals first.
  int standard = row.standard, dtype = row.data_type;
  int orientation = bmp ? kOrientationBottomFirst : kOrientationTopFirst;
  int compression = row.compression, w = width, hgt = height;
  // The chain stops at the first refused field. The header is written last because it must contain
  // all the fields set before it.
  bool ok = rkl_set_hdr_data(h, RKL_HDR_STANDARD, &standard) == 0 && rkl_set_hdr_data(h, kHdrDataType, &dtype) == 0 &&
            rkl_set_hdr_data(h, kHdrOrientation, &orientation) == 0 &&
            (compression < 0 || rkl_set_hdr_data(h, kHdrCompression, &compression) == 0) &&
            rkl_set_hdr_data(h, kHdrWidth, &w) == 0 && rkl_set_hdr_data(h, kHdrHeight, &hgt) == 0 &&
            rkl_write_header(h) == 0;
  if (!ok) {
    discard();
    return kStatusRasterFailed;
  }

  std::vector<std::uint8_t> red, green, blue;
  // Caught here so that running out of memory still closes and abandons the open file and becomes
  // a status.
  try {
    red.resize(std::size_t(width));
    green.resize(std::size_t(width));
    blue.resize(std::size_t(width));
  } catch (const std::bad_alloc&) {
    discard();
    return kStatusNoMemory;
  }

  // Clears a stop request left from earlier work, which would otherwise end this snapshot after
  // its first row.
  g_abortRequested = 0;
  // All early returns lie above this line, so each begin is matched by the EndInterruptible below.
  BeginInterruptible();
  ShowProgress(0);
  double progress = 0;
  bool failed = false, stopped = false;
  for (int i = 0; i < height; ++i) {
    // The captured rows are top + 1 .. bottom - 1, columns left + 1 ..
    // right - 1; BMP stores the bottom row first.
    const int y = bmp ? s->bottom - 1 - i : s->top + 1 + i;
    bool line_ok = s->dc && s->dc->read_row(y, s->left + 1, width, red.data(), green.data(), blue.data());
    // A missing source, an unreadable row or a refused line only sets the flag; the loop runs on
    // and the result is decided after it.
    if (!line_ok || rkl_put_rgb_line(h, red.data(), green.data(), blue.data()) != 0) failed = true;
    progress += step;
    ShowProgress(int(progress));
    // Polled once per row after the row is handled, so a stop during the last row still cancels
    // the snapshot.
    if (g_abortRequested) {
      stopped = true;
      break;
    }
  }
  int status = kStatusSuccess;
  // A stop outranks a failure: if both happened, the caller sees the cancelled status.
  if (stopped) {
    status = kStatusSnapshotCancelled;
  } else if (failed) {
    status = kStatusRasterFailed;
  }
  if (status == kStatusSuccess) {
    rkl_close(h);
    h = nullptr;
    // A close whose pending writes fail removes the incomplete file, and
    // the rename then fails.
    if (!replacing.commit()) {
      status = kStatusRasterFailed;
    }
  } else {
    discard();
  }
  ClearProgress();
  EndInterruptible();
  g_abortRequested = 0;
  return status;
}

// The global record borrows `dc` only for the duration of the write. The pointer is cleared
// afterwards because the source may be a local of the caller, as in OnSnapshot.
int TakeSnapshot(SnapshotSource* dc, int left, int top, int right, int bottom) {
  if (!g_snapshotSettingsReady) {
    InitSnapshotSettings(&g_snapshotSettings);
    g_snapshotSettingsReady = 1;
  }
  SnapshotSettings& s = g_snapshotSettings;
  s.dc = dc;
  s.left = left;
  s.top = top;
  s.right = right;
  s.bottom = bottom;
  const int status = WriteSnapshotImage(&s);
  s.dc = nullptr;
  // Done after the write, so the path then names the next file; a failed or cancelled snapshot
  // keeps its number for the next try.
  if (status == kStatusSuccess && s.auto_number) IncrementFileNumber(s.path);
  return status;
}

int OnSnapshot() {
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  if (!quandor::views::active_view_image(&rgba, &w, &h)) return 1;
  // The view's client rectangle: rows and columns 1 .. size - 1 are kept.
  ImageSnapshotSource source(std::move(rgba), w, h);
  // A 640 x 480 view therefore gives a file of 639 x 479 pixels.
  return TakeSnapshot(&source, 0, 0, w, h);
}

// Unlike WriteSnapshotImage, left and top are included here: 0 to 100 copies 100 columns, 0 to 99.
// Without an installed clipboard service the copy fails with a beep.
bool CopyRectToClipboard(SnapshotSource* dc, int left, int top, int right, int bottom) {
  const int w = right - left, h = bottom - top;
  auto put = snapshot_services().set_clipboard_image;
  if (!dc || w <= 0 || h <= 0 || !put) {
    std::fputc('\a', stderr);
    return false;
  }
  std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
  std::vector<std::uint8_t> r(std::size_t(w), 0), g(std::size_t(w), 0), b(std::size_t(w), 0);
  for (int y = 0; y < h; ++y) {
    dc->read_row(top + y, left, w, r.data(), g.data(), b.data());
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      p[0] = r[std::size_t(x)];
      p[1] = g[std::size_t(x)];
      p[2] = b[std::size_t(x)];
      // The source delivers no alpha, so each pixel is made opaque.
      p[3] = 255;
    }
  }
  if (!put(rgba, w, h)) {
    std::fputc('\a', stderr);
    return false;
  }
  return true;
}

bool CopyWindowToClipboard(COglView* view) {
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  if (!view || !quandor::views::view_image(*view, &rgba, &w, &h)) {
    std::fputc('\a', stderr);
    return false;
  }
  ImageSnapshotSource source(std::move(rgba), w, h);
  return CopyRectToClipboard(&source, 0, 0, w, h);
}

// The result can be dropped because a failed copy has already beeped.
void OnEditCopy() {
  if (COglView* view = quandor::views::active_view()) CopyWindowToClipboard(view);
}

// The last '.' of the file name (a dot in a folder name is not an
// extension); npos when the name has none.
static std::size_t extension_dot(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // In "/a.b/shot" the dot at 2 lies before the slash at 4, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

// `extension` comes without its dot: "tif" turns both "shot.bmp" and "shot" into "shot.tif".
void ReplaceExtension(std::string& path, const std::string& extension) {
  const std::size_t dot = extension_dot(path);
  if (dot == std::string::npos)
    path += "." + extension;
  else
    path = path.substr(0, dot + 1) + extension;
}

// A position outside the text is ignored; the text never changes length.
void ReplaceCharAt(std::string& text, int position, char c) {
  if (position >= 0 && std::size_t(position) < text.size()) text[std::size_t(position)] = c;
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters are overwritten in place, so the name keeps its length: "shot19.bmp" becomes
// "shot20.bmp", and "vusnap9.bmp" becomes "vusna10.bmp".
int IncrementFileNumber(std::string& path) {
  if (path.empty()) return 0;
  const std::size_t dot = extension_dot(path);
  const int e = dot == std::string::npos ? int(path.size()) : int(dot);
  int p = e - 1;
  // Nothing stands before the extension, as in ".bmp"; the path is left alone.
  if (p < 0) return 1;
  // A last character that is no digit is replaced by 0 and then counted up: "shot.bmp" becomes
  // "sho1.bmp".
  if (!is_digit(path[std::size_t(p)])) ReplaceCharAt(path, p, '0');
  if (path[std::size_t(p)] == '9') {
    ReplaceCharAt(path, p, '0');
    // Carry into the character to the left; where there is none, "9.bmp" simply becomes "0.bmp".
    --p;
    if (p < 0) return 1;
    if (!is_digit(path[std::size_t(p)])) ReplaceCharAt(path, p, '0');
    // Two digits only: 99 wraps to 00 (an older snapshot may then be
    // replaced when confirmation is off).
    if (path[std::size_t(p)] == '9') {
      ReplaceCharAt(path, p, '0');
      return 1;
    }
    ReplaceCharAt(path, p, char(path[std::size_t(p)] + 1));
    return 1;
  }
  ReplaceCharAt(path, p, char(path[std::size_t(p)] + 1));
  return 1;
}

// ---- the options dialog (template 234) -------------------------------------

namespace {

namespace ui = quandor::ui;

constexpr int kIdcFormat = 1138;
constexpr int kIdcPath = 1578;
constexpr int kIdcBrowse = 1579;
constexpr int kIdcAutoNumber = 1580;
constexpr int kIdcNoConfirm = 102;
constexpr int kSnapshotTemplate = 234;

}  // namespace

// The pointer is kept, not a copy, so the settings must outlive the dialog.
CSnapshotDlg::CSnapshotDlg(SnapshotSettings* settings) : ui::Dialog(kSnapshotTemplate), settings_(settings) {
  on(kIdcFormat, ui::Notify::CloseUp, [this] { OnFormatCloseUp(); });
  on(kIdcBrowse, ui::Notify::Clicked, [this] { OnBrowse(); });
}

// Works on copies of the path and the two options, so that Cancel can drop the edits. The members
// must be loaded before UpdateData(false) carries them into the controls.
bool CSnapshotDlg::OnInitDialog() {
  RestoreWindowPlacement(this, kSnapshotTemplate);
  ui::Dialog::OnInitDialog();
  auto_number = settings_->auto_number;
  path = settings_->path;
  no_confirmation = settings_->no_confirmation;
  if (settings_->format < 0) settings_->format = 0;
  format_index = settings_->format;
  if (ui::Control* combo = GetDlgItem(kIdcFormat)) {
    // Entries are added in table order, which lets the selection index serve directly as the
    // format index.
    combo->reset_content();
    for (const SnapshotFormat& f : settings_->formats) combo->add_string(f.name + f.compression);
  }
  UpdateData(false);
  // The format is not part of DoDataExchange, so the selection is set by hand here and read by
  // hand in OnOK.
  if (ui::Control* combo = GetDlgItem(kIdcFormat)) combo->set_cur_sel(settings_->format);
  set_focus(kIdcPath);
  // False goes with the focus having been set here, as is usual for Windows dialogs.
  return false;
}

// Serves both directions: UpdateData(false) fills the controls from the members, UpdateData(true)
// reads them back.
void CSnapshotDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_check(dx, kIdcAutoNumber, auto_number);
  ui::exchange_text(dx, kIdcPath, path);
  ui::exchange_check(dx, kIdcNoConfirm, no_confirmation);
}

// Falls back to the stored format when the combo is missing, has no selection or gives an index
// outside 0 to 7, because callers index `formats` with the result.
int CSnapshotDlg::chosen_format() const {
  const ui::Control* combo = GetDlgItem(kIdcFormat);
  const int sel = combo ? combo->cur_sel() : -1;
  return sel >= 0 && sel < 8 ? sel : settings_->format;
}

void CSnapshotDlg::OnFormatCloseUp() {
  format_index = chosen_format();
  // Read from the control, since the user may have typed since the last exchange. The settings
  // themselves wait for OnOK.
  path = GetDlgItemText(kIdcPath);
  ReplaceExtension(path, settings_->formats[format_index].extension);
  SetDlgItemText(kIdcPath, path);
  set_focus(kIdcPath);
}

void CSnapshotDlg::OnBrowse() {
  const SnapshotFormat& f = settings_->formats[chosen_format()];
  ui::FileDialogRequest request;
  request.open = false;
  // One pair of shown text and pattern, closed by two bars: for the extension "bmp" it ends in "
  // (*.bmp)|*.bmp||".
  request.filter = f.name + " (*." + f.extension + ")|*." + f.extension + "||";
  request.default_extension = f.extension;
  request.file_name = GetDlgItemText(kIdcPath);
  request.flags = ui::kOfnOverwritePrompt | ui::kOfnHideReadOnly | ui::kOfnShowHelp | ui::kOfnPathMustExist;
  request.parent = this;
  const ui::FileDialogResult result = ui::backend().file_dialog(request);
  // A cancelled file dialog leaves the typed path as it was; an accepted one changes the text
  // only, not the format.
  if (result.accepted && !result.paths.empty()) SetDlgItemText(kIdcPath, result.paths.front());
  set_focus(kIdcPath);
}

void CSnapshotDlg::OnOK() {
  // If the exchange fails, the dialog stays open and no setting has been touched.
  if (!UpdateData(true)) return;
  const ui::Control* combo = GetDlgItem(kIdcFormat);
  // Taken from the combo and not from format_index, which is only updated when the list closes.
  if (combo && combo->cur_sel() >= 0) settings_->format = combo->cur_sel();
  settings_->path = path;
  settings_->auto_number = auto_number;
  settings_->no_confirmation = no_confirmation;
  SaveWindowPlacement(this, kSnapshotTemplate);
  EndDialog(1);
}

// Keeps the window placement but copies none of the edits into the settings.
void CSnapshotDlg::OnCancel() {
  SaveWindowPlacement(this, kSnapshotTemplate);
  EndDialog(2);
}

// Only edits the options and takes no snapshot. The return of DoModal is not needed because OnOK
// has already stored the choices.
void OnSnapshotDialog() {
  if (!g_snapshotSettingsReady) {
    InitSnapshotSettings(&g_snapshotSettings);
    g_snapshotSettingsReady = 1;
  }
  CSnapshotDlg dlg(&g_snapshotSettings);
  dlg.DoModal();
}

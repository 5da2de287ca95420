// Snapshots of a view (or of a dragged screen rectangle) to a raster image
// file through rastkit, and copies of a view to the clipboard.
//
// One global settings record holds the format (an index into the table of
// eight variants: BMP, the library's own format compressed and not, PCX,
// TIFF with LZW and without, Targa run-length and not), the file path and
// two options. After a successful snapshot the number at the end of the
// file name grows by one (vusnap0.bmp, vusnap1.bmp, ...).
//
// Pixels are read from a SnapshotSource in whole rows: a view's image read
// back at once, or an image of the screen region. The file is written
// beside its target and renamed over it only when every line was written,
// so a failed or stopped snapshot leaves no half-written file (and an
// older file of that name stays as it was).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the pixels come from (the original took them from a device
// context): rows counted from the top, columns from the left.
class COglView;

class SnapshotSource {
 public:
  virtual ~SnapshotSource() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Row `y`, columns x0 .. x0 + count - 1, into three planes; pixels
  // outside the source read as black. False when the row cannot be read.
  virtual bool read_row(int y, int x0, int count, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue) = 0;
};

// A source over an RGBA8 image held in memory, rows top-down.
class ImageSnapshotSource : public SnapshotSource {
 public:
  ImageSnapshotSource(std::vector<std::uint8_t> rgba, int width, int height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  bool read_row(int y, int x0, int count, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue) override;

 private:
  std::vector<std::uint8_t> rgba_;
  int width_;
  int height_;
};

struct SnapshotFormat {
  std::string name;
  std::string compression;
  std::string extension;
};

struct SnapshotSettings {
  int left = 0, top = 0, right = 100, bottom = 100;
  int format = 0;
  int auto_number = 1;
  int no_confirmation = 1;
  SnapshotSource* dc = nullptr;
  SnapshotFormat formats[8];
  std::string path;
};

// The raster standard, data type and compression (-1: none set) of each
// format index.
struct SnapshotFormatRow {
  int name_id, compression_id, extension_id;
  int standard, data_type, compression;
};
extern const SnapshotFormatRow kSnapshotFormats[8];

extern SnapshotSettings g_snapshotSettings;
extern int g_snapshotSettingsReady;

// Defaults and the 24 format texts; 28433.
int InitSnapshotSettings(SnapshotSettings* settings);
// Writes the file named by the settings; a status (28433, 28054, 28435,
// 28444, 28162, 28094).
int WriteSnapshotImage(SnapshotSettings* settings);
// Stores the source and rectangle, writes, and advances the file number on
// success when auto number is on.
int TakeSnapshot(SnapshotSource* dc, int left, int top, int right, int bottom);
// Document commands 32902 and 32814: the active view; 1 without one.
int OnSnapshot();
// Document command 32908: the options dialog (template 234).
void OnSnapshotDialog();
// The view's copy command (57634): CopyWindowToClipboard on the active
// view; nothing without one.
void OnEditCopy();
// The client area of `view`'s window (its picture as shown) to the
// clipboard as an image; false without a picture or when the clipboard
// cannot take it (a beep is sounded).
bool CopyWindowToClipboard(COglView* view);
// `dc`'s rectangle to the clipboard as an image; false when the clipboard
// cannot take it (a beep is sounded).
bool CopyRectToClipboard(SnapshotSource* dc, int left, int top, int right, int bottom);

// Everything after the last '.' becomes `extension` (appended after a new
// '.' when there is none).
void ReplaceExtension(std::string& path, const std::string& extension);
void ReplaceCharAt(std::string& text, int position, char c);
// Treats the two characters before the extension as a decimal counter
// (see snapshot.cpp); 0 for an empty path, else 1.
int IncrementFileNumber(std::string& path);

// What a snapshot asks of the frame; the frame installs them, tests replace
// them. `confirm` answers the overwrite question (true: go on).
struct SnapshotServices {
  bool (*confirm)(const std::string& text) = nullptr;
  // Puts an RGBA8 image on the clipboard (dots per inch for its size).
  bool (*set_clipboard_image)(const std::vector<std::uint8_t>& rgba, int width, int height) = nullptr;
};
SnapshotServices& snapshot_services();

#include "platform/ui/core/dialog.h"

// The snapshot options dialog (template 234): format combo 1138, path 1578,
// browse 1579, auto number 1580, no confirmation 102.
class CSnapshotDlg : public quandor::ui::Dialog {
 public:
  explicit CSnapshotDlg(SnapshotSettings* settings);
  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  int auto_number = 1;
  std::string path;
  int no_confirmation = 1;
  int format_index = 0;

 private:
  int chosen_format() const;
  void OnFormatCloseUp();
  void OnBrowse();
  SnapshotSettings* settings_;
};

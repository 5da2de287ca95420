// The pick-point tool (template 132): places the current dataset so that
// the minimum corner of its grid box lands on a point picked in a view or
// typed in working units, keeping every applied placement on an undo list.
// A grid-outline display of the dataset serves as a marker that follows
// the mouse while live preview is on.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "platform/ui/core/dialog.h"

struct Dataset;
struct DisplayRecord;

// One applied position (grid translation x, y, z, storage units), in double
// precision: a dataset placed at map coordinates keeps the place typed or
// picked to a millionth of its size.
class CPickPointRecord {
 public:
  CPickPointRecord(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  virtual ~CPickPointRecord() = default;
  double x, y, z;
};

class CPickPointDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 132;
  enum : int {
    kDataset = 1170, kX = 1013, kY = 1014, kZ = 1015, kUnitX = 1577, kUnitY = 1578, kUnitZ = 1579,
    kLivePreview = 1007, kApply = 3, kUndo = 1357,
  };

  explicit CPickPointDlg(quandor::ui::Window* owner);
  ~CPickPointDlg() override;

  bool Create();
  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  long OnMessage(const quandor::ui::Message& message) override;
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override { delete this; }

  // Loads the current dataset; 1, or 0 without one.
  int LoadDataset();
  // Reads X, Y, Z from the edits (working units) into storage coordinates.
  // For a kill focus, a failed exchange runs Undo instead.
  void ReadEdits(bool kill_focus);
  void OnApply();
  void OnUndo();
  void OnDatasetChanged();
  // A view pick at a client point of the active view: down (0), drag (1), up (2).
  void OnPick(int phase, int x, int y);
  void ShowPosition();

  // Where a world point places the dataset: world minus the grid box
  // minimum (standing at the grid's origin, null for 0: the translation is
  // the grid matrix's, relative to the origin), z times the vertical
  // exaggeration.
  static void PlacementOfWorldPoint(const double world[3], const float box[6], float z_scale, double out[3],
                                    const double origin[3] = nullptr);

  Dataset* dataset() const { return dataset_; }
  DisplayRecord* marker() const { return marker_; }
  double position(int axis) const { return xyz_[axis]; }
  std::size_t undo_count() const { return undo_.size(); }
  int live_preview() const { return live_preview_; }

 private:
  void SetTranslation(const double xyz[3]);
  void RedrawAround();
  void FreeMarker();
  void Close(bool apply);

  quandor::ui::Window* owner_;
  Dataset* dataset_ = nullptr;
  double initial_[3] = {0, 0, 0};
  int initial_changed_ = 0;
  std::list<std::unique_ptr<CPickPointRecord>> undo_;
  DisplayRecord* marker_ = nullptr;
  int marker_status_ = 28433;
  int add_status_ = 28433;
  double xyz_[3] = {0, 0, 0};
  std::string x_text_, y_text_, z_text_;
  std::string units_[3] = {"UOR", "UOR", "UOR"};
  int live_preview_ = 0;
  bool loaded_ = false;
  bool suspended_ = false;
};

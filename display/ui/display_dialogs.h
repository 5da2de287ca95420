// The property dialogs of the display kinds and their sub-dialogs.
//
// Every dialog works on the DisplayEditSession of the display command that
// opened it: it changes the session's display record in place and draws it
// in every view at each change that shapes the display (a live preview);
// OK commits, Cancel reverts, Apply commits and goes on. The eleven dialogs
// share one frame (CDisplayDlgFrame: title, level, shader, colour field,
// dataset list, level picker, block range, transparency, Apply, OK,
// Cancel); each kind adds its own controls.
//
// The three sub-dialogs (block range 181, level picker 182, transparency
// 237) are run through RunBlockRangeDialog, RunLevelPickerDialog and
// RunTransparencyDialog.
//
// User-interface thread only; the dialogs own nothing of the model.
#pragma once

#include <cstdint>
#include <string>

#include "dialog_kit/dialog_combos.h"
#include "dialog_kit/dialog_helpers.h"
#include "display/display_record.h"
#include "display/ui/edit_session.h"
#include "display/ui/slice_axis.h"
#include "model/workspace.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/dialog.h"
#include "shading/color_word.h"

struct Dataset;
struct Field;
struct Shader;

namespace quandor::display {

// Status codes of the display dialogs' sessions and commands.
inline constexpr int kStatusDialogCancelled = 28435;

// Title strings: new, editing; then one per kind.
inline constexpr int kTitleNew = 28492;
inline constexpr int kTitleEdit = 28493;

// The units text of a field; empty for a coordinate field or none.
std::string FieldUnits(const Field* field);

}  // namespace quandor::display

// --- the common frame ---

class CDisplayDlgFrame : public quandor::ui::Dialog {
 public:
  enum Control : int {
    kApply = 3,
    kLevelPickerButton = 1158,
    kBlockButton = 1160,
    kTransparencyButton = 1624,
    kShaderEditButton = 1266,
    kDatasetList = 1170,
    kShaderList = 1323,
    kColorFieldList = 1324,
    kLevelEdit = 1325,
  };
  CDisplayDlgFrame(int template_id, int kind_title_id, DisplayEditSession& session, quandor::ui::Window* parent);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnHScroll(int code, int position, quandor::ui::Control* bar) override;

  // Loads the controls from the session's display.
  virtual void LoadControls() = 0;
  // Copies the dialog's level (and kind-specific values) into the display.
  virtual void SyncLevel();

  Dataset* dataset() const { return m_session.dataset; }
  DisplayRecord* display() const { return m_session.display; }
  void MarkChangedAndDraw();
  void FocusOk() { set_focus(quandor::ui::kIdOk); }
  // Title: the new or edit string followed by the kind's title.
  void SetTitle();

  DisplayEditSession& m_session;
  int m_level = 1;
  int m_kindTitle = 0;
  bool m_applied = false;

 protected:
  // Overridable steps of the frame's handlers.
  virtual void ExchangeValues(quandor::ui::DataExchange&) {}
  virtual void OnSlider(int, int, int) {}
  virtual void OnApply();
  virtual void OnShaderSelected();
  virtual void OnColorFieldSelected();
  virtual void OnDatasetSelected();
  virtual void OnBlockRange();
  virtual void OnLevelPicker();
  virtual void OnTransparency();
  virtual void OnLevelTyped();
  // When the lists act (drop-down closed, or every selection change) and
  // whether they move the focus to OK.
  bool m_listsOnSelChange = false;
  bool m_focusAfterShader = false;
  bool m_focusAfterColorField = false;
  bool m_focusAfterDataset = false;
  bool m_drawAfterDatasetChange = true;
  bool m_focusAfterButtons = true;
  int m_datasetFilter = 0;  // FillDatasetComboByType's filter: 0 structured grids, 1 point grids
  // Shared parts of LoadControls.
  // Its start: the kind's parameters (null without a display) after the
  // shade field is taken from them or given to them, the value field when
  // the kind keeps one (`value_field`) defaulted to the dataset's current
  // field, the level read and the shader edit begun.
  template <class Params>
  Params* BeginLoadControls(Field* Params::*value_field = nullptr) {
    if (!display()) return nullptr;
    auto* p = VMdisplay_params<Params>(display());
    TakeShadeField(&p->shade_field);
    if (value_field && !(p->*value_field) && dataset()) p->*value_field = dataset()->current_field;
    m_level = display()->level;
    BeginShaderEdit();
    return p;
  }
  void TakeShadeField(Field** shade_field);
  void BeginShaderEdit();
  void FillFrameLists(Field* shade_field, bool color_field_first = false);
  // Registers a list handler on the frame's selection rule.
  void OnList(int id, std::function<void()> handler);
};

// --- isosurface (171) ---
class CIsosurfaceDisplayDlg : public CDisplayDlgFrame {
 public:
  static constexpr int IDD = 171;
  enum Control : int { kIsoField = 1450, kUnits = 1451, kBar = 1448, kMinLabel = 1446, kMaxLabel = 1447, kEdit = 1449 };
  explicit CIsosurfaceDisplayDlg(DisplayEditSession& session, quandor::ui::Window* parent = nullptr);
  void LoadControls() override;
  void LoadThresholdRange();

  float m_threshold = 0, m_min = 0, m_max = 0;
  CScrollEditFloat m_bar;

 protected:
  void ExchangeValues(quandor::ui::DataExchange& dx) override { m_bar.Exchange(dx); }
  void OnSlider(int id, int code, int position) override;
  void StoreThreshold(float value);
};

// --- value band (173) and range slice (186) ---
class CIsoBandDisplayDlg : public CDisplayDlgFrame {
 public:
  static constexpr int IDD = 173;
  enum Control : int {
    kBandField = 1450, kLowBar = 1466, kLowEdit = 1467, kHighBar = 1165, kHighEdit = 1002,
    kMinLabel = 1446, kMaxLabel = 1447, kUnitsLow = 1468, kUnitsHigh = 1469,
  };
  explicit CIsoBandDisplayDlg(DisplayEditSession& session, quandor::ui::Window* parent = nullptr);
  void LoadControls() override;
  void LoadBandRanges();

  float m_low = 0, m_high = 0, m_min = 0, m_max = 0;
  CScrollEditFloat m_lowBar, m_highBar;

 protected:
  void ExchangeValues(quandor::ui::DataExchange& dx) override;
  void OnSlider(int id, int code, int position) override;
  void OnApply() override;
  void OnDatasetSelected() override;
  void Store(bool high, float value);
};

// The slice dialogs take the axis picker's control ids (kAxisLabel, kAxisI,
// kIndexEdit, ...) from display/ui/slice_axis.h.
class CRangeSliceDisplayDlg : public CDisplayDlgFrame, public quandor::display::SliceAxisControls {
 public:
  static constexpr int IDD = 186;
  enum Control : int {
    kBandField = 1331, kLowBar = 1332, kHighBar = 1333, kLowEdit = 1334, kHighEdit = 1335,
    kMinLabel = 1446, kMaxLabel = 1447, kUnitsLow = 1336, kUnitsHigh = 1337,
  };
  explicit CRangeSliceDisplayDlg(DisplayEditSession& session, quandor::ui::Window* parent = nullptr);
  void LoadControls() override;
  void LoadBandRanges();
  void StoreParameters();
  void SetAxis(int axis);

  float m_low = 0, m_high = 0, m_min = 0, m_max = 0;
  int m_axis = 0, m_index = 0;
  CScrollEditFloat m_lowBar, m_highBar;
  CScrollEditInt m_indexBar;

 protected:
  void ExchangeValues(quandor::ui::DataExchange& dx) override;
  void OnSlider(int id, int code, int position) override;
  void OnBlockRange() override;
  void Change(int which, double value);
};

// --- slice (185) and cut-away (170) ---
class CSliceDisplayDlg : public CDisplayDlgFrame, public quandor::display::SliceAxisControls {
 public:
  static constexpr int IDD = 185;
  explicit CSliceDisplayDlg(DisplayEditSession& session, quandor::ui::Window* parent = nullptr);
  void LoadControls() override;
  void LoadIndexRange();
  void StoreParameters();
  void SetAxis(int axis);

  int m_axis = 0, m_index = 0;
  CScrollEditInt m_indexBar;

 protected:
  void ExchangeValues(quandor::ui::DataExchange& dx) override { m_indexBar.Exchange(dx); }
  void OnSlider(int id, int code, int position) override;
  void OnBlockRange() override;
};

// The hot squares of the cut-away corner picture, offsets from the
// picture's top-left corner (right and bottom excluded); -1 outside all.
int CutawayCornerAt(int dx, int dy);

class CCutawayDisplayDlg : public CDisplayDlgFrame {
 public:
  static constexpr int IDD = 170;
  static constexpr int kPictureBitmap = 151;
  enum Control : int {
    kCornerList = 1142, kPicture = 1502,
    kCzBar = 1452, kCyBar = 1453, kCxBar = 1454, kCzEdit = 1455, kCyEdit = 1456, kCxEdit = 1457,
  };
  explicit CCutawayDisplayDlg(DisplayEditSession& session, quandor::ui::Window* parent = nullptr);
  bool OnInitDialog() override;
  void OnLButtonDown(quandor::ui::Point client) override;
  void LoadControls() override;
  void LoadCutRanges();
  void StoreParameters();
  void SetCorner(int corner);
  // The corner picture with its hot squares, the current corner marked.
  void PaintPicture();

  int m_corner = 0;
  int m_cut[3] = {};  // CX, CY, CZ
  CScrollEditInt m_cutBar[3];
  int m_pictureX = 0, m_pictureY = 0, m_pictureW = 95, m_pictureH = 90;

 protected:
  void ExchangeValues(quandor::ui::DataExchange& dx) override;
  void OnSlider(int id, int code, int position) override;
  void OnBlockRange() override;
};

// --- block (166), boundary (167), grid outline (169) ---
class CBlockDisplayDlg : public CDisplayDlgFrame {
 public:
  static constexpr int IDD = 166;
  explicit CBlockDisplayDlg(DisplayEditSession& session, quandor::ui::Window* parent = nullptr);
  void LoadControls() override;
};

class CBoundaryDisplayDlg : public CDisplayDlgFrame {
 public:
  static constexpr int IDD = 167;
  explicit CBoundaryDisplayDlg(DisplayEditSession& session, quandor::ui::Window* parent = nullptr);
  void LoadControls() override;
};

class CGridOutlineDisplayDlg : public CDisplayDlgFrame {
 public:
  static constexpr int IDD = 169;
  enum Control : int { kSwatch = 1159 };
  explicit CGridOutlineDisplayDlg(DisplayEditSession& session, quandor::ui::Window* parent = nullptr);
  bool OnInitDialog() override;
  void OnLButtonDown(quandor::ui::Point client) override;
  void OnPaint() override;
  void LoadControls() override;
};

// --- envelope (168) ---
class CEnvelopeDisplayDlg : public CDisplayDlgFrame {
 public:
  static constexpr int IDD = 168;
  enum Control : int {
    kField = 1450, kUnits = 1451, kBar = 1448, kMinLabel = 1446, kMaxLabel = 1447, kEdit = 1449,
    kTolerance = 1004, kMethod0 = 1464, kMethod1 = 1465,
  };
  explicit CEnvelopeDisplayDlg(DisplayEditSession& session, quandor::ui::Window* parent = nullptr);
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void LoadControls() override;
  void SyncLevel() override;
  void LoadEnvelopeRange();
  void StoreParameters();

  float m_value = 0, m_min = 0, m_max = 0, m_tolerance = 0;
  int m_method = 0;
  CScrollEditFloat m_bar;

 protected:
  void ExchangeValues(quandor::ui::DataExchange& dx) override;
  void OnSlider(int id, int code, int position) override;
};

// --- oblique plane (187) ---
class CPlaneDisplayDlg : public CDisplayDlgFrame {
 public:
  static constexpr int IDD = 187;
  static constexpr int kPictureBitmap = 199;
  enum Control : int {
    kPitchBar = 1336, kPitchEdit = 1337, kYawBar = 1338, kYawEdit = 1339, kDistBar = 1340, kDistEdit = 1341,
    kPicture = 1502,
  };
  explicit CPlaneDisplayDlg(DisplayEditSession& session, quandor::ui::Window* parent = nullptr);
  bool OnInitDialog() override;
  void LoadControls() override;
  void LoadPlane();
  void StoreParameters();

  float m_pitch = 0, m_yaw = 0, m_distance = 0;
  CScrollEditFloat m_pitchBar, m_yawBar, m_distBar;

 protected:
  void ExchangeValues(quandor::ui::DataExchange& dx) override;
  void OnSlider(int id, int code, int position) override;
  void OnBlockRange() override;
};

// --- source points (188) ---

// Weight scale (working units per storage unit) and weight limit (a tenth
// of the largest working extent) of a grid box (xmin, xmax, ymin, ymax,
// zmin, zmax in storage units) whose corners are `wmin`, `wmax` in working
// units. A box without extent gives scale 1 and limit 0.
void SourcePointWeightScale(const float box[6], const double wmin[3], const double wmax[3], float* scale,
                            float* limit);

class CSourcePointDisplayDlg : public CDisplayDlgFrame {
 public:
  static constexpr int IDD = 188;
  enum Control : int {
    kValMinBar = 1342, kValMaxBar = 1343, kValMinEdit = 1344, kValMaxEdit = 1345,
    kWgtMinBar = 1336, kWgtMinEdit = 1337, kWgtMaxBar = 1338, kWgtMaxEdit = 1339,
    kValMinLabel = 1446, kValMaxLabel = 1447, kWgtMinLabel = 1470, kWgtMaxLabel = 1471,
    kUnits1 = 1347, kUnits2 = 1348, kXyUnit1 = 1349, kXyUnit2 = 1350,
  };
  explicit CSourcePointDisplayDlg(DisplayEditSession& session, quandor::ui::Window* parent = nullptr);
  void LoadControls() override;
  void LoadValueRanges();
  void LoadWeightRanges();
  void StoreParameters();

  float m_valMin = 0, m_valMax = 0, m_wgtMin = 0, m_wgtMax = 0;
  float m_rangeMin = 0, m_rangeMax = 0, m_weightLimit = 0, m_scale = 1;
  std::string m_xyUnit;
  CScrollEditFloat m_valMinBar, m_valMaxBar, m_wgtMinBar, m_wgtMaxBar;

 protected:
  void ExchangeValues(quandor::ui::DataExchange& dx) override;
  void OnSlider(int id, int code, int position) override;
  void OnColorFieldSelected() override;
  void Change(int which, float value);
};

// --- sub-dialogs ---

class CDisplayBlockDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 181;
  explicit CDisplayBlockDlg(quandor::ui::Window* parent = nullptr);
  // Bounds in the order k0, k1, j0, j1, i0, i1, each a minimum and a maximum.
  void SetBlock(DisplayRecord* display, IndexBlock* block, int k0min, int k0max, int k1min, int k1max, int j0min,
                int j0max, int j1min, int j1max, int i0min, int i0max, int i1min, int i1max);
  void GetBlock(std::uint32_t* i0, std::uint32_t* i1, std::uint32_t* j0, std::uint32_t* j1, std::uint32_t* k0,
                std::uint32_t* k1) const;

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnHScroll(int code, int position, quandor::ui::Control* bar) override;

  // Values in the order k0, k1, j0, j1, i0, i1.
  int m_max[6] = {10, 10, 10, 10, 10, 10};
  int m_min[6] = {};
  int m_value[6] = {0, 10, 0, 10, 0, 10};
  int m_start[6] = {0, 10, 0, 10, 0, 10};
  CScrollEditInt m_bars[6];
  DisplayRecord* m_display = nullptr;
  IndexBlock* m_block = nullptr;

  // Stores value v of slot `slot` (and its partner when the pair crossed)
  // into the dialog and the block, with the preview around it.
  void ChangeValue(int slot, int v);

 private:
  void Preview();
  void WriteBlock(int slot);
  void OnEditKillFocus(int slot);
};

class CLevelPickerDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 182;
  static constexpr int kFirstCell = 1146;
  static constexpr int kResetButton = 4;
  explicit CLevelPickerDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnLButtonDown(quandor::ui::Point client) override;
  // Mouse move with the key state (only the left button alone drags).
  void OnMouseMove(unsigned key_state, quandor::ui::Point client);
  // Sets up the grid geometry from controls 1498 and 1499.
  void MeasureGrid();
  // The level at a client point, 0 when none; then the highlighting.
  int LevelAt(int x, int y) const;
  void HitTest(int x, int y);
  void Reset();

  std::int16_t m_level = 0;
  std::int16_t m_startLevel = 0;
  int m_highlighted = 0;
  int m_gridLeft = 0, m_gridTop = 0, m_gridRight = 0, m_gridBottom = 0;
  int m_gap = 0, m_columns = 10, m_cellHeight = 0, m_cellWidth = 0;

 private:
  void Highlight(int cell);
};

struct TransparencySettings {
  float transparency;
  std::int32_t mode;
  std::int32_t lines_only;
};

class CTransparencyDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 237;
  enum Control : int { kFilled = 1011, kWire = 1012, kSketch = 1015, kBar = 1619, kEdit = 1620 };
  CTransparencyDlg(TransparencySettings* settings, quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnHScroll(int code, int position, quandor::ui::Control* bar) override;

  int m_mode = 0;
  TransparencySettings* m_settings;
  int m_percent = 0;
  CScrollEditInt m_bar;
};

// The transparency percentage shown for a transparency (truncated).
int TransparencyPercent(float transparency);

// --- runners ---
int RunBlockRangeDialog(unsigned ni, unsigned nj, unsigned nk, IndexBlock* block, DisplayRecord* display);
int RunLevelPickerDialog(int* level, DisplayRecord* display);
// Reads the control; 1 when the typed value lay in 1..63.
int ReadDisplayLevel(quandor::ui::Dialog* dialog, int control_id, int* level, DisplayRecord* display);
int RunTransparencyDialog(DisplayRecord* display);

// --- commands ---

// Installs the runner that opens each kind's property dialog for the edit
// session (call once at start-up).
void InstallDisplayDialogs();
// How many kinds' dialogs the kind table and the dialog table of the
// display dialogs disagree on (a template without a dialog, a dialog of
// another template or of a kind without one); 0 when they agree.
int DisplayDialogCoverage();

// Document command handlers: new display of a kind (each returns the
// session status), edit and delete the current display, display list.
int OnNewIsosurfaceDisplay();   // 32794
int OnNewSliceDisplay();        // 32797
int OnNewIsoBandDisplay();      // 32795
int OnNewCutawayDisplay();      // 32791
int OnNewBlockDisplay();        // 32796
int OnNewBoundaryDisplay();     // 32793
int OnNewPlaneDisplay();        // 32800
int OnNewGridOutlineDisplay();  // 32792
int OnNewRangeSliceDisplay();   // 32799
int OnNewEnvelopeDisplay();     // 32798
int OnNewSourcePointDisplay();  // 32801
int OnEditDisplay();            // 32803
int OnDeleteDisplay();          // 32804

// The display list dialog belongs to the dataset operations; they install
// it here: it gets the dataset and display and reports the chosen dataset
// and display (return 1 when a dataset was chosen).
using DisplayListDialogFn = int (*)(Dataset* dataset, DisplayRecord* display, Dataset** chosen_dataset,
                                    DisplayRecord** chosen_display);
void InstallDisplayListDialog(DisplayListDialogFn fn);
void OnDisplayList(int* status);  // 32802, 32820

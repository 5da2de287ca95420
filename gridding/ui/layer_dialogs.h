// The dialogs and commands of layered volumes, attribute fields and zones:
//   CLayerFilesDlg (174) and CLayerEntryDlg (194): the surfaces and zone
//     numbers of command 32864 (OnZonesFromLayerFiles);
//   CSourceFileDlg (165) and CSourceValueDlg (201): the layers of a volume,
//     command 32862 (OnVolumeFromGridLayers) and the surface step of
//   CCreateDatasetDlg (164): command 32863 (OnVolumeFromGrids), with
//   CSecondSourceDlg (172) for the attribute field.
//
// The dialogs run on platform/ui control objects; files are chosen through
// the backend's file dialog (a responder in tests). The rows of the layer
// lists are shown in the platform's multi-column list control. The engine
// is gridding/layers; the Precision preference is passed to its readers.
//
// Redraw is suspended while any of these dialogs exists. User-interface
// thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gridding/layers/layers.h"
#include "platform/ui/core/dialog.h"

struct Dataset;
struct Workspace;

// ---- zones: layer files --------------------------------------------------------------

struct CLayerFileItem {
  int number = 0;
  double middle = 0.0;   // middle of the surface's range, working units
  std::string file_name;
  double zone_below = 0.0;
  double zone_above = 0.0;
};

class CLayerFilesDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 174;
  enum : int {
    kDataset = 1170, kFieldName = 1229, kDescription = 1230, kNumber = 1231, kFile = 1232, kMiddle = 1233,
    kOrderBottomUp = 1222, kOrderTopDown = 1223, kZoneAbove = 1234, kZoneBelow = 1235, kSpare = 1302,
    kBrowse = 1213, kAdd = 1239, kRemove = 1226, kEdit = 1227, kRows = 1321,
  };

  explicit CLayerFilesDlg(quandor::ui::Window* parent = nullptr);
  ~CLayerFilesDlg() override;

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  void OnBrowse();
  void OnAdd();
  void OnRemove();
  void EditEntry();
  std::string FormatRow(const CLayerFileItem& item) const;
  void DefaultFieldName();
  // Runs the dialog and loads the zone list into *list (the caller frees
  // it): 28433, 28435 (cancelled) or the loading status (shown).
  int Run(Workspace* workspace, Dataset** target, GridLayerList** list);
  void LoadZoneList(GridLayerList** list, int* status);

  std::string m_dataset;
  std::string m_fieldName;
  std::string m_description;
  int m_number = 0;
  std::string m_file;
  double m_middle = 0.0;
  int m_order = 1;  // 0 bottom up (ascending), 1 top down
  double m_zoneAbove = 0.0;
  double m_zoneBelow = 0.0;
  double m_spare = 0.0;

  std::vector<std::unique_ptr<CLayerFileItem>> entries;
  int additions = 0;
  int name_counter = 0;
  Dataset* target = nullptr;
};

class CLayerEntryDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 194;
  enum : int { kMiddle = 1233, kFile = 1232, kZoneBelow = 1235, kZoneAbove = 1234, kBrowse = 1213 };

  explicit CLayerEntryDlg(quandor::ui::Window* parent = nullptr);
  ~CLayerEntryDlg() override;
  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnBrowse();

  double m_middle = 0.0;
  std::string m_file;
  double m_zoneBelow = 0.0;
  double m_zoneAbove = 0.0;
};

// ---- volume layers ------------------------------------------------------------------

struct CGridLayerItem {
  int number = 0;
  std::string file_name;
  double value = -1.0;     // -1 when the elevation comes from the grid
  int kind = 0;
  double reference = 0.0;  // level index
  int has_file = 0;
  double void_level = 0.0;  // working units
};

class CSourceFileDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 165;
  enum : int {
    kName = 1211, kFile = 1212, kBrowse = 1213, kNumber = 1214, kUseFile = 1217, kSourceGrid = 1218,
    kSourceConstant = 1240, kAbsolute = 1228, kRelative = 1241, kReference = 1221, kOrderBottomUp = 1222,
    kOrderTopDown = 1223, kConstant = 1220, kVoidLevel = 1216, kAdd = 1239, kRemove = 1226, kEdit = 1227,
    kRows = 1315,
  };

  CSourceFileDlg(const std::string& name, int first_number, int columns, int rows, GridLayerList** slot,
                 bool alternative_title, quandor::ui::Window* parent = nullptr);
  ~CSourceFileDlg() override;

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  void OnBrowse();
  void OnAdd();
  void OnRemove();
  void OnEdit();
  void ApplyVoidRule();
  // Runs the dialog and loads the geometry list into the slot: 28433,
  // 28435, or the loading failure (shown; the slot is then null).
  static int Run(const std::string& name, int first_number, int columns, int rows, GridLayerList** slot,
                 bool alternative_title);
  void LoadLayerList(GridLayerList** list, int* status);

  std::string m_name;
  std::string m_file;
  int m_number = 0;
  int m_useFile = 1;
  int m_source = 0;    // 0 grid, 1 constant
  int m_relation = 0;  // 0 absolute, 1 relative
  int m_reference = 0;
  int m_order = 1;     // 0 bottom up, 1 top down
  double m_constant = 0.0;
  double m_voidLevel = 0.0;

  std::vector<std::unique_ptr<CGridLayerItem>> entries;
  int has_voids = 0;

 private:
  std::string passed_name_;
  int first_number_;
  int columns_, rows_;
  GridLayerList** slot_;
  bool alternative_title_;
};

class CSourceValueDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 201;
  enum : int {
    kVoidLevel = 1216, kSourceGrid = 1218, kSourceConstant = 1240, kReference = 1221, kAbsolute = 1228,
    kRelative = 1241, kValue = 1220,
  };

  explicit CSourceValueDlg(const CGridLayerItem& item, quandor::ui::Window* parent = nullptr);
  ~CSourceValueDlg() override;
  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  // The entry with the dialog's values.
  void Store(CGridLayerItem& item) const;

  double m_voidLevel = 0.0;
  int m_source = 0;
  int m_reference = 0;
  int m_relation = 0;
  double m_value = 0.0;
  int has_file = 0;
};

// ---- attribute sources ------------------------------------------------------------------

class CSecondSourceDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 172;
  enum : int {
    kFieldName = 1229, kDescription = 1230, kUnits = 1184, kFill = 1302, kRow = 1214, kFile = 1297,
    kSourceGrid = 1294, kSourceConstant = 1240, kConstant = 1220, kAsIs = 1295, kRelative = 1296,
    kReference = 1298, kDataset = 1170, kBrowse = 1299, kSet = 1239, kClear = 1226, kSpare = 1227, kRows = 1319,
  };

  CSecondSourceDlg(const std::string& name, int levels, int columns, int rows, GridLayerList** slot,
                   quandor::ui::Window* parent = nullptr);
  ~CSecondSourceDlg() override;

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  void OnBrowse();
  // 28433, or 28053 when the row number is beyond the rows.
  int OnSet();
  void OnClear();
  void ClampRow();
  void DefaultFieldName();
  static int Run(const std::string& name, int levels, int columns, int rows, GridLayerList** slot);
  void LoadLayerList(GridLayerList** list, int* status);

  std::string m_fieldName;
  std::string m_description;
  std::string m_units;
  double m_fill = 0.0;
  int m_row = 0;
  std::string m_file;
  int m_source = 0;    // 0 grid, 1 constant
  double m_constant = 0.0;
  int m_relation = 0;  // 0 as is, 1 added to a reference level
  int m_reference = 0;
  std::string m_dataset;

  std::vector<std::unique_ptr<CGridLayerItem>> entries;
  int name_counter = 0;

 private:
  int levels_;
  int columns_, rows_;
  GridLayerList** slot_;
};

// ---- create dataset ---------------------------------------------------------------------

class CCreateDatasetDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 164;
  enum : int {
    kExisting = 1243, kNew = 1244, kName = 1246, kResample = 1210, kModeBlock = 1247, kModeStep = 1248,
    kModeInterpolate = 1249, kRowsGiven = 1250, kRows = 1252, kColumnsGiven = 1251, kColumns = 1253,
    kDatasets = 1245, kSurfaceRows = 1318, kAttributeRows = 1319, kSurfaces = 1262, kAttributes = 1263,
    kModeFrame = 1322,
  };

  explicit CCreateDatasetDlg(quandor::ui::Window* parent = nullptr);
  ~CCreateDatasetDlg() override;

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  void OnResample();
  void OnSurfaces();
  void OnAttributes();
  void OnSourceChanged();
  void OnDatasetChosen();
  void OnValueEdited(bool rows);
  static void FillLayerRows(quandor::ui::Control* list_control, const GridLayerList* list);
  // 28433 after OK, 28435 otherwise.
  int Run();

  int levels = 0;
  int columns = 0;
  int rows = 0;
  Dataset* dataset = nullptr;
  Workspace* workspace = nullptr;
  LayerSamplingParams params{0, 2, 1, 1, 3, 3};
  GridLayerList* attributes = nullptr;
  int use_existing = 0;
  GridLayerList* geometry = nullptr;

  int m_source = -1;  // 0 existing, 1 new
  std::string m_name;
  int m_resample = 0;
  int m_mode = 2;     // radio position: 0 block, 1 step, 2 interpolate
  int m_rowsGiven = 0;
  int m_rows = 0;
  int m_columnsGiven = 0;
  int m_columns = 0;
  std::string m_dataset;

 private:
  std::string PassedName();
  void EnableModeControls();
};

// ---- commands -------------------------------------------------------------------------

// 32862: a volume from grid layers at full grid resolution.
void OnVolumeFromGridLayers(int* status);
// 32863: a volume, an attribute field or both through the create-dataset
// dialog.
void OnVolumeFromGrids(int* status);
// 32864: zones of a dataset from layer files.
void OnZonesFromLayerFiles(int* status);

// The dialog of Dataset > Grid Scattered Points (template 244, command
// 32919): grids value fields of a point dataset onto a new regular lattice
// over the samples' box, or into new fields of a structured dataset, with
// one of the six interpolation methods fitted globally, per node over the
// samples in a search box or per zone; and cross-validates the same job.
//
// Lengths (search box, spacings) are shown and typed in working units.
// Grid runs the job on all processors (or as many as given) with the
// progress window and the stop window; the views stay painted. A refused
// or stopped run makes nothing and leaves the dialog open; a finished one
// makes the dataset (or fields) and closes it. Cross-validate writes its
// report to the report log and its summary into the dialog.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gridding/interp/point_gridding.h"
#include "platform/ui/core/dialog.h"

struct Dataset;
struct Field;

class CScatterGriddingDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 244;
  enum : int {
    kSource = 1170,
    kFields = 1801,
    kMethod = 1802,
    kPowerLabel = 1803, kPower = 1804,
    kSmoothingLabel = 1805, kSmoothing = 1806, kSmoothingNote = 1833,
    kBackgroundLabel = 1807, kBackgroundValue = 1810, kDistanceLabel = 1809, kBackgroundDistance = 1808,
    kDistanceNote = 1834,
    kLogarithms = 1815,
    kLowLimitOn = 1816, kLowLimit = 1817, kHighLimitOn = 1818, kHighLimit = 1819,
    kEmptyLabel = 1836, kEmpty = 1820,
    kFitGlobal = 1811, kFitLocal = 1812, kFitZoned = 1813,
    kSearchLabel = 1835, kSearchX = 1827, kSearchY = 1828, kSearchZ = 1829,
    kZoneLabel = 1839, kZoneField = 1814,
    kLengthNote = 1851,
    kScaleNone = 1821, kScaleAuto = 1822, kScaleFactors = 1823,
    kFactorX = 1824, kFactorY = 1825, kFactorZ = 1826,
    kThreads = 1837, kThreadsNote = 1838,
    kTargetLattice = 1830, kTargetField = 1831, kTargetDataset = 1832,
    kMargin = 1840,
    kCountX = 1841, kCountY = 1842, kCountZ = 1843,
    kSpacingX = 1844, kSpacingY = 1845, kSpacingZ = 1846,
    kNodeCount = 1847, kMemory = 1848,
    kNameLabel = 1849, kName = 1850,
    kSummary = 1852,
    kValidate = 1853, kGrid = 1854,
    // Kriging: the variogram model (kept ones listed, or typed), the mean of
    // simple kriging, the neighbourhood; the residual plot.
    kVariogram = 1940, kMean = 1942, kGlobalNeighbourhood = 1943, kMovingNeighbourhood = 1944,
    kMaxSamples = 1945, kMinSamples = 1946, kPerOctant = 1947, kRadius = 1948,
    kResidualPlot = 1950, kResidualPlotTitle = 1951, kResidualPlotNote = 1952,
    kVariogramLabel = 1955, kRadiusLabel = 1956, kMeanLabel = 1957, kMinLabel = 1958, kOctantLabel = 1959,
  };

  explicit CScatterGriddingDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  // Enter grids, as the default button does.
  void OnOK() override { OnGrid(); }
  void OnCancel() override;

  // The settings as the controls give them (after a successful read).
  const PointGriddingSettings& settings() const { return settings_; }
  int last_status() const { return last_status_; }
  // What the last refusal said (its message and the reason), for tests.
  const std::string& last_refusal() const { return last_refusal_; }

  void OnGrid();
  void OnValidate();

 private:
  void TakeSource(Dataset* dataset);
  void FillTargetDatasets();
  void FillZoneFields();
  void OnSourceSelected();
  void OnFieldsSelected();
  void OnMethodSelected();
  void OnFitChosen();
  void OnScalingChosen();
  void OnTargetChosen();
  void OnTargetDatasetSelected();
  void OnCountTyped(int axis);
  void OnSpacingTyped(int axis);
  void OnLatticeLeft();
  // Reads every control into settings_; false (with the control's message
  // shown and the focus on it) when one holds no valid value.
  bool ReadSettings();
  void ShowLattice();
  void ShowTargetInfo();
  void EnableControls();
  // A refusal in a message box: the status's text (with the sample a
  // not-finite refusal names) and the reason.
  void Refuse(int status, const std::string& reason, int sample = 0);
  // Runs the work with the progress window; true when it finished. A stop
  // is said in the status bar, a failure in a message box (why() and the
  // sample()).
  bool RunWork(int title_code, const std::function<int(const PointGriddingProgress&)>& work,
               const std::function<std::string()>& why, const std::function<int()>& sample);
  void GiveBackProposedName();
  // Kriging: the models kept for the chosen fields into the variogram box;
  // reading the kriging controls into settings_ (false with the reason in
  // a box and the focus on the control); the residual plot.
  void FillVariograms();
  bool ReadKriging();
  void DrawResiduals(const std::vector<FieldValidation>& results);

  PointGriddingSettings settings_;
  PointSamples samples_;
  std::vector<Field*> value_fields_;  // the rows of the fields list
  double to_storage_[3] = {1.0, 1.0, 1.0};  // storage units per working unit
  // The members the data exchange reads (lengths in working units).
  int method_ = 2;
  double power_ = 2.0, smoothing_ = 0.0, background_value_ = 0.0, background_distance_ = 0.0;
  int log_values_ = 0, clamp_low_ = 0, clamp_high_ = 0;
  double low_limit_ = 0.0, high_limit_ = 0.0;
  std::string empty_text_ = "NaN";
  int fit_ = 0, scaling_ = 0, target_ = 0;
  double factors_[3] = {1.0, 1.0, 1.0};
  double search_[3] = {0.0, 0.0, 0.0};
  int threads_ = 1;
  double margin_ = 0.0;
  int counts_[3] = {1, 1, 1};
  double spacing_[3] = {0.0, 0.0, 0.0};
  // Per axis: the count or spacing typed is refused (below 1, 0 or below,
  // no number); the edit keeps it until Grid refuses it.
  bool lattice_refused_[3] = {false, false, false};
  std::string name_;
  // The dataset name proposed (with its base), until a dataset takes it.
  std::string proposed_, proposed_base_;
  int last_status_ = 0;
  std::string last_refusal_;
  int moving_ = 0;
};

// Command 32919: opens the dialog; refuses when the workspace has no point
// dataset.
void OnGridScatteredPoints();

// Analysis > Variogram (template 245, command 32920): the experimental
// semivariogram of one value field of a point dataset, omnidirectional and
// along up to three directions (azimuth, dip, angular tolerance,
// bandwidth) over the lags set by a width and a count, each lag with its
// pair count in the lag list; a variogram model of a nugget and up to
// three nested structures (spherical, exponential, Gaussian; sill, ranges
// along the major, minor and vertical axes, azimuth, dip and rake), fitted
// by weighted least squares (weights N(h) / h^2) with any parameter held;
// the model's one line of text, editable; the plot of the lags of every
// direction (circles sized by their pair counts) and the model's curve
// along each, redrawn as any value changes. Keep stores the model with the
// workspace for the dataset and field and writes it to the report log.
//
// Lengths are working units (the model's ranges too, as kriging takes
// them). Modal; the computing is gridding/interp/variogram.h.
#pragma once

#include <string>
#include <vector>

#include "gridding/interp/variogram.h"
#include "platform/ui/core/dialog.h"

struct Dataset;
struct Field;

class CVariogramDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 245;
  enum : int {
    kDataset = 1170,
    kField = 1274,
    kLagWidth = 1860,
    kLagCount = 1861,
    kOmni = 1862,
    kDirectionOn = 1863,   // 1863 .. 1865
    kAzimuth = 1866,       // 1866 .. 1868
    kDip = 1869,           // 1869 .. 1871
    kTolerance = 1872,     // 1872 .. 1874
    kBandwidth = 1875,     // 1875 .. 1877
    kLags = 1878,
    kPlot = 1880,
    kPlotTop = 1881,       // the semivariance at the plot's top
    kPlotRight = 1882,     // the distance at its right end
    kPlotKey = 1883,       // which colour is which direction
    kNugget = 1885,
    kNuggetFit = 1886,
    kType = 1890,          // 1890 .. 1892: "none", "sph", "exp", "gau"
    kSill = 1893,
    kMajor = 1896,
    kMinor = 1899,
    kVertical = 1902,
    kStructAzimuth = 1905,
    kStructDip = 1908,
    kRake = 1911,
    kSillFit = 1914,
    kMajorFit = 1917,
    kMinorFit = 1920,
    kVerticalFit = 1923,
    kModelText = 1926,
    kMessage = 1927,
    kFit = 1928,
  };

  explicit CVariogramDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  // Keep: the model goes to the workspace and the report log; the dialog
  // closes. A model that cannot be used is refused with its reason.
  void OnOK() override;
  void OnCancel() override;

  Dataset* dataset() const { return dataset_; }
  Field* field() const { return field_; }
  const geostat::ExperimentalVariogram& omnidirectional() const { return omni_; }
  const geostat::ExperimentalVariogram& directional() const { return directional_; }
  const geostat::VariogramModel& model() const { return model_; }
  bool has_model() const { return model_.count > 0; }
  // What the last refusal said, for tests.
  const std::string& last_refusal() const { return last_refusal_; }
  // The sample positions in working units and the field's values.
  int sample_count() const { return static_cast<int>(v_.size()); }

  // Fits the model to the lags (the directions' when any direction is on,
  // else the omnidirectional ones); false when refused (said in a box).
  bool OnFit();

 private:
  void TakeDataset(Dataset* dataset);
  void TakeField(Field* field);
  void DefaultLags();
  // Reads the lag and direction controls; false (quietly, or with the
  // reason in a box and the focus on the edit when `tell`) when one holds
  // no usable value.
  bool ReadLagSettings(bool tell);
  // Computes the lags again when their settings or the samples changed;
  // `list`: the lag list follows too (else only the plot).
  void ComputeExperimental(bool tell, bool list = true);
  // Reads the model controls into model_; false as ReadLagSettings.
  bool ReadModelControls(bool tell);
  void ShowModel();
  void OnModelTextLeft();
  void ShowLags();
  void Redraw();
  void EnableControls();
  void Refuse(int focus_id, const std::string& text);

  Dataset* dataset_ = nullptr;
  Field* field_ = nullptr;
  std::vector<double> x_, y_, z_, v_;
  geostat::ExperimentalSettings omni_settings_, directional_settings_;
  geostat::ExperimentalVariogram omni_, directional_;
  bool omni_on_ = true;
  bool computed_ = false;  // the lags are those of the settings read last
  bool listed_ = false;    // the lag list shows them
  geostat::VariogramModel model_{};
  std::string last_refusal_;
  bool refusing_ = false;
};

// Command 32920: opens the dialog; refuses when the workspace has no point
// dataset.
void OnVariogram();

// The isosurface area (command 32808, template 235) and threshold volume
// (command 32806, template 236) measurements: modal dialogs over a
// temporary isosurface display of the current dataset, which shows what
// Compute measures (its fields, block and threshold). Each dialog keeps
// running totals (Add, Subtract, Clear) and writes every result to the
// report log.
//
// Both share CThresholdMeasureDlg: the two field combos, the weighting
// switch, the threshold slider and edit, the block button, the totals and
// the header flag. Areas are reported in working units (the xy and z
// factors scale grid differences before the grid matrix); volumes are
// measured in storage units and converted once, by FormatVolumeText.
#pragma once

#include <string>

#include "platform/ui/core/dialog.h"

struct Dataset;
struct DisplayRecord;
struct Field;
struct StructuredGrid;
struct IsosurfaceParams;

class CThresholdMeasureDlg : public quandor::ui::Dialog {
 public:
  // Control ids of one dialog.
  struct Ids {
    int field, weight, weighting, slider, threshold, low, high, name, block, compute, add, subtract, clear;
  };

  CThresholdMeasureDlg(int template_id, const Ids& ids);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnHScroll(int code, int position, quandor::ui::Control* bar) override;

  // Set by the command before the dialog runs.
  Dataset* m_dataset = nullptr;
  DisplayRecord* m_preview = nullptr;
  StructuredGrid* m_grid = nullptr;

  double m_threshold = 0.0;
  int m_slider = 0;
  int m_weighting = 0;
  std::string m_fieldName, m_weightName;
  double m_result = 0.0, m_weighted = 0.0, m_total = 0.0, m_totalWeighted = 0.0;
  // Cells of the last measurement left out for a corner value that is not a finite number.
  long long m_leftOut = 0;
  int m_headerDue = 1;

  void OnFieldChanged();
  void OnWeightChanged();
  void OnWeightingSwitch();
  void OnThresholdEdited();
  void OnBlock();
  void OnCompute();
  void OnAdd();
  void OnSubtract();
  void OnClearTotals();

 protected:
  IsosurfaceParams* params() const;
  void ExchangeCommon(quandor::ui::DataExchange& dx);
  void EnableWeightControls();
  // Moves the preview's threshold into the field's range (after rounding
  // as the dialog holds it) and redraws it when that changed it.
  void ClampPreviewThreshold();
  void StorePreviewThreshold(double threshold);
  void RedrawPreview();
  void ShowRange();
  void SetSliderFromThreshold();
  void FieldRange(double* low, double* high) const;

  // What differs between the two dialogs.
  virtual double HeldThreshold(double value) const { return value; }
  virtual std::string RangeText(double value) const = 0;
  virtual void InitResultTexts() = 0;
  virtual void WeightUnitsChanged() = 0;
  virtual void Measure() = 0;
  virtual void WriteReport() = 0;
  virtual void ClearTotalTexts() = 0;
  virtual int WeightControls(const int** ids) const = 0;

  Ids ids_;
};

class CIsosurfaceAreaDlg : public CThresholdMeasureDlg {
 public:
  static constexpr int IDD = 235;
  CIsosurfaceAreaDlg();
  void DoDataExchange(quandor::ui::DataExchange& dx) override;

  std::string m_xyUnitName;
  double m_xyFactor = 1.0, m_zFactor = 1.0;
  std::string m_areaText, m_weightedText, m_totalText, m_totalWeightedText;
  std::string m_areaUnit, m_weightedUnit;

  // Formats the result texts and writes the report line (with the header
  // when it is due).
  void WriteAreaReport();

 protected:
  std::string RangeText(double value) const override;
  void InitResultTexts() override;
  void WeightUnitsChanged() override;
  void Measure() override;
  void WriteReport() override { WriteAreaReport(); }
  void ClearTotalTexts() override;
  int WeightControls(const int** ids) const override;
};

class CIsosurfaceVolumeDlg : public CThresholdMeasureDlg {
 public:
  static constexpr int IDD = 236;
  CIsosurfaceVolumeDlg();
  void DoDataExchange(quandor::ui::DataExchange& dx) override;

  int m_side = 1;  // 0: above the threshold, 1: at or below
  float m_thresholdSingle = 0.0f;
  std::string m_volumeText, m_weightedText, m_totalText, m_totalWeightedText;
  std::string m_volumeUnit, m_weightedUnit, m_totalUnit, m_totalWeightedUnit;

  void WriteVolumeReport();

 protected:
  double HeldThreshold(double value) const override { return static_cast<float>(value); }
  std::string RangeText(double value) const override;
  void InitResultTexts() override;
  void WeightUnitsChanged() override;
  void Measure() override;
  void WriteReport() override { WriteVolumeReport(); }
  void ClearTotalTexts() override;
  int WeightControls(const int** ids) const override;

 private:
  void FormatAll();
};

// The xy unit name and the xy and z factors (working units per storage
// unit) of the area measurement: through the coordinate system when one is
// loaded, else from the working units.
void AreaUnitsAndFactors(std::string& xy_name, double* xy_factor, double* z_factor);

// The commands.
void OnIsosurfaceArea();
void OnIsosurfaceVolume();

// The histogram dialog (template 179, command 32810): the values of one
// attribute field of a structured or point dataset counted into 1 to 100
// equal bins over a chosen range, drawn as coloured bars in frame 1375 (the
// frame's owner-painted picture: per bar a frame and a fill, the bar under
// the pointer framed in white), with the statistics of the values, a
// readout of the bar under the pointer and a text report written on
// request. Modal; the counting itself is analysis/inspect/histogram.h.
#pragma once

#include <string>
#include <vector>

#include "analysis/inspect/histogram.h"
#include "platform/ui/core/dialog.h"

struct Dataset;
struct Field;
struct Shader;

class CHistogramDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 179;
  enum : int {
    kShader = 1162,
    kDataset = 1170,
    kAttribute = 1274,
    kBins = 1276,
    kDataMinimum = 1277,
    kDataMaximum = 1278,
    kMean = 1280,
    kMedian = 1281,
    kStdDev = 1282,
    kVariance = 1283,
    kCompute = 1284,
    kRangeMinimum = 1285,
    kRangeMaximum = 1286,
    kReadout = 1288,
    kFrame = 1375,
    kAxisMinimum = 1376,
    kAxisMaximum = 1377,
    kFrequencyTop = 1378,     // 1378 .. 1384: the frequency labels from the top
    kFrequencyBottom = 1384,
    kSaveText = 1503,
  };
  // Colour words of the bar frames and of a bar without a shader.
  static constexpr int32_t kFrameBlack = 0x000000, kFrameWhite = 0xFFFFFF, kBarRed = 0x0000FF;

  explicit CHistogramDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnMouseMove(unsigned keys, quandor::ui::Point client) override;
  void OnPaint() override;

  // Counts and statistics of the shown field; 1 when the bars were drawn.
  int ComputeHistogram();
  // Lays the bars out in the frame and paints them; 1.
  int DrawHistogram();
  // Asks for a file and writes the text report; true when written.
  bool SaveHistogramText();

  // Members bound to the controls.
  std::string m_shaderName, m_attributeName, m_datasetName;
  double m_rangeMaximum = 0.0, m_rangeMinimum = 0.0;
  int m_bins = 50;
  double m_dataMaximum = 0.0, m_mean = 0.0, m_median = 0.0, m_dataMinimum = 0.0, m_stdDev = 0.0, m_variance = 0.0;

  Dataset* dataset() const { return dataset_; }
  Field* field() const { return field_; }
  bool drawn() const { return drawn_; }
  int highlighted() const { return highlighted_; }
  const HistogramResult& result() const { return result_; }
  // The bars in the frame's client pixels (as laid out at the last drawing).
  const std::vector<HistogramBar>& bars() const { return bars_; }

 private:
  void OnCompute();
  void OnDatasetChanged();
  void OnAttributeChanged();
  void OnShaderChanged();
  void OnMaximumEdited();
  void OnMinimumEdited();
  void OnBinsEdited();
  void TakeRange();
  void ZeroStatistics();
  void SetNames();
  void ClearHistogram();
  void FieldOfDataset();
  void PaintBars();
  void ShowAxisLabels();
  // Reads edit `id` as a number; false (old text back, the standard
  // message shown, the focus on the edit) when it is not one.
  bool ReadNumber(int id, double& value);

  Dataset* dataset_ = nullptr;
  Field* field_ = nullptr;
  Shader* shader_ = nullptr;
  bool drawn_ = false;
  HistogramResult result_;
  // The spread shown beside m_stdDev and m_variance: their texts come from
  // it, so that a variance beyond the double range shows as the number it is.
  HistogramStatistics spread_;
  std::vector<HistogramBar> bars_;
  int highlighted_ = -1;
};

// Command 32810: the histogram of the current dataset; without a workspace
// or a current dataset message 28106 in the status bar.
void OnHistogram();

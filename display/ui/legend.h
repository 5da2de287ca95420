// Legends: the global legend settings with their setup dialog (204), and
// the modeless legend window (227) that shows one shader's levels as a grid
// of colour swatches with value and label texts. The swatches are live: a
// click opens the colour chooser and changes the shader for every display
// that uses it. A legend window rebuilds itself when its shader changes and
// closes when its shader is removed.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/dialog.h"

struct Shader;

struct LegendSettings {
  char title[256];
  char bottom_label[256];
  std::uint8_t vertical;
  char shader_name[259];
  int precision;
  int window_height;
  int window_width;
  int show_values;
  int show_labels;
};

// A copy of the global settings (defaults filled on first use); 28124 and
// no copy when no legend was defined and the default shader is active.
void GetLegendSettings(std::unique_ptr<LegendSettings>* copy, int* status);
// 28034 for null, else copies into the global record and marks it defined.
void SetLegendSettings(const LegendSettings* settings, int* status);
// Forgets the global settings (tests and a new session).
void ResetLegendSettings();

// "%-*.*f" with width precision + 2, trailing blanks removed.
void FormatLegendValue(float value, int precision, std::string* text);

// The layout's numbers, free of windows: cell size from the swatch size
// (Sw, Sh) and the settings; content size and rows or columns for N entries.
struct LegendLayout {
  int cell_width = 0, cell_height = 0;
  int content_width = 0, content_height = 0;
  int window_width = 0, window_height = 0;
  int per_line = 0;  // entries per row (horizontal) or per column (vertical)
  int lines = 0;     // rows or columns
};
void LegendCellSize(const LegendSettings& s, int swatch_width, int swatch_height, int* height, int* width);
LegendLayout ComputeLegendLayout(const LegendSettings& s, int entries, int cell_height, int cell_width);

struct LegendEntry {
  int swatch[4] = {};  // left, top, right, bottom
  quandor::ui::Control* swatch_control = nullptr;
  float color[3] = {};
  int shader_driven = 0;
  quandor::ui::Control* swatch_window = nullptr;
  int value_rect[4] = {};
  quandor::ui::Control* value_control = nullptr;
  int label_rect[4] = {};
  quandor::ui::Control* label_control = nullptr;
  std::string value_text, label_text;
};

class CLegendWnd : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 227;
  static constexpr int kIdentifyTitle = 119;
  static constexpr int kIdentifyLegend = 120;
  CLegendWnd();
  ~CLegendWnd() override;
  bool Create();

  bool OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void OnClose() override;
  void PostNcDestroy() override;
  void OnPaint() override;
  void OnLButtonDown(quandor::ui::Point client) override;
  bool OnCommand(int id, quandor::ui::Notify code) override;
  // The window's client picture as RGBA8 rows top-down, window_width x
  // window_height: the background with every swatch in its colour
  // (shader-driven swatches in the background colour), as stamped into a
  // view. Empty before a layout.
  std::vector<std::uint8_t> RenderImage(int* width, int* height) const;
  // UM_VIEW_RBUTTONDOWN (10015): cancels a pending placement.
  long OnMessage(const quandor::ui::Message& message) override;

  void GetSwatchSize(int* width, int* height) const;
  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;
  void GetCellSize(int* height, int* width) const;
  void ComputeLayoutSize();
  void GetGridShape(int height, int width, int* a, int* b) const;
  void BuildHorizontal(const Shader* shader);
  void BuildVertical(const Shader* shader);
  // The shader-changed message: rebuild, or close when the shader went away.
  void OnShaderChanged(const Shader* old_shader, const Shader* new_shader);

  int m_status = 0;
  int m_entryCount = 0;
  int m_contentWidth = 0, m_contentHeight = 0;
  std::unique_ptr<LegendSettings> m_settings;
  std::vector<LegendEntry> m_entries;
  int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
  int m_ignoreNextChange = 0;
  quandor::ui::Control* m_bottomLabel = nullptr;
  bool m_closed = false;
  // Self-owned windows delete themselves when closed (the command's); a
  // test may own the object instead.
  bool m_deleteOnClose = true;

 private:
  void Build(const Shader* shader);
  void DeleteEntries();
  const Shader* FindShader() const;
  void EntrySource(const Shader* shader, int k, float color[3], std::string* value, std::string* label) const;
  void PaintEntry(const LegendEntry& e);
  quandor::ui::Control* AddStatic(int id, const std::string& text, int left, int top, int right, int bottom,
                                  std::uint32_t style);
  int m_observer = -1;
};

class CLegendSetupDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 204;
  enum Control : int {
    kShader = 1194, kTitle = 1195, kLabel = 1196, kPrecision = 1197, kHorizontal = 1198, kShowValues = 1199,
    kShowLabels = 1200,
  };
  explicit CLegendSetupDlg(LegendSettings* settings, quandor::ui::Window* parent = nullptr);
  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  std::string m_shaderName;
  int m_showLabels = 0, m_orientation = 0, m_precision = 5;
  std::string m_label, m_title;
  int m_showValues = 1;
  LegendSettings* m_settings;
};

// Document command 32827: the legend setup dialog.
void OnLegend(int* status);
// Main-frame command 32828: a new legend window (deletes itself when closed).
CLegendWnd* OnShowLegend();

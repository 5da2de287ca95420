// The shader dialogs: lighting (189), colouring with the level-bar preview
// (223), levels from a value range (212), the shader list (213), the new
// shader from colour segments (221) and the level editor (226).
//
// Apart from the new-shader dialog they work on a working copy of the
// shader list that their command makes (shader_commands.h): they change
// the copy only, and their Apply button writes it back at once (the
// command's own write-back), frees it and takes a fresh copy, so that the
// command afterwards commits or frees whatever copy the dialog holds.
// The dialogs own nothing of the model but that copy after an Apply.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/core/dialog.h"
#include "shading/color_word.h"
#include "shading/shader.h"

struct Dataset;
struct Workspace;

// The shader commands, for the write-back that OK and Apply share.
enum class ShaderCommandKind { Lighting, Coloring, Range, Edit, Setup };

// --- the working-copy dialogs' common part ---
class CShaderCopyDlg : public quandor::ui::Dialog {
 public:
  CShaderCopyDlg(int template_id, quandor::ui::Window* parent);
  // The command's state: the real list head, the working copy (owned by
  // the command, replaced by Apply) and the current shader in the copy.
  void SetShaderLists(Shader* real_head, Shader* working_copy, Shader* current);

  Shader* m_realHead = nullptr;
  Shader* m_workingCopy = nullptr;
  Shader* m_currentShader = nullptr;

 protected:
  // Apply: the command's write-back, redraw, a fresh working copy with the
  // active shader's namesake as current shader.
  void CommitAndRestart(ShaderCommandKind kind);
  // Selection of the shader combo: the first shader after the copy's head
  // of that name (deleted ones skipped when asked).
  Shader* ShaderNamed(const std::string& name, bool skip_deleted) const;
};

// --- lighting (template 189) ---

// Gloss on the sliders: p (0..100) <-> gloss = (p / 100)^3 * 128.
float GlossFromPercent(float percent);
float PercentFromGloss(float gloss);

class CShaderLightingDlg : public CShaderCopyDlg {
 public:
  static constexpr int IDD = 189;
  enum Control : int {
    kShaderCombo = 1346,
    kAmbientBar = 1347,
    kDiffuseBar = 1348,
    kHighlightBar = 1166,
    kGlossBar = 1167,
    kAmbientEdit = 1349,
    kDiffuseEdit = 1350,
    kHighlightEdit = 1351,
    kGlossEdit = 1352,
    kNormalsCheck = 1354,
    kHighlightSwatch = 1394,
    kApply = 1535,
  };
  explicit CShaderLightingDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnHScroll(int code, int position, quandor::ui::Control* bar) override;
  void OnLButtonDown(quandor::ui::Point client) override;
  void OnPaint() override;

  // Sliders, percentages, swatch and check from a shader.
  void SetLightingSliders(const Shader* shader);

  std::string m_name;
  int m_normals = 0;
  float m_ambient = 0, m_diffuse = 0, m_gloss = 0, m_highlight = 0;

 private:
  void OnSelectShader();
  void OnEditKillFocus(int edit_id);
  void OnNormals();
  void OnApply();
  void MarkChanged();
};

// --- colouring and the level bar (template 223) ---

// The preview of a shader's colouring in a control of width x height
// pixels, as rectangles over the button face: the below colour, one cell
// per shown level (levels are skipped when they do not fit in cells of 4
// pixels) and the above colour. choice: 0 lines, 1 bands, 2 level to
// level, 3 blend (variant 0 blend to level, 1 level to blend), -1 none.
// Painted colours are clamped to 0..1; shader-driven colours show the
// button face. A bar too narrow for one level cell shows the face only.
std::vector<quandor::ui::PaintRect> ComputeLevelBar(int width, int height, const Shader* shader, int choice,
                                                    int variant, ColorWord blend);
// Paints the preview into the dialog's control.
void PaintLevelBar(quandor::ui::Dialog* dialog, int id, const Shader* shader, int choice, int variant,
                   ColorWord blend);

class CShaderColoringDlg : public CShaderCopyDlg {
 public:
  static constexpr int IDD = 223;
  enum Control : int {
    kShaderCombo = 1138,
    kLines = 1487,
    kBands = 1488,
    kLevelToLevel = 1489,
    kBlend = 1490,
    kBlendToLevel = 1491,
    kLevelToBlend = 1492,
    kPreview = 1493,
    kBlendSwatch = 1494,
    kApply = 1536,
  };
  explicit CShaderColoringDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnLButtonDown(quandor::ui::Point client) override;
  void OnPaint() override;

  void ShowColoringMode(Shader* shader);

  ColorWord m_blendWord = 0x02000000;
  std::string m_name;
  int m_variant = -1;
  int m_choice = -1;

 private:
  void OnRadio(int id);
  void OnSelectShader();
  void OnApply();
  void EnableBlendControls(bool on);
};

// --- value range (template 212) and the field range list ---

// Fills the multi-column list `id` with the dataset's fields ("name\tmin\tmax")
// and selects the current field's row (row 0 without a current field).
void FillFieldRangeList(quandor::ui::Dialog* dialog, int id, Dataset* dataset);
// Range of the field of the selected row; outputs untouched when no row is
// selected or no field matches. True when a range was given.
bool GetSelectedFieldRange(quandor::ui::Dialog* dialog, int id, Dataset* dataset, float* minimum, float* maximum);
bool FieldRangeByName(Dataset* dataset, const char* name, float* minimum, float* maximum);

class CShaderRangeDlg : public CShaderCopyDlg {
 public:
  static constexpr int IDD = 212;
  enum Control : int {
    kShaderCombo = 1414,
    kDatasetCombo = 1415,
    kFieldList = 1573,
    kFirstLevel = 1419,
    kLastLevel = 1420,
    kNewMinimum = 1421,
    kNewMaximum = 1422,
    kKeepLabels = 1423,
    kStretch = 1442,
    kCut = 1443,
    kSet = 1444,
    kApply = 1534,
  };
  explicit CShaderRangeDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  Workspace* m_workspace = nullptr;
  std::string m_name;
  std::string m_datasetName;
  int m_keepLabels = 0;
  float m_lastLevel = 0, m_firstLevel = 0, m_newMaximum = 0, m_newMinimum = 0;
  int m_method = -1;

 private:
  Dataset* ChosenDataset() const;
  void ShowShaderRange();
  void OnSelectShader();
  void OnSelectDataset();
  void OnSelectField();
  void OnRangeKillFocus();
  void OnSet();
  void OnApply();
};

// --- shader list (template 213) ---
class CShaderListDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 213;
  enum Control : int { kList = 1420, kCopy = 1421, kDelete = 1422, kName = 1423 };
  explicit CShaderListDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  void RefreshShaderList();

  int m_copyCounter = 0;
  Shader* m_currentShader = nullptr;
  Shader* m_workingCopy = nullptr;
  std::string m_name;

 private:
  void OnSelect();
  void OnCopy();
  void OnDelete();
  void OnNameKillFocus();
};

// --- new shader from colour segments (template 221) ---
struct ShaderSegment {
  std::uint32_t count;
  ColorWord start_color;
  ColorWord end_color;
  float start;
  float end;
};
static_assert(sizeof(ShaderSegment) == 20);

// Appends a segment: the first runs 0..1 in 10 steps from dark blue to
// green; later ones continue the last. False when memory runs out.
bool AppendShaderSegment(std::vector<ShaderSegment>& segments);
// Keeps the segments ascending after segment `index` took new values:
// a start below the previous segment's end or an end above the next one's
// start goes back to its previous value (both go back when they then
// cross).
void FitShaderSegment(std::vector<ShaderSegment>& segments, int index, float previous_start, float previous_end);
// The first "Shader<k>" (string 28311) that no shader after `head` has.
std::string MakeUniqueShaderName(const Shader* head);
// The shader's levels from the segments (mode 2, values flag); segments
// that meet share a level. Colours are clamped to 0..1. The caller sets
// edited and changed and rebuilds the ramp. 28433, 28094 (shader
// unchanged) or 28034 for no segment or a segment without steps.
int BuildShaderFromSegments(const std::string& name, ColorWord below, ColorWord above,
                            const std::vector<ShaderSegment>& segments, Shader* shader);

class CNewShaderDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 221;
  enum Control : int {
    kName = 1474,
    kBelowSwatch = 1475,
    kAboveSwatch = 1476,
    kDatasetCombo = 1477,
    kFieldList = 1478,
    kCount = 1479,
    kStartSwatch = 1480,
    kEndSwatch = 1481,
    kStep = 1482,
    kStart = 1483,
    kEnd = 1484,
    kPrevious = 1485,
    kNext = 1486,
    kDeleteSegment = 1487,
    kApply = 1533,
  };
  CNewShaderDlg(Shader* shader, Shader* real_head, quandor::ui::Window* parent = nullptr);
  ~CNewShaderDlg() override;

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnLButtonDown(quandor::ui::Point client) override;
  void OnPaint() override;

  void ShowShaderSegment(int index);
  // Builds the shader: levels, edited and changed, ramp. 28433 or a failure.
  int BuildShader();
  void FreeShaderSegments();

  ColorWord m_aboveColor = 0x02FFFFFF;
  ColorWord m_startColor = 0;
  ColorWord m_belowColor = 0x02000000;
  ColorWord m_endColor = 0;
  int m_savedLevelCount = 0;
  int m_segmentIndex = 0;
  Workspace* m_workspace = nullptr;
  Shader* m_shader = nullptr;  // the new shader (the command's until Apply hands it over)
  Shader* m_realHead = nullptr;
  std::vector<ShaderSegment> m_segments;
  float m_start = 0;
  std::string m_name;
  float m_end = 0;
  float m_step = 0;
  unsigned m_count = 0;
  std::string m_datasetName;

 private:
  bool NameTaken() const;
  void RefuseName();
  void OnNameKillFocus();
  void OnRangeKillFocus(int id);
  void OnStepKillFocus();
  void OnCountKillFocus();
  void OnSelectDataset();
  void OnSelectField();
  void OnPrevious();
  void OnNext();
  void OnDeleteSegment();
  void OnApply();
  void SetSegmentRange(float minimum, float maximum);
  Dataset* ChosenDataset() const;
  float shown_start_ = 0, shown_end_ = 0;
  unsigned shown_count_ = 0;
  float shown_step_ = 0;
};

// --- level editor (template 226) ---

// Adds a level at `value` (or replaces the first level not below it that
// lies within 1e-7): returns its index, -1 when memory runs out.
int AddShaderLevel(Shader* shader, float value, const char* label, const float color[3]);
// Removes level `index` (a shader keeps at least one level); returns the
// index of the level now shown, -1 when nothing was removed.
int DeleteShaderLevel(Shader* shader, int index);

class CShaderEditDlg : public CShaderCopyDlg {
 public:
  static constexpr int IDD = 226;
  enum Control : int {
    kValues = 1015,
    kLabels = 1016,
    kColors = 1017,
    kShaderCombo = 1513,
    kObjectColour = 1514,
    kByValue = 1515,
    kValue = 1517,
    kLabel = 1518,
    kLevelSwatch = 1519,
    kObjectSwatch = 1520,
    kIncrement = 1521,
    kAdd = 1522,
    kDelete = 1523,
    kBelowCaption = 1524,
    kBelowLabel = 1525,
    kBelowSwatch = 1526,
    kAboveCaption = 1527,
    kAboveLabel = 1528,
    kAboveSwatch = 1529,
    kApply = 1531,
    kScroll = 1532,
  };
  explicit CShaderEditDlg(quandor::ui::Window* parent = nullptr);
  // Single-shader form on one shader (no list, no Apply).
  void SetSingleShader(Shader* shader);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnVScroll(int code, int position, quandor::ui::Control* bar) override;
  void OnLButtonDown(quandor::ui::Point client) override;
  void OnPaint() override;

  void LoadShaderIntoEditor(Shader* shader, int index);
  void FillLevelLists();
  void PaintLevelColorList();
  void DisableLevelControls();
  void EnableLevelControls();

  int m_singleShader = 0;
  ColorWord m_aboveWord = 0x02000000, m_belowWord = 0x02000000, m_objectWord = 0x02000000, m_levelWord = 0x02000000;
  int m_levelIndex = 0;
  int m_rememberedMode = 2;
  std::string m_name;
  int m_shading = -1;
  float m_increment = 10;
  std::string m_levelLabel;
  float m_levelValue = 0;
  std::string m_aboveLabel;
  std::string m_aboveCaption, m_belowCaption;
  std::string m_belowLabel;
  int m_scrollPos = 0;

 private:
  void OnSelectShader();
  void OnObjectColour();
  void OnByValue();
  void OnAdd();
  void OnDelete();
  void OnListSelect(int id);
  void OnLabelKillFocus(int id);
  void OnApply();
  void ShowLevel(int index);
  void FollowTopRow(int id);
  void MarkChanged();
};

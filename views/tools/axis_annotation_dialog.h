// The axis annotation dialog (template 214): switches each axis's scale on
// or off and sets its tick spacing and label digits, the label text scale
// and colour and the label font of the global axis annotation. Spacings
// are shown in working units and kept in storage units.
//
// User-interface thread only.
#pragma once

#include "platform/ui/core/dialog.h"
#include "shading/color_word.h"
#include "views/axis_annotation.h"

// Working units per storage unit along one axis of a box: the extent in
// working units over the extent in storage units; 1 for a box without
// extent along the axis (a flat workspace), so that no spacing is divided
// by zero.
double AxisUnitScale(double storage_min, double storage_max, double working_min, double working_max);
// Working units per storage unit along axis 0, 1 or 2 at a box (min x, y,
// z, max x, y, z, storage units): measured over the box's extent along the
// axis, or, where the box has none (a drawing in one plane), over a step
// from its minimum corner, so that a flat box shows spacings in working
// units like any other.
double AxisWorkingScale(const double box[6], int axis);

class CAxisAnnotationDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 214;
  enum Control : int {
    kDisplayUnits = 1437, kLevel = 1440, kTextScale = 1439,
    kXOn = 1424, kYOn = 1425, kZOn = 1426,
    kXSpacing = 1433, kYSpacing = 1434, kZSpacing = 1435,
    kXDigits = 1436, kYDigits = 1003, kZDigits = 1005,
    kSwatch = 1394, kFont = 1019, kRefresh = 1158,
  };
  explicit CAxisAnnotationDlg(quandor::ui::Window* parent = nullptr);

  // Runs the dialog modally with redraw suspended; 28433 after OK, else 28435.
  void Run(int* status);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnLButtonDown(quandor::ui::Point client) override;
  void OnPaint() override;

  double m_xyScale = 1.0, m_zScale = 1.0;
  AxisAnnotationSettings m_settings;
  ColorWord m_colorWord = 0;
  int m_displayUnits = 0, m_level = 0;
  float m_textScale = 1.0f;
  int m_on[3] = {1, 1, 1};
  float m_spacing[3] = {0, 0, 0};
  int m_digits[3] = {0, 0, 0};

  void OnSpacingKillFocus(int axis);
  void OnAxisCheck(int axis);
  void EnableAxis(int axis, bool on);
  // The workspace box extent along an axis in storage units (0 without one).
  double StorageExtent(int axis) const;
};

// Document command 32813.
void OnAxisAnnotation();

// Windows that change how the scene is looked at: the Z scale dialog
// (template 195) for the vertical exaggeration, the view orientation tool
// (196) with its azimuth dial and camera sliders, and the animation tool
// (210) with the rotation and zoom speeds of the active view.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/core/dialog.h"

class COglView;
struct DisplayRecord;

// Smallest and largest vertical exaggeration the Z scale dialog accepts;
// 0 and negative values would divide by zero in drawing and the camera.
inline constexpr float kZScaleMinimum = 0.0001f;
inline constexpr float kZScaleMaximum = 100000.0f;

// Frees the body cache of every source-point display (kind 20) whose cache
// is valid, so the points are drawn again with the new exaggeration.
void InvalidateSourcePointCaches();

class CZScaleDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 195;
  enum : int { kValue = 1374, kApply = 3 };

  explicit CZScaleDlg(quandor::ui::Window* parent = nullptr);
  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnApply();
  void OnOK() override;
  void OnCancel() override;

  float previous() const { return previous_; }
  float edited() const { return edited_; }

 private:
  void Refit();

  float previous_;
  float edited_;
};

// One figure of the dial as the tool computes it (for tests).
class CViewOrientDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 196;
  enum : int {
    kDial = 1001, kAzimuth = 1389, kDeclination = 1390, kDistance = 1341, kField = 1391,
    kDeclinationBar = 1385, kDistanceBar = 1387, kFieldBar = 1392,
  };

  explicit CViewOrientDlg(quandor::ui::Window* owner);
  ~CViewOrientDlg() override;

  bool Create();
  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  long OnMessage(const quandor::ui::Message& message) override;
  void OnPaint() override;
  void OnMouseLButtonDown(unsigned keys, quandor::ui::Point client) override;
  void OnLButtonUp(unsigned keys, quandor::ui::Point client) override;
  void OnMouseMove(unsigned keys, quandor::ui::Point client) override;
  void OnHScroll(int code, int position, quandor::ui::Control* bar) override;
  void OnVScroll(int code, int position, quandor::ui::Control* bar) override;
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override { delete this; }

  // Reads the active view's camera into the tool; 1, or 0 without a view.
  int ReadCamera();
  // The azimuth (0..359) of a drag to (x, y) around the centre (cx, cy):
  // straight up 0, right 90, down 180, left 270.
  static int AzimuthOfDrag(int x, int y, int cx, int cy);
  // The grey of the bevelled ring at angle t (degrees).
  static int RingGrey(int t);
  void DialStep(int x, int y);

  // The two angles as the tool and the view's title show them: degrees to
  // a tenth (quandor::views::format_view_angle).
  double azimuth() const { return azimuth_; }
  double declination() const { return declination_; }
  int field_angle() const { return field_; }
  float distance_factor() const { return distance_; }
  bool dragging() const { return dragging_ != 0; }
  DisplayRecord* proxy() const { return proxy_; }
  quandor::ui::Point centre() const { return {centre_x_, centre_y_}; }
  quandor::ui::Point needle() const { return {needle_x_, needle_y_}; }

 private:
  void ReadValues(bool title);
  void CreateProxy();
  void RemoveProxy();
  void ProxyChanged();
  void SliderStep(int which, int code);
  void EditChanged(int id);
  void RestoreFromLast();

  quandor::ui::Window* owner_;
  std::string caption_;
  int centre_x_ = 0, centre_y_ = 0, needle_x_ = 0, needle_y_ = 0;
  int dial_left_ = 0, dial_top_ = 0, dial_right_ = 0, dial_bottom_ = 0;
  double last_azimuth_ = 0, last_declination_ = 0;
  int last_field_ = 0;
  float last_distance_ = 1;
  int dragging_ = 0;
  double azimuth_ = 0, declination_ = 0;
  int field_ = 46;
  float distance_ = 1;
  DisplayRecord* proxy_ = nullptr;
  bool geometry_ = false;
};

class CAnimationDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 210;
  enum : int {
    kAzimuthBar = 1412, kAzimuth = 1413, kDeclinationBar = 1414, kDeclination = 1415, kZoomBar = 1416,
    kZoom = 1417, kAnimate = 1524,
  };
  // Radians per frame of one percent of the azimuth and declination sliders.
  static constexpr double kStepPerPercent = 0.0013962634015920001;

  explicit CAnimationDlg(quandor::ui::Window* owner);
  bool Create();
  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  long OnMessage(const quandor::ui::Message& message) override;
  void OnHScroll(int code, int position, quandor::ui::Control* bar) override;
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override { delete this; }

  int ReadView();
  void OnAnimate();
  // The zoom step and factor of a zoom percentage: 1 + p x 0.01.
  static float ZoomOfPercent(int percent);

  COglView* view() const { return view_; }
  int percent(int slider) const { return slider == 0 ? azimuth_ : slider == 1 ? declination_ : zoom_; }
  int animate() const { return animate_; }

 private:
  void EditChanged(int slider);

  quandor::ui::Window* owner_;
  std::string caption_;
  COglView* view_ = nullptr;
  int azimuth_ = 0, declination_ = 0, zoom_ = 0;
  int animate_ = 0;
};

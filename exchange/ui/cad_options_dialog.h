// The reference options dialog (template 207): before a design file is
// attached it asks for the file and for what to take from it (element
// kinds, levels, whether closed shapes are filled) and whether the new file
// replaces or joins the attached ones.
//
// It works on the edit block of the reference list (exchange/design/reference/reference_list.h),
// which outlasts it: the options saved at one attach (radio 1507) are
// offered again at the next. Default options (radio 1506) take every
// element kind and level; switching to them remembers the boxes as they
// were as the saved options. The fill box 1101 keeps the user's choice in
// both modes.
#pragma once

#include <cstdint>
#include <functional>

#include "exchange/design/reference/reference_list.h"
#include "platform/ui/core/dialog.h"

// Edits a 64-level mask in the levels dialog (owned by `parent`); the
// mask as the dialog left it is kept whatever button closed it. The
// program installs the view tools' levels dialog; without one the mask
// stays as it is.
using CadLevelsEditor = std::function<void(std::uint16_t mask[4], quandor::ui::Window* parent)>;
CadLevelsEditor& cad_levels_editor();

// The levels button of both design-file dialogs: edits `mask` in the
// levels dialog, shows the result in `text_id` of `dialog`, and puts the
// active view's layers back as they were before.
void EditDesignLevelMask(quandor::ui::Dialog* dialog, std::uint16_t mask[4], int text_id);

// The text of a message or string id (string 32781 without its tooltip).
std::string DesignFileText(int id);
// The file filter of the design-file dialogs: design files (string 28490,
// extension 28491) and drawing files (28539, extensions 28537 and 28538).
std::string DesignFileFilter();
// A message box with text `id`, caption string 32781 and the error icon.
void ShowDesignFileError(int id);

class CCadOptionsDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 207;
  enum : int {
    kIdcArcs = 1091,
    kIdcCones = 1093,
    kIdcCurves = 1094,
    kIdcEllipses = 1095,
    kIdcLines = 1096,
    kIdcLineStrings = 1097,
    kIdcShapes = 1098,
    kIdcFill = 1101,
    kIdcBrowse = 1504,
    kIdcFile = 1505,
    kIdcDefaultOptions = 1506,
    kIdcSavedOptions = 1507,
    kIdcReplace = 1508,  // first of the replace/add radio group
    kIdcAdd = 1509,
    kIdcOptionA = 1511,  // follow the element-kind boxes
    kIdcOptionB = 1512,
    kIdcLevels = 1036,
    kIdcLevelText = 1666,
    kIdcOk = 1688,
  };
  // The seven element-kind boxes in entry order (arcs .. line strings).
  static constexpr int kKindBoxes[7] = {kIdcArcs, kIdcCones, kIdcCurves, kIdcEllipses,
                                        kIdcLines, kIdcShapes, kIdcLineStrings};

  CCadOptionsDlg(CadEditBlock* block, quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;  // the Enter key: nothing
  void OnCancel() override;

  void ApplyOptionMode(int mode);
  void OnDefaultOptions();
  void OnSavedOptions();
  void OnFileKillFocus();
  void OnBrowse();
  void OnLevels();
  void OnOkButton();

  // The exchanged values: the seven element-kind boxes in entry order,
  // the replace/add index, the fill box.
  int m_kinds[7] = {1, 1, 1, 1, 1, 1, 1};
  int m_addMode = 0;
  int m_fill = 1;

 private:
  CadEditBlock* block_;
};

// Runs the dialog on the list's edit block. OK: the newest file entry
// takes the edit copy's path, level mask and flags; 28433. Cancel: 28435.
int RunCadOptionsDialog(CadReferenceList* list);

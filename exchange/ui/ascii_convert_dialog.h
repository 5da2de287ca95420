// The two ASCII exchange converter dialogs: CAsciiImportDlg (template 240,
// command 32905) reads an ASCII exchange file into a new volume file, and
// CAsciiExportDlg (template 241, command 32904) writes a volume file as an
// ASCII exchange file. Both take the file to read in edit 1000 and the file
// to create in edit 1001, browse for them with buttons 1002 and 1003, and
// convert on OK or button 3 while staying open; Cancel closes.
#pragma once

#include <string>

#include "platform/ui/core/dialog.h"

class CAsciiConvertDlg : public quandor::ui::Dialog {
 public:
  enum : int {
    kIdcSource = 1000,
    kIdcTarget = 1001,
    kIdcBrowseSource = 1002,
    kIdcBrowseTarget = 1003,
    kIdcConvert = 3,
  };

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  std::string m_source;  // the file to read
  std::string m_target;  // the file to create

  // The browse buttons open their first file dialog of the run in the
  // remembered directory of their file type; this resets that (tests).
  static void ResetFirstUseForTesting();

 protected:
  CAsciiConvertDlg(int template_id, bool import, quandor::ui::Window* parent);

 private:
  void Browse(bool source);
  void CheckSource();
  void CheckTarget();
  void Convert(bool from_button);

  bool import_;
};

class CAsciiImportDlg : public CAsciiConvertDlg {
 public:
  static constexpr int IDD = 240;
  explicit CAsciiImportDlg(quandor::ui::Window* parent = nullptr) : CAsciiConvertDlg(IDD, true, parent) {}
};

class CAsciiExportDlg : public CAsciiConvertDlg {
 public:
  static constexpr int IDD = 241;
  explicit CAsciiExportDlg(quandor::ui::Window* parent = nullptr) : CAsciiConvertDlg(IDD, false, parent) {}
};

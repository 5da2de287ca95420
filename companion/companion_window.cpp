/*
 * Runs the gridding from a dialog by turning its controls into the argument list a command line
 * would give. The choices open and close with the method, and OnOK sends the list through
 * ParseCompanionArguments, so the parser judges the values and a refusal leads back to a control.
 * An accepted set runs in a CompanionScope on a thread of its own, under a progress window.
 * Messages and report texts gather in local strings meanwhile and are shown once the scope has
 * ended.
 */
#include "companion/companion_window.h"

#include <cctype>
#include <sstream>

#include "companion/companion_options.h"
#include "companion/companion_run.h"
#include "dialog_kit/progress_run.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/control.h"

namespace {

namespace ui = quandor::ui;

// The position in this list is the method's number: UpdateChoices and Arguments test for 0, 2 and
// 6, and OnInitDialog selects 2. Reordering or inserting a name means changing those numbers too.
// The texts are also passed unchanged as the value of --method.
const char* const kMethods[] = {"metric",    "shepard",       "multiquadric", "thinplate",
                                "volume-spline", "constant", "kriging"};
// Position 1, simple, is the kind that opens the mean and sends --mean.
const char* const kKrigingKinds[] = {"ordinary", "simple", "universal"};

std::string trim(const std::string& s) {
  // The range b to e shrinks from both ends, so a text of blanks alone gives an empty string. The
  // cast keeps isspace defined for bytes above 127, which a path may hold.
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Pieces of `text` separated by any of `separators`, trimmed, empty ones
// left out.
std::vector<std::string> pieces(const std::string& text, const std::string& separators) {
  // With ";" as separator, "a.xyz; ;b c.xyz" gives "a.xyz" and "b c.xyz": the blank piece is
  // dropped and the inner space stays.
  std::vector<std::string> out;
  std::string piece;
  for (char c : text) {
    if (separators.find(c) != std::string::npos) {
      if (!trim(piece).empty()) out.push_back(trim(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  // The last piece has no separator after it, so the loop leaves it to be added here.
  if (!trim(piece).empty()) out.push_back(trim(piece));
  return out;
}

// The control a refusal of the command line is about, by the option it
// names first.
int control_of(const std::string& error) {
  struct Row {
    const char* option;
    int control;
  };
  static const Row kRows[] = {
      {"--in", CompanionWindow::kSamples},         {"--field", CompanionWindow::kFields},
      {"--method", CompanionWindow::kMethod},      {"--power", CompanionWindow::kPower},
      {"--smoothing", CompanionWindow::kSmoothing}, {"--variogram", CompanionWindow::kVariogram},
      {"--kriging", CompanionWindow::kKriging},    {"--mean", CompanionWindow::kMean},
      {"--max", CompanionWindow::kMax},            {"--min", CompanionWindow::kMin},
      {"--octant", CompanionWindow::kOctant},      {"--nodes", CompanionWindow::kNodes},
      {"--axis-scaling", CompanionWindow::kAxisScaling}, {"--out", CompanionWindow::kOutput},
      {"--cross-validate", CompanionWindow::kCrossValidation}, {"nothing to do", CompanionWindow::kOutput},
  };
  // The option found earliest in the text wins, whatever its row. If "--mean" stands at 0 and
  // "--kriging" at 13, the mean is chosen, though the kriging row comes first. A text that names
  // none of the options leads to the samples.
  std::size_t best = std::string::npos;
  int control = CompanionWindow::kSamples;
  for (const Row& r : kRows) {
    const std::size_t at = error.find(r.option);
    if (at != std::string::npos && (best == std::string::npos || at < best)) {
      best = at;
      control = r.control;
    }
  }
  return control;
}

}  // namespace

CompanionWindow::CompanionWindow(ui::Window* parent) : Dialog(kTemplate, parent) {
  on(kBrowseSamples, ui::Notify::Clicked, [this] { BrowseSamples(); });
  on(kBrowseOutput, ui::Notify::Clicked, [this] { BrowseOutput(); });
  on(kMethod, ui::Notify::SelChange, [this] { UpdateChoices(); });
  on(kKriging, ui::Notify::SelChange, [this] { UpdateChoices(); });
  on(kGlobal, ui::Notify::Clicked, [this] { UpdateChoices(); });
  on(kMoving, ui::Notify::Clicked, [this] { UpdateChoices(); });
}

bool CompanionWindow::OnInitDialog() {
  Dialog::OnInitDialog();
  ui::Control& method = item(kMethod);
  for (const char* m : kMethods) method.add_string(m);
  method.set_cur_sel(2);  // multiquadric, the main program's first choice for a few thousand samples
  ui::Control& kind = item(kKriging);
  for (const char* k : kKrigingKinds) kind.add_string(k);
  kind.set_cur_sel(0);
  CheckRadioButton(kGlobal, kMoving, kGlobal);
  // Comes last because it reads the selections and the radio button set above.
  UpdateChoices();
  return true;
}

// Only the choices the method takes are open.
void CompanionWindow::UpdateChoices() {
  // With no method selected this is below zero, and every choice below is closed.
  const int m = item(kMethod).cur_sel();
  const bool kriging = m == 6;
  EnableDlgItem(kPower, m == 0);
  EnableDlgItem(kSmoothing, m == 2);
  EnableDlgItem(kVariogram, kriging);
  EnableDlgItem(kKriging, kriging);
  EnableDlgItem(kMean, kriging && item(kKriging).cur_sel() == 1);
  EnableDlgItem(kGlobal, kriging);
  EnableDlgItem(kMoving, kriging);
  // The moving button may stay checked after another method is picked, so the method has to be
  // tested as well.
  const bool moving = kriging && IsDlgButtonChecked(kMoving);
  EnableDlgItem(kMax, moving);
  EnableDlgItem(kMin, moving);
  EnableDlgItem(kOctant, moving);
}

void CompanionWindow::BrowseSamples() {
  ui::FileDialogRequest request;
  request.open = true;
  request.title = "Sample Files";
  request.filter =
      "Sample files (*.xyz;*.txt;*.csv;*.dat;*.las)|*.xyz;*.txt;*.csv;*.dat;*.las|All files (*)|*||";
  request.flags = ui::kOfnFileMustExist | ui::kOfnAllowMultiSelect | ui::kOfnHideReadOnly;
  request.parent = this;
  const ui::FileDialogResult r = ui::backend().file_dialog(request);
  if (!r.accepted || r.paths.empty()) return;
  std::string text;
  // Joined with the semicolon that Arguments splits at; the space after it is trimmed off there.
  for (const std::string& p : r.paths) text += (text.empty() ? "" : "; ") + p;
  SetDlgItemText(kSamples, text);
}

void CompanionWindow::BrowseOutput() {
  ui::FileDialogRequest request;
  request.open = false;
  request.title = "Output Volume";
  request.filter = "Volume files (*.hdf)|*.hdf|VTK image data (*.vti)|*.vti|VTK structured grid (*.vts)|*.vts||";
  request.default_extension = "hdf";
  request.flags = ui::kOfnOverwritePrompt | ui::kOfnPathMustExist | ui::kOfnHideReadOnly;
  request.parent = this;
  const ui::FileDialogResult r = ui::backend().file_dialog(request);
  if (r.accepted && !r.paths.empty()) SetDlgItemText(kOutput, r.paths.front());
}

std::vector<std::string> CompanionWindow::Arguments() const {
  std::vector<std::string> args;
  // An empty or blank control leaves its option out altogether, rather than passing an empty
  // value.
  auto add_text = [&](const char* option, int id) {
    const std::string t = trim(GetDlgItemText(id));
    if (!t.empty()) {
      args.push_back(option);
      args.push_back(t);
    }
  };
  // Sample files are separated by semicolons (a path may hold spaces).
  const std::vector<std::string> files = pieces(GetDlgItemText(kSamples), ";");
  if (!files.empty()) {
    args.push_back("--in");
    args.insert(args.end(), files.begin(), files.end());
  }
  // Spaces separate here too, unlike in the sample files: "Au Cu, Ag" gives three fields.
  const std::vector<std::string> fields = pieces(GetDlgItemText(kFields), ", ;");
  if (!fields.empty()) {
    args.push_back("--field");
    args.insert(args.end(), fields.begin(), fields.end());
  }
  const int m = GetDlgItem(kMethod)->cur_sel();
  if (m >= 0) {
    args.push_back("--method");
    args.push_back(kMethods[m]);
  }
  // These tests mirror UpdateChoices, so text left in a closed control is not passed on.
  if (m == 0) add_text("--power", kPower);
  if (m == 2) add_text("--smoothing", kSmoothing);
  if (m == 6) {
    add_text("--variogram", kVariogram);
    const int k = GetDlgItem(kKriging)->cur_sel();
    args.push_back("--kriging");
    args.push_back(kKrigingKinds[k < 0 ? 0 : k]);
    if (k == 1) add_text("--mean", kMean);
    // The global choice adds no argument; only a moving neighbourhood is named, with its limits.
    if (IsDlgButtonChecked(kMoving)) {
      args.push_back("--neighbourhood");
      args.push_back("moving");
      add_text("--max", kMax);
      add_text("--min", kMin);
      add_text("--octant", kOctant);
    }
  }
  add_text("--nodes", kNodes);
  add_text("--axis-scaling", kAxisScaling);
  add_text("--out", kOutput);
  add_text("--cross-validate", kCrossValidation);
  return args;
}

// A refused command line returns before anything runs. No path here ends the dialog, so the
// choices can be changed and run again.
void CompanionWindow::OnOK() {
  CompanionOptions options;
  std::string error;
  if (!ParseCompanionArguments(Arguments(), &options, &error)) {
    quandor::hooks::ui().message_box(error, "rurorid2i", quandor::hooks::kMbIconWarning);
    set_focus(GetDlgItem(control_of(error)));
    return;
  }
  // Declared ahead of the scope because the callbacks hold references to them and must not outlive
  // them.
  std::vector<std::string> messages;
  std::string report;
  CompanionConsole console;
  console.message = [&messages](const std::string& t) { messages.push_back(t); };
  console.report = [&report](const std::string& t) { report += t; };
  int code = kCompanionExitFailed;
  {
    // The run's message boxes are collected while it runs on its own
    // thread, and shown here afterwards.
    CompanionScope scope(console);
    // The progress callback is set inside the work, since it refers to a WorkProgress that is
    // handed over only there. The count is in thousandths: a fraction of 0.25 shows as 250 of
    // 1000.
    code = RunWithProgress("Gridding scattered samples...", this, [&](WorkProgress& progress) {
      console.progress = [&progress](const std::string& stage, double fraction) {
        progress.set_lines(stage, "");
        progress.set_count(static_cast<long>(fraction * 1000.0), 1000);
      };
      return RunCompanion(options, console);
    });
  }
  last_code_ = code;
  // The scope has ended by now, so the message boxes below reach the screen instead of being
  // collected as messages.
  std::string text;
  for (const std::string& m : messages) text += m + "\n";
  if (code == kCompanionExitSuccess) {
    std::string made;
    if (!options.out.empty()) made += "The volume was written to " + options.out + ".";
    if (!options.cross_validate.empty())
      made += std::string(made.empty() ? "" : " ") + "The cross-validation table was written to " +
              options.cross_validate + ".";
    text = made + (text.empty() ? "" : "\n" + text);
  } else if (code == kCompanionExitStopped) {
    // Replaces whatever messages were collected before the stop.
    text = "Stopped; nothing was written.";
  }
  // The stored outcome carries the report as well, while the control shows only the text; after a
  // success the report gets a message box.
  outcome_ = text + (report.empty() ? "" : "\n" + report);
  SetDlgItemText(kOutcome, text);
  if (code != kCompanionExitSuccess && code != kCompanionExitStopped)
    quandor::hooks::ui().message_box(text.empty() ? "The run failed." : text, "rurorid2i", quandor::hooks::kMbIconError);
  else if (!report.empty())
    quandor::hooks::ui().message_box(report, "rurorid2i", quandor::hooks::kMbIconInformation);
}

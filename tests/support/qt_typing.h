// Typing into a real dialog as a user does, and its message boxes recorded
// instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/hooks/hooks.h"
#include "platform/ui/qt/qt_backend.h"

namespace quandor::test {

// Makes `window` the active window (the focus moves as on a desktop only in
// the active window), gives `edit` the focus and replaces its whole text by
// the keys of `text`.
inline void type_over(QWidget* window, QLineEdit* edit, const char* text) {
  window->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  edit->setFocus();
  QApplication::processEvents();
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

// The texts of the message boxes go to `said`, each answered with OK, until
// the responder is reset.
inline void record_message_boxes(std::vector<std::string>& said) {
  quandor::ui::qt::qt_hooks().responder = [&said](const std::string& text, const std::string&, unsigned) {
    said.push_back(text);
    return int{quandor::hooks::kIdOk};
  };
}

}  // namespace quandor::test

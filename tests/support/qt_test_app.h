// The one QApplication of a windowed test program: made on first use and
// destroyed by a test environment before the process exits (Qt cannot be
// torn down by exit handlers).
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace quandor::test {

inline QApplication*& qt_application_slot() {
  static QApplication* app = nullptr;
  return app;
}

inline QApplication& application() {
  static int argc = 1;
  static char name[] = "quandor_gui_tests";
  static char* argv[] = {name, nullptr};
  QApplication*& app = qt_application_slot();
  if (!app) app = new QApplication(argc, argv);
  return *app;
}

class QtEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    QApplication*& app = qt_application_slot();
    if (!app) return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete app;
    app = nullptr;
  }
};

inline ::testing::Environment* const g_qt_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace quandor::test

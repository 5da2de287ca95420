// Shared set-up of the dialog tests in real windows (under a display, e.g.
// xvfb-run): the Qt backend with message boxes recorded, the preferences
// templates and a clean registry, and a count of the colours in a
// screenshot.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <set>
#include <string>
#include <vector>

#include "platform/hooks/hooks.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/dialog_kit/dialog_test_support.h"
#include "tests/support/qt_test_app.h"

class DialogGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quandor::test::application();
    quandor::ui::qt::install_qt_backend();
    quandor::ui::qt::qt_hooks().responder = [this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return int{quandor::hooks::kIdOk};
    };
    ui_test::load_bundle();
    ui_test::reset_registry_and_preferences();
  }
  void TearDown() override {
    quandor::ui::qt::qt_hooks().responder = nullptr;
    quandor::ui::install_backend(nullptr);
    quandor::hooks::install(nullptr);
    quandor::ui::set_font_metrics(nullptr);
    ui_test::reset_registry_and_preferences();
  }
  // Colours seen in an image (every other pixel of every other row).
  static size_t distinct_colours(const QImage& image) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
    return seen.size();
  }
  std::vector<std::string> boxes;
};

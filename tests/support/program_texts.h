// Makes every text, menu and dialog of the program (all of lang/0409) the
// current resource bundle, as the program has them once it has started.
// Call with ASSERT_NO_FATAL_FAILURE: a file that does not parse fails the
// test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/res/bundle.h"
#include "platform/res/source.h"

namespace quandor::test {

inline void LoadProgramTexts() {
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(QUANDOR_SOURCE_DIR) / "lang" / "0409")) {
    if (e.path().extension() == ".qrs") {
      ASSERT_TRUE(quandor::res::parse_source_file(e.path().string(), *bundle, error)) << error;
    }
  }
  quandor::res::set_current(std::move(bundle));
}

}  // namespace quandor::test

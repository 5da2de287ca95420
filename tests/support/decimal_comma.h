// Switches LC_NUMERIC to a German locale, whose decimal separator is a
// comma, for the life of the object, and back to what it was after. Tests
// of file formats use it to show that numbers in files keep their point.
#pragma once

#include <clocale>
#include <string>

namespace quandor::test {

class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    const char* was = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = was ? was : "C";
    active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.utf8");
  }
  ~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
  // False when no German locale is installed.
  bool active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};

}  // namespace quandor::test

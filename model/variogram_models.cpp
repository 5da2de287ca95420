/*
 * Keeps the model texts of all datasets in one list, searched linearly by dataset address and
 * field name. Replacing a text leaves its entry where it was, which preserves the order
 * VMvariogram_models reports.
 */
#include "model/variogram_models.h"

#include <algorithm>
#include <cctype>

namespace {

struct KeptModel {
  const Dataset* dataset;
  std::string field;
  std::string text;
};

std::vector<KeptModel>& kept() {
  static std::vector<KeptModel> models;
  return models;
}

bool same_name(const std::string& a, const std::string& b) {
  // The sizes must be compared first: std::equal is given no end for b and would read past a
  // shorter one. The casts are needed because std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

void VMset_variogram_model(const Dataset* dataset, const std::string& field, const std::string& text) {
  if (!dataset) return;
  auto& models = kept();
  auto at = std::find_if(models.begin(), models.end(),
                         [&](const KeptModel& m) { return m.dataset == dataset && same_name(m.field, field); });
  if (text.empty()) {
    if (at != models.end()) models.erase(at);
    return;
  }
  // Only the text changes, so the field keeps its first spelling: setting "Gold" and then "GOLD"
  // leaves one entry named "Gold".
  if (at != models.end()) at->text = text;
  else models.push_back({dataset, field, text});
}

std::string VMvariogram_model(const Dataset* dataset, const std::string& field) {
  for (const KeptModel& m : kept())
    if (m.dataset == dataset && same_name(m.field, field)) return m.text;
  return {};
}

std::vector<std::pair<std::string, std::string>> VMvariogram_models(const Dataset* dataset) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const KeptModel& m : kept())
    if (m.dataset == dataset) out.emplace_back(m.field, m.text);
  return out;
}

void VMforget_variogram_models(const Dataset* dataset) {
  auto& models = kept();
  models.erase(std::remove_if(models.begin(), models.end(), [&](const KeptModel& m) { return m.dataset == dataset; }),
               models.end());
}

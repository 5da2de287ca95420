/*
 * Keeps one record per dataset in a single list, searched linearly by the dataset's address. Since
 * the address is the key, a record must be forgotten with its dataset, or a new dataset at the
 * same address would find it.
 */
#include "model/sample_source.h"

#include <algorithm>
#include <utility>

namespace {

struct KeptSource {
  const Dataset* dataset;
  SampleSource source;
};

std::vector<KeptSource>& kept() {
  static std::vector<KeptSource> sources;
  return sources;
}

}  // namespace

void VMset_sample_source(const Dataset* dataset, SampleSource source) {
  if (!dataset) return;
  for (KeptSource& k : kept())
    if (k.dataset == dataset) {
      k.source = std::move(source);
      return;
    }
  kept().push_back({dataset, std::move(source)});
}

// The result points into the list itself: adding or forgetting any record can move or erase it, so
// don't hold it across those calls.
const SampleSource* VMsample_source(const Dataset* dataset) {
  for (const KeptSource& k : kept())
    if (k.dataset == dataset) return &k.source;
  return nullptr;
}

void VMforget_sample_source(const Dataset* dataset) {
  auto& sources = kept();
  sources.erase(std::remove_if(sources.begin(), sources.end(), [&](const KeptSource& k) { return k.dataset == dataset; }),
                sources.end());
}

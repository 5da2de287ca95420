// Fuzz target: survey files. Each input is
//   - cut into tokens by the scanner with the modes chosen from the input's
//     own bytes (token soup): every call must consume a character or end;
//   - read whole by the reader, without and with the import's filters, the
//     way a caller walks a file: the next header record after each success
//     or each failure that moved the reader, every data record of each block
//     until the block's end, failures included;
//   - taken as the import's header and, when that reads, imported into a
//     workspace (the counts are checked against the input's size, so the
//     grid stays small).
// Every loop must end within a bound proportional to the input, and nothing
// may fault, overrun or leak.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/survey/grid_exchange.h"
#include "fuzz/support/scratch_files.h"
#include "exchange/survey/survey_reader.h"
#include "exchange/survey/survey_scanner.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"

namespace {

size_t g_touched = 0;

const int kModes[] = {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12};

void token_soup(const uint8_t* data, size_t size) {
  std::vector<char> copy(data, data + size);
  std::FILE* f = fmemopen(copy.data(), copy.size(), "r");
  if (!f) return;
  ADFrestart(f);
  size_t tokens = 0;
  for (;;) {
    ADFset_fixed_block(tokens % 5 == 1);
    ADFset_mode(kModes[(data[tokens % size] + tokens) % (sizeof kModes / sizeof kModes[0])]);
    const int t = ADFlex();
    if (t == kAdfTokEnd) break;
    if (++tokens > size + 2) __builtin_trap();  // a token that consumed nothing
  }
  ADFrestart(nullptr);
  std::fclose(f);
}

void walk(const char* path, const std::vector<int>& filter, size_t size) {
  if (ADFopen_read(path, static_cast<int>(filter.size()), filter.data()) != kAdfSuccess) return;
  const size_t bound = 4 * size + 64;
  size_t calls = 0;
  for (;;) {
    if (++calls > bound) __builtin_trap();
    AdfRecord record{};
    const long long before = ADFread_progress();
    const int st = ADFnext_header(&record);
    if (st == kAdfEndOfFile) break;
    if (st != kAdfSuccess) {
      if (ADFread_progress() == before) break;  // the reader stands where it stood
      continue;
    }
    if (!ADFis_data_kind(record.kind)) continue;
    for (;;) {
      if (++calls > bound) __builtin_trap();
      const int ds = ADFnext_data(&record);
      if (ds == kAdfEndOfBlock) break;
      if (ds == kAdfSuccess && record.data) {
        // Touch what a caller reads.
        size_t sum = 0;
        for (int u = 0; u < record.data->user_fields.count; ++u)
          sum += std::strlen(record.data->user_fields.entries[u].value);
        g_touched += sum;
      }
    }
  }
  ADFclose_read();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  token_soup(data, size);

  // The input as a file in the run's private folder below $TMPDIR.
  const std::string folder = fuzzsupport::scratch_folder("fuzz_survey");
  if (folder.empty()) return 0;
  const std::string input = folder + "/input.adf";
  const char* path = input.c_str();
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);

  walk(path, {}, size);
  walk(path, {kAdfUnits, kAdfAttribute, kAdfPointFormat}, size);
  walk(path, {kAdfPointFormat, kAdfPoints}, size);

  Workspace* ws = nullptr;
  if (VMcreate_workspace(&ws, "fuzz") == 28433) {
    VMset_workspace(ws, nullptr);
    AdfImportSettings settings;
    settings.file_name = path;
    settings.dataset_name = "fuzz";
    if (ReadAdfImportHeader(&settings) == 28433) ImportAdfDataset(&settings, nullptr);
    VMset_workspace(nullptr, nullptr);
  }
  ::unlink(path);
  auto& hooks = quandor::hooks::headless();
  hooks.boxes.clear();
  hooks.status_history.clear();
  return 0;
}

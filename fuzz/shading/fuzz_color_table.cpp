// Colour-table files: the header checks, both record versions, and the
// replace and merge loads into a private list head.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/sys/files.h"
#include "shading/color_table_file.h"
#include "shading/shader_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (int replace = 0; replace < 2; ++replace) {
    std::FILE* f = quandor::sys::open_memory_stream(data, size);
    if (!f) return 0;
    // A list of its own: a copy of the default shader heading one user shader.
    Shader* head = nullptr;
    if (DuplicateShader(&head, nullptr) != 28433) {
      std::fclose(f);
      return 0;
    }
    Shader* user = nullptr;
    if (DuplicateShader(&user, nullptr) == 28433) {
      head->next = user;
      user->prev = head;
    }
    int status = 0;
    ReadColorTableStream(f, head, replace, &status);
    std::fclose(f);
    FreeShaderList(head);
  }
  return 0;
}

// Placeholder components until the DGN and DXF codecs land: every operation
// refuses.
#include "exchange/design/components.h"

namespace {

// Lets the factory hand out real reader and writer objects that touch no file. Creation succeeds,
// and the refusal comes from the object's own operations, so a caller follows its usual error path
// and still has to release the component. The objects keep no state, so their answers do not
// depend on the order of calls.
class StubReader final : public IDesignReader {
 public:
  // The functions below make the object with new, so it frees itself here; the pointer is dead
  // afterwards.
  void Release() override { delete this; }
  // Zero means failure here and in Close, but success in Open and ReadElements.
  int LoadSettings(const std::string&) override { return 0; }
  int Open(const std::string&) override { return kDesignErrorOpen; }
  int Close() override { return 0; }
  int SetOptions(const DesignReadOptions&) override { return kDesignOptionsRefused; }
  int Prepare(int) override { return kDesignErrorState; }
  int GetFormatWord(std::uint16_t* word) override {
    if (word) *word = kDesignFormat3d;
    return 1;
  }
  // The outputs are cleared despite the refusal, so a caller never sees a stale count or array.
  int ReadElements(std::uint16_t, int* count, TranslatorElement*** elements) override {
    if (count) *count = 0;
    if (elements) *elements = nullptr;
    return kDesignErrorState;
  }
  void FreeElements(std::uint16_t, int, TranslatorElement**) override {}
  const DesignFileHeader* GetHeader() override { return nullptr; }
  int GetUnitCount() override { return 0; }
  std::string LastError() const override { return "not built yet"; }
};

class StubWriter final : public IDesignWriter {
 public:
  void Release() override { delete this; }
  int LoadSettings(const std::string&) override { return 0; }
  int Create(const std::string&, int, const char*) override { return kDesignErrorOpen; }
  int Close() override { return 0; }
  int SetRange(std::uint16_t, const DesignRange&) override { return kDesignErrorState; }
  int WriteElements(std::uint16_t, int, TranslatorElement* const*, int, int) override { return kDesignErrorState; }
  const DesignFileHeader* GetHeader() override { return nullptr; }
  int GetUnitCount() override { return 0; }
  std::string LastError() const override { return "not built yet"; }
};

}  // namespace

IDesignReader* NewDgnReader() { return new StubReader; }
IDesignWriter* NewDgnWriter() { return new StubWriter; }
IDesignReader* NewDxfReader() { return new StubReader; }
IDesignWriter* NewDxfWriter() { return new StubWriter; }

// Zero reports an unreadable file; header and scale stay untouched.
int ReadDrawingFileHeader(const std::string&, DesignFileHeader*, double*) { return 0; }

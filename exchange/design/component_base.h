// What the DGN and DXF components share (internal to exchange/design/):
// the calling contract of the reader and writer operations (arguments,
// order, success values, memory running out), so that each format only
// opens, converts and writes.
#pragma once

#include <cmath>
#include <initializer_list>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "exchange/design/design_io.h"
#include "exchange/design/design_settings.h"
#include "exchange/design/translator.h"

namespace design_component {

// Loads a settings file of the given keys and applies it; 1 on success
// (the settings operation's success value), else 0 with `error` set.
template <typename Apply>
int LoadSettingsFile(const std::string& path, std::initializer_list<const char*> keys, std::string& error,
                     Apply apply) {
  try {
    design_settings::Settings settings;
    return design_settings::Load(path, keys, settings, error) && apply(settings) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Whether every coordinate, length and angle of an element (components
// included) is a finite number: what a reader hands out and a writer puts
// into a file never holds an infinity or a NaN.
inline bool FinitePoint(const DesignPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

inline bool FiniteElement(const TranslatorElement& e) {
  if (!std::isfinite(e.weight)) return false;
  if (const auto* line = std::get_if<DesignLine>(&e.geometry)) return FinitePoint(line->start) && FinitePoint(line->end);
  if (const auto* list = std::get_if<DesignPointList>(&e.geometry)) {
    for (const DesignPoint& p : list->points)
      if (!FinitePoint(p)) return false;
    return true;
  }
  if (const auto* el = std::get_if<DesignEllipse>(&e.geometry))
    return FinitePoint(el->centre) && FinitePoint(el->axis_u) && FinitePoint(el->axis_v) && std::isfinite(el->primary) &&
           std::isfinite(el->secondary) && std::isfinite(el->start_angle) && std::isfinite(el->sweep_angle);
  if (const auto* cone = std::get_if<DesignCone>(&e.geometry)) {
    for (int k = 0; k < 2; ++k)
      if (!FinitePoint(cone->centre[k]) || !std::isfinite(cone->radius[k])) return false;
    return FinitePoint(cone->axis_u) && FinitePoint(cone->axis_v) && FinitePoint(cone->normal);
  }
  if (const auto* spline = std::get_if<DesignSpline>(&e.geometry)) {
    for (const DesignPoint& p : spline->poles)
      if (!FinitePoint(p)) return false;
    for (const DesignPoint& p : spline->fit_points)
      if (!FinitePoint(p)) return false;
    if (!FinitePoint(spline->start_tangent) || !FinitePoint(spline->end_tangent)) return false;
    for (double v : spline->knots)
      if (!std::isfinite(v)) return false;
    for (double v : spline->weights)
      if (!std::isfinite(v)) return false;
    return true;
  }
  if (const auto* complex = std::get_if<DesignComplex>(&e.geometry)) {
    for (const TranslatorElement& c : complex->components)
      if (!FiniteElement(c)) return false;
  }
  return true;
}

class ReaderBase : public DesignReader {
 public:
  void Release() override { delete this; }

  int LoadSettings(const std::string& path) override {
    return LoadSettingsFile(path, SettingsKeys(), error_, [this](const auto& s) { return ApplySettings(s); });
  }

  int Open(const std::string& path) override {
    Reset();
    try {
      const int result = OpenFile(path);
      open_ = result == 0;
      options_ = DesignReadOptions{};
      if (!open_) Forget();
      return result;
    } catch (const std::bad_alloc&) {
      Forget();
      error_ = "out of memory";  // fits the string without allocating
      return kDesignErrorMemory;
    }
  }

  // Closes the file. Elements handed out by ReadElements stay valid until
  // FreeElements (callers read, close, convert, then free).
  int Close() override {
    const bool was_open = open_;
    open_ = false;
    if (pointers_.empty()) {
      Forget();
    } else {
      DropFile();
    }
    return was_open ? 1 : 0;
  }

  int SetOptions(const DesignReadOptions& options) override {
    if (!open_) return kDesignOptionsRefused;
    options_ = options;
    return 0;
  }

  int Prepare(int) override { return open_ ? 0 : NotOpen(); }

  int GetFormatWord(std::uint16_t* word) override {
    if (!word) return 0;
    *word = kDesignFormat3d;
    return 1;
  }

  int ReadElements(std::uint16_t selector, int* count, TranslatorElement*** elements) override {
    if (count) *count = 0;
    if (elements) *elements = nullptr;
    if (!count || !elements || selector != kDesignSelector3d) {
      error_ = "bad arguments";
      return kDesignErrorArgument;
    }
    if (!open_) return NotOpen();
    try {
      pointers_.clear();
      FreeElementsHeld();
      const int result = Collect(pointers_);
      if (result != 0) {
        pointers_.clear();
        FreeElementsHeld();
        return result;
      }
      *count = static_cast<int>(pointers_.size());
      *elements = pointers_.data();
      return 0;
    } catch (const std::bad_alloc&) {
      pointers_.clear();
      FreeElementsHeld();
      error_ = "out of memory";
      return kDesignErrorMemory;
    }
  }

  void FreeElements(std::uint16_t, int, TranslatorElement** elements) override {
    if (elements && elements == pointers_.data()) {
      pointers_.clear();
      FreeElementsHeld();
      if (!open_) Forget();  // closed while the elements were out
    }
  }

  const DesignFileHeader* GetHeader() override { return open_ ? &header_ : nullptr; }
  int GetUnitCount() override { return open_ ? 1 : 0; }
  std::string LastError() const override { return error_; }

 protected:
  ~ReaderBase() override = default;

  virtual std::initializer_list<const char*> SettingsKeys() const = 0;
  virtual bool ApplySettings(const design_settings::Settings&) { return true; }
  // Reads the file and fills header_; 0 or a kDesignError* code.
  virtual int OpenFile(const std::string& path) = 0;
  // Drops what OpenFile read.
  virtual void Forget() = 0;
  // Appends the selected elements (options_) to `out`; 0 or an error code.
  virtual int Collect(std::vector<TranslatorElement*>& out) = 0;
  // Frees elements made for the last Collect, if the format made any.
  virtual void FreeElementsHeld() {}
  // Drops what OpenFile read that the elements handed out do not need.
  virtual void DropFile() {}

  // Back to no file and no elements.
  void Reset() {
    pointers_.clear();
    pointers_.shrink_to_fit();
    FreeElementsHeld();
    Forget();
    open_ = false;
  }

  int NotOpen() {
    error_ = "no file is open";
    return kDesignErrorState;
  }

  bool open_ = false;
  DesignReadOptions options_;
  DesignFileHeader header_;
  std::string error_;

 private:
  std::vector<TranslatorElement*> pointers_;
};

class WriterBase : public DesignWriter {
 public:
  void Release() override { delete this; }

  int LoadSettings(const std::string& path) override {
    return LoadSettingsFile(path, SettingsKeys(), error_, [this](const auto& s) { return ApplySettings(s); });
  }

  int Create(const std::string& path, int, const char* seed) override {
    file_.Abandon();
    created_ = spoilt_ = have_range_ = false;
    try {
      const int result = Begin(seed && *seed ? seed : nullptr);
      if (result != 0) return result;
      if (!file_.Open(path, error_)) return kDesignErrorOpen;
      if (!Opened()) {
        file_.Abandon();
        return kDesignErrorWrite;
      }
      created_ = true;
      return 0;
    } catch (const std::bad_alloc&) {
      file_.Abandon();
      error_ = "out of memory";
      return kDesignErrorMemory;
    }
  }

  int Close() override {
    if (!created_) {
      error_ = "nothing is being written";
      return 0;
    }
    created_ = false;
    try {
      if (!spoilt_ && Finish() && file_.Commit(error_)) return 1;
      if (!spoilt_ && error_.empty()) error_ = "cannot write the file";
    } catch (const std::bad_alloc&) {
      error_ = "out of memory";
    }
    file_.Abandon();
    return 0;
  }

  int SetRange(std::uint16_t selector, const DesignRange& range) override {
    if (selector != kDesignSelector3d) {
      error_ = "bad selector";
      return kDesignErrorArgument;
    }
    if (!created_ || !RangeStillOpen()) {
      error_ = created_ ? "the range comes before the elements" : "nothing is being written";
      return kDesignErrorState;
    }
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(range.low[k]) || !std::isfinite(range.high[k]) || range.low[k] > range.high[k]) {
        error_ = "the range is not a box";
        return kDesignErrorArgument;
      }
    }
    range_ = range;
    have_range_ = true;
    RangeTaken();
    return 0;
  }

  int WriteElements(std::uint16_t selector, int count, TranslatorElement* const* elements, int, int) override {
    if (selector != kDesignSelector3d || count < 0 || (count > 0 && !elements)) {
      error_ = "bad arguments";
      return kDesignErrorArgument;
    }
    if (!created_) {
      error_ = "nothing is being written";
      return kDesignErrorState;
    }
    if (spoilt_) return kDesignErrorWrite;
    try {
      for (int i = 0; i < count; ++i) {
        int result = kDesignErrorArgument;
        if (!elements[i])
          error_ = "a null element";
        else
          result = WriteOne(*elements[i]);
        if (result != 0) {
          // The file no longer holds what the caller asked for: Close fails.
          spoilt_ = true;
          return result;
        }
      }
      return 0;
    } catch (const std::bad_alloc&) {
      spoilt_ = true;
      error_ = "out of memory";
      return kDesignErrorMemory;
    }
  }

  const DesignFileHeader* GetHeader() override { return created_ ? &header_ : nullptr; }
  int GetUnitCount() override { return created_ ? 1 : 0; }
  std::string LastError() const override { return error_; }

 protected:
  ~WriterBase() override = default;

  virtual std::initializer_list<const char*> SettingsKeys() const = 0;
  virtual bool ApplySettings(const design_settings::Settings&) { return true; }
  // Reads the seed (null: none) and fills header_; 0 or kDesignErrorSeed.
  virtual int Begin(const char* seed) = 0;
  // Writes what starts the file, once it is open; false on failure.
  virtual bool Opened() { return true; }
  // Writes one element through file_; 0 or an error code (error_ set).
  virtual int WriteOne(const TranslatorElement& element) = 0;
  // Writes what ends the file (before the rename); false on failure.
  virtual bool Finish() = 0;
  virtual bool RangeStillOpen() const { return true; }
  // The range (range_) was set.
  virtual void RangeTaken() {}

  // Writes bytes; false (error_ set) when the file cannot take them.
  bool Put(const void* data, std::size_t size) {
    if (file_.Write(data, size)) return true;
    error_ = file_.WriteError();
    return false;
  }

  bool created_ = false;
  bool spoilt_ = false;
  bool have_range_ = false;
  DesignRange range_;
  DesignFileHeader header_;
  design_io::StagedFile file_;
  std::string error_;
};

}  // namespace design_component

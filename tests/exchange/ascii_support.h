/*
 * Helpers that let the text exchange tests run without files: write_text captures a writer's
 * output as a string, and parse feeds it to the reader, keeping status, messages and object
 * together. bytes_of and values_of convert between typed vectors and the raw bytes attributes
 * hold. They copy with memcpy, so no alignment is assumed.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/ascii_exchange.h"
#include "exchange/ascii_reader.h"
#include "model/status_codes.h"
#include "platform/hooks/hooks.h"

// Text written by one of the writer functions into memory.
template <typename F>
std::string write_text(F&& write) {
  // The buffer and size are dependable only after fclose; the buffer is malloc memory that has to
  // be freed here.
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&data, &size);
  EXPECT_TRUE(write(f));
  std::fclose(f);
  std::string text(data, size);
  std::free(data);
  return text;
}

struct Parsed {
  int status = 0;
  std::vector<int> messages;
  AsciiMemorySink sink;
};

inline Parsed parse(const std::string& text) {
  Parsed p;
  p.status = AsciiParseBuffer(text.data(), text.size(), p.sink, &p.messages);
  return p;
}

template <typename T>
std::vector<unsigned char> bytes_of(const std::vector<T>& values) {
  std::vector<unsigned char> out(values.size() * sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), values.data(), out.size());
  return out;
}

template <typename T>
std::vector<T> values_of(const AsciiAttribute& a) {
  std::vector<T> out(a.values.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), a.values.data(), out.size() * sizeof(T));
  return out;
}

// A minimal valid file around a body.
inline std::string with_header(const std::string& body) { return "QUVA_ASCII\nversion 5.10\n" + body; }

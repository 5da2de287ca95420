// A structure-aware mutator for HDF version 4 files. HDF is not built with
// coverage, so a fuzzer cannot learn its format from feedback; this
// mutator changes what HDF's element readers act on: descriptor tags
// (among them the special-element bit and the version tag), references,
// offsets and lengths, the counts, types, sizes and name lengths in vdata
// headers, and vgroup member lists. Plain byte mutations still happen
// some of the time. Inputs that are not HDF files are mutated as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace hdf_fuzz {

struct Descriptor {
  std::size_t at;  // offset of the 12-byte descriptor in the file
  std::uint16_t tag;
  std::uint32_t offset;
  std::uint32_t length;
};

inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v >> 16);
  put16(p + 2, v & 0xffff);
}

// The descriptors of the file's descriptor blocks (bounded, loop-safe).
inline std::vector<Descriptor> descriptors(const std::uint8_t* data, std::size_t size) {
  std::vector<Descriptor> out;
  if (size < 10 || data[0] != 0x0e || data[1] != 0x03 || data[2] != 0x13 || data[3] != 0x01) return out;
  std::size_t block = 4;
  for (int blocks = 0; blocks < 64 && block + 6 <= size; ++blocks) {
    const std::size_t n = be16(data + block);
    const std::uint32_t next = be32(data + block + 2);
    for (std::size_t d = 0; d < n && block + 6 + 12 * (d + 1) <= size; ++d) {
      const std::size_t at = block + 6 + 12 * d;
      out.push_back({at, be16(data + at), be32(data + at + 4), be32(data + at + 8)});
    }
    if (next == 0 || next <= block) break;
    block = next;
  }
  return out;
}

// Values HDF's readers treat specially.
inline std::uint32_t interesting(std::mt19937& rng) {
  static const std::uint32_t kValues[] = {0,          1,          2,          3,          4,          8,
                                          16,         64,         65,         92,         93,         255,
                                          256,        1024,       4096,       0x7fff,     0x8000,     0xffff,
                                          0x10000,    0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff};
  return kValues[rng() % (sizeof kValues / sizeof kValues[0])];
}

inline std::uint16_t interesting_tag(std::mt19937& rng, std::uint16_t current) {
  static const std::uint16_t kTags[] = {1, 30, 100, 101, 102, 104, 105, 106, 1962, 1963, 1965, 720, 702, 300};
  switch (rng() % 4) {
    case 0: return static_cast<std::uint16_t>(current | 0x4000);  // special element
    case 1: return static_cast<std::uint16_t>(current ^ (1u << (rng() % 16)));
    default: return kTags[rng() % (sizeof kTags / sizeof kTags[0])];
  }
}

// Changes one field of a vdata header or vgroup element in place.
inline void mutate_element(std::uint8_t* e, std::size_t length, std::uint16_t tag, std::mt19937& rng) {
  if (length < 2) return;
  if (tag == 1962 && length >= 10) {
    // interlace, record count, record size, field count, then per field
    // type, size, offset, order, then the name lengths.
    const std::size_t nfields = be16(e + 8);
    const int pick = static_cast<int>(rng() % 6);
    if (pick == 0) put32(e + 2, interesting(rng));
    else if (pick == 1) put16(e + 6, interesting(rng));
    else if (pick == 2) put16(e + 8, interesting(rng));
    else if (nfields > 0) {
      const std::size_t table = 10 + 2 * nfields * static_cast<std::size_t>(pick - 3);
      const std::size_t at = table + 2 * (rng() % nfields);
      if (at + 2 <= length) put16(e + at, interesting(rng));
    }
    return;
  }
  if (tag == 1965) {
    const std::size_t members = be16(e);
    if (rng() % 2 || members == 0) {
      put16(e, interesting(rng));
    } else {
      const std::size_t at = 2 + 2 * (rng() % (2 * members));
      if (at + 2 <= length) put16(e + at, rng() % 2 ? interesting(rng) : interesting_tag(rng, be16(e + at)));
    }
    return;
  }
  const std::size_t at = rng() % (length - 1);
  put16(e + at, interesting(rng));
}

inline std::size_t mutate(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed) {
  std::mt19937 rng(seed);
  const std::vector<Descriptor> dds = descriptors(data, size);
  if (dds.empty() || rng() % 8 == 0) return LLVMFuzzerMutate(data, size, max_size);
  const Descriptor& d = dds[rng() % dds.size()];
  std::uint8_t* p = data + d.at;
  switch (rng() % 7) {
    case 0: put16(p, interesting_tag(rng, d.tag)); break;
    case 1: put16(p + 2, rng() % 2 ? interesting(rng) : rng() % 8); break;
    case 2: put32(p + 4, rng() % 2 ? interesting(rng) : static_cast<std::uint32_t>(rng() % (size + 16))); break;
    case 3: put32(p + 8, rng() % 2 ? interesting(rng) : d.length + static_cast<std::uint32_t>(rng() % 64) - 32); break;
    default:
      if (d.offset < size && d.length <= size - d.offset) mutate_element(data + d.offset, d.length, d.tag, rng);
      break;
  }
  return size;
}

}  // namespace hdf_fuzz

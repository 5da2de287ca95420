// The memory budget: how many bytes one reader may allocate for what a file
// declares. Readers of volume and exchange files check every size they take
// from a file against it before allocating, so a small hostile file cannot
// make the program ask for gigabytes.
//
// The budget is the environment variable QUANDOR_MEMORY_BUDGET when it holds
// a positive byte count (a decimal number, optionally followed by K, M or G
// for units of 1024, 1024^2 or 1024^3); otherwise half of the physical
// memory (1 GiB when the physical memory cannot be told). The variable is
// read at every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quandor::sys {

inline constexpr const char* kMemoryBudgetVariable = "QUANDOR_MEMORY_BUDGET";

// Bytes of physical memory; 0 when unknown.
std::uint64_t physical_memory_bytes();
// The budget in bytes (always at least 1).
std::uint64_t memory_budget();
// A byte count as the variable takes it; nothing for an empty, zero,
// negative or malformed text or one that overflows.
std::optional<std::uint64_t> parse_byte_count(const std::string& text);

}  // namespace quandor::sys

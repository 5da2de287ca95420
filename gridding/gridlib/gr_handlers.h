// Handler families of the grid library. A family is a class template over
// the stored cell type T (int8_t ... uint32_t) and the index order (scan
// lines are rows when RowLines is true); make_access instantiates the member
// that fits a grid.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <limits>

#include "gridding/gridlib/gr_internal.h"

namespace gridlib {

template <typename T>
bool value_fits(int64_t v) {
    return v >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
           v <= static_cast<int64_t>(std::numeric_limits<T>::max());
}

// The VALUE messages of refused puts.
void report_range_rc(const GridHeader *g, int64_t value, int32_t row, int32_t column);
void report_range_at(const GridHeader *g, int64_t value, int64_t index);

template <typename T>
T load_cell(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void store_cell(uint8_t *p, int64_t value) {
    const T v = static_cast<T>(value);
    std::memcpy(p, &v, sizeof v);
}

template <template <typename, bool> class Family>
GridAccess make_access(int bytes, bool is_unsigned, bool row_lines) {
    auto pick = [&]<typename T>() -> GridAccess {
        if (row_lines)
            return {Family<T, true>::get_at, Family<T, true>::get_rc, Family<T, true>::put_at,
                    Family<T, true>::put_rc, nullptr, nullptr};
        return {Family<T, false>::get_at, Family<T, false>::get_rc, Family<T, false>::put_at,
                Family<T, false>::put_rc, nullptr, nullptr};
    };
    switch (bytes) {
        case 1: return is_unsigned ? pick.template operator()<uint8_t>() : pick.template operator()<int8_t>();
        case 2: return is_unsigned ? pick.template operator()<uint16_t>() : pick.template operator()<int16_t>();
        default: return is_unsigned ? pick.template operator()<uint32_t>() : pick.template operator()<int32_t>();
    }
}

// Family binders of the buffered kinds (their sources hold the templates).
GridAccess tile_access(int bytes, bool is_unsigned, bool row_lines, bool writable);
GridAccess block_access(int bytes, bool is_unsigned, bool row_lines);
GridAccess scanline_access(int bytes, bool is_unsigned, bool row_lines);

}  // namespace gridlib

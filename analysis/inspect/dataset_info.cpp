/*
 * Keeps a displayed value range in step with its multiplier, and turns type codes and the void
 * value into message ids and text. The range functions work through the caller's pointers and
 * order the bounds last, because a negative multiplier reverses them: 2 to 5 times -1 gives -2 to
 * -5, stored as -5 to -2.
 */
#include "analysis/inspect/dataset_info.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "model/field.h"

void OrderRange(double* low, double* high) {
  if (*high < *low) std::swap(*low, *high);
}

void ApplyMultiplierBox(bool ticked, double multiplier, double* low, double* high) {
  if (multiplier == 0.0 || !std::isfinite(multiplier)) return;
  if (ticked) {
    *low *= multiplier;
    *high *= multiplier;
  } else {
    *low /= multiplier;
    *high /= multiplier;
  }
  OrderRange(low, high);
}

bool ChangeMultiplier(double typed, double* held, double* low, double* high) {
  if (typed == *held || typed == 0.0 || !std::isfinite(typed)) return false;
  // The old multiplier is divided out before the new one goes in: 10 to 20 held at 2 and retyped
  // as 5 becomes 25 to 50. A held value of 0 cannot be divided out, so the range then keeps its
  // numbers.
  if (*held != 0.0 && std::isfinite(*held)) {
    *low = *low / *held * typed;
    *high = *high / *held * typed;
  }
  OrderRange(low, high);
  *held = typed;
  return true;
}

// `field` must not be null, as its flags are read untested.
void DisplayedFieldRange(const Field* field, bool box_ticked, double held, double* low, double* high) {
  double lo = 0, hi = 0;
  VMfield_range(field, &lo, &hi);
  // VMfield_range applies the field's own multiplier: take it back out.
  if ((field->flags & kFieldMult) && field->multiplier != 0.0) {
    lo /= field->multiplier;
    hi /= field->multiplier;
  }
  if (box_ticked) {
    lo *= held;
    hi *= held;
  }
  OrderRange(&lo, &hi);
  *low = lo;
  *high = hi;
}

int GridKindMessage(int grid_type) {
  static const int kNames[5] = {28299, 28287, 28246, 28227, 28265};
  return grid_type >= 0 && grid_type < 5 ? kNames[grid_type] : 0;
}

int NumberTypeMessage(int number_type) {
  switch (number_type) {
    case kNumberInt8: return 28172;
    case kNumberUInt8: return 28292;
    case kNumberInt16: return 28284;
    case kNumberUInt16: return 28295;
    case kNumberInt32: return 28241;
    case kNumberUInt32: return 28293;
    case kNumberFloat32: return 28231;
    case kNumberFloat64: return 28184;
    default: return 0;
  }
}

std::string VoidValueText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

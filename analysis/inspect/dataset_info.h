// The arithmetic of the dataset information editor: the value range as the
// multiplier settings change, the range of a field as the editor shows it,
// the names of grid kinds and number types, and the void value's text.
#pragma once

#include <string>

struct Field;

// Puts the smaller bound first.
void OrderRange(double* low, double* high);
// The multiplier box ticked (the range is multiplied by `multiplier`) or
// cleared (divided by it), ordered. A multiplier of 0 leaves the range.
void ApplyMultiplierBox(bool ticked, double multiplier, double* low, double* high);
// A new multiplier typed while the range shows values times `*held`: the
// range becomes values times `typed`, ordered, and `typed` the held one.
// False (nothing changes) when `typed` equals the held one, or is 0 or
// not finite (refused).
bool ChangeMultiplier(double typed, double* held, double* low, double* high);
// The range the editor shows for a field: the raw bounds of its stored
// values, times `held` when the editor's multiplier box is ticked, ordered.
void DisplayedFieldRange(const Field* field, bool box_ticked, double held, double* low, double* high);
// Message ids of the names of grid types 0..4 and of the eight number
// types; 0 for a type without one.
int GridKindMessage(int grid_type);
int NumberTypeMessage(int number_type);
// The void value as the editor shows it: 15 significant digits, so 1e-7
// stays 1e-07 (six decimals would show 0).
std::string VoidValueText(double value);

#pragma once

#include <array>

// The point sizes offered by the size box and the font dialog, smallest first. Deliberately not
// QFontDatabase::standardSizes(), which differs from it.
inline constexpr std::array<int, 23> standardFontSizes = {6,  7,  8,  9,  10, 11, 12, 13,
                                                          14, 15, 16, 18, 20, 22, 24, 26,
                                                          28, 32, 36, 42, 48, 60, 72};

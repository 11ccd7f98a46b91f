// English month abbreviations. Dates in packets, SPLIT lines and the log are
// always written and read with these names, whatever the locale says.
#ifndef VANDRY_BASE_MONTH_NAMES_H_
#define VANDRY_BASE_MONTH_NAMES_H_

#include <array>
#include <string_view>

inline constexpr std::array<std::string_view, 12> MonthNames{
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

#endif  // VANDRY_BASE_MONTH_NAMES_H_

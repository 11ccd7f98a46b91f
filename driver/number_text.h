// readNumber: how every number of the options and the configuration file is
// read into an unsigned 32-bit setting.
#ifndef VANDRY_DRIVER_NUMBER_TEXT_H_
#define VANDRY_DRIVER_NUMBER_TEXT_H_

#include <cstdint>
#include <string_view>

// Skips white space, takes an optional sign, then decimal digits up to the
// first other character (a leading zero is still decimal). Only the low 32
// bits count and "-" negates in two's complement, so "-1" is 4294967295.
// Without any digit the setting is left alone and the result is false.
bool readNumber(std::string_view text, uint32_t& setting);

#endif  // VANDRY_DRIVER_NUMBER_TEXT_H_

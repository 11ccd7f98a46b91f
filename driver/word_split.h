// splitWords: cuts a text into words the way the VANDRY variable and the
// ARCHIVER commands are read, with double quotes grouping blanks into a word.
#ifndef VANDRY_DRIVER_WORD_SPLIT_H_
#define VANDRY_DRIVER_WORD_SPLIT_H_

#include <string>
#include <string_view>
#include <vector>

// Blanks, tabs and line feeds separate words; inside a word only a blank or
// tab outside double quotes ends it. A double quote toggles quoting and is
// dropped. Backslashes are literal except before a double quote: there each
// pair gives one backslash, and an odd one left over makes the quote literal.
std::vector<std::string> splitWords(std::string_view text);

#endif  // VANDRY_DRIVER_WORD_SPLIT_H_

// ASCII case folding: keywords, sort specifiers, month names, packet name
// extensions and subject keys ignore the case of A to Z only, whatever the
// locale, and leave every other byte as it is.
#ifndef VANDRY_BASE_ASCII_CASE_H_
#define VANDRY_BASE_ASCII_CASE_H_

#include <string>
#include <string_view>

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

inline std::string asciiUpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = asciiUpper(c);
  return result;
}

#endif  // VANDRY_BASE_ASCII_CASE_H_

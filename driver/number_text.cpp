#include "driver/number_text.h"

bool readNumber(std::string_view text, uint32_t& setting) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == n || text[i] < '0' || text[i] > '9') return false;
  // Unsigned arithmetic wraps, which keeps exactly the low 32 bits however
  // many digits there are.
  uint32_t value = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  setting = negative ? 0u - value : value;
  return true;
}

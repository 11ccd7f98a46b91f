#include "base/json_writer.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

// The length of the UTF-8 sequence at the start of s when it is well formed
// (no overlong form, no surrogate, nothing above U+10FFFF) and no control
// character (C0, DEL or C1); 0 otherwise.
size_t plainSequence(std::string_view s) {
  const auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto continuation = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xbf) {
    return i < s.size() && byte(i) >= lo && byte(i) <= hi;
  };
  const unsigned c = byte(0);
  if (c < 0x20 || c == 0x7f) return 0;
  if (c < 0x80) return 1;
  if (c == 0xc2) return continuation(1, 0xa0) ? 2 : 0;  // U+0080 to U+009F are controls
  if (c > 0xc2 && c <= 0xdf) return continuation(1) ? 2 : 0;
  if (c >= 0xe0 && c <= 0xef) {
    const unsigned lo = c == 0xe0 ? 0xa0 : 0x80;
    const unsigned hi = c == 0xed ? 0x9f : 0xbf;
    return continuation(1, lo, hi) && continuation(2) ? 3 : 0;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    const unsigned lo = c == 0xf0 ? 0x90 : 0x80;
    const unsigned hi = c == 0xf4 ? 0x8f : 0xbf;
    return continuation(1, lo, hi) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string jsonText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t n = plainSequence(bytes.substr(i));
    // The backslash is escaped like a foreign byte, so that a "\x1b" in the
    // decoded string always stands for one byte and never for four.
    if (n == 0 || bytes[i] == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\\\x%02x", static_cast<unsigned char>(bytes[i]));
      out += escaped;
      ++i;
      continue;
    }
    if (bytes[i] == '"') out += '\\';
    out.append(bytes.data() + i, n);
    i += n;
  }
  out += '"';
  return out;
}

void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) text_ += ',';
  first_.back() = false;
}

JsonWriter& JsonWriter::beginObject() {
  beforeValue();
  text_ += '{';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  text_ += '}';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  beforeValue();
  text_ += '[';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  text_ += ']';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  beforeValue();
  text_ += jsonText(name);
  text_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::text(std::string_view bytes) {
  beforeValue();
  text_ += jsonText(bytes);
  return *this;
}

JsonWriter& JsonWriter::number(int64_t value) {
  beforeValue();
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::number(uint64_t value) {
  beforeValue();
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::fraction(double value) {
  beforeValue();
  // JSON has no NaN or infinity.
  if (!std::isfinite(value) || std::fabs(value) > 1e15) value = 0;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.3f", value);
  text_ += buf;
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  beforeValue();
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  beforeValue();
  text_ += "null";
  return *this;
}

#include "base/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/display_name.h"

namespace {

// Appends bytes as the inside of a JSON string. Plain ASCII, the bulk of
// every report, is copied in runs; only what is not gets a closer look.
void appendJsonText(std::string& out, std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  size_t run = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(bytes.data() + run, i - run);
    const size_t n = c >= 0x80 ? printableSequenceLength(bytes.substr(i)) : 0;
    if (c == '"') {
      out += "\\\"";
      ++i;
    } else if (n > 0) {
      out.append(bytes.data() + i, n);
      i += n;
    } else {
      // The backslash is escaped like a foreign byte, so that a "\x1b" in
      // the decoded string always stands for one byte and never for four.
      const char escaped[6] = {'\\', '\\', 'x', kHex[c >> 4], kHex[c & 15], 0};
      out.append(escaped, 5);
      ++i;
    }
    run = i;
  }
  out.append(bytes.data() + run, bytes.size() - run);
}

}  // namespace

std::string jsonText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  appendJsonText(out, bytes);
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
  if (text_.empty()) text_.reserve(512);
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
  // Keys are the program's own words: plain ASCII, nothing to escape.
  text_ += '"';
  text_ += name;
  text_ += "\":";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::text(std::string_view bytes) {
  beforeValue();
  text_ += '"';
  appendJsonText(text_, bytes);
  text_ += '"';
  return *this;
}

JsonWriter& JsonWriter::number(int64_t value) {
  beforeValue();
  char buf[24];
  text_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
  return *this;
}

JsonWriter& JsonWriter::number(uint64_t value) {
  beforeValue();
  char buf[24];
  text_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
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

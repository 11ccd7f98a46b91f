#include "driver/config_file.h"

#include <cerrno>

#include "base/ascii_case.h"
#include "base/input_stream.h"
#include "driver/number_text.h"

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isNameChar(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

// The length of the keyword-syntax run at the start of text; 0 when text does
// not begin with a letter.
size_t nameLength(std::string_view text) {
  if (text.empty() || !isLetter(text[0])) return 0;
  size_t n = 1;
  while (n < text.size() && isNameChar(text[n])) ++n;
  return n;
}

// What follows a name: after a run of blanks and tabs, the rest of the text;
// empty when the name is followed by anything else or by nothing.
std::string_view valueAfter(std::string_view text, size_t nameEnd) {
  if (nameEnd >= text.size() || (text[nameEnd] != ' ' && text[nameEnd] != '\t')) return {};
  size_t i = nameEnd;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return text.substr(i);
}

}  // namespace

bool ConfigFile::read(const std::string& fileName) {
  table_.clear();
  error_ = 0;
  bareLineFeed_ = false;
  InputStream in;
  if (!in.open(fileName)) {
    error_ = errno;
    return true;
  }
  // A directory opens but cannot be read: it is no configuration file.
  if (in.bad()) {
    error_ = in.loadError();
    return true;
  }
  parse(in.rest());
  return false;
}

void ConfigFile::parse(std::string_view bytes) {
  for (size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', lf + 1)) {
    if (lf == 0 || bytes[lf - 1] != '\r') {
      bareLineFeed_ = true;
      break;
    }
  }
  size_t pos = 0;
  while (true) {
    size_t cr = bytes.find('\r', pos);
    // A line counts only when some byte follows its CR.
    if (cr == std::string_view::npos || cr + 1 >= bytes.size()) break;
    std::string_view line = bytes.substr(pos, cr - pos);
    pos = cr + 1;
    if (bytes[pos] == '\n') ++pos;
    size_t keywordLength = nameLength(line);
    if (keywordLength == 0) continue;
    table_[asciiUpperCase(line.substr(0, keywordLength))].emplace_back(valueAfter(line, keywordLength));
  }
}

const std::vector<std::string>* ConfigFile::values(std::string_view keyword) const {
  auto it = table_.find(asciiUpperCase(keyword));
  return it == table_.end() ? nullptr : &it->second;
}

bool ConfigFile::getNumber(std::string_view keyword, uint32_t& setting) const {
  const auto* list = values(keyword);
  if (list == nullptr) return false;
  for (const std::string& value : *list) readNumber(value, setting);
  return true;
}

bool ConfigFile::getText(std::string_view keyword, std::string& setting) const {
  const auto* list = values(keyword);
  if (list == nullptr || list->empty()) return false;
  setting = list->back();
  return true;
}

bool ConfigFile::getEntry(std::string_view keyword, std::string_view selector,
                          std::string& text) const {
  const auto* list = values(keyword);
  if (list == nullptr) return false;
  bool matched = false;
  for (const std::string& value : *list) {
    size_t length = nameLength(value);
    if (length == 0 || length != selector.size()) continue;
    if (!equalsIgnoringAsciiCase(std::string_view(value).substr(0, length), selector)) continue;
    text = valueAfter(value, length);
    matched = true;
  }
  return matched;
}

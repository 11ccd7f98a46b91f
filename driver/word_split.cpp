#include "driver/word_split.h"

namespace {
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }
}  // namespace

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    while (i < n && isSeparator(text[i])) ++i;
    if (i == n) break;
    std::string word;
    bool quoted = false;
    // A line feed inside a word does not end it; only a blank or tab does.
    while (i < n && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
      if (text[i] == '\\') {
        size_t run = 0;
        while (i < n && text[i] == '\\') {
          ++run;
          ++i;
        }
        if (i < n && text[i] == '"') {
          word.append(run / 2, '\\');
          if (run % 2 == 1) {
            word += '"';
            ++i;
          }
          // An even run leaves the quote to toggle quoting below.
        } else {
          word.append(run, '\\');
        }
        continue;
      }
      if (text[i] == '"') {
        quoted = !quoted;
      } else {
        word += text[i];
      }
      ++i;
    }
    words.push_back(std::move(word));
  }
  return words;
}

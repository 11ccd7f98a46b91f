/*
 * next() walks the words with index_ (which word) and position_ (which letter in it; 0 between
 * words). Grouped letters such as "-ab" come back one per call. A non-option word, "--" or the end
 * of the words sets ended_, after which every call returns nothing.
 */
#include "driver/option_scanner.h"

OptionScanner::OptionScanner(std::span<const std::string> words, std::string_view optionList,
                             std::FILE* warnings)
    : words_(words), optionList_(optionList), warnings_(warnings) {
  // With no words at all, index() reports 0 rather than 1.
  if (words_.empty()) index_ = 0;
}

int OptionScanner::kind(char letter) const {
  // ':' marks arguments in the list, so it is never an option letter.
  if (letter == ':') return 0;
  size_t at = optionList_.find(letter);
  if (at == std::string_view::npos) return 0;
  // With the list "ab:", 'a' gives 1 and 'b' gives 2.
  return at + 1 < optionList_.size() && optionList_[at + 1] == ':' ? 2 : 1;
}

void OptionScanner::warn(const char* format, int value) const {
  if (warnings_ == nullptr) return;
  const char* program = words_.empty() ? "vandry" : words_[0].c_str();
  std::fprintf(warnings_, format, program, value);
  std::fputc('\n', warnings_);
  std::fflush(warnings_);
}

std::optional<ScannedOption> OptionScanner::next() {
  while (!ended_) {
    if (position_ == 0) {
      if (index_ >= words_.size()) break;
      const std::string& word = words_[index_];
      if (word.size() < 2 || word[0] != '-') break;  // a lone "-" is no option
      if (word == "--") {
        ++index_;
        break;
      }
      position_ = 1;
    }
    const std::string& word = words_[index_];
    const char letter = word[position_++];
    const bool wordDone = position_ >= word.size();
    const int k = kind(letter);
    if (k == 2) {
      ScannedOption option{letter, {}};
      if (!wordDone) {
        // "-ofile" gives "file". "-o file" takes the next word whole, which may even start with
        // '-'.
        option.argument = word.substr(position_);
        ++index_;
      } else if (index_ + 1 < words_.size()) {
        option.argument = words_[index_ + 1];
        index_ += 2;
      } else {
        ++index_;
        position_ = 0;
        warn("%s: no argument for `-%c' option", letter);
        continue;
      }
      position_ = 0;
      return option;
    }
    // Move to the next word before returning, so the next call starts there.
    if (wordDone) {
      ++index_;
      position_ = 0;
    }
    if (k == 1) return ScannedOption{letter, {}};
    const unsigned char code = static_cast<unsigned char>(letter);
    // Control and non-ASCII codes are shown in octal rather than printed as characters.
    if (code < 32 || code >= 127) {
      warn("%s: unrecognized option, character code 0%o", code);
    } else {
      warn("%s: unrecognized option `-%c'", code);
    }
  }
  ended_ = true;
  position_ = 0;
  return std::nullopt;
}

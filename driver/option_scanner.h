// OptionScanner: POSIX getopt-style option scanning over a word list that
// stops at the first word that is not an option, so that the words after the
// options can be handed to the archiver untouched.
#ifndef VANDRY_DRIVER_OPTION_SCANNER_H_
#define VANDRY_DRIVER_OPTION_SCANNER_H_

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct ScannedOption {
  char letter;
  std::string argument;  // empty for an option without argument
};

class OptionScanner {
 public:
  // words[0] is the program name, shown in the warnings. optionList is in
  // getopt form: each option letter, followed by ':' when it takes an
  // argument. Warnings go to `warnings`, or nowhere when it is null.
  OptionScanner(std::span<const std::string> words, std::string_view optionList,
                std::FILE* warnings);

  // The next option, or nothing when scanning has ended. Options that are not
  // in the list, and a last option lacking its argument, are warned about and
  // skipped. An argument is the rest of the option's word or, when nothing
  // follows in the word, the whole next word.
  std::optional<ScannedOption> next();

  // The index of the first word not consumed. After next() has returned
  // nothing it is the first word after the options ("--" dropped).
  size_t index() const { return index_; }

 private:
  // 0 when the letter is not an option, 1 for a plain option, 2 when it
  // takes an argument.
  int kind(char letter) const;
  void warn(const char* format, int value) const;

  std::span<const std::string> words_;
  std::string_view optionList_;
  std::FILE* warnings_;
  size_t index_ = 1;
  size_t position_ = 0;  // within words_[index_]; 0 when between words
  bool ended_ = false;
};

#endif  // VANDRY_DRIVER_OPTION_SCANNER_H_

// ConfigFile: the keyword lines of the configuration file, read once at
// start-up. Every keyword (upper-cased) keeps the values of all its lines in
// file order; the getters turn them into settings.
//
// A line ends at CR (an LF after it belongs to the line end) and is used only
// when at least one byte follows its CR, so the last line must end in CR LF.
// A line starts with a keyword (a letter, then letters, digits and
// underscores) or is ignored; its value is the rest of the line after the
// blanks and tabs that follow the keyword, or empty when the keyword is
// followed by anything else.
#ifndef VANDRY_DRIVER_CONFIG_FILE_H_
#define VANDRY_DRIVER_CONFIG_FILE_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class ConfigFile {
 public:
  // Reads the file as raw bytes. Returns true on failure (the file cannot be
  // opened or read), leaving the table empty, with the reason in error().
  bool read(const std::string& fileName);
  int error() const { return error_; }
  // The bytes read held an LF that does not follow a CR: lines written with
  // LF ends alone, which are not read.
  bool hasBareLineFeed() const { return bareLineFeed_; }
  // Takes the lines of a file's bytes into the table.
  void parse(std::string_view bytes);

  // Reads each value of the keyword, in file order, into the setting by the
  // number rule, so the last value with digits wins. False and untouched when
  // the keyword is absent.
  bool getNumber(std::string_view keyword, uint32_t& setting) const;
  // The keyword's last value, possibly empty. False and untouched when absent.
  bool getText(std::string_view keyword, std::string& setting) const;
  // Entry lookup: each value of the keyword names an entry (keyword syntax)
  // followed by blanks or tabs and a command. The last entry whose name
  // equals the selector, ignoring case, gives its command to `text`. True
  // when an entry matched.
  bool getEntry(std::string_view keyword, std::string_view selector, std::string& text) const;

 private:
  const std::vector<std::string>* values(std::string_view keyword) const;

  std::map<std::string, std::vector<std::string>, std::less<>> table_;
  int error_ = 0;
  bool bareLineFeed_ = false;
};

#endif  // VANDRY_DRIVER_CONFIG_FILE_H_

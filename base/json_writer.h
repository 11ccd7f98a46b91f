// JsonWriter: builds one JSON text (RFC 8259) on a single line, for the run
// report's records. Keys are the program's own words; strings may come from
// remote systems (packet names, error texts), so jsonText keeps only bytes
// that are UTF-8 and no control character and writes every other byte as
// the four characters \xNN, as the console shows names. The text is then
// valid UTF-8 whatever a remote system sends.
#ifndef VANDRY_BASE_JSON_WRITER_H_
#define VANDRY_BASE_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The JSON string literal, quotes included, for bytes from outside.
std::string jsonText(std::string_view bytes);

class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  // The key of the next member of the current object.
  JsonWriter& key(std::string_view name);

  JsonWriter& text(std::string_view bytes);
  JsonWriter& number(int64_t value);
  JsonWriter& number(uint64_t value);
  JsonWriter& number(uint32_t value) { return number(static_cast<uint64_t>(value)); }
  JsonWriter& number(int value) { return number(static_cast<int64_t>(value)); }
  // A decimal fraction with three places (seconds to the millisecond).
  JsonWriter& fraction(double value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  // Shorthands for a member: key(name) and its value.
  template <typename T>
  JsonWriter& member(std::string_view name, T value) {
    key(name);
    if constexpr (std::is_same_v<T, bool>) return boolean(value);
    else if constexpr (std::is_convertible_v<T, std::string_view>) return text(value);
    else return number(value);
  }

  const std::string& str() const { return text_; }

 private:
  // A comma before every value of an object or array but its first; none
  // after a key.
  void beforeValue();

  std::string text_;
  std::vector<bool> first_;  // one per open object or array
  bool afterKey_ = false;
};

#endif  // VANDRY_BASE_JSON_WRITER_H_

#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// Texts from remote systems keep their UTF-8 and lose everything else to
// \xNN, so that a report line is valid UTF-8 and one line whatever comes in.
TEST(JsonTextTest, KeepsUtf8AndSpellsOutEveryOtherByte) {
  struct Case {
    std::string in;
    std::string json;  // the literal as written
  } cases[] = {
      {"in/a.pkt", R"("in/a.pkt")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\x5cb")"},
      {"a\nb", R"("a\\x0ab")"},
      {"\x1b[2J", R"("\\x1b[2J")"},
      {"\x7f", R"("\\x7f")"},
      {std::string("nul\0x", 5), R"("nul\\x00x")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xe2\x82\xac \xf0\x9f\x93\xa8", "\"\xe2\x82\xac \xf0\x9f\x93\xa8\""},
      {"\xff", R"("\\xff")"},
      {"\xc2\x85", R"("\\xc2\\x85")"},            // C1 control (NEL)
      {"\xc0\xaf", R"("\\xc0\\xaf")"},            // overlong "/"
      {"\xed\xa0\x80", R"("\\xed\\xa0\\x80")"},   // a surrogate
      {"\xf4\x90\x80\x80", R"("\\xf4\\x90\\x80\\x80")"},  // above U+10FFFF
      {"\xe2\x82", R"("\\xe2\\x82")"},            // cut short at the end
      {"\xe2(x", R"("\\xe2(x")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string text = jsonText(c.in);
    EXPECT_EQ(text, c.json);
    // A real parser takes it as one string.
    EXPECT_TRUE(nlohmann::json::parse(text).is_string());
  }
}

TEST(JsonWriterTest, NestedObjectsAndArraysMakeOneValidLine) {
  JsonWriter json;
  json.beginObject()
      .member("v", 1)
      .member("name", std::string("a\nb"))
      .member("ok", true)
      .member("big", uint64_t{18446744073709551615u})
      .member("neg", int64_t{-5});
  json.key("none").null();
  json.key("seconds").fraction(1.25);
  json.key("list").beginArray();
  json.beginObject().member("x", 1).endObject();
  json.beginArray().endArray();
  json.text("t");
  json.endArray();
  json.key("empty").beginObject().endObject();
  json.endObject();
  const std::string& line = json.str();
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const nlohmann::json parsed = nlohmann::json::parse(line);
  EXPECT_EQ(parsed, nlohmann::json::parse(R"({"v":1,"name":"a\\x0ab","ok":true,
      "big":18446744073709551615,"neg":-5,"none":null,"seconds":1.25,
      "list":[{"x":1},[],"t"],"empty":{}})"));
}

}  // namespace

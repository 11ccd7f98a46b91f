// Writes the seed corpus of the message readers' fuzz target: a few message
// streams with the damage the readers must handle. Run once from the source
// tree when the seeds need remaking:
//   build/test/make_fuzz_corpus message/fuzz_corpus
#include <fstream>
#include <string>

#include "split/message_split.h"
#include "tests/message_fixture.h"
#include "tests/packet_builder.h"

namespace {
void write(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  const std::string zero(2, '\0');
  const std::string echo = buildMessage({.to = "All", .body = echoBody("FIDO.TEST", "Hi\r--- \r")});
  write(dir, "clean", buildMessage({}) + echo + zero);
  write(dir, "one_blank_date", buildMessage({.date = rawDate("24 Dec 93 18:05:59")}) + zero);
  write(dir, "grunged_dates",
        buildMessage({.date = rawDate("1 Jan 1980")}) + buildMessage({.date = rawDate("1 Jan ")}) +
            buildMessage({.date = dateField("01 Jan 80  00:00:00X")}) + echo);
  write(dir, "long_fields",
        buildMessage({.to = std::string(40, 't'), .from = std::string(37, 'f'),
                      .subject = std::string(80, 's')}) +
            zero);
  write(dir, "garbage_between", "junk" + buildMessage({}) + "stray" + echo + zero +
                                    std::string(40, 'j') + buildMessage({}));
  write(dir, "cut_in_subject", buildMessage({}) + buildMessage({}).substr(0, 46));
  write(dir, "body_without_nul", echo + buildMessage({.body = "AREA:X", .bodyNul = false}));

  // Splitting and joining: long messages, a gateway message, parts of a
  // message split by 400 bytes arriving out of order, a broken SPLIT line.
  std::string text;
  for (int i = 0; i < 24; ++i) text += "line " + std::to_string(i) + " of a longer text\r";
  const std::string ids = "\x01MSGID: 2:280/1027 1234abcd\r\x01MSGID: 2:280/1027 5678\r";
  const std::string trailer = "--- tear\r * Origin: Home (2:280/1027.3)\rSEEN-BY: 280/1\r";
  const std::string longEcho = buildMessage({.body = "AREA:FIDO\r" + ids + text + "--- mid\r" + text + trailer});
  write(dir, "long_echo", longEcho + zero);
  write(dir, "gateway", buildMessage({.to = "UUCP", .body = ids + "To: bob@example.com\r\r\nTo: quoted\r" + text + "tail"}) + zero);
  std::vector<Message> parts = splitMessage(readMessage(longEcho), 400, 77);
  std::string shuffled;
  for (size_t i = parts.size(); i-- > 0;) shuffled += packedBytes(parts[i]);
  write(dir, "split_parts", shuffled + zero);
  std::string broken = packedBytes(parts[0]);
  broken.replace(broken.find("01/"), 5, "0x/ 9");
  write(dir, "split_broken", broken + packedBytes(parts[1]) + zero);
  return 0;
}

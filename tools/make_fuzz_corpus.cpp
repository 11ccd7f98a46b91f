// Writes the seed corpus of the message readers' fuzz target: a few message
// streams with the damage the readers must handle. Run once from the source
// tree when the seeds need remaking:
//   build/test/make_fuzz_corpus message/fuzz_corpus
#include <fstream>
#include <string>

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
  return 0;
}

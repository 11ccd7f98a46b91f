// The fuzzing entry for the message readers: runs the plain reader and the
// garbage-skipping reader over arbitrary bytes the way the message window
// does, and checks what must hold for any input. Shared by the libFuzzer
// target and the test that replays the seed corpus, so that both exercise
// exactly the same code.
#ifndef VANDRY_MESSAGE_MESSAGE_READERS_FUZZ_H_
#define VANDRY_MESSAGE_MESSAGE_READERS_FUZZ_H_

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/input_stream.h"
#include "message/message.h"
#include "message/message_date.h"
#include "message/message_repair.h"

// Returns an empty text when every check held, else what went wrong.
// Keeps the time values computed although nothing checks them but the
// sanitizers.
inline volatile uint32_t messageTimeSink;

// A held message is never one that the end of the input cut off, and its
// names and subject never hold message text (fields slid over a lost NUL).
inline std::string wholeMessageProblem(const Message& m, const InputStream& in) {
  if (!in.good()) return "took a message cut off by the end of the input";
  for (std::string_view field : {m.toName(), m.fromName(), m.subject()})
    if (field.find_first_of("\r\n\x01") != std::string_view::npos)
      return "message text in a name or subject";
  return {};
}

inline std::string runMessageReaders(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  uint32_t timeSum = 0;  // keeps messageTime from being optimised away

  {
    InputStream in(bytes);
    while (in.good()) {
      const uint64_t before = in.position();
      Message m;
      errno = 0;
      int result = readPacked(m, in);
      if (result != 0) {
        if (errno <= MessageErrorBase || errno > kLongSubject) return "plain: errno not a code";
        if (m.isHeld()) return "plain: rejected record is held";
        break;
      }
      if (in.good() && in.position() <= before) return "plain: no progress";
      if (!m.isHeld()) {
        if (m.header.type() != 0) return "plain: empty success without zero type";
        continue;
      }
      if (m.stringsLength() > size) return "plain: strings larger than the input";
      if (std::string problem = wholeMessageProblem(m, in); !problem.empty())
        return "plain: " + problem;
      if (m.toName().size() > kMaxNameLength || m.fromName().size() > kMaxNameLength ||
          m.subject().size() > kMaxSubjectLength)
        return "plain: accepted an over-long field";
      if (m.header.dateTime()[19] != '\0') return "plain: date without its NUL";
      if (m.area() != findArea(m.body())) return "plain: area does not follow the body";
      timeSum += messageTime(m);
      // What is written back must read back the same.
      std::string written(reinterpret_cast<const char*>(m.header.bytes.data()),
                          MessageHeader::kSize);
      written += *m.strings;
      InputStream again(written);
      Message copy;
      if (readPacked(copy, again) != 0 || !copy.isHeld()) return "plain: written message rejected";
      if (copy.header.bytes != m.header.bytes || copy.strings != m.strings)
        return "plain: written message reads back differently";
    }
  }

  {
    InputStream in(bytes);
    RegionList regions;
    while (in.good()) {
      const uint64_t before = in.position();
      Message m;
      int result = readSkippingGarbage(m, in, regions);
      if (result != 0) {
        if (!in.bad()) return "garbage: failure without a bad stream";
        break;
      }
      if (in.good() && in.position() <= before) return "garbage: no progress";
      if (!m.isHeld()) {
        // Reading that ends inside a message drops everything from where it
        // began to the end of the input, and must say so.
        if (m.header.type() != 0 && !in.good() && before < size &&
            (regions.empty() || regions.back().text != "removed garbage" ||
             static_cast<uint64_t>(regions.back().offset) != before ||
             static_cast<uint64_t>(regions.back().offset + regions.back().length) != size))
          return "garbage: input ended inside a message without a region to its end";
        continue;
      }
      if (std::string problem = wholeMessageProblem(m, in); !problem.empty())
        return "garbage: " + problem;
      if (m.toName().size() > kMaxNameLength || m.fromName().size() > kMaxNameLength ||
          m.subject().size() > kMaxSubjectLength)
        return "garbage: held an over-long field";
      if (m.stringsLength() > size) return "garbage: strings larger than the input";
      timeSum += messageTime(m);
      isValidMessage(m);
    }
    uint64_t removed = 0;
    for (const Region& r : regions) {
      if (r.offset < 0 || r.length <= 0) return "garbage: empty or negative region";
      if (r.text == "removed garbage") {
        if (static_cast<uint64_t>(r.offset) + static_cast<uint64_t>(r.length) > size)
          return "garbage: region beyond the input";
        removed += static_cast<uint64_t>(r.length);
      }
    }
    if (removed > size) return "garbage: more removed than the input holds";
  }
  messageTimeSink = timeSum;
  return {};
}

#endif  // VANDRY_MESSAGE_MESSAGE_READERS_FUZZ_H_

// Messages in memory for unit tests: a MessageSpec built and read back the
// way the window reads it, and a packed message's bytes.
#ifndef VANDRY_TESTS_MESSAGE_FIXTURE_H_
#define VANDRY_TESTS_MESSAGE_FIXTURE_H_

#include <string>

#include "base/input_stream.h"
#include "message/message.h"
#include "tests/packet_builder.h"

inline Message readMessage(const std::string& packed) {
  InputStream in(packed);
  Message m;
  readPacked(m, in);
  return m;
}

inline Message messageOf(const MessageSpec& fixture) { return readMessage(buildMessage(fixture)); }

inline std::string packedBytes(const Message& m) {
  return std::string(reinterpret_cast<const char*>(m.header.bytes.data()), MessageHeader::kSize) +
         m.strings.value_or("");
}

#endif  // VANDRY_TESTS_MESSAGE_FIXTURE_H_

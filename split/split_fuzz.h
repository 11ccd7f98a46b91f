// The fuzzing entry for splitting and joining: every message that the plain
// reader takes from arbitrary bytes is recognised, split by limits small
// enough to give several parts (one of them small enough for a long message
// to need more than 99), joined again and split and joined once more; and
// all parts found in the input are tried as one set. Shared by the libFuzzer
// target and the test that replays its corpus.
#ifndef VANDRY_SPLIT_SPLIT_FUZZ_H_
#define VANDRY_SPLIT_SPLIT_FUZZ_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/input_stream.h"
#include "message/message.h"
#include "split/message_join.h"
#include "split/message_split.h"
#include "split/split_kludge.h"

// The body in the order in which a split and a join give it back: the area
// line, message-id lines, kludges before the text, address lines, text lines,
// then the kludges and trailer lines found among and after the text. A last
// line without its CR has one added.
inline std::string joinedLineOrder(const Message& m) {
  std::string pieces[6];
  BodyLineReader reader(m);
  LineSorter sorter(isGatewayMessage(m));
  while (std::optional<std::string_view> line = reader.next())
    pieces[static_cast<int>(sorter.sort(*line))] += *line;
  std::string body;
  for (Piece p : {Piece::kArea, Piece::kIdentity, Piece::kHeaderKludge, Piece::kGateway, Piece::kText,
                  Piece::kTrailer})
    body += pieces[static_cast<int>(p)];
  return body;
}

// Splits m by limit and joins the parts, from the last to the first. Empty
// text and joined set when it split and joined as it must; otherwise what
// went wrong. "unsplit" when m was not to be split.
inline std::string splitAndJoin(const Message& m, uint32_t limit, Message& joined) {
  std::vector<Message> parts = splitMessage(m, limit, 4242);
  if (parts.empty()) return "unsplit";
  if (parts.size() > kMostParts) return "more than 99 parts";
  std::string id;
  for (size_t i = 0; i < parts.size(); ++i) {
    Message& part = parts[i];
    if (part.stringsLength() >= limit) return "part reaches the limit";
    if (part.stringsLength() + 101 > limit) return "part within 100 bytes of the limit";
    if (!SplitKludge::recognise(part)) return "part not recognised";
    if (part.partNumber != i + 1 || part.partCount != parts.size()) return "part numbered wrongly";
    if (i == 0) id = part.splitId;
    if (part.splitId != id) return "parts of one message with different identifiers";
  }
  std::vector<const Message*> refs;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) refs.push_back(&*it);
  joined = parts.back();
  if (joinParts(joined, refs) != 0) return "parts do not join";
  if (joined.subject() != m.subject() || joined.header.bytes != m.header.bytes ||
      joined.toName() != m.toName() || joined.fromName() != m.fromName() || joined.area() != m.area())
    return "joined message differs in its names, subject, header or area";
  // Split only what joins back: every line, each in the place a join gives it.
  if (joined.body() != joinedLineOrder(m)) return "joined message lost, gained or moved lines";
  return "";
}

inline std::string runSplitAndJoin(const uint8_t* data, size_t size) {
  InputStream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<Message> found;
  while (in.good()) {
    Message m;
    if (readPacked(m, in) != 0) break;
    if (!m.isHeld()) continue;
    Message probe = m;
    if (SplitKludge::recognise(probe)) {
      if (probe.splitId.size() != SplitKludge::kIdSize) return "identifier not 37 bytes";
      if (m.body().find("\x01SPLIT: " + probe.splitId) == std::string_view::npos)
        return "identifier not taken from a SPLIT line";
      found.push_back(probe);
    }
    for (uint32_t limit : {m.stringsLength() - 1, m.stringsLength() / 3 + 200, 400u}) {
      Message once, twice, thrice;
      std::string problem = splitAndJoin(m, limit, once);
      if (problem == "unsplit") continue;
      if (!problem.empty()) return problem;
      // Joined, split and joined again: stable from then on.
      problem = splitAndJoin(once, limit, twice);
      if (problem == "unsplit") continue;
      if (!problem.empty()) return "again: " + problem;
      problem = splitAndJoin(twice, limit, thrice);
      if (!problem.empty() && problem != "unsplit") return "third time: " + problem;
      if (problem.empty() && thrice.strings != twice.strings) return "re-split join not stable";
    }
  }
  // Whatever parts the input holds, tried as one set.
  if (!found.empty()) {
    std::vector<const Message*> refs;
    for (const Message& p : found) refs.push_back(&p);
    Message joined = found.back();
    const std::string before = *joined.strings;
    if (joinParts(joined, refs) != 0) {
      if (*joined.strings != before) return "failed join changed the message";
    } else {
      for (uint32_t limit : {joined.stringsLength() / 2 + 200}) {
        Message again;
        std::string problem = splitAndJoin(joined, limit, again);
        if (!problem.empty() && problem != "unsplit") return "joined set: " + problem;
      }
    }
  }
  return "";
}

#endif  // VANDRY_SPLIT_SPLIT_FUZZ_H_

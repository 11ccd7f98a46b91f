// The fuzzing entry for splitting and joining: every message that the plain
// reader takes from arbitrary bytes is recognised, split by limits small
// enough to give several parts, joined again and split and joined once
// more; and all parts found in the input are tried as one set. Shared by the
// libFuzzer target and the test that replays the seed corpus.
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

// The body's lines as the splitter and the joiner see them, sorted, each
// without the LFs at its start and the one at its end: a line that began
// with an LF (the body's first, or one after a CR LF line) gives that LF to
// the line before it when it is put after a line that ends in a lone CR.
// Moving lines about never loses or adds a byte, so the lengths must add up
// as well.
inline std::vector<std::string> sortedLines(const Message& m, size_t& bytes) {
  std::vector<std::string> lines;
  bytes = 0;
  BodyLineReader reader(m);
  while (std::optional<std::string_view> line = reader.next()) {
    bytes += line->size();
    std::string_view text = *line;
    while (text.starts_with('\n')) text.remove_prefix(1);
    if (text.ends_with('\n')) text.remove_suffix(1);
    lines.emplace_back(text);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Splits m by limit and joins the parts, from the last to the first. Empty
// text and joined set when it split and joined as it must; otherwise what
// went wrong. "unsplit" when m was not to be split.
inline std::string splitAndJoin(const Message& m, uint32_t limit, Message& joined) {
  std::vector<Message> parts = splitMessage(m, limit, 4242);
  if (parts.empty()) return "unsplit";
  if (parts.size() > kMostParts) return "more than 99 parts";
  std::string id;
  // An area line holding the kludge's own text may be taken for the SPLIT
  // line; the part numbers are then not the ones written.
  const bool fakeInAreaLine = isAreaLine(m.body()) &&
      m.body().substr(0, m.body().find('\r')).find("\x01SPLIT: ") != std::string_view::npos;
  for (size_t i = 0; i < parts.size(); ++i) {
    Message& part = parts[i];
    if (part.stringsLength() >= limit) return "part reaches the limit";
    if (!SplitKludge::recognise(part)) return "part not recognised";
    if (fakeInAreaLine) continue;
    if (part.partNumber != i + 1 || part.partCount != parts.size()) return "part numbered wrongly";
    if (i == 0) id = part.splitId;
    if (part.splitId != id) return "parts of one message with different identifiers";
  }
  std::vector<const Message*> refs;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) refs.push_back(&*it);
  joined = parts.back();
  if (joinParts(joined, refs) != 0) return fakeInAreaLine ? "unsplit" : "parts do not join";
  if (joined.subject() != m.subject() || joined.header.bytes != m.header.bytes ||
      joined.toName() != m.toName() || joined.area != m.area)
    return "joined message differs in its names, subject, header or area";
  size_t joinedBytes, originalBytes;
  if (sortedLines(joined, joinedBytes) != sortedLines(m, originalBytes) || joinedBytes != originalBytes)
    return "joined message lost or gained lines";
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
    for (uint32_t limit : {m.stringsLength() - 1, m.stringsLength() / 3 + 200}) {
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

#include "split/message_join.h"

#include <algorithm>
#include <string>
#include <vector>

#include "split/split_kludge.h"

namespace {
constexpr std::string_view kSplitLineStart = "\x01SPLIT:";

// Whether a line of a later part repeats an address line of part 1. In part
// 1 the last address line may have taken the LF that began the first text
// line (a text line starting with an LF after a line ending in a lone CR);
// the repeat, followed by other text, has not.
bool isRepeat(std::string_view line, std::string_view first) {
  if (line == first) return true;
  return first.ends_with("\r\n") && line.size() + 1 == first.size() && first.starts_with(line);
}
}  // namespace

bool PartJoiner::begin(const Message& first, size_t expectedSize) {
  strings_.clear();
  trailer_.clear();
  addressLines_.clear();
  strings_.reserve(expectedSize);
  for (std::string_view s : {first.toName(), first.fromName(), first.subject()}) {
    strings_ += s;
    strings_ += '\0';
  }
  // Part 1 keeps its lines where they stand, but its SPLIT line and the
  // kludges and trailer lines that follow its text.
  bool splitLineDropped = false;
  BodyLineReader reader(first);
  LineSorter sorter(isGatewayMessage(first));
  while (std::optional<std::string_view> line = reader.next()) {
    const Piece piece = sorter.sort(*line);
    // A SPLIT line is a kludge line, never an area or address line, so
    // only the first such line is dropped, wherever it stands.
    if (!splitLineDropped && line->starts_with(kSplitLineStart)) {
      splitLineDropped = true;
      continue;
    }
    if (piece == Piece::kGateway) addressLines_.emplace_back(*line);
    (piece == Piece::kTrailer ? trailer_ : strings_) += *line;
  }
  // A part whose SPLIT kludge does not start a line has nothing the join
  // would drop, so the joined message would be recognised as the same part
  // again, and again: such parts are not joined.
  return splitLineDropped;
}

void PartJoiner::add(const Message& part) {
  // Later parts give only their text lines.
  BodyLineReader reader(part);
  bool firstLine = true;
  bool textSeen = false;
  size_t repeat = 0;
  while (std::optional<std::string_view> line = reader.next()) {
    const bool isFirst = firstLine;
    firstLine = false;
    if (isFirst && isAreaLine(*line)) continue;
    if (!textSeen && repeat < addressLines_.size() && isRepeat(*line, addressLines_[repeat])) {
      ++repeat;
      continue;
    }
    if (isKludgeLine(*line) || isTrailerLine(*line)) continue;
    strings_ += *line;
    textSeen = true;
  }
}

std::string PartJoiner::finish() {
  strings_ += trailer_;
  strings_ += '\0';
  return std::move(strings_);
}

int joinParts(Message& joined, std::span<const Message* const> parts) {
  std::vector<const Message*> sorted(parts.begin(), parts.end());
  std::sort(sorted.begin(), sorted.end(),
            [](const Message* a, const Message* b) { return a->partNumber < b->partNumber; });
  if (sorted.empty()) return 1;
  for (size_t i = 0; i < sorted.size(); ++i)
    if (sorted[i]->partNumber != i + 1) return 1;

  const Message& first = *sorted.front();
  size_t total = 0;
  for (const Message* part : sorted) total += part->stringsLength();
  PartJoiner joiner;
  if (!joiner.begin(first, total)) return 1;
  for (size_t i = 1; i < sorted.size(); ++i) joiner.add(*sorted[i]);

  joined.header = first.header;
  joined.strings = joiner.finish();
  // The joined body begins with part 1's first line when that is its area
  // line: the name stands where it stood in part 1.
  joined.setAreaLike(first);
  return 0;
}

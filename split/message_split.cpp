#include "split/message_split.h"

#include <cstdint>
#include <ctime>
#include <string>

#include "split/message_join.h"
#include "split/split_kludge.h"

namespace {

// Bytes every part keeps clear of the limit besides its trailer.
constexpr uint64_t kReserve = 100;

// The text lines of a body, read again one at a time.
class TextLines {
 public:
  TextLines(std::string_view body, bool gateway) : reader_(body), sorter_(gateway) {}

  std::optional<std::string_view> operator()() {
    while (std::optional<std::string_view> line = reader_.next())
      if (sorter_.sort(*line) == Piece::kText) return line;
    return std::nullopt;
  }

 private:
  BodyLineReader reader_;
  LineSorter sorter_;
};

// Where the text lines stand in the body, as noted on the first reading.
struct TextSpan {
  uint32_t offset;
  uint32_t length;
};
// The offset of a last line whose CR was added, which is not in the body.
constexpr uint32_t kTailOffset = UINT32_MAX;

// The text lines from their noted places, one at a time.
class KeptLines {
 public:
  KeptLines(std::string_view body, const std::vector<TextSpan>& spans, std::string_view tail)
      : body_(body), spans_(spans), tail_(tail) {}

  std::optional<std::string_view> operator()() {
    if (next_ == spans_.size()) return std::nullopt;
    const TextSpan& span = spans_[next_++];
    if (span.offset == kTailOffset) return tail_;
    return body_.substr(span.offset, span.length);
  }

 private:
  std::string_view body_;
  const std::vector<TextSpan>& spans_;
  std::string_view tail_;
  size_t next_ = 0;
};

// One message taken apart for splitting. Every piece but the text lines is
// kept whole. The places of the text lines are noted, so that the parts are
// counted and built without reading the body again; but a body of lines so
// short that their places would take more than half its size is read again
// instead, each time the parts are laid out.
class Splitter {
 public:
  Splitter(const Message& message, uint32_t limit, uint32_t messageNumber)
      : message_(message), body_(message.body()), limit_(limit), gateway_(isGatewayMessage(message)) {
    NetNode address = originNetNode(message, body_);
    splitLine_ = SplitKludge::makeLine(std::time(nullptr), address.net, address.node, messageNumber);
    const std::string_view body = body_;
    const size_t mostSpans = body.size() / (2 * sizeof(TextSpan));
    BodyLineReader reader(body);
    LineSorter sorter(gateway_);
    while (std::optional<std::string_view> line = reader.next()) {
      switch (sorter.sort(*line)) {
        case Piece::kArea: area_ = *line; break;
        case Piece::kGateway: gatewayLines_ += *line; break;
        case Piece::kIdentity: identities_ += *line; break;
        case Piece::kHeaderKludge: headerKludges_ += *line; break;
        case Piece::kTrailer: trailer_ += *line; break;
        case Piece::kText:
          if (!spansKept_) break;
          if (spans_.size() >= mostSpans || body.size() >= kTailOffset) {
            spansKept_ = false;
            spans_ = {};
          } else if (line->data() >= body.data() && line->data() < body.data() + body.size()) {
            spans_.push_back({static_cast<uint32_t>(line->data() - body.data()),
                              static_cast<uint32_t>(line->size())});
          } else {
            tail_ = *line;
            spans_.push_back({kTailOffset, static_cast<uint32_t>(line->size())});
          }
          break;
      }
    }
    const uint32_t count = spansKept_ ? layOut(0, keptLines(), [](Message&&) { return true; })
                                      : layOut(0, TextLines(body_, gateway_), [](Message&&) { return true; });
    if (count != 0 && joinsBack(count)) partCount_ = count;
  }

  // 0 when the message is to be written whole.
  uint32_t partCount() const { return partCount_; }

  // Hands the parts, built and joined once by the check, to sink one after
  // the other; sink returns false to stop.
  template <typename Sink>
  void build(Sink&& sink) {
    for (Message& part : parts_)
      if (!sink(std::move(part))) break;
    parts_ = {};
  }

 private:
  KeptLines keptLines() const { return KeptLines(body_, spans_, tail_); }

  // Whether the parts, read and joined as this program joins parts that
  // arrive, give back the message: its names and subject, then its area
  // line, message-id lines, header kludges, address lines, every text line
  // in its order and the trailer, each line as it came (a last line without
  // its CR has one added). Where the line ends of neighbouring pieces meet
  // differently in a part than in the message (a line that begins with an
  // LF takes the place after a kludge that ends in a lone CR, and the LF
  // goes with that kludge), a join can lose or change a line; no rule for
  // where that happens covers every case, so each split message is joined
  // once in memory, part by part, before any part is written. The parts it
  // checks are kept to be written, so that they are built only once: a
  // message's parts are about as large as the message.
  bool joinsBack(uint32_t count) {
    const std::string expectedId = splitLine_.substr(SplitKludge::kIdColumn, SplitKludge::kIdSize);
    PartJoiner joiner;
    bool ok = true;
    uint32_t number = 0;
    auto take = [&](Message&& part) {
      ++number;
      ok = SplitKludge::recognise(part) && part.splitId == expectedId &&
           part.partNumber == number && part.partCount == count &&
           (number == 1 ? joiner.begin(part, message_.stringsLength() + 1) : (joiner.add(part), true));
      if (ok) {
        // Written as built: what the check recognised is not part of it.
        part.splitId.clear();
        part.partNumber = 0;
        part.partCount = 0;
        parts_.push_back(std::move(part));
      }
      return ok;
    };
    parts_.reserve(count);
    if (spansKept_) layOut(count, keptLines(), take);
    else layOut(count, TextLines(body_, gateway_), take);
    if (!ok || number != count) {
      parts_ = {};
      return false;
    }

    const std::string joined = joiner.finish();
    size_t at = 0;
    auto follows = [&](std::string_view piece) {
      if (joined.compare(at, piece.size(), piece) != 0) return false;
      at += piece.size();
      return true;
    };
    for (std::string_view name : {message_.toName(), message_.fromName(), message_.subject()})
      if (!follows(name) || !follows(std::string_view("", 1))) return false;
    if (!follows(area_) || !follows(identities_) || !follows(headerKludges_) || !follows(gatewayLines_))
      return false;
    auto text = [&](auto nextText) {
      while (std::optional<std::string_view> line = nextText())
        if (!follows(*line)) return false;
      return true;
    };
    const bool same = spansKept_ ? text(keptLines()) : text(TextLines(body_, gateway_));
    if (same && follows(trailer_) && follows(std::string_view("", 1)) && at == joined.size())
      return true;
    parts_ = {};
    return false;
  }

  std::string subjectOf(uint32_t part) const {
    std::string subject(message_.subject());
    if (part == 1) return subject;
    subject = std::to_string(part) + " " + subject;
    if (subject.size() > kMaxSubjectLength) subject.resize(kMaxSubjectLength);
    return subject;
  }

  // Walks the text lines that nextText gives into parts. With total 0 only
  // counts the parts (0: not to be split); otherwise builds them, numbered
  // out of total.
  template <typename NextText, typename Sink>
  uint32_t layOut(uint32_t total, NextText nextText, Sink&& sink) const {
    const uint64_t trailerSize = trailer_.size() + 1;
    std::optional<std::string_view> pending = nextText();
    uint32_t done = 0;
    while (pending) {
      const uint32_t number = done + 1;
      const std::string subject = subjectOf(number);
      const std::string_view identities = number == 1 ? std::string_view(identities_) : std::string_view();
      uint64_t size = message_.toName().size() + message_.fromName().size() + subject.size() + 3 +
                      area_.size() + splitLine_.size() + identities.size() + headerKludges_.size() +
                      gatewayLines_.size();
      if (size + trailerSize >= limit_ || done >= kMostParts) return 0;
      std::string strings;
      if (total != 0) {
        strings.reserve(std::min<uint64_t>(limit_, 1u << 20));
        for (std::string_view s : {message_.toName(), message_.fromName(), std::string_view(subject)}) {
          strings += s;
          strings += '\0';
        }
        strings += area_;
        strings += splitLine_;
        strings += identities;
        strings += headerKludges_;
        strings += gatewayLines_;
      }
      // A text line that does not fit beside the part's fixed lines would
      // leave the part without text, and the join would then put that
      // part's trailer before the text: such a message is written whole.
      if (size + trailerSize + pending->size() + kReserve >= limit_) return 0;
      // Lines that follow each other in the body are appended as one run.
      const char* run = nullptr;
      size_t runLength = 0;
      while (pending && size + trailerSize + pending->size() + kReserve < limit_) {
        size += pending->size();
        if (total != 0) {
          if (run != nullptr && run + runLength == pending->data()) {
            runLength += pending->size();
          } else {
            if (run != nullptr) strings.append(run, runLength);
            run = pending->data();
            runLength = pending->size();
          }
        }
        pending = nextText();
      }
      if (run != nullptr) strings.append(run, runLength);
      ++done;
      if (total != 0) {
        strings += trailer_;
        strings += '\0';
        Message part;
        part.header = message_.header;
        part.strings = std::move(strings);
        // The part's body begins with the message's area line, if it has one.
        part.setAreaLike(message_);
        SplitKludge::numberPart(part, number, total);
        if (!sink(std::move(part))) return done;
      }
    }
    return done;
  }

  const Message& message_;
  const std::string_view body_;
  const uint64_t limit_;
  const bool gateway_;
  std::string splitLine_;
  std::string area_;
  std::string identities_;
  std::string headerKludges_;
  std::string gatewayLines_;
  std::string trailer_;
  bool spansKept_ = true;
  std::vector<TextSpan> spans_;
  std::string tail_;
  uint32_t partCount_ = 0;
  // The parts the check built, until build hands them out.
  std::vector<Message> parts_;
};

}  // namespace

std::vector<Message> splitMessage(const Message& message, uint32_t limit, uint32_t messageNumber) {
  std::vector<Message> parts;
  Splitter splitter(message, limit, messageNumber);
  parts.reserve(splitter.partCount());
  splitter.build([&parts](Message&& part) {
    parts.push_back(std::move(part));
    return true;
  });
  return parts;
}

uint32_t splitIntoParts(const Message& message, uint32_t limit, uint32_t messageNumber,
                        const std::function<bool(Message&&)>& sink) {
  if (message.stringsLength() <= limit) return 0;
  Splitter splitter(message, limit, messageNumber);
  splitter.build(sink);
  return splitter.partCount();
}

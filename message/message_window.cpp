#include "message/message_window.h"

#include <algorithm>
#include <cerrno>

#include "base/ascii_case.h"
#include "base/input_stream.h"
#include "message/message_date.h"
#include "message/message_repair.h"
#include "packet/packet_writer.h"
#include "split/message_join.h"
#include "split/message_split.h"
#include "split/split_kludge.h"

namespace {

// How many more messages of a packet must be read before progress is shown
// again.
constexpr uint32_t kProgressStep = 20;

struct SortEntry {
  std::string_view subjectKey;
  uint32_t time;
  uint32_t sequence;
  Message* message;
};

// Byte by byte with A-Z as a-z, bytes unsigned; a prefix sorts first.
int compareSubjectKeys(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(asciiLower(a[i]));
    unsigned char y = static_cast<unsigned char>(asciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::string_view subjectKey(std::string_view subject) {
  if (subject.size() >= 2 && (subject[0] == 'R' || subject[0] == 'r') &&
      (subject[1] == 'E' || subject[1] == 'e')) {
    size_t colon = subject.find(": ");
    if (colon != std::string_view::npos && colon <= 5) return subject.substr(colon + 2);
  }
  return subject;
}

// The part table is made for 5 at every reset, whatever the area table's size.
constexpr size_t kPartTableSize = 5;

MessageWindow::MessageWindow(uint32_t windowSize, uint32_t areaTableSize, size_t partTableLimit)
    : areaTable_(areaTableSize), partTable_(kPartTableSize), partTableLimit_(partTableLimit),
      windowSize_(windowSize), areaTableSize_(areaTableSize) {
  reindexAreas();
}

void MessageWindow::reset(uint32_t areaTableSize) {
  if (areaTableSize != 0) areaTableSize_ = areaTableSize;
  areaTable_ = TextHashTable<MessageList>(areaTableSize_);
  reindexAreas();
  partTable_ = TextHashTable<PartSet>(kPartTableSize);
  partArrivals_.clear();
  partBytes_ = 0;
  heldCount_ = 0;
}

int MessageWindow::readOne(Message& message, InputStream& in, RegionList& regions) {
  return removeGarbage_ ? readSkippingGarbage(message, in, regions) : readPacked(message, in);
}

void MessageWindow::reindexAreas() {
  areaIndex_.assign(areaTable_.slotCount());
  areaTable_.forEachSlot([this](size_t slot, const std::string&, MessageList& list) {
    areaIndex_.set(slot, static_cast<uint32_t>(list.size()) + 1);
  });
  indexedRebuilds_ = areaTable_.rebuildCount();
}

size_t MessageWindow::findOrInsertArea(std::string_view area) {
  const size_t slot = areaTable_.findOrInsertSlot(area);
  if (areaTable_.rebuildCount() != indexedRebuilds_) reindexAreas();
  else if (areaIndex_.get(slot) == 0) areaIndex_.set(slot, 1);
  return slot;
}

void MessageWindow::removeArea(size_t slot, std::string_view area) {
  areaIndex_.set(slot, 0);
  areaTable_.remove(area, [this](size_t from, size_t to) {
    areaIndex_.set(to, areaIndex_.get(from));
    areaIndex_.set(from, 0);
  });
  if (areaTable_.rebuildCount() != indexedRebuilds_) reindexAreas();
}

void MessageWindow::file(Message&& message) {
  // Look the area up before moving: the key is the message's own area text.
  const size_t slot = findOrInsertArea(message.area);
  MessageList& list = areaTable_.valueAt(slot);
  list.push_back(std::move(message));
  areaIndex_.set(slot, static_cast<uint32_t>(list.size()) + 1);
  ++heldCount_;
}

int MessageWindow::readPacket(InputStream& in, PacketWriter& writer, RegionList& regions) {
  uint32_t packetCount = 0;
  uint32_t lastShown = 0;
  int result = 0;
  while (in.good()) {
    if (heldCount_ >= windowSize_) {
      result = flushOne(writer);
      if (result != 0) break;
    }
    Message message;
    result = readOne(message, in, regions);
    if (result != 0) break;
    if (!message.isHeld()) continue;
    if (splitSize_ != 0 && !takeThroughJoin(message)) continue;
    file(std::move(message));
    ++packetCount;
    if (progress_ && packetCount - lastShown > kProgressStep) {
      int saved = errno;
      progress_(packetCount);
      errno = saved;
      lastShown = packetCount;
    }
    ++readCount_;
  }
  if (progress_) {
    // The display writes to the console, which must not disturb the error
    // number the caller is about to report.
    int saved = errno;
    progress_(packetCount);
    errno = saved;
  }
  return result;
}

bool MessageWindow::takeThroughJoin(Message& message) {
  // A joined message is tested again: a part 1 that carried two SPLIT lines
  // makes a joined message that is a part of the set named by the second.
  // Each join copies the whole message, and a message of nothing but
  // "01/01" SPLIT lines would be joined once for each of them, so after
  // kMostJoins joins in a row the message is filed as it stands.
  for (uint32_t joins = 0; joins < kMostJoins && SplitKludge::recognise(message); ++joins)
    if (!addSplitPart(message)) return false;
  return true;
}

namespace {
size_t packedSize(const Message& message) { return MessageHeader::kSize + message.stringsLength(); }
}  // namespace

bool MessageWindow::addSplitPart(Message& message) {
  const size_t size = packedSize(message);
  while (partBytes_ + size > partTableLimit_ && !partArrivals_.empty())
    releaseOldestSet();

  PartSet& set = partTable_.findOrInsert(message.splitId);
  if (set.parts.empty()) {
    set.arrival = nextArrival_++;
    partArrivals_.emplace(set.arrival, message.splitId);
  }
  // The part's text is moved, not copied: the record either receives the
  // joined message or is dropped when this returns false.
  Message& stored = set.parts.emplace_back();
  stored.area = message.area;
  stored.partNumber = message.partNumber;
  stored.partCount = message.partCount;
  stored.splitId = message.splitId;
  stored.header = message.header;
  stored.strings = std::move(message.strings);
  message.strings.reset();
  set.bytes += size;
  partBytes_ += size;
  set.highestNumber = std::max(set.highestNumber, message.partNumber);
  set.numberSum += message.partNumber;
  const uint64_t n = set.parts.size();
  if (message.partCount > n) return false;
  if (set.neverJoins || set.highestNumber != n || set.numberSum != n * (n + 1) / 2) return false;

  std::vector<const Message*> parts;
  parts.reserve(set.parts.size());
  for (const Message& part : set.parts) parts.push_back(&part);
  if (joinParts(message, parts) != 0) {
    set.neverJoins = true;
    return false;
  }
  partBytes_ -= set.bytes;
  partArrivals_.erase(set.arrival);
  // The key is the message's splitId, which the join left as it was.
  partTable_.remove(message.splitId);
  return true;
}

void MessageWindow::releaseOldestSet() {
  auto oldest = partArrivals_.begin();
  const std::string key = std::move(oldest->second);
  partArrivals_.erase(oldest);
  PartSet* set = partTable_.find(key);
  if (set == nullptr) return;
  fileParts(*set);
  partBytes_ -= set->bytes;
  partTable_.remove(key);
}

void MessageWindow::fileParts(PartSet& set) {
  for (Message& part : set.parts) {
    file(std::move(part));
    ++readCount_;
  }
}

void MessageWindow::releaseSplitParts() {
  partTable_.forEach([this](const std::string&, PartSet& set) { fileParts(set); });
  partTable_ = TextHashTable<PartSet>(kPartTableSize);
  partArrivals_.clear();
  partBytes_ = 0;
}

int MessageWindow::writeOne(PacketWriter& writer, const Message& message) {
  if (splitSize_ == 0) {
    int result = writer.writeMessage(message);
    if (result == 0) ++writtenCount_;
    return result;
  }
  const uint32_t before = writtenCount_;
  int result = writer.writeMessageSplit(message, splitSize_, writtenCount_, &splitAndWrite);
  const uint32_t growth = writtenCount_ - before;
  if (result == 0 && growth > 1) {
    ++splitMessageCount_;
    splitPartCount_ += growth;
  }
  return result;
}

std::vector<Message*> MessageWindow::orderArea(MessageList& list) const {
  std::vector<Message*> order;
  order.reserve(list.size());
  if (sortOrder_ == kArrivalOrder) {
    for (Message& m : list) order.push_back(&m);
    return order;
  }
  std::vector<SortEntry> entries;
  entries.reserve(list.size());
  uint32_t sequence = 0;
  for (Message& m : list) {
    std::string_view key = sortOrder_ == kSubjectOrder ? subjectKey(m.subject()) : std::string_view();
    entries.push_back({key, messageTime(m), sequence++, &m});
  }
  const bool bySubject = sortOrder_ == kSubjectOrder;
  std::sort(entries.begin(), entries.end(), [bySubject](const SortEntry& a, const SortEntry& b) {
    if (bySubject) {
      int c = compareSubjectKeys(a.subjectKey, b.subjectKey);
      if (c != 0) return c < 0;
    }
    if (a.time != b.time) return a.time < b.time;
    return a.sequence < b.sequence;
  });
  for (const SortEntry& e : entries) order.push_back(e.message);
  return order;
}

int MessageWindow::flushOne(PacketWriter& writer) {
  // lastArea is looked up with find-or-insert, which leaves an empty entry
  // behind for an area that was written out: those entries take slots and
  // count toward the table's growth, and so decide where later areas stand
  // and in which order they are written. They stay; the index keeps the
  // search for the longest list from walking over them.
  std::string key = lastArea_;
  size_t slot = findOrInsertArea(key);
  if (areaTable_.valueAt(slot).empty()) {
    // The longest list; of equal ones the first in slot order.
    slot = areaIndex_.firstMax();
    key = areaTable_.keyAt(slot);
  }
  MessageList* list = &areaTable_.valueAt(slot);
  int result = 0;
  bool wroteAny = false;
  std::string lastWritten;
  for (Message* m : orderArea(*list)) {
    result = writeOne(writer, *m);
    if (result != 0) break;
    wroteAny = true;
    lastWritten = m->area;
  }
  heldCount_ -= static_cast<uint32_t>(list->size());
  if (result == 0 && wroteAny) {
    lastArea_ = std::move(lastWritten);
    removeArea(slot, key);
  } else {
    int saved = errno;
    list->clear();
    areaIndex_.set(slot, 1);
    errno = saved;
  }
  return result;
}

int MessageWindow::flushAll(PacketWriter& writer) {
  if (splitSize_ != 0) releaseSplitParts();
  bool failed = false;
  int failedErrno = 0;
  bool wroteAny = false;
  std::string lastWritten;
  areaTable_.forEach([&](const std::string&, MessageList& list) {
    for (Message* m : orderArea(list)) {
      if (writeOne(writer, *m) != 0) {
        if (!failed) failedErrno = errno;
        failed = true;
        break;
      }
      wroteAny = true;
      lastWritten = m->area;
    }
  });
  heldCount_ = 0;
  if (!failed && wroteAny) lastArea_ = std::move(lastWritten);
  reset(0);
  if (failed) {
    errno = failedErrno;
    return 1;
  }
  return 0;
}

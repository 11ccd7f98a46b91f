#include "packet/message_window.h"

#include <algorithm>
#include <cerrno>

#include "base/input_stream.h"
#include "message/message_repair.h"
#include "packet/packet_writer.h"
#include "split/message_split.h"
#include "split/split_kludge.h"

namespace {

// How many more messages of a packet must be read before progress is shown
// again.
constexpr uint32_t kProgressStep = 20;

// Calls visit with each message of an area list in the order it is to be
// written, until visit returns false. Arrival order is the list's own and
// needs no list of pointers.
template <typename Visit>
void inWritingOrder(std::vector<Message>& list, int sortOrder, Visit&& visit) {
  if (sortOrder == kArrivalOrder) {
    for (Message& m : list)
      if (!visit(m)) return;
    return;
  }
  for (Message* m : orderMessages(list, sortOrder))
    if (!visit(*m)) return;
}

}  // namespace

MessageWindow::MessageWindow(uint32_t windowSize, uint32_t areaTableSize, size_t partTableLimit)
    : areaTable_(areaTableSize), partTable_(partTableLimit), windowSize_(windowSize),
      areaTableSize_(areaTableSize) {
  reindexAreas();
}

void MessageWindow::reset(uint32_t areaTableSize) {
  if (areaTableSize != 0) areaTableSize_ = areaTableSize;
  areaTable_ = TextHashTable<MessageList>(areaTableSize_);
  reindexAreas();
  partTable_.clear();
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

void MessageWindow::keepSpare(MessageList&& list) {
  if (list.capacity() == 0 || list.capacity() > kLargestSpareList ||
      spareLists_.size() >= kMostSpareLists)
    return;
  list.clear();
  spareLists_.push_back(std::move(list));
}

void MessageWindow::file(Message&& message) {
  // Look the area up before moving: the key is the message's own area text.
  const size_t slot = findOrInsertArea(message.area());
  MessageList& list = areaTable_.valueAt(slot);
  if (list.capacity() == 0 && !spareLists_.empty()) {
    list = std::move(spareLists_.back());
    spareLists_.pop_back();
  }
  // Areas of one or two messages are common: a list starts with room for a
  // few instead of growing through 1 and 2.
  if (list.size() == list.capacity()) list.reserve(std::max<size_t>(kFirstListRoom, 2 * list.size()));
  list.push_back(std::move(message));
  areaIndex_.set(slot, static_cast<uint32_t>(list.size()) + 1);
  ++heldCount_;
}

int MessageWindow::readPacket(InputStream& in, PacketWriter& writer, RegionList& regions) {
  uint32_t packetCount = 0;
  uint32_t lastShown = 0;
  int result = 0;
  packetMessageCount_ = 0;
  while (in.good()) {
    if (heldCount_ >= windowSize_) {
      result = flushOne(writer);
      if (result != 0) break;
    }
    Message message;
    result = readOne(message, in, regions);
    if (result != 0) break;
    if (!message.isHeld()) continue;
    ++packetMessageCount_;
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

bool MessageWindow::addSplitPart(Message& message) {
  const bool joined = partTable_.add(message, released_);
  if (joined) ++joinedCount_;
  fileReleased();
  return joined;
}

void MessageWindow::fileReleased() {
  for (Message& part : released_) {
    file(std::move(part));
    ++readCount_;
  }
  released_.clear();
}

void MessageWindow::releaseSplitParts() {
  partTable_.releaseAll(released_);
  fileReleased();
}

int MessageWindow::writeOne(PacketWriter& writer, const Message& message) {
  if (splitSize_ == 0 || message.stringsLength() <= splitSize_) {
    // The message stays in its list until the area is written out and the
    // writer flushed, so its bytes need not be copied.
    int result = writer.writeMessageInPlace(message);
    if (result == 0) ++writtenCount_;
    return result;
  }
  // All parts of a message go into one packet and count as one message
  // toward its limit, also when a write fails.
  if (writer.beginMessage() != 0) return 1;
  int result = 0;
  uint32_t written = 0;
  const uint32_t parts =
      splitIntoParts(message, splitSize_, writtenCount_, [&](const Message& part) {
        result = writer.writePart(part);
        if (result == 0) ++written;
        return result == 0;
      });
  if (parts == 0) {
    result = writer.writePart(message);
    if (result == 0) written = 1;
  }
  writtenCount_ += written;
  if (result == 0 && written > 1) {
    ++splitMessageCount_;
    splitPartCount_ += written;
  }
  return result;
}

int MessageWindow::flushOne(PacketWriter& writer) {
  // lastArea is looked up with find-or-insert, which leaves an empty entry
  // behind for an area that was written out: those entries take slots and
  // count toward the table's growth, and so decide where later areas stand
  // and in which order they are written. They stay; the index keeps the
  // search for the longest list from walking over them.
  size_t slot = findOrInsertArea(lastArea_);
  // The longest list, of equal ones the first in slot order.
  if (areaTable_.valueAt(slot).empty()) slot = areaIndex_.firstMax();
  // The key to remove by, kept apart: lastArea changes first. The buffer is
  // reused, so that a write-out does not allocate for it.
  flushKey_ = areaTable_.keyAt(slot);
  MessageList* list = &areaTable_.valueAt(slot);
  int result = 0;
  bool wroteAny = false;
  // A view into the last message written, which stays in its list until
  // lastArea has taken the text.
  std::string_view lastWritten;
  inWritingOrder(*list, sortOrder_, [&](const Message& m) {
    result = writeOne(writer, m);
    if (result != 0) return false;
    wroteAny = true;
    lastWritten = m.area();
    return true;
  });
  // The messages written in place go to the kernel before they are dropped.
  if (writer.flush() != 0 && result == 0) result = 1;
  heldCount_ -= static_cast<uint32_t>(list->size());
  if (result == 0 && wroteAny) {
    lastArea_.assign(lastWritten);
    keepSpare(std::move(*list));
    removeArea(slot, flushKey_);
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
  std::string_view lastWritten;  // into a message held until reset below
  areaTable_.forEach([&](const std::string&, MessageList& list) {
    inWritingOrder(list, sortOrder_, [&](const Message& m) {
      if (writeOne(writer, m) != 0) {
        if (!failed) failedErrno = errno;
        failed = true;
        return false;
      }
      wroteAny = true;
      lastWritten = m.area();
      return true;
    });
  });
  if (writer.flush() != 0 && !failed) {
    failedErrno = errno;
    failed = true;
  }
  heldCount_ = 0;
  if (!failed && wroteAny) lastArea_.assign(lastWritten);
  areaTable_.forEach([this](const std::string&, MessageList& list) { keepSpare(std::move(list)); });
  reset(0);
  if (failed) {
    errno = failedErrno;
    return 1;
  }
  return 0;
}

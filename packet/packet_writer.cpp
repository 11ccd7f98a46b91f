#include "packet/packet_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_system.h"
#include "message/message.h"
#include "message/message_error.h"

namespace {

// DDHHMMSS names come round again every month. Within a year from any
// second every one of them has come up (every day of the month in several
// months, so also the hour a clock change skips on one of them), so a search
// that found no free name in a year of seconds has tried them all.
constexpr time_t kNameSearchSeconds = 366 * 86400;
// After the first 31 days names repeat; from then on each is tested only
// once, so that a directory full of names costs each name one test.
constexpr time_t kMonthSeconds = 31 * 86400;
constexpr size_t kNameIndexCount = 31 * 24 * 60 * 61;

size_t nameIndex(const struct tm& local) {
  return ((static_cast<size_t>(local.tm_mday - 1) * 24 + static_cast<size_t>(local.tm_hour)) * 60 +
          static_cast<size_t>(local.tm_min)) * 61 + static_cast<size_t>(local.tm_sec);
}

// Whether a failed test of a name in the directory would fail the same way
// for every other name: the directory itself cannot be searched or its path
// is too long. There is then no point going through the rest.
bool failsForEveryName(int error) {
  return error == EACCES || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}

}  // namespace

std::optional<std::string> uniquePacketName(const std::string& directory,
                                            std::string_view extension, time_t& t,
                                            TakenSeconds* taken) {
  const time_t t0 = t;
  const int savedErrno = errno;
  std::vector<bool> tested;
  for (;;) {
    if (taken != nullptr) t = taken->firstFreeFrom(t);
    if (t - t0 >= kNameSearchSeconds) break;
    const time_t second = t++;
    struct tm local;
    localtime_r(&second, &local);
    if (second - t0 >= kMonthSeconds) {
      if (tested.empty()) tested.resize(kNameIndexCount);
      const size_t index = nameIndex(local);
      if (index >= tested.size() || tested[index]) continue;
      tested[index] = true;
    }
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d", local.tm_mday % 100, local.tm_hour,
                  local.tm_min, local.tm_sec);
    std::string name = directory + "/" + stamp;
    name += extension;
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) {
      if (errno == ENOENT) return name;
      if (failsForEveryName(errno)) break;
    }
    // Taken (or not testable): later searches of the run step over it.
    if (taken != nullptr) taken->take(second);
  }
  errno = savedErrno;
  return std::nullopt;
}

PacketWriter::PacketWriter(std::string directory, uint32_t messageLimit,
                           TakenSeconds* finalSeconds, Mode mode)
    : directory_(std::move(directory)), mode_(mode), messageLimit_(messageLimit),
      finalSeconds_(finalSeconds != nullptr ? finalSeconds : &ownFinalSeconds_) {}

PacketWriter::~PacketWriter() { output_.abandon(); }

int PacketWriter::startPacket(const PacketHeader& header) {
  if (closePacket() != 0) return 1;
  headerCopy_ = header;
  if (mode_ == Mode::kCount) {
    packets_.push_back({{}, 0, PacketHeader::kSize});
    counting_ = true;
    messageCount_ = 0;
    return 0;
  }
  time_t t = std::time(nullptr);
  std::optional<std::string> name = uniquePacketName(directory_, ".pk$", t, &tempSeconds_);
  if (!name) {
    errno = kNoFreePacketName;
    return 1;
  }
  tempSeconds_.take(t - 1);
  // A 2.2 header's date offsets hold the points: kept as the sender wrote
  // them, or the packet would name another system.
  if (headerCopy_.hasCreationTime()) headerCopy_.stampCreationTime(t);
  output_.create(*name);
  packets_.push_back({*name, 0, PacketHeader::kSize});
  created_.push_back(std::move(*name));
  messageCount_ = 0;
  return headerCopy_.write(output_);
}

int PacketWriter::writeMessage(const Message& message) {
  if (beginMessage() != 0) return 1;
  return writePart(message);
}

int PacketWriter::writeMessageInPlace(const Message& message) {
  if (beginMessage() != 0) return 1;
  tally(message);
  if (mode_ == Mode::kCount) return 0;
  output_.writeInPlace(std::string_view(reinterpret_cast<const char*>(message.header.bytes.data()),
                                        MessageHeader::kSize));
  if (message.strings) output_.writeInPlace(*message.strings);
  return output_.failed() ? 1 : 0;
}

int PacketWriter::flush() {
  if (mode_ == Mode::kCount) return 0;
  return output_.flush() ? 0 : 1;
}

int PacketWriter::beginMessage() {
  if (messageCount_ >= messageLimit_ && startPacket(headerCopy_) != 0) return 1;
  ++messageCount_;
  return 0;
}

int PacketWriter::writePart(const Message& part) {
  if (mode_ == Mode::kWrite && writePacked(part, output_) != 0) return 1;
  tally(part);
  return 0;
}

void PacketWriter::tally(const Message& message) {
  if (packets_.empty()) return;
  ++packets_.back().messages;
  packets_.back().bytes += MessageHeader::kSize + message.stringsLength();
}

int PacketWriter::closePacket() {
  static const char kTerminator[2] = {0, 0};
  if (counting_) {
    counting_ = false;
    packets_.back().bytes += sizeof kTerminator;
    return 0;
  }
  if (!output_.isOpen()) return 0;
  packets_.back().bytes += sizeof kTerminator;
  output_.write(kTerminator, sizeof kTerminator);
  return output_.close() ? 0 : 1;
}

int PacketWriter::finish() {
  if (mode_ == Mode::kCount) return 0;
  // The files created are the packets started, in the same order.
  for (size_t i = 0; i < created_.size(); ++i) {
    std::string& name = created_[i];
    // Every file asks the clock anew, so files finished in one second take
    // consecutive seconds. A name taken between the test and the rename is
    // simply searched past.
    time_t t = std::time(nullptr);
    for (;;) {
      std::optional<std::string> finalName = uniquePacketName(directory_, ".pkt", t, finalSeconds_);
      if (!finalName) {
        errno = kNoFreePacketName;
        return 1;
      }
      if (renameNoReplace(name, *finalName)) {
        finalSeconds_->take(t - 1);
        name = std::move(*finalName);
        if (i < packets_.size()) packets_[i].path = name;
        break;
      }
      if (errno != EEXIST) return 1;
    }
  }
  return syncDirectory(directory_) ? 0 : 1;
}

void PacketWriter::forgetCreated() { created_.clear(); }

void PacketWriter::discard() {
  output_.abandon();
  int savedErrno = errno;
  for (const std::string& name : created_) unlink(name.c_str());
  created_.clear();
  errno = savedErrno;
}

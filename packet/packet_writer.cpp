#include "packet/packet_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_system.h"
#include "message/message.h"
#include "message/message_error.h"

std::optional<std::string> uniquePacketName(const std::string& directory,
                                            std::string_view extension, time_t& t,
                                            const TakenSeconds* taken) {
  const time_t t0 = t;
  const int savedErrno = errno;
  for (;;) {
    if (taken != nullptr) t = taken->firstFreeFrom(t);
    if (t - t0 > 9999) break;
    struct tm local;
    localtime_r(&t, &local);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d", local.tm_mday % 100, local.tm_hour,
                  local.tm_min, local.tm_sec);
    std::string name = directory + "/" + stamp;
    name += extension;
    ++t;
    struct stat st;
    if (lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
  }
  errno = savedErrno;
  return std::nullopt;
}

PacketWriter::PacketWriter(std::string directory, uint32_t messageLimit,
                           TakenSeconds* finalSeconds)
    : directory_(std::move(directory)), owner_(ownerForRootRun(directory_)),
      messageLimit_(messageLimit),
      finalSeconds_(finalSeconds != nullptr ? finalSeconds : &ownFinalSeconds_) {}

PacketWriter::~PacketWriter() { output_.abandon(); }

int PacketWriter::startPacket(const PacketHeader& header) {
  if (closePacket() != 0) return 1;
  headerCopy_ = header;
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
  const bool created = output_.create(*name);
  created_.push_back(std::move(*name));
  messageCount_ = 0;
  if (created && owner_ && !output_.setOwner(owner_->user, owner_->group)) return 1;
  return headerCopy_.write(output_);
}

int PacketWriter::writeMessage(const Message& message) {
  if (beginMessage() != 0) return 1;
  return writePart(message);
}

int PacketWriter::beginMessage() {
  if (messageCount_ >= messageLimit_ && startPacket(headerCopy_) != 0) return 1;
  ++messageCount_;
  return 0;
}

int PacketWriter::writePart(const Message& part) { return writePacked(part, output_); }

int PacketWriter::closePacket() {
  if (!output_.isOpen()) return 0;
  static const char kTerminator[2] = {0, 0};
  output_.write(kTerminator, sizeof kTerminator);
  return output_.close() ? 0 : 1;
}

int PacketWriter::finish() {
  for (std::string& name : created_) {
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

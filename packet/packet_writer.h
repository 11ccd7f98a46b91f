// PacketWriter: the output packets of one group. Files are created under
// temporary ".pk$" names (DDHHMMSS of the creation second), a new one is
// started whenever the current one holds the message limit, each is closed
// with the two-byte terminator, flushed and fsync'ed, and at the end of the
// group they either all get final ".pkt" names or are all removed.
#ifndef VANDRY_PACKET_PACKET_WRITER_H_
#define VANDRY_PACKET_PACKET_WRITER_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_system.h"
#include "base/output_file.h"
#include "packet/packet_header.h"
#include "packet/taken_seconds.h"

struct Message;

// A name directory + "/" + DDHHMMSS + extension that no file has, for the
// local time of t or a later second (t is advanced past the name returned).
// None when every DDHHMMSS name is taken (the search goes on for a year of
// seconds, in which every name comes up), or at once when the directory
// cannot be searched at all; errno is then unchanged. Seconds in `taken` are
// stepped over without testing their names, and seconds whose names are
// found taken are added to it.
std::optional<std::string> uniquePacketName(const std::string& directory,
                                            std::string_view extension, time_t& t,
                                            TakenSeconds* taken = nullptr);

// What one new packet holds: its current name (none when only counted),
// its messages (every part of a split message counts) and its bytes.
struct WrittenPacket {
  std::string path;
  uint32_t messages = 0;
  uint64_t bytes = 0;
};

class PacketWriter {
 public:
  // kCount creates, renames and removes nothing: it goes through the same
  // steps as kWrite and only counts what each packet would hold, so that a
  // check says exactly what a run would write.
  enum class Mode { kWrite, kCount };

  // finalSeconds, when given, is the run's record of the final names it took,
  // shared by the writers of all its groups; otherwise the writer keeps its own.
  PacketWriter(std::string directory, uint32_t messageLimit, TakenSeconds* finalSeconds = nullptr,
               Mode mode = Mode::kWrite);
  ~PacketWriter();
  PacketWriter(const PacketWriter&) = delete;
  PacketWriter& operator=(const PacketWriter&) = delete;

  // Closes the current file and starts the next with a copy of header,
  // stamped with its creation time. 0, or 1 on failure.
  int startPacket(const PacketHeader& header);

  // Writes one message, starting a new file first when the current one is
  // full. 0, or nonzero on failure.
  int writeMessage(const Message& message);
  // The same without copying the message: its bytes go to the kernel at the
  // next flush() (or when a new file starts, or many messages wait), so it
  // must stay as it is until then.
  int writeMessageInPlace(const Message& message);
  // Hands what the messages written in place still wait for to the kernel.
  // 0, or 1 with errno set when the file failed.
  int flush();

  // A message written as several parts (a split message) goes in two steps:
  // beginMessage starts a new file first when the current one is full and
  // counts the message toward the limit (0, or 1 when no new file could be
  // started); writePart then writes each part into the current file, all of
  // them counting as that one message, also when a write fails (0, or
  // nonzero on failure).
  int beginMessage();
  int writePart(const Message& part);

  // Ends the current file with the terminator and syncs it to disk. 0, or 1
  // when anything failed; no file open is success.
  int closePacket();

  // Gives every created file its final ".pkt" name and syncs the directory.
  // 1 when any file could not be renamed (the caller then discards them all).
  int finish();

  // Forgets the created files, leaving them where they are.
  void forgetCreated();

  // Drops the current file unfinished and removes every created file, under
  // whatever name it has now.
  void discard();

  const PacketHeader& headerCopy() const { return headerCopy_; }
  // The current names of the created files, in creation order.
  std::vector<std::string> createdNames() const { return created_; }
  // Every packet started, in order, with what went into it; the paths are
  // the final names once finish has given them.
  const std::vector<WrittenPacket>& packets() const { return packets_; }

 private:
  // Adds a message or part written to the current packet's figures.
  void tally(const Message& message);

  std::string directory_;
  Mode mode_;
  // Whether a counted packet is open (kCount has no file to ask).
  bool counting_ = false;
  std::vector<WrittenPacket> packets_;
  uint32_t messageLimit_;
  uint32_t messageCount_ = 0;
  OutputFile output_;
  PacketHeader headerCopy_;
  std::vector<std::string> created_;
  // The seconds of the temporary and final names this writer (or run) took.
  TakenSeconds tempSeconds_;
  TakenSeconds ownFinalSeconds_;
  TakenSeconds* finalSeconds_;
};

#endif  // VANDRY_PACKET_PACKET_WRITER_H_

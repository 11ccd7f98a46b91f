/*
 * Turns the records of a run into JSON Lines for the report file, and into plain console sentences
 * for a check. Every JSON record opens with the same four members written by begin, then adds the
 * members of its own event. write hands each line to the ReportFile; on failure it says so once on
 * stderr and lets the run go on. packetLine and groupLine only build lines, and packet and group
 * write them with the current time. end writes the last record and then syncs the file, so it must
 * come after every other record.
 */
#include "packet/run_report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/display_name.h"
#include "base/json_writer.h"

namespace {

// Written as "v" at the head of every record.
constexpr int kSchemaVersion = 1;

// The return after the switch covers a value that matches none of the enumerators, and reports it
// as "kept".
const char* outcomeText(PacketRecord::Outcome outcome) {
  switch (outcome) {
    case PacketRecord::Outcome::kDeleted: return "deleted";
    case PacketRecord::Outcome::kRenamed: return "renamed";
    case PacketRecord::Outcome::kKept: return "kept";
    case PacketRecord::Outcome::kUnreadable: return "unreadable";
  }
  return "kept";
}

}  // namespace

// tm_gmtoff is seconds east of UTC. Its magnitude is turned into minutes and split into hours and
// minutes, with the sign written separately. For example, -5400 gives 90 minutes and prints
// "-01:30". A failed conversion falls back to a zeroed tm, so the text keeps the same shape, with
// a "+00:00" offset.
std::string rfc3339Time(time_t t) {
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) local = tm{};
  const long offset = local.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return buf;
}

// A start of 1700000000 with pid 4242 gives the id "1700000000-4242", so two runs differ unless
// they share both the second and the pid.
RunReport::RunReport(ReportFile& file, time_t start, pid_t pid, bool check)
    : file_(file), runId_(std::to_string(static_cast<long long>(start)) + "-" +
                          std::to_string(static_cast<long long>(pid))),
      check_(check) {}

// Records written in the same second reuse the cached text, and only a new second is broken down
// again. The members always come in the order v, run, time, event.
void RunReport::begin(JsonWriter& json, const char* event, time_t now) const {
  if (now != timeCached_) {
    timeCached_ = now;
    timeText_ = rfc3339Time(now);
  }
  json.beginObject()
      .member("v", kSchemaVersion)
      .member("run", runId_)
      .member("time", timeText_)
      .member("event", event);
}

// writeLine is still tried for every later line after a failure; only the stderr message is
// limited to the first.
void RunReport::write(const std::string& line) {
  if (file_.writeLine(line) || writeFailed_) return;
  // Said once: the run itself goes on, only its report has a gap.
  writeFailed_ = true;
  std::fprintf(stderr, "vandry: cannot write the report (%s), going on\n", std::strerror(errno));
  std::fflush(stderr);
}

void RunReport::start(const StartRecord& r) {
  JsonWriter json;
  begin(json, "start", std::time(nullptr));
  json.member("program", r.program)
      .member("version", r.version)
      .member("directory", r.directory)
      .member("check", r.check)
      .member("window", r.window)
      .member("split", r.split)
      .member("packets", r.packets)
      .member("sort", r.sort);
  // garbage and archiver are always present, as null when unset, so a reader can rely on both
  // keys.
  json.key("garbage");
  if (r.garbage) json.number(*r.garbage);
  else json.null();
  json.key("archiver");
  if (r.archiver) json.text(*r.archiver);
  else json.null();
  json.endObject();
  write(json.str());
}

void RunReport::archiver(const ArchiverRecord& r) {
  JsonWriter json;
  begin(json, "archiver", std::time(nullptr));
  // words[0] becomes "program" and the rest go into "words". An empty list gives an empty program
  // and an empty array.
  json.member("program", r.words.empty() ? std::string() : r.words[0]);
  json.key("words").beginArray();
  for (size_t i = 1; i < r.words.size(); ++i) json.text(r.words[i]);
  json.endArray();
  // Unlike garbage, an unset status or signal is left out entirely rather than written as null.
  if (r.status) json.member("status", *r.status);
  if (r.signal) json.member("signal", *r.signal);
  json.key("seconds").fraction(r.seconds);
  json.endObject();
  write(json.str());
}

std::string RunReport::packetLine(const PacketRecord& r, time_t now) const {
  JsonWriter json;
  begin(json, "packet", now);
  json.member("path", r.path);
  json.key("bytes");
  if (r.bytes) json.number(*r.bytes);
  else json.null();
  json.key("header");
  if (r.header) {
    json.beginObject()
        .member("variant", r.header->variantText())
        .member("from", r.header->senderText())
        .member("to", r.header->destinationAddress().toText())
        .member("password", r.header->hasPassword())
        .member("product", static_cast<uint32_t>(r.header->productCode()))
        .endObject();
  } else {
    json.null();
  }
  json.key("group");
  // Group 0 means the packet is in no group, so it is written as null.
  if (r.group != 0) json.number(r.group);
  else json.null();
  json.member("messages", r.messages);
  json.key("regions").beginArray();
  for (const Region& region : r.regions) {
    json.beginObject()
        .member("offset", region.offset)
        .member("length", region.length)
        .member("kind", region.kind == Region::kRemoved ? "removed" : "inserted")
        .member("what", region.text)
        .endObject();
  }
  json.endArray();
  json.member("removed_bytes", removedTotal(r.regions));
  json.member("outcome", outcomeText(r.outcome));
  // The members that follow depend on the outcome: renamed_to only for kRenamed, reason (and error
  // when there is one) for kKept, and error for kUnreadable.
  switch (r.outcome) {
    case PacketRecord::Outcome::kRenamed: json.member("renamed_to", r.renamedTo); break;
    case PacketRecord::Outcome::kKept:
      json.member("reason", r.reason);
      if (!r.error.empty()) json.member("error", r.error);
      break;
    case PacketRecord::Outcome::kUnreadable: json.member("error", r.error); break;
    case PacketRecord::Outcome::kDeleted: break;
  }
  json.endObject();
  return json.str();
}

std::string RunReport::groupLine(const GroupRecord& r, time_t now) const {
  JsonWriter json;
  begin(json, "group", now);
  json.member("group", r.number)
      .member("from", r.from)
      .member("password", r.password)
      .member("packets", r.packets)
      .member("messages_in", r.messagesIn)
      .member("messages_out", r.messagesOut)
      .member("joined", r.joined)
      .member("split", r.split)
      .member("parts", r.parts);
  json.key("outputs").beginArray();
  for (const OutputRecord& o : r.outputs) {
    json.beginObject();
    // A check writes nothing, so its packets have no names yet.
    if (!check_) json.member("path", o.path);
    json.member("messages", o.messages).member("bytes", o.bytes).endObject();
  }
  json.endArray();
  json.member("outcome", r.failed ? "failed" : "written");
  if (r.failed) json.member("error", r.error);
  json.endObject();
  return json.str();
}

void RunReport::packet(const PacketRecord& record) {
  write(packetLine(record, std::time(nullptr)));
}

void RunReport::group(const GroupRecord& record) { write(groupLine(record, std::time(nullptr))); }

// The sync follows the last line, so it covers the whole report.
void RunReport::end(const EndRecord& r) {
  JsonWriter json;
  begin(json, "end", std::time(nullptr));
  json.member("status", r.status)
      .member("messages", r.messages)
      .member("seconds", r.seconds)
      .member("groups", r.tally.groups)
      .member("failed_groups", r.tally.failedGroups)
      .member("packets", r.tally.packets)
      .member("unreadable", r.tally.unreadable)
      .member("renamed", r.tally.renamed)
      .member("outputs", r.tally.outputs)
      .endObject();
  write(json.str());
  file_.sync();
}

// An unreadable packet gives just "cannot read NAME: ERROR". Any other packet names its sender,
// type, message count and removable bytes when its header was read, then says what would become of
// it.
std::string checkPacketLine(const PacketRecord& r) {
  if (r.outcome == PacketRecord::Outcome::kUnreadable) {
    return "cannot read " + displayName(r.path) + ": " + r.error;
  }
  std::string line = displayName(r.path);
  if (r.header) {
    line += " from " + r.header->senderText() + ", type " + r.header->variantText() + ", " +
            std::to_string(r.messages) + " messages, " + std::to_string(removedTotal(r.regions)) +
            " bytes to remove: ";
  } else {
    line += ", not read: ";
  }
  switch (r.outcome) {
    case PacketRecord::Outcome::kDeleted: line += "would be deleted"; break;
    case PacketRecord::Outcome::kRenamed:
      line += "would be renamed to " + displayName(r.renamedTo);
      break;
    default:
      // reason is compared by text with the kKept constants, so any other reason falls through to
      // the generic "would be kept" sentence.
      if (r.reason == kKeptGroupFailed) {
        line += "would be kept, its group would fail (" + r.error + ")";
      } else if (r.reason == kKeptChanged) {
        line += "changed while it was read, would be kept";
      } else {
        line += "would be kept (" + r.error + ")";
      }
      break;
  }
  return line;
}

// Outputs of 2, 3 and 1 messages give "would write 3 packets with 2, 3 and 1 messages": the first
// count follows a space, the last follows " and ", and the others follow commas. No outputs gives
// "would write 0 packets".
std::string checkGroupLine(const GroupRecord& r) {
  std::string line = "group " + std::to_string(r.number) + " from " + r.from + ": ";
  if (r.failed) return line + "would fail (" + r.error + ")";
  line += "would write " + std::to_string(r.outputs.size()) +
          (r.outputs.size() == 1 ? " packet" : " packets");
  if (!r.outputs.empty()) {
    line += " with";
    for (size_t i = 0; i < r.outputs.size(); ++i) {
      line += i == 0 ? " " : (i + 1 == r.outputs.size() ? " and " : ", ");
      line += std::to_string(r.outputs[i].messages);
    }
    line += " messages";
  }
  return line;
}

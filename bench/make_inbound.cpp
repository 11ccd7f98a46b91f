// make_inbound: writes a directory of sample inbound packets, for the demo,
// the end-to-end tests and the benchmarks. The content is pseudo-random but
// fixed by the seed, so runs are repeatable.
//
//   make_inbound DIR [-senders N] [-packets N] [-messages N] [-areas N]
//                    [-body BYTES] [-long N] [-seed N] [-damage]
//
// -packets and -messages are per sender and per packet. -long makes the
// first N messages of every packet about 20000 bytes long, so that a run
// with -s8000 splits them. -damage puts stray
// bytes between two messages, a broken date and an over-long to-name into
// the first sender's first packet.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/packet_builder.h"

namespace {

struct Options {
  std::string directory;
  int senders = 3;
  int packets = 2;
  int messages = 20;
  int areas = 4;
  int body = 600;
  int longMessages = 0;
  uint32_t seed = 1;
  bool damage = false;
};

class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }

 private:
  uint32_t state_;
};

const char* const kAreas[] = {"FIDO.GENERAL", "LINUX.ECHO", "OS2.PROG",   "FTSC_PUBLIC",
                              "RU.SYSOP",     "HAM.RADIO",  "SCIENCE.X",  "DOS.UTIL"};
const char* const kNames[] = {"Mia Berg", "Jon Oskar", "Lena Wolf", "Tom Varga", "All",
                              "Eva Lind", "Sysop"};
const char* const kTopics[] = {"Modem settings", "Nodelist update", "Echo rules",
                               "Packet sizes",   "Time zones",      "New BBS online"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWords[] = {"the", "mail", "packet", "node", "net", "zone", "echo",
                              "tosser", "modem", "line", "night", "poll", "hub", "area"};

std::string randomDate(Random& r) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", 1 + r.below(28),
                kMonths[r.below(12)], 95 + r.below(5), r.below(24), r.below(60), r.below(60));
  return buf;
}

std::string randomText(Random& r, int bytes) {
  std::string text;
  std::string line;
  while (static_cast<int>(text.size()) < bytes) {
    line += kWords[r.below(sizeof kWords / sizeof kWords[0])];
    if (line.size() > 60) {
      text += line + "\r";
      line.clear();
    } else {
      line += ' ';
    }
  }
  return text + line + "\r";
}

std::string randomMessage(Random& r, const Options& o, const FidoAddress& from, bool longOne = false) {
  MessageSpec m;
  m.origNode = from.node;
  m.origNet = from.net;
  m.date = dateField(randomDate(r));
  m.to = kNames[r.below(sizeof kNames / sizeof kNames[0])];
  m.from = kNames[r.below(sizeof kNames / sizeof kNames[0])];
  std::string topic = kTopics[r.below(sizeof kTopics / sizeof kTopics[0])];
  m.subject = r.below(3) == 0 ? "Re: " + topic : topic;
  std::string text = "\x01MSGID: " + std::to_string(from.zone) + ":" + std::to_string(from.net) +
                     "/" + std::to_string(from.node) + " " + std::to_string(r.next()) + "\r" +
                     randomText(r, longOne ? 20000 : o.body / 2 + r.below(o.body + 1));
  if (r.below(10) == 0) {
    m.body = text;  // netmail
  } else {
    int areas = o.areas < 1 ? 1 : (o.areas > 8 ? 8 : o.areas);
    m.body = echoBody(kAreas[r.below(areas)], text + "--- demo\r * Origin: Somewhere (" +
                                                  std::to_string(from.zone) + ":" +
                                                  std::to_string(from.net) + "/" +
                                                  std::to_string(from.node) + ")\rSEEN-BY: " +
                                                  std::to_string(from.net) + "/1 2 3\r");
  }
  return buildMessage(m);
}

bool writeBytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

int usage() {
  std::fprintf(stderr,
               "usage: make_inbound DIR [-senders N] [-packets N] [-messages N] [-areas N] "
               "[-body BYTES] [-long N] [-seed N] [-damage]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    int* number = a == "-senders"    ? &o.senders
                  : a == "-packets"  ? &o.packets
                  : a == "-messages" ? &o.messages
                  : a == "-areas"    ? &o.areas
                  : a == "-body"     ? &o.body
                  : a == "-long"     ? &o.longMessages
                                     : nullptr;
    if (number != nullptr || a == "-seed") {
      if (i + 1 >= argc) return usage();
      int value = std::atoi(argv[++i]);
      if (number != nullptr) *number = value;
      else o.seed = static_cast<uint32_t>(value);
    } else if (a == "-damage") {
      o.damage = true;
    } else if (o.directory.empty() && a[0] != '-') {
      o.directory = a;
    } else {
      return usage();
    }
  }
  if (o.directory.empty()) return usage();

  Random r(o.seed);
  uint32_t serial = 0x5a000000u + o.seed * 0x10000u;
  for (int s = 0; s < o.senders; ++s) {
    FidoAddress from{2, static_cast<uint16_t>(5020 + s), static_cast<uint16_t>(100 + s * 7), 0};
    HeaderSpec header;
    header.orig = from;
    header.dest = FidoAddress{2, 5020, 1, 0};
    header.password = s % 2 == 0 ? "SECRET" : "";
    for (int p = 0; p < o.packets; ++p) {
      std::vector<std::string> messages;
      for (int m = 0; m < o.messages; ++m)
        messages.push_back(randomMessage(r, o, from, m < o.longMessages));
      if (o.damage && s == 0 && p == 0 && messages.size() >= 4) {
        messages[1] += "\x17junk-from-a-broken-line";
        MessageSpec broken;
        broken.date = std::string("1 Jan 96") + '\0';  // written short, unpadded
        broken.subject = "Date got mangled";
        broken.body = echoBody(kAreas[0], "The date of this one was cut short.\r");
        messages.insert(messages.begin() + 3, buildMessage(broken));
        MessageSpec longName;
        longName.to = "A Name Much Too Long For The Field Of A Message";
        longName.subject = "Long name";
        longName.body = echoBody(kAreas[1], "Somebody typed a very long name.\r");
        messages.push_back(buildMessage(longName));
      }
      char name[32];
      std::snprintf(name, sizeof name, "%08x.pkt", serial++);
      if (!writeBytes(o.directory + "/" + name, buildPacket(header, messages))) {
        std::perror(name);
        return 1;
      }
    }
  }
  return 0;
}

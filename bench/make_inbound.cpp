// make_inbound: writes a directory of sample inbound packets, for the demo,
// the end-to-end tests and the benchmarks. The content is pseudo-random but
// fixed by the seed, so runs are repeatable.
//
//   make_inbound DIR [-senders N] [-packets N] [-messages N] [-areas N]
//                    [-body BYTES] [-long N] [-seed N] [-damage]
//   make_inbound DIR -mb MEGABYTES [-senders N] [-seed N] [-longareas]
//   make_inbound DIR -flood N [-numbered]
//
// -packets and -messages are per sender and per packet. -long makes the
// first N messages of every packet about 20000 bytes long, so that a run
// with -s8000 splits them. -damage puts stray
// bytes between two messages, a broken date and an over-long to-name into
// the first sender's first packet.
//
// -mb writes a realistic inbound of about that size instead, the kind a hub
// collects between two runs: 40 senders (or -senders N) of very different
// volume, some with passwords and some points; about 300 echo areas of
// Zipf-like popularity and 5% netmail; message sizes log-normal around
// 1.5 KB with a tail to 64 KB; bodies with the area line, MSGID and other
// kludges, CR-ended text lines with quotes, tear and origin lines, SEEN-BY
// and PATH lines; packets of 50 to 500 KB; now and then a long message that
// arrives split into parts with SPLIT lines. With -longareas every area name
// gets ".DISCUSSION" appended (18 to 25 characters, as many echo tags are),
// past the standard library's short-string length.
//
// -flood writes one packet of N one-message areas whose names a remote
// system chose so that their PJW hashes are all the same (or, with
// -numbered, areas named AREA0, AREA1, ... to compare with), for timing a
// whole run against hash flooding.
#include <algorithm>
#include <cmath>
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
  int senders = 0;  // 0: 3, or 40 for -mb
  int packets = 2;
  int messages = 20;
  int areas = 4;
  int body = 600;
  int longMessages = 0;
  uint32_t seed = 1;
  bool damage = false;
  int megabytes = 0;  // 0: the simple layout above
  int flood = 0;      // > 0: the one flooding packet instead
  bool numbered = false;
  bool longAreas = false;
};

class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
  // Uniform in (0, 1).
  double unit() { return (static_cast<double>(next() & 0xffffff) + 0.5) / 16777216.0; }
  // Standard normal (Box-Muller), so the sizes do not depend on the library.
  double normal() { return std::sqrt(-2.0 * std::log(unit())) * std::cos(6.283185307179586 * unit()); }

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

// "dd Mon yy  hh:mm:ss" in one of `years` years from firstYear (two digits).
std::string randomDate(Random& r, int firstYear = 95, int years = 5) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", 1 + r.below(28),
                kMonths[r.below(12)], firstYear + r.below(years), r.below(24), r.below(60),
                r.below(60));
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

// --- the realistic inbound -------------------------------------------------

const char* const kAreaStems[] = {"FIDO", "RU", "SU", "NET", "LINUX", "OS2", "DOS", "HAM",
                                  "SCI", "COMP", "TALK", "GAMES", "ZONE2", "FTN", "BBS"};
const char* const kAreaTopics[] = {"SYSOP",   "GENERAL", "HUMOR",  "PROG",   "UTIL",
                                   "HARDWARE", "NEWS",   "MODEM",  "NODELIST", "POLITICS",
                                   "MUSIC",   "BOOKS",   "CARS",   "TRADE",  "HELP",
                                   "TEST",    "CHAT",    "SECURITY", "DEVEL", "ADMIN"};
const char* const kPeople[] = {"Mia Berg",     "Jon Oskar",   "Lena Wolf",  "Tom Varga",
                               "Eva Lind",     "Ivan Petrov", "Olga Sokol", "Hans Meier",
                               "Kari Nyman",   "Paul Dumont", "Ana Rocha",  "Dirk Jansen",
                               "Sergey Orlov", "Nina Holm",   "Rob Keller", "Vera Novak"};
const char* const kSubjects[] = {
    "Modem settings",     "Nodelist update",     "Echo rules",        "Packet sizes",
    "Time zones",         "New BBS online",      "Binkp over IPv6",   "Tosser crashes",
    "Old hardware sale",  "Weekly stats",        "Points wanted",     "Echomail loop",
    "Dupes again",        "Linux on a 486",      "Ham radio contest", "Book of the month",
    "Routing question",   "Fileecho links",      "Uplink changed",    "Power outage",
    "Daylight saving",    "Ansi art",            "Door games",        "Backup strategy",
    "Compilers compared", "Welcome newcomers",   "Moderator notice",  "Spam filter",
    "Line noise",         "FTN future"};
const char* const kTexts[] = {
    "the", "mail", "packet", "node", "net", "zone", "echo", "tosser", "modem", "line",
    "night", "poll", "hub", "area", "link", "sysop", "point", "uplink", "nodelist", "binkp",
    "is", "was", "and", "but", "we", "you", "it", "not", "with", "from", "over", "again",
    "today", "old", "new", "fast", "slow", "works", "fails", "think", "agree", "maybe"};

template <size_t N>
const char* pick(Random& r, const char* const (&table)[N]) {
  return table[r.below(static_cast<int>(N))];
}

// Index 0..n-1 with weight 1/(i+1): a few areas (and senders) carry most mail.
class Zipf {
 public:
  explicit Zipf(int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) cumulative_.push_back(sum += 1.0 / (i + 1));
  }
  int draw(Random& r) const {
    double x = r.unit() * cumulative_.back();
    return static_cast<int>(std::lower_bound(cumulative_.begin(), cumulative_.end(), x) -
                            cumulative_.begin());
  }

 private:
  std::vector<double> cumulative_;
};

struct Sender {
  FidoAddress address;
  HeaderSpec header;
};

std::string addressText(const FidoAddress& a) {
  std::string s = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) s += "." + std::to_string(a.point);
  return s;
}

// CR-ended text lines of about `bytes` bytes, wrapped below 79 columns, with
// a quoted block now and then.
std::string textLines(Random& r, size_t bytes) {
  std::string text;
  std::string line;
  bool quoting = false;
  while (text.size() < bytes) {
    if (line.empty()) {
      if (r.below(12) == 0) quoting = !quoting;
      if (quoting) line = " MB> ";
    }
    line += pick(r, kTexts);
    if (line.size() > 60 + static_cast<size_t>(r.below(15))) {
      text += line + "\r";
      line.clear();
      if (r.below(8) == 0) text += "\r";
    } else {
      line += ' ';
    }
  }
  return text + line + "\r";
}

std::string trailer(Random& r, const Sender& s, bool withPath) {
  std::string t = "\r--- GoldED+/LNX 1.1.5-b20240306\r * Origin: " + std::string(pick(r, kAreaTopics)) +
                  " station (" + addressText(s.address) + ")\r";
  t += "SEEN-BY: " + std::to_string(s.address.net) + "/" + std::to_string(s.address.node);
  for (int i = 0, n = 6 + r.below(18); i < n; ++i) {
    t += ' ';
    t += std::to_string(1 + r.below(999));
  }
  t += "\r";
  if (r.below(3) == 0) t += "SEEN-BY: 5030/" + std::to_string(1 + r.below(99)) + " 1066 1434\r";
  if (withPath) t += "\x01PATH: " + std::to_string(s.address.net) + "/" + std::to_string(s.address.node) + " 5020/1\r";
  return t;
}

std::string kludges(Random& r, const Sender& s, bool netmail) {
  std::string k;
  if (netmail) k += "\x01INTL 2:5020/1 " + addressText({s.address.zone, s.address.net, s.address.node, 0}) + "\r";
  if (s.address.point != 0) k += "\x01FMPT " + std::to_string(s.address.point) + "\r";
  char id[16];
  std::snprintf(id, sizeof id, "%08x", r.next());
  k += "\x01MSGID: " + addressText(s.address) + " " + id + "\r";
  if (r.below(2) == 0) {
    std::snprintf(id, sizeof id, "%08x", r.next());
    k += "\x01REPLY: 2:5020/" + std::to_string(1 + r.below(999)) + " " + id + "\r";
  }
  k += "\x01PID: GED+LNX 1.1.5-b20240306\r\x01TZUTC: 0100\r\x01CHRS: LATIN-1 2\r";
  return k;
}

MessageSpec messageHead(Random& r, const Sender& s) {
  MessageSpec m;
  m.origNode = s.address.node;
  m.origNet = s.address.net;
  m.destNode = 1;
  m.destNet = 5020;
  m.date = dateField(randomDate(r, 25, 2));
  m.to = r.below(3) == 0 ? "All" : pick(r, kPeople);
  m.from = pick(r, kPeople);
  std::string subject = pick(r, kSubjects);
  int re = r.below(10);
  m.subject = re < 3 ? "Re: " + subject : re == 3 ? "RE^2: " + subject : subject;
  return m;
}

// Log-normal body size: median 1.1 KB, so the messages average about 1.5 KB
// with the kludges and the trailer; a long tail, cut at 64 KB.
size_t bodySize(Random& r) {
  double size = 1100.0 * std::exp(0.8 * r.normal());
  return static_cast<size_t>(std::clamp(size, 60.0, 64000.0));
}

// The SPLIT line of one part, as a splitter writes it (65 bytes, CR LF).
std::string splitLine(const std::string& date, const Sender& s, uint32_t number, int part,
                      int parts) {
  std::string line = "\x01SPLIT: " + date + " @";
  std::string address = std::to_string(s.address.net) + "/" + std::to_string(s.address.node);
  line += address + std::string(12 - address.size(), ' ');
  std::string n = std::to_string(number % 100000);
  line += n + std::string(5 - n.size(), ' ');
  char tail[32];
  std::snprintf(tail, sizeof tail, " %02d/%02d +++++++++++\r\n", part, parts);
  return line + tail;
}

int writeRealistic(const Options& o) {
  Random r(o.seed);
  const int senderCount = o.senders > 0 ? o.senders : 40;
  std::vector<Sender> senders;
  for (int i = 0; i < senderCount; ++i) {
    Sender s;
    s.address = FidoAddress{2, static_cast<uint16_t>(5000 + i % 97),
                            static_cast<uint16_t>(1 + (i * 37) % 3000),
                            static_cast<uint16_t>(i % 5 == 4 ? 1 + i % 50 : 0)};
    s.header.orig = s.address;
    s.header.dest = FidoAddress{2, 5020, 1, 0};
    s.header.pointFields = s.address.point != 0 || i % 3 == 0;
    s.header.password = i % 4 == 0 ? "" : "PW" + std::to_string(i % 7);
    senders.push_back(s);
  }
  std::vector<std::string> areas;
  for (const char* stem : kAreaStems)
    for (const char* topic : kAreaTopics)
      areas.push_back(std::string(stem) + "." + topic + (o.longAreas ? ".DISCUSSION" : ""));
  // Senders of very different volume, but none so small it sends nothing.
  Zipf areaPick(static_cast<int>(areas.size()));
  Zipf senderPick(senderCount);

  const uint64_t target = static_cast<uint64_t>(o.megabytes) * 1000 * 1000;
  uint64_t written = 0;
  uint32_t serial = 0x6b000000u + o.seed * 0x10000u;
  uint32_t splitNumber = 0;
  for (int p = 0; written < target; ++p) {
    // The first round gives every sender a packet.
    const Sender& s = senders[p < senderCount ? p : senderPick.draw(r)];
    // 50 to 500 KB, log-uniform.
    size_t packetSize = static_cast<size_t>(50000.0 * std::pow(10.0, r.unit()));
    std::string packet = buildHeader(s.header);
    while (packet.size() < packetSize) {
      MessageSpec m = messageHead(r, s);
      bool netmail = r.below(20) == 0;
      std::string area = areas[areaPick.draw(r)];
      std::string head = netmail ? "" : "AREA:" + area + "\r";
      if (!netmail && r.below(300) == 0) {
        // A long message that came split: 2 to 4 parts of about 16 KB.
        int parts = 2 + r.below(3);
        std::string when = randomDate(r, 25, 2);
        std::string date = when.substr(0, 9) + when.substr(10);
        if (date[0] == '0') date[0] = ' ';
        ++splitNumber;
        for (int part = 1; part <= parts; ++part) {
          m.body = head + splitLine(date, s, splitNumber, part, parts) +
                   (part == 1 ? kludges(r, s, false) : "") + textLines(r, 15000) +
                   trailer(r, s, true);
          packet += buildMessage(m);
        }
        continue;
      }
      m.body = head + kludges(r, s, netmail) + textLines(r, bodySize(r)) + trailer(r, s, !netmail);
      if (netmail) m.body.erase(m.body.find("SEEN-BY:"));
      packet += buildMessage(m);
    }
    packet += std::string(2, '\0');
    char name[32];
    std::snprintf(name, sizeof name, "%08x.pkt", serial++);
    if (!writeBytes(o.directory + "/" + name, packet)) {
      std::perror(name);
      return 1;
    }
    written += packet.size();
  }
  return 0;
}

int writeFlood(const Options& o) {
  std::vector<std::string> names;
  if (o.numbered) {
    for (int i = 0; i < o.flood; ++i) names.push_back("AREA" + std::to_string(i));
  } else {
    names = collidingNames(static_cast<size_t>(o.flood));
  }
  std::vector<std::string> messages;
  for (size_t i = 0; i < names.size(); ++i) {
    MessageSpec m;
    m.subject = std::to_string(i);
    m.body = echoBody(names[i], "Hi\r");
    messages.push_back(buildMessage(m));
  }
  HeaderSpec header;
  header.orig = FidoAddress{2, 5020, 1, 0};
  header.dest = FidoAddress{2, 5020, 2, 0};
  if (!writeBytes(o.directory + "/flood.pkt", buildPacket(header, messages))) {
    std::perror("flood.pkt");
    return 1;
  }
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: make_inbound DIR [-senders N] [-packets N] [-messages N] [-areas N] "
               "[-body BYTES] [-long N] [-seed N] [-damage]\n"
               "       make_inbound DIR -mb MEGABYTES [-senders N] [-seed N] [-longareas]\n"
               "       make_inbound DIR -flood N [-numbered]\n");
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
                  : a == "-mb"       ? &o.megabytes
                  : a == "-long"     ? &o.longMessages
                  : a == "-flood"    ? &o.flood
                                     : nullptr;
    if (number != nullptr || a == "-seed") {
      if (i + 1 >= argc) return usage();
      int value = std::atoi(argv[++i]);
      if (number != nullptr) *number = value;
      else o.seed = static_cast<uint32_t>(value);
    } else if (a == "-damage") {
      o.damage = true;
    } else if (a == "-numbered") {
      o.numbered = true;
    } else if (a == "-longareas") {
      o.longAreas = true;
    } else if (o.directory.empty() && a[0] != '-') {
      o.directory = a;
    } else {
      return usage();
    }
  }
  if (o.directory.empty()) return usage();
  if (o.megabytes > 0) return writeRealistic(o);
  if (o.flood > 0) return writeFlood(o);

  Random r(o.seed);
  uint32_t serial = 0x5a000000u + o.seed * 0x10000u;
  const int senders = o.senders > 0 ? o.senders : 3;
  for (int s = 0; s < senders; ++s) {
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

/*
 * Builds the writing order of an area's messages as pointers into the caller's list. Arrival order
 * returns the pointers in list order. Any other value of sortOrder gives each message a sort
 * entry, holding a subject key (in subject order only), its messageTime and its arrival number,
 * and std::sort on those entries gives the result. The pointers and subject keys refer into list,
 * so the list must stay unchanged while they are used.
 */
#include "message/message_order.h"

#include <algorithm>
#include <cstdint>

#include "base/ascii_case.h"
#include "message/message_date.h"

namespace {

struct SortEntry {
  std::string_view subjectKey;
  uint32_t time;
  // The arrival index is the last tie-breaker. It makes the unstable std::sort keep arrival order
  // for equal keys.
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

// Removes a prefix only when the subject starts with R then E, in any case, and its first ": "
// begins at index 5 at most. "Re^2: x" has its colon at 4 and gives "x". "Re[12]: x" has its colon
// at 6 and stays whole.
std::string_view subjectKey(std::string_view subject) {
  if (subject.size() >= 2 && (subject[0] == 'R' || subject[0] == 'r') &&
      (subject[1] == 'E' || subject[1] == 'e')) {
    size_t colon = subject.find(": ");
    if (colon != std::string_view::npos && colon <= 5) return subject.substr(colon + 2);
  }
  return subject;
}

std::vector<Message*> orderMessages(std::vector<Message>& list, int sortOrder) {
  std::vector<Message*> order;
  order.reserve(list.size());
  if (sortOrder == kArrivalOrder) {
    for (Message& m : list) order.push_back(&m);
    return order;
  }
  std::vector<SortEntry> entries;
  entries.reserve(list.size());
  uint32_t sequence = 0;
  const bool bySubject = sortOrder == kSubjectOrder;
  for (Message& m : list) {
    // In time order the keys are all empty, so only time and arrival decide.
    std::string_view key = bySubject ? subjectKey(m.subject()) : std::string_view();
    entries.push_back({key, messageTime(m), sequence++, &m});
  }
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

#include "packet/taken_seconds.h"

time_t TakenSeconds::firstFreeFrom(time_t t) const {
  auto after = intervals_.upper_bound(t);
  if (after == intervals_.begin()) return t;
  auto at = std::prev(after);
  return t < at->second ? at->second : t;
}

void TakenSeconds::take(time_t t) {
  auto after = intervals_.upper_bound(t);
  if (after != intervals_.begin()) {
    auto at = std::prev(after);
    if (t < at->second) return;  // already taken
    if (t == at->second) {
      // Extends the interval before; it may now meet the one after.
      at->second = t + 1;
      if (after != intervals_.end() && after->first == at->second) {
        at->second = after->second;
        intervals_.erase(after);
      }
      return;
    }
  }
  if (after != intervals_.end() && after->first == t + 1) {
    time_t end = after->second;
    intervals_.erase(after);
    intervals_.emplace(t, end);
    return;
  }
  intervals_.emplace(t, t + 1);
}

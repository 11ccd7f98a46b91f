/*
 * Keeps taken seconds as disjoint half-open intervals in a map keyed by start; each call finds the
 * interval at or before t with upper_bound and prev.
 */
#include "packet/taken_seconds.h"

#include <algorithm>
#include <iterator>

time_t TakenSeconds::firstFreeFrom(time_t t) const {
  auto after = intervals_.upper_bound(t);
  if (after == intervals_.begin()) return t;
  auto at = std::prev(after);
  // When t lies inside [start, end) the answer is end, which is free because intervals never
  // touch.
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
  // When t sits just before an interval's start, that interval is rekeyed to begin at t.
  if (after != intervals_.end() && after->first == t + 1) {
    time_t end = after->second;
    intervals_.erase(after);
    intervals_.emplace(t, end);
    return;
  }
  intervals_.emplace(t, t + 1);
}

void TakenSeconds::takeRange(time_t first, time_t end) {
  if (first >= end) return;
  auto it = intervals_.upper_bound(first);
  if (it != intervals_.begin()) {
    auto before = std::prev(it);
    if (before->second >= first) {
      first = before->first;
      end = std::max(end, before->second);
      it = intervals_.erase(before);
    }
  }
  // Touching intervals merge as well: with [9,17) and [20,21) taken, takeRange(17,20) leaves one
  // interval [9,21).
  while (it != intervals_.end() && it->first <= end) {
    end = std::max(end, it->second);
    it = intervals_.erase(it);
  }
  intervals_.emplace(first, end);
}

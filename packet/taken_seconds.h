// TakenSeconds: the seconds whose DDHHMMSS output names a run has already
// taken, kept as merged intervals.
//
// The output-name search starts at the current second and steps over every
// name that exists. Without this memory a run writing n packets would test
// every name it took before, again and again: n*n/2 tests. With it the
// search jumps over the run's own names at once and tests only the rest, so
// it gives the same names at a cost that grows with log n.
#ifndef VANDRY_PACKET_TAKEN_SECONDS_H_
#define VANDRY_PACKET_TAKEN_SECONDS_H_

#include <ctime>
#include <map>

class TakenSeconds {
 public:
  // The first second at or after t that is not taken.
  time_t firstFreeFrom(time_t t) const;

  // Marks t as taken.
  void take(time_t t);
  // Marks the seconds from first up to (not including) end as taken.
  void takeRange(time_t first, time_t end);

  void clear() { intervals_.clear(); }

 private:
  // Start of each interval to its end (exclusive); intervals never touch.
  std::map<time_t, time_t> intervals_;
};

#endif  // VANDRY_PACKET_TAKEN_SECONDS_H_

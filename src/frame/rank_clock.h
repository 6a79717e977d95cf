#pragma once
// The clock of one rank. Every time read and every sleep of a rank goes through the RankClock its
// role and its communicator were given, so that a simulator can stand a virtual clock behind it.
#include <cstdint>

namespace quorvane {

// A rank's time source: real time in a process of its own, virtual time in the simulator.
class RankClock {
 public:
  virtual int64_t Nanoseconds() = 0;            // monotonic, from an arbitrary start
  virtual void Pause(int64_t nanoseconds) = 0;  // sleep; a virtual clock advances instead
 protected:
  ~RankClock() = default;
};

RankClock& SteadyRankClock();  // steady_clock + nanosleep; the clock of a real process

constexpr int64_t NANOSECONDS_PER_SECOND = 1000000000;
constexpr int64_t NANOSECONDS_PER_MILLISECOND = 1000000;
constexpr int64_t NANOSECONDS_PER_MICROSECOND = 1000;

}  // namespace quorvane

// What tests and benchmarks may change of the message factory: the clock its envelopes take
// their time from, so that encoded packets can be compared byte for byte. Not for the
// library's callers.
#pragma once

#include <cstdint>

namespace wexlo {
namespace vek {

class MessageFactoryTesting {
 public:
  // Seconds since the epoch.
  using Clock = uint64_t (*)();
  // Null restores the system clock.
  static void setClock(Clock clock);
};

}  // namespace vek
}  // namespace wexlo

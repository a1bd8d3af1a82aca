// What tests and benchmarks may change of the message factory: the clock its envelopes take
// their time from, so that encoded packets can be compared byte for byte. Defined in the
// test-only library vek_testing; the product has none of it.
#pragma once

#include "proto/msg_factory_envelope.h"

namespace wexlo {
namespace vek {

// Envelopes take their time from clock until this goes out of scope, which puts back the
// clock it replaced. Null stands for the system clock.
class ScopedMessageFactoryClock {
 public:
  explicit ScopedMessageFactoryClock(envelope::Clock clock);
  ~ScopedMessageFactoryClock();

  ScopedMessageFactoryClock(const ScopedMessageFactoryClock&) = delete;
  ScopedMessageFactoryClock& operator=(const ScopedMessageFactoryClock&) = delete;

 private:
  envelope::Clock previous_;
};

}  // namespace vek
}  // namespace wexlo

/*
 * Swaps in a test clock for envelope stamps until scope ends, then restores whichever clock it
 * replaced.
 */
#include "proto/msg_factory_testing.h"

namespace wexlo {
namespace vek {

ScopedMessageFactoryClock::ScopedMessageFactoryClock(envelope::Clock clock)
    : previous_(envelope::g_clock.exchange(clock, std::memory_order_acq_rel)) {}

ScopedMessageFactoryClock::~ScopedMessageFactoryClock() {
  envelope::g_clock.store(previous_, std::memory_order_release);
}

}  // namespace vek
}  // namespace wexlo

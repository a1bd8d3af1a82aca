// What tests may change of the transport that no caller can: how long a downloaded file is
// waited for, so that a case about that wait need not last its full 30 seconds. Defined in
// the test-only library vek_transport_testing; the product has none of it.
#pragma once

#include <chrono>

#include "transport/kiv_transport.h"

namespace wexlo {
namespace vek {

class KIVTransportTesting {
 public:
  // While it lives, every wait for a downloaded file that starts lasts at most wait; the
  // setting before it comes back when it goes.
  class ScopedDownloadWait {
   public:
    explicit ScopedDownloadWait(std::chrono::milliseconds wait);
    ~ScopedDownloadWait();
    ScopedDownloadWait(const ScopedDownloadWait&) = delete;
    ScopedDownloadWait& operator=(const ScopedDownloadWait&) = delete;

   private:
    long long previous_;
  };
};

}  // namespace vek
}  // namespace wexlo

#include "transport/kiv_transport_testing.h"

#include <mutex>

namespace wexlo {
namespace vek {

bool KIVTransportTesting::downloadRequestKnown(KIVTransport& transport) {
  std::lock_guard<std::mutex> lock(transport.transfer_mutex_);
  return !transport.download_ || transport.download_->requested;
}

KIVTransportTesting::ScopedDownloadWait::ScopedDownloadWait(std::chrono::milliseconds wait)
    : previous_(g_download_wait_ms.exchange(wait.count())) {}

KIVTransportTesting::ScopedDownloadWait::~ScopedDownloadWait() {
  g_download_wait_ms.store(previous_);
}

}  // namespace vek
}  // namespace wexlo

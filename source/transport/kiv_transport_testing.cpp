/*
 * Swaps the shared download-wait setting for the given milliseconds on construction and restores
 * the earlier value on destruction.
 */
#include "transport/kiv_transport_testing.h"

namespace wexlo {
namespace vek {

KIVTransportTesting::ScopedDownloadWait::ScopedDownloadWait(std::chrono::milliseconds wait)
    : previous_(g_download_wait_ms.exchange(wait.count())) {}

KIVTransportTesting::ScopedDownloadWait::~ScopedDownloadWait() {
  g_download_wait_ms.store(previous_);
}

}  // namespace vek
}  // namespace wexlo

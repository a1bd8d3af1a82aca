#include "utils/monitor_utils.h"

#include <utility>

#include "os/osx/mac_op.h"

namespace wexlo {
namespace vek {

std::vector<MonitorInfo> MonitorUtils::monitors_;
std::atomic<MonitorInfo*> MonitorUtils::primary_{nullptr};
std::mutex MonitorUtils::mutex_;

bool MonitorUtils::refresh(int, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The rebuild may move the list: forget the cached primary before it can dangle.
  primary_.store(nullptr);
  monitors_.clear();
  int n = osx_get_monitor_size();
  for (int i = 0; i < n; ++i) {
    MonitorInfo info;
    int l = 0, t = 0, w = 0, h = 0;
    osx_get_monitor_info(i, info.name, l, t, w, h);
    info.left = l;
    info.top = t;
    info.width = w;
    info.height = h;
    info.is_primary = (i == 0);
    monitors_.push_back(std::move(info));
  }
  return true;
}

size_t MonitorUtils::count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return monitors_.size();
}

MonitorInfo* MonitorUtils::get(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= monitors_.size()) return nullptr;
  return &monitors_[static_cast<size_t>(index)];
}

MonitorInfo* MonitorUtils::primary() {
  MonitorInfo* cached = primary_.load();
  if (cached) return cached;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!primary_.load()) {
    for (MonitorInfo& info : monitors_) {
      if (info.is_primary) {
        primary_.store(&info);
        break;
      }
    }
  }
  return primary_.load();
}

}  // namespace vek
}  // namespace wexlo

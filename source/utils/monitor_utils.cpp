#include "utils/monitor_utils.h"

#include <utility>

#include "os/osx/mac_op.h"

namespace wexlo {
namespace vek {

// A list is never changed once published and never freed: updateView may be reading one of
// its monitors on the application's thread while an initialize refreshes. A refresh that
// finds the same screens keeps the current list, so lists pile up only as screens change,
// one refresh per initialize at most. Each keeps the one it replaced reachable.
struct MonitorUtils::List {
  std::vector<MonitorInfo> monitors;
  const List* replaced = nullptr;
};

MonitorUtils::List* MonitorUtils::monitors_ = nullptr;
std::atomic<MonitorInfo*> MonitorUtils::primary_{nullptr};
std::mutex MonitorUtils::mutex_;

bool MonitorUtils::refresh(int, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<MonitorInfo> read;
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
    read.push_back(std::move(info));
  }
  if (monitors_ && monitors_->monitors == read) return true;
  primary_.store(nullptr);
  monitors_ = new List{std::move(read), monitors_};
  return true;
}

size_t MonitorUtils::count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return monitors_ ? monitors_->monitors.size() : 0;
}

MonitorInfo* MonitorUtils::get(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!monitors_ || index < 0 || static_cast<size_t>(index) >= monitors_->monitors.size()) return nullptr;
  return &monitors_->monitors[static_cast<size_t>(index)];
}

MonitorInfo* MonitorUtils::primary() {
  MonitorInfo* cached = primary_.load();
  if (cached) return cached;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!primary_.load() && monitors_) {
    for (MonitorInfo& info : monitors_->monitors) {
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

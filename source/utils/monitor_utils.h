// The local monitors, rebuilt from the system's screen list on refresh.
#pragma once

#include <stddef.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace wexlo {
namespace vek {

struct MonitorInfo {
  std::string name;  // screen_<index>_<width>_<height>
  double left = 0;   // origin in the global display space, in points
  double top = 0;
  double width = 0;
  double height = 0;
  bool is_primary = false;
};

// Every field alike: a refresh that reads the same screens keeps the current list.
inline bool operator==(const MonitorInfo& a, const MonitorInfo& b) {
  return a.name == b.name && a.left == b.left && a.top == b.top && a.width == b.width &&
         a.height == b.height && a.is_primary == b.is_primary;
}

class MonitorUtils {
 public:
  // Arguments are ignored. Always true.
  static bool refresh(int, int);
  static size_t count();
  // Null when index is out of range. A monitor handed out is never changed or freed, so a
  // thread may read it while another refreshes.
  static MonitorInfo* get(int index);
  // The first monitor flagged primary, or null.
  static MonitorInfo* primary();

 private:
  MonitorUtils() = delete;

  struct List;
  static List* monitors_;  // the current list; null until the first refresh
  // Read without the lock once set; refresh drops it when it replaces the list.
  static std::atomic<MonitorInfo*> primary_;
  static std::mutex mutex_;
};

}  // namespace vek
}  // namespace wexlo

// The monitor registry over the system's screen list, which is taken once per process:
// each case runs in a fresh process with its own displays.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"
#include "os/osx/mac_op.h"
#include "utils/monitor_utils.h"
#include "vek_test_support/fresh_process.h"
#include "vek_test_support/stream_capture.h"

using wexlo::vek::MonitorInfo;
using wexlo::vek::MonitorUtils;

namespace {

desktop::Display display(uint32_t id, double left, double top, double width, double height) {
  desktop::Display d;
  d.id = id;
  d.left = left;
  d.top = top;
  d.width = width;
  d.height = height;
  return d;
}

}  // namespace

TEST(Monitors, OneMainDisplay) {
  RunInFreshProcess([](std::string& problems) {
    desktop::setDisplays({display(1, 0, 0, 1440, 900)});
    FRESH_CHECK(problems, MonitorUtils::count() == 0);
    FRESH_CHECK(problems, MonitorUtils::primary() == nullptr);
    FRESH_CHECK(problems, MonitorUtils::refresh(0, 0));
    FRESH_CHECK(problems, MonitorUtils::count() == 1);
    MonitorInfo* main = MonitorUtils::get(0);
    FRESH_CHECK(problems, main != nullptr);
    if (!main) return;
    FRESH_CHECK(problems, main->name == "screen_0_1440_900");
    FRESH_CHECK(problems, main->left == 0 && main->top == 0);
    FRESH_CHECK(problems, main->width == 1440 && main->height == 900);
    FRESH_CHECK(problems, main->is_primary);
    FRESH_CHECK(problems, MonitorUtils::primary() == main);
    FRESH_CHECK(problems, MonitorUtils::get(1) == nullptr);
  });
}

TEST(Monitors, SecondDisplayLeftOfTheMainOne) {
  RunInFreshProcess([](std::string& problems) {
    desktop::setDisplays({display(7, 0, 0, 1920, 1080), display(9, -1920, -120, 1920, 1200)});
    MonitorUtils::refresh(0, 0);
    FRESH_CHECK(problems, MonitorUtils::count() == 2);
    MonitorInfo* main = MonitorUtils::get(0);
    MonitorInfo* left = MonitorUtils::get(1);
    FRESH_CHECK(problems, main && left);
    if (!main || !left) return;
    FRESH_CHECK(problems, main->name == "screen_0_1920_1080" && main->is_primary);
    FRESH_CHECK(problems, left->name == "screen_1_1920_1200");
    FRESH_CHECK(problems, left->left == -1920 && left->top == -120);
    FRESH_CHECK(problems, left->width == 1920 && left->height == 1200);
    FRESH_CHECK(problems, !left->is_primary);
    FRESH_CHECK(problems, MonitorUtils::primary() == main);
    FRESH_CHECK(problems, MonitorUtils::get(-1) == nullptr);
    FRESH_CHECK(problems, MonitorUtils::get(2) == nullptr);

    // Indexes are clamped into the list.
    std::string name;
    int l = 1, t = 1, w = 1, h = 1;
    FRESH_CHECK(problems, wexlo::vek::osx_get_monitor_info(7, name, l, t, w, h) == 0);
    FRESH_CHECK(problems, name == "screen_1_1920_1200" && l == -1920 && t == -120);
    FRESH_CHECK(problems, wexlo::vek::osx_get_monitor_info(-3, name, l, t, w, h) == 0);
    FRESH_CHECK(problems, name == "screen_0_1920_1080" && l == 0 && w == 1920 && h == 1080);

    // The arguments of refresh change nothing.
    MonitorUtils::refresh(5, 5);
    FRESH_CHECK(problems, MonitorUtils::count() == 2);
    FRESH_CHECK(problems, MonitorUtils::get(1) && MonitorUtils::get(1)->name == "screen_1_1920_1200");

    // The second display moved: its new origin is read, whatever else stayed.
    desktop::setDisplays({display(7, 0, 0, 1920, 1080), display(9, -1920, -300, 1920, 1200)});
    MonitorUtils::refresh(0, 0);
    FRESH_CHECK(problems, MonitorUtils::get(1) && MonitorUtils::get(1)->top == -300);
    desktop::setDisplays({display(7, 0, 0, 1920, 1080), display(9, -1800, -300, 1920, 1200)});
    MonitorUtils::refresh(0, 0);
    FRESH_CHECK(problems, MonitorUtils::get(1) && MonitorUtils::get(1)->left == -1800);
  });
}

TEST(Monitors, RefreshReadsCurrentBoundsOfTheScreensFirstSeen) {
  RunInFreshProcess([](std::string& problems) {
    desktop::setDisplays({display(1, 0, 0, 1440, 900)});
    MonitorUtils::refresh(0, 0);
    MonitorInfo* before = MonitorUtils::primary();
    FRESH_CHECK(problems, before && before->width == 1440);

    // Resolution change and a display plugged in later: the new bounds are read, the
    // new screen is not.
    desktop::setDisplays({display(1, 0, 0, 2560, 1440.7), display(2, 2560, 0, 1920, 1080)});
    MonitorUtils::refresh(0, 0);
    FRESH_CHECK(problems, MonitorUtils::count() == 1);
    MonitorInfo* after = MonitorUtils::primary();
    FRESH_CHECK(problems, after == MonitorUtils::get(0));
    FRESH_CHECK(problems, after && after->width == 2560 && after->height == 1440);
    FRESH_CHECK(problems, after && after->name == "screen_0_2560_1440");

    // The screen went away: it stays listed, with zero bounds.
    desktop::setDisplays({});
    MonitorUtils::refresh(0, 0);
    FRESH_CHECK(problems, MonitorUtils::count() == 1);
    FRESH_CHECK(problems, MonitorUtils::primary() && MonitorUtils::primary()->width == 0);
  });
}

TEST(Monitors, NoScreensGiveAnEmptyList) {
  RunInFreshProcess([](std::string& problems) {
    desktop::setDisplays({});
    FRESH_CHECK(problems, MonitorUtils::refresh(0, 0));
    FRESH_CHECK(problems, MonitorUtils::count() == 0);
    FRESH_CHECK(problems, MonitorUtils::get(0) == nullptr);
    FRESH_CHECK(problems, MonitorUtils::primary() == nullptr);
    std::string name = "untouched";
    int l = 3, t = 3, w = 3, h = 3;
    FRESH_CHECK(problems, wexlo::vek::osx_get_monitor_info(0, name, l, t, w, h) == -1);
    FRESH_CHECK(problems, name == "untouched" && l == 3 && t == 3 && w == 3 && h == 3);
  });
}

TEST(Monitors, EachScreenReadGoesToTheSystemLog) {
  RunInFreshProcess([](std::string& problems) {
    desktop::setDisplays({display(7, 0, 0, 1920, 1080), display(9, -1920, -120, 1920, 1200)});
    vektest::StreamCapture capture(STDERR_FILENO);
    MonitorUtils::refresh(0, 0);
    std::string log = capture.text();
    FRESH_CHECK(problems,
                log.find("index:0, n:screen_0_1920_1080, l:0, t:0, w:1920, h:1080") != std::string::npos);
    FRESH_CHECK(problems, log.find("index:1, n:screen_1_1920_1200, l:-1920, t:-120, w:1920, h:1200") !=
                              std::string::npos);
    if (!problems.empty()) problems += "system log:\n" + log;
  });
}

// updateView reads a monitor on the application's thread while an initialize on another
// refreshes the list: a monitor handed out stays whole and readable, and a refresh that
// finds the same screens keeps it.
TEST(Monitors, AMonitorHandedOutStaysReadableWhileTheListIsRefreshed) {
  RunInFreshProcess([](std::string& problems) {
    desktop::setDisplays({display(1, 0, 0, 1440, 900)});
    MonitorUtils::refresh(0, 0);
    MonitorInfo* first = MonitorUtils::get(0);
    MonitorUtils::refresh(0, 0);
    FRESH_CHECK(problems, MonitorUtils::get(0) == first);

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
      readers.emplace_back([&, t] {
        while (!done) {
          MonitorInfo* monitor = t % 2 ? MonitorUtils::primary() : MonitorUtils::get(0);
          if (!monitor) continue;
          bool small =
              monitor->width == 1440 && monitor->height == 900 && monitor->name == "screen_0_1440_900";
          bool large =
              monitor->width == 2560 && monitor->height == 1440 && monitor->name == "screen_0_2560_1440";
          if (!small && !large) ++torn;
        }
      });
    }
    for (int i = 0; i < 500; ++i) {
      desktop::setDisplays({i % 2 ? display(1, 0, 0, 1440, 900) : display(1, 0, 0, 2560, 1440)});
      MonitorUtils::refresh(0, 0);
    }
    done = true;
    for (std::thread& reader : readers) reader.join();
    FRESH_CHECK(problems, torn == 0);
    FRESH_CHECK(problems, first->width == 1440 && first->name == "screen_0_1440_900");
  });
}

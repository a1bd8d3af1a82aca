// One object per platform service, even when first calls race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "os/osx/mac_clipboard_manager.h"
#include "os/osx/mac_file_manager.h"
#include "os/osx/mac_keyboard_manager.h"
#include "os/osx/mac_mouse_manager.h"
#include "os/sysop.h"
#include "vek_test_support/fresh_process.h"

using namespace wexlo::vek;

namespace {

struct Services {
  FileManager* file = nullptr;
  ClipboardManager* clipboard = nullptr;
  KeyboardManager* keyboard = nullptr;
  MouseManager* mouse = nullptr;
};

}  // namespace

TEST(Environment, ConcurrentFirstCallsShareOneObjectPerService) {
  RunInFreshProcess([](std::string& problems) {
    const int kThreads = 16;
    std::vector<Services> seen(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        // Each thread starts with a different service, so every first call races.
        for (int k = 0; k < 4; ++k) {
          switch ((i + k) % 4) {
            case 0:
              seen[i].file = Environment::file();
              break;
            case 1:
              seen[i].clipboard = Environment::clipboard();
              break;
            case 2:
              seen[i].keyboard = Environment::keyboard();
              break;
            case 3:
              seen[i].mouse = Environment::mouse();
              break;
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
    for (const Services& s : seen) {
      FRESH_CHECK(problems, s.file == seen[0].file);
      FRESH_CHECK(problems, s.clipboard == seen[0].clipboard);
      FRESH_CHECK(problems, s.keyboard == seen[0].keyboard);
      FRESH_CHECK(problems, s.mouse == seen[0].mouse);
    }
    FRESH_CHECK(problems, dynamic_cast<MacFileManager*>(seen[0].file) != nullptr);
    FRESH_CHECK(problems, dynamic_cast<MacClipboardManager*>(seen[0].clipboard) != nullptr);
    FRESH_CHECK(problems, dynamic_cast<MacKeyboardManager*>(seen[0].keyboard) != nullptr);
    FRESH_CHECK(problems, dynamic_cast<MacMouseManager*>(seen[0].mouse) != nullptr);
    FRESH_CHECK(problems, Environment::mouse() == seen[0].mouse);
  });
}

// What the platform layer writes to the library's log, read back from the log file.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "desktop.h"
#include "os/osx/mac_keyboard_manager.h"
#include "os/osx/mac_op.h"
#include "vek_test_support/fresh_process.h"
#include "vek_test_support/log_files.h"

TEST(LogLines, KeyPressAndUnreadableCursor) {
  RunInFreshProcess([](std::string& problems) {
    vektest::LogDir logs("vek_os_log");
    FRESH_CHECK(problems, logs.ok());
    logs.startLogger();

    wexlo::vek::MacKeyboardManager keyboard;
    // Each action's line, looked for only in what the log gained since the action.
    const struct {
      std::function<void()> act;
      const char* line;
    } steps[] = {
        // The press and nothing of the key or its modifiers: the line ends where its
        // source suffix begins.
        {[&] { keyboard.key_input('a', false, false, false, false); },
         "LOG_INFO key press posted mac_keyboard_manager.cpp:"},
        {[&] { keyboard.key_input('A', true, true, false, true); },
         "LOG_INFO key press posted mac_keyboard_manager.cpp:"},
        {[] {
           desktop::setNoCursor();
           wexlo::vek::current_osx_cursor();
         },
         "can not get system cursor"},
    };
    for (const auto& step : steps) {
      vektest::LogMark since = logs.mark();
      step.act();
      if (!logs.waitFor(step.line, since)) {
        problems += std::string("missing: ") + step.line + "\nsince its action:\n" + logs.textSince(since);
      }
    }
    logs.stopLogger();
    FRESH_CHECK(problems, logs.remove());
  });
}

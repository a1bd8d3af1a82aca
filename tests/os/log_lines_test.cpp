// What the platform layer writes to the library's log, read back from the log file.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "desktop.h"
#include "fresh_process.h"
#include "log_files.h"
#include "os/osx/mac_keyboard_manager.h"
#include "os/osx/mac_op.h"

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
        {[&] { keyboard.key_input('a', false, false, false, false); },
         "old:97, code:0, ctrl:0, alt:0, shift:0, cmd:0"},
        {[&] { keyboard.key_input('A', true, false, false, true); },
         "old:65, code:0, ctrl:1, alt:0, shift:1, cmd:1"},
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

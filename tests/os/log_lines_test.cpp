// What the platform layer writes to the library's log, read back from the log file.
#include <gtest/gtest.h>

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
    keyboard.key_input('a', false, false, false, false);
    keyboard.key_input('A', true, false, false, true);
    desktop::setNoCursor();
    wexlo::vek::current_osx_cursor();
    logs.stopLogger();

    std::string text = logs.text();
    FRESH_CHECK(problems, text.find("old:97, code:0, ctrl:0, alt:0, shift:0, cmd:0") != std::string::npos);
    FRESH_CHECK(problems, text.find("old:65, code:0, ctrl:1, alt:0, shift:1, cmd:1") != std::string::npos);
    FRESH_CHECK(problems, text.find("can not get system cursor") != std::string::npos);
    if (!problems.empty()) problems += "log text:\n" + text;
    FRESH_CHECK(problems, logs.remove());
  });
}

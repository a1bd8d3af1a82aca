// What the platform layer writes to the library's log, read back from the log file.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "desktop.h"
#include "fresh_process.h"
#include "os/osx/mac_keyboard_manager.h"
#include "os/osx/mac_op.h"
#include "qlog.h"

namespace {

// Everything logger 0 wrote into dir.
std::string readLogs(const std::string& dir) {
  std::string all;
  DIR* d = opendir(dir.c_str());
  if (!d) return all;
  while (dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::ifstream file(dir + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    all += text.str();
  }
  closedir(d);
  return all;
}

}  // namespace

TEST(LogLines, KeyPressAndUnreadableCursor) {
  RunInFreshProcess([](std::string& problems) {
    char tmpl[] = "/tmp/vek_os_log_XXXXXX";
    FRESH_CHECK(problems, mkdtemp(tmpl) != nullptr);
    std::string dir = std::string(tmpl) + "/";
    auto& logs = ternoak::qlog::IQlogManager::getInstance();
    logs.setLoggerPath(0, dir.c_str());
    logs.setLoggerDisplay(0, false);
    logs.start();

    wexlo::vek::MacKeyboardManager keyboard;
    keyboard.key_input('a', false, false, false, false);
    keyboard.key_input('A', true, false, false, true);
    desktop::setNoCursor();
    wexlo::vek::current_osx_cursor();
    logs.stop();

    std::string text = readLogs(dir);
    FRESH_CHECK(problems, text.find("old:97, code:0, ctrl:0, alt:0, shift:0, cmd:0") != std::string::npos);
    FRESH_CHECK(problems, text.find("old:65, code:0, ctrl:1, alt:0, shift:1, cmd:1") != std::string::npos);
    FRESH_CHECK(problems, text.find("can not get system cursor") != std::string::npos);
    if (!problems.empty()) problems += "log text:\n" + text;
    std::string command = std::string("rm -rf '") + tmpl + "'";
    FRESH_CHECK(problems, system(command.c_str()) == 0);
  });
}

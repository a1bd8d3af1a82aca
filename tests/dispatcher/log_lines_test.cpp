// What the dispatcher writes to the library's log, read back from the log file. The
// logger is one per process, so the case runs in a process of its own.
#include <dirent.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "dispatcher_fixture.h"
#include "qlog.h"

namespace dispatcher_test {
namespace {

std::string readDir(const std::string& dir) {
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

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(DispatcherTest, LogsEventsPastesRefusalsAndOneExitLine) {
  auto body = [this] {
    std::string problems;
    auto check = [&problems](bool ok, const std::string& what) {
      if (!ok) problems += "missing: " + what + "\n";
    };
    char tmpl[] = "/tmp/vek_dispatcher_log_XXXXXX";
    check(mkdtemp(tmpl) != nullptr, "temporary directory");
    auto& logs = ternoak::qlog::IQlogManager::getInstance();
    logs.setLoggerPath(0, (std::string(tmpl) + "/").c_str());
    logs.setLoggerDisplay(0, false);
    logs.start();

    MessageFactory::updateConstraints(0, 0);
    AsyncNotifier& n = make();
    n.push_packet(customPacket("hello"));
    RCPacket* paste = newPacket();
    paste->set_haspastemsg(true);
    paste->mutable_pastemsg()->set_message("clip text");
    n.push_packet(paste);
    RCPacket* cursor = newPacket();
    cursor->set_hasrmousestat(true);
    n.push_packet(cursor);
    n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 1, 1, 0));
    trace_.setHook([&n](const Entry& e) {
      if (e.what == "mouse") n.stop();
    });
    n.start();
    check(
        trace_.waitFor([](const std::vector<Entry>& es) { return !es.empty() && es.back().what == "mouse"; }),
        "mouse batch");
    notifier_.reset();
    logs.stop();

    std::string text = readDir(tmpl);
    check(occurrences(text, "threadEntry: exit loop") == 1, "one exit line");
    check(occurrences(text, "evt:8, code:10000, msg:hello") == 1, "custom message event");
    check(occurrences(text, "SetClipboard:clip text") == 1, "paste text");
    check(occurrences(text, "evt:12, code:0, msg:done") == 1, "paste event");
    check(occurrences(text, "invalid screen size, update view first") == 1, "size error");
    check(occurrences(text, "evt:1, code:8002, msg:invalid screen size, w:0, h:0") == 1, "size event");
    if (!problems.empty()) problems += "log text:\n" + text;
    std::string command = std::string("rm -rf '") + tmpl + "'";
    check(system(command.c_str()) == 0, "clean-up");
    fputs(problems.c_str(), stderr);
    fflush(stderr);
    _Exit(problems.empty() ? 0 : 1);
  };
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dispatcher_test

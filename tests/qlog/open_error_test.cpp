// A log file that cannot be opened for a while: the failure is told once, the lines meant
// for it are lost and counted so, and once the file can be opened again the lines that
// follow reach it.
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qlog_test_support.h"
#include "vek_test_support/fresh_process.h"
#include "vek_test_support/stream_capture.h"

namespace {

using namespace ternoak::qlog;
using qlogtest::countOf;

constexpr int kLinesLost = 3;  // one a pass of the worker: the file is tried more than once
constexpr int kLinesAfter = 20;
const std::string kFailure = "qlog: can not open log file ";
const std::string kRecovered = "qlog: log file ";

// The lowest descriptor number that is free: a limit of it fills the descriptor table.
rlim_t lowestFreeDescriptor() {
  int fd = dup(STDERR_FILENO);
  if (fd < 0) return 0;
  close(fd);
  return static_cast<rlim_t>(fd);
}

// What keeps the file from opening, from block() until unblock().
struct Case {
  const char* name;
  std::function<bool(const std::string& logs)> block;
  std::function<bool(const std::string& logs)> unblock;
};

void runCase(const Case& c, std::string& problems) {
  qlogtest::CaseDir here;
  FRESH_CHECK(problems, here.ok());
  const std::string& dir = here.dir;
  vektest::StreamCapture& out = here.out;
  const std::string logs = dir + "retry";
  uint64_t pushed = 0, written = 0;
  {
    LogerManager manager;
    manager.setLoggerPath(0, dir.c_str());
    manager.setLoggerDisplay(0, false);
    int id = manager.createLogger("Retry");
    manager.setLoggerPath(id, logs.c_str());
    manager.setLoggerDisplay(id, false);
    manager.setLoggerFileLine(id, false);
    FRESH_CHECK(problems, manager.start());
    // Logger 0's file is open with the worker's start-up lines; the other's opens at its first line.
    FRESH_CHECK(problems, vektest::waitUntil([&] { return manager.getStatusTotalWriteCount() >= 3; }));

    FRESH_CHECK(problems, c.block(logs));
    // A line counts as popped as its writing starts: it has met its fate once a line queued
    // after it (here logger 0's, which has its file) has been popped too.
    auto handled = [&](int logger, const char* text) {
      uint64_t popped = manager.getStatusTotalPopQueue();
      QLOG_FORMAT_TO(&manager, logger, LOG_INFO, "%s", text);
      return vektest::waitUntil([&] { return manager.getStatusTotalPopQueue() > popped; });
    };
    for (int i = 0; i < kLinesLost; ++i) {
      FRESH_CHECK(problems, handled(id, ("lost " + std::to_string(i) + " end").c_str()));
      FRESH_CHECK(problems, handled(0, "fence"));
    }
    FRESH_CHECK(problems, vektest::waitUntil([&] { return out.text().find(kFailure) != std::string::npos; }));
    FRESH_CHECK(problems, c.unblock(logs));

    // After a short pause the logger tries the file again, and tells how many lines it lost
    // once lines reach it; from then on every line does.
    auto recovered = [&] {
      QLOG_FORMAT_TO(&manager, id, LOG_INFO, "probe end");
      return out.text().find(kRecovered + logs + "/") != std::string::npos;
    };
    FRESH_CHECK(problems, vektest::waitUntil(recovered));
    for (int i = 0; i < kLinesAfter; ++i) QLOG_FORMAT_TO(&manager, id, LOG_INFO, "after %d end", i);
    FRESH_CHECK(problems, manager.stop());
    pushed = manager.getStatusTotalPushQueue();
    written = manager.getStatusTotalWriteCount();
  }
  std::string said = out.text();
  out.restore();

  // Every log file, logger 0's with the start-up lines among them: what was counted as
  // written is in them, none of the lines lost is.
  std::string text;
  for (const auto& file : qlogtest::readTree(dir)) {
    if (file.first.size() > 4 && file.first.compare(file.first.size() - 4, 4, ".log") == 0)
      text += file.second;
  }
  for (int i = 0; i < kLinesAfter; ++i)
    FRESH_CHECK(problems, countOf(text, "LOG_INFO after " + std::to_string(i) + " end\r\n") == 1);
  FRESH_CHECK(problems, countOf(text, " lost ") == 0);
  FRESH_CHECK(problems, written == countOf(text, "\r\n"));
  FRESH_CHECK(problems, written + kLinesLost <= pushed);

  // One failure, told once however often it was tried; then the lines it cost.
  std::vector<std::string> failures = qlogtest::messagesOf(said, kFailure + logs + "/");
  FRESH_CHECK(problems, failures.size() == 1);
  std::vector<std::string> losses = qlogtest::messagesOf(said, kRecovered + logs + "/");
  FRESH_CHECK(problems, losses.size() == 1);
  if (!losses.empty()) {
    std::string lost = ": " + std::to_string(pushed - written) + " lines lost. \r";
    FRESH_CHECK(problems, losses[0].find(lost) != std::string::npos);
  }
  if (!problems.empty()) problems += "said: " + said + "\n";
}

TEST(OpenErrorTest, AFileThatCouldNotBeOpenedIsTriedAgain) {
  std::unique_ptr<qlogtest::LoweredLimit> fullTable;
  const Case cases[] = {
      {"a file where its directory should be",
       [](const std::string& logs) { return std::ofstream(logs).good(); },
       [](const std::string& logs) { return unlink(logs.c_str()) == 0; }},
      {"a full descriptor table",
       [&fullTable](const std::string&) {
         fullTable = std::make_unique<qlogtest::LoweredLimit>(RLIMIT_NOFILE, lowestFreeDescriptor());
         return fullTable->ok();
       },
       [&fullTable](const std::string&) { return fullTable->lift(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshProcess([&c](std::string& problems) { runCase(c, problems); });
  }
}

}  // namespace

// A log file that can no longer grow: the failure is told once, the file keeps whole lines
// only, lines lost to it are counted as lost and not as written, and the lines that follow
// once there is room again reach the file, each on a line of its own.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "qlog_test_support.h"
#include "vek_test_support/fresh_process.h"
#include "vek_test_support/stream_capture.h"

namespace {

using namespace ternoak::qlog;
using qlogtest::countOf;

constexpr int kLinesAfter = 20;
const char* const kFailure = "qlog: can not write log file ";
const std::string kRecovered = "qlog: log file ";

// A header ("2026-03-04 05:06:07.089 [tid] LOG_...") at the start of the line and nowhere
// else, and the text of one whole statement: the logger's start-up lines, or the test's
// own, which end in " end".
bool isWholeLine(const std::string& line) {
  bool headed = line.size() > 24 && line[4] == '-' && line[10] == ' ' && line[19] == '.' && line[24] == '[';
  if (!headed || countOf(line, "] LOG_") != 1) return false;
  return line.find("] LOG_ALARM ") != std::string::npos ||
         (line.size() > 4 && line.compare(line.size() - 4, 4, " end") == 0);
}

// How the lines meet the limit: a burst larger than the file's buffer fails inside the
// pass, lines that each fit the buffer fail when the pass writes them out.
struct Case {
  const char* name;
  rlim_t limit;
  size_t textSize;
  int lines;
  bool onePerPass;
};

void fillPastTheLimit(const Case& c, LogerManager& manager, const std::function<bool()>& reported) {
  std::string filler(c.textSize, 'f');
  for (int i = 0; i < c.lines && !reported(); ++i) {
    uint64_t before = manager.getStatusTotalPopQueue();
    QLOG_FORMAT_TO(&manager, 0, LOG_INFO, "before %d %s end", i, filler.c_str());
    if (c.onePerPass) {
      vektest::waitUntil([&] { return manager.getStatusTotalPopQueue() > before || reported(); });
    }
  }
}

void runCase(const Case& c, std::string& problems) {
  qlogtest::CaseDir here;
  FRESH_CHECK(problems, here.ok());
  const std::string& dir = here.dir;
  vektest::StreamCapture& out = here.out;
  std::string logs = dir + "logs/";
  auto reported = [&] { return out.text().find(kFailure) != std::string::npos; };
  uint64_t pushed = 0, written = 0, bytes = 0;
  {
    LogerManager manager;
    manager.setLoggerPath(0, logs.c_str());
    manager.setLoggerName(0, "full");
    manager.setLoggerDisplay(0, false);
    manager.setLoggerFileLine(0, false);

    // Past the limit a write stops short, then fails with EFBIG instead of killing the process.
    signal(SIGXFSZ, SIG_IGN);
    qlogtest::LoweredLimit limit(RLIMIT_FSIZE, c.limit);
    FRESH_CHECK(problems, limit.ok());
    FRESH_CHECK(problems, manager.start());
    fillPastTheLimit(c, manager, reported);
    FRESH_CHECK(problems, vektest::waitUntil(reported));

    // Room again: after a short pause the logger tries the file again, and tells how many
    // lines it lost once lines reach it; from then on every line does.
    FRESH_CHECK(problems, limit.lift());
    auto recovered = [&] {
      QLOG_FORMAT_TO(&manager, 0, LOG_INFO, "probe end");
      return out.text().find(kRecovered + logs) != std::string::npos;
    };
    FRESH_CHECK(problems, vektest::waitUntil(recovered));
    for (int i = 0; i < kLinesAfter; ++i) QLOG_FORMAT_TO(&manager, 0, LOG_INFO, "after %d end", i);
    FRESH_CHECK(problems, manager.stop());
    pushed = manager.getStatusTotalPushQueue();
    written = manager.getStatusTotalWriteCount();
    bytes = manager.getStatusTotalWriteBytes();
  }

  std::string text = vektest::logText(logs);
  FRESH_CHECK(problems, !text.empty());
  // The files hold whole lines only, and exactly those counted as written.
  std::vector<std::string> lines = qlogtest::splitLines(text);
  FRESH_CHECK(problems, text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0);
  for (const std::string& line : lines) {
    if (!isWholeLine(line)) {
      problems += "not a whole line: " + line.substr(0, 60) + "\n";
      break;
    }
  }
  FRESH_CHECK(problems, written < pushed);
  FRESH_CHECK(problems, written == lines.size());
  FRESH_CHECK(problems, bytes == text.size());
  for (int i = 0; i < kLinesAfter; ++i)
    FRESH_CHECK(problems, countOf(text, "LOG_INFO after " + std::to_string(i) + " end\r\n") == 1);

  // The failure is told once, naming the file; once lines reach it again, so is the
  // number of lines that did not.
  std::string said = out.text();
  out.restore();
  std::vector<std::string> failures = qlogtest::messagesOf(said, kFailure);
  FRESH_CHECK(problems, failures.size() == 1);
  if (!failures.empty()) {
    const std::string& failure = failures[0];
    FRESH_CHECK(problems,
                failure.find(logs) != std::string::npos && failure.find("_full_") != std::string::npos);
    FRESH_CHECK(problems, failure.find(" (File too large). \r") != std::string::npos);
    if (!problems.empty()) problems += "said: " + failure + "\n";
  }
  std::vector<std::string> losses = qlogtest::messagesOf(said, kRecovered + logs);
  FRESH_CHECK(problems, losses.size() == 1);
  if (!losses.empty()) {
    std::string lost = ": " + std::to_string(pushed - written) + (pushed - written == 1 ? " line" : " lines");
    FRESH_CHECK(problems, losses[0].find(lost + " lost. \r") != std::string::npos);
    if (!problems.empty()) problems += "said: " + losses[0] + "\n";
  }
}

TEST(WriteErrorTest, LinesLostToAFullFileAreToldAndNotCounted) {
  const Case cases[] = {
      {"a burst past the limit and the buffer", 64 * 1024, 100, 3000, false},
      {"one line a pass, lost as the pass writes it out", 8 * 1024, 3000, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshProcess([&c](std::string& problems) { runCase(c, problems); });
  }
}

// A file that fails as it rolls over stays closed for a short pause, and the lines logged
// meanwhile are lost; the closed file must not count as full again for each of them: the
// file opened after the pause takes the next number, or number 0 of a new day.
struct RollCase {
  const char* name;
  time_t after;                       // the time of the lines after the pause
  std::vector<std::string> expected;  // the files, as "<opening minute>_<number>"
};

constexpr uint64_t kMegabyte = 1048576;
constexpr int kLinesInThePause = 100;

void runFailedRollCase(const RollCase& c, time_t when, std::string& problems) {
  qlogtest::CaseDir here;
  FRESH_CHECK(problems, here.ok());
  const std::string& dir = here.dir;
  vektest::StreamCapture& out = here.out;
  const std::string logs = dir + "logs/";
  {
    LogerManager manager;
    manager.setLoggerPath(0, (dir + "main/").c_str());
    manager.setLoggerDisplay(0, false);
    const int id = manager.createLogger("Rolled");
    manager.setLoggerPath(id, logs.c_str());
    manager.setLoggerName(id, "rolled");
    manager.setLoggerDisplay(id, false);
    manager.setLoggerLimitsize(id, 1);

    // The file may grow to its size limit but not past it: the lines that take it past
    // fail as the file rolls.
    signal(SIGXFSZ, SIG_IGN);
    qlogtest::LoweredLimit limit(RLIMIT_FSIZE, kMegabyte);
    FRESH_CHECK(problems, limit.ok());
    FRESH_CHECK(problems, manager.start());
    // Right after a pass, so that the next one finds the whole burst: the lines past the
    // failing roll come within the pause.
    uint64_t before = manager.getStatusTotalPopQueue();
    qlogtest::pushAt(manager, id, LOG_INFO, when, "first end");
    FRESH_CHECK(problems, vektest::waitUntil([&] { return manager.getStatusTotalPopQueue() > before; }));
    const std::string filler(1000, 'f');
    for (uint64_t queued = 0; queued <= kMegabyte;)
      queued += static_cast<uint64_t>(qlogtest::pushAt(manager, id, LOG_INFO, when, filler + " end"));
    for (int i = 0; i < kLinesInThePause; ++i)
      qlogtest::pushAt(manager, id, LOG_INFO, when, "lost " + std::to_string(i) + " end");
    FRESH_CHECK(problems, vektest::waitUntil([&] { return out.text().find(kFailure) != std::string::npos; }));

    FRESH_CHECK(problems, limit.lift());
    auto recovered = [&] {
      qlogtest::pushAt(manager, id, LOG_INFO, c.after, "probe end");
      return out.text().find(kRecovered + logs) != std::string::npos;
    };
    FRESH_CHECK(problems, vektest::waitUntil(recovered));
    FRESH_CHECK(problems, manager.stop());
  }
  out.restore();

  // Names are "<process>_rolled_<yyyymmddhhmm>_<pid>_<number>.log".
  std::vector<std::string> files;
  for (const auto& file : qlogtest::readTree(logs)) {
    const std::string& name = file.first;
    size_t minute = name.find("_rolled_") + 8;
    files.push_back(name.substr(minute, 12) + "_" + name.substr(name.size() - 7, 3));
  }
  FRESH_CHECK(problems, files == c.expected);
  if (!problems.empty()) {
    for (const std::string& file : files) problems += "file " + file + "\n";
  }
}

TEST(WriteErrorTest, AFileThatFailsAsItRollsKeepsTheNumbersInOrder) {
  const time_t when = qlogtest::localTime(2026, 3, 4, 9, 0, 0);
  const RollCase cases[] = {
      {"the same day", when, {"202603040900_000", "202603040900_001"}},
      {"a new day", qlogtest::localTime(2026, 3, 5, 9, 0, 0), {"202603040900_000", "202603050900_000"}},
  };
  for (const RollCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshProcess([&](std::string& problems) { runFailedRollCase(c, when, problems); });
  }
}

// Marks a file append-only, as some log files are, or takes the mark off again: it may
// grow, but not be cut. False when the file system or the process's rights do not allow it.
bool markAppendOnly(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

void runAppendOnlyCase(std::string& problems) {
  qlogtest::CaseDir here;
  FRESH_CHECK(problems, here.ok());
  const std::string& dir = here.dir;
  vektest::StreamCapture& out = here.out;
  // Every line of the test carries this time: all of them go to one file of one name.
  const time_t when = qlogtest::localTime(2026, 3, 4, 9, 0, 0);
  const std::string logs = dir + "logs/";
  std::string path;
  uint64_t lost = 0;
  {
    LogerManager manager;
    manager.setLoggerPath(0, logs.c_str());
    manager.setLoggerName(0, "kept");
    manager.setLoggerDisplay(0, false);
    FRESH_CHECK(problems, manager.start());
    qlogtest::pushAt(manager, 0, LOG_INFO, when, "first end");
    auto written = [&] {
      if (!qlogtest::fs::is_directory(logs)) return false;
      for (const auto& file : qlogtest::readTree(logs)) {
        if (file.second.find("first end\r\n") != std::string::npos) path = logs + file.first;
      }
      return !path.empty();
    };
    FRESH_CHECK(problems, vektest::waitUntil(written));
    FRESH_CHECK(problems, markAppendOnly(path, true));
    {
      // The next line reaches the file only in part, and the file will not be cut back.
      signal(SIGXFSZ, SIG_IGN);
      qlogtest::LoweredLimit limit(RLIMIT_FSIZE, qlogtest::fs::file_size(path) + 100);
      FRESH_CHECK(problems, limit.ok());
      qlogtest::pushAt(manager, 0, LOG_INFO, when, std::string(300, 't') + " end");
      auto reported = [&] { return out.text().find(kFailure) != std::string::npos; };
      FRESH_CHECK(problems, vektest::waitUntil(reported));
    }
    // Once the logger tries the file again, the lines go on in it.
    auto recovered = [&] {
      qlogtest::pushAt(manager, 0, LOG_INFO, when, "probe end");
      return out.text().find(kRecovered + path) != std::string::npos;
    };
    FRESH_CHECK(problems, vektest::waitUntil(recovered));
    for (int i = 0; i < 5; ++i)
      qlogtest::pushAt(manager, 0, LOG_INFO, when, "after " + std::to_string(i) + " end");
    FRESH_CHECK(problems, manager.stop());
    lost = manager.getStatusTotalPushQueue() - manager.getStatusTotalWriteCount();
  }
  FRESH_CHECK(problems, markAppendOnly(path, false));
  std::string said = out.text();
  out.restore();

  // The torn part stays, but on a line of its own: the lines after it are whole.
  std::vector<std::string> lines = qlogtest::splitLines(vektest::fileContent(path));
  FRESH_CHECK(problems, lines.size() >= 8);
  if (lines.size() >= 8) {
    FRESH_CHECK(problems, isWholeLine(lines[0]) && lines[0].find("first end") != std::string::npos);
    FRESH_CHECK(problems, !isWholeLine(lines[1]) && lines[1].size() == 100);
    for (size_t i = 2; i < lines.size(); ++i) FRESH_CHECK(problems, isWholeLine(lines[i]));
    for (size_t i = 0; i < 5; ++i) {
      const std::string& after = lines[lines.size() - 5 + i];
      FRESH_CHECK(problems, after.find("after " + std::to_string(i) + " end") != std::string::npos);
    }
  }
  std::string told = ": " + std::to_string(lost) + (lost == 1 ? " line" : " lines") + " lost. \r";
  FRESH_CHECK(problems, countOf(said, kRecovered + path + told) == 1);
  if (!problems.empty()) problems += "said: " + said + "\n";
}

// Whether files can be marked append-only here; the probe is gone again before any fresh
// process starts (which runs the test anew up to its body).
bool canMarkAppendOnly() {
  vektest::TempDir probe("qlog_test");
  std::string path = probe.file("probe");
  return probe.ok() && std::ofstream(path).good() && markAppendOnly(path, true) &&
         markAppendOnly(path, false);
}

TEST(WriteErrorTest, AFileThatCannotBeCutGoesOnWithANewLine) {
  if (!canMarkAppendOnly()) GTEST_SKIP() << "files cannot be marked append-only here";
  RunInFreshProcess([](std::string& problems) { runAppendOnlyCase(problems); });
}

}  // namespace

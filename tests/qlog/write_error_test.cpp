// A log file that can no longer grow: the failure is reported, lines lost to it are not
// counted as written, and the file is opened again for the lines that follow.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "fresh_process.h"
#include "qlog_test_support.h"

namespace {

using namespace ternoak::qlog;
using qlogtest::countOf;

constexpr int kLinesAfter = 20;
const char* const kDiagnostic = "qlog: can not write log file ";

// Standard output into a file for as long as it lives: the logger's own messages go there.
class StdoutToFile {
 public:
  explicit StdoutToFile(const std::string& path) {
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ok_ = saved_ >= 0 && fd >= 0 && dup2(fd, STDOUT_FILENO) >= 0;
    if (fd >= 0) close(fd);
  }
  ~StdoutToFile() {
    fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }
  bool ok() const { return ok_; }

 private:
  int saved_ = -1;
  bool ok_ = false;
};

// How the lines meet the limit: a burst larger than the file's stdio buffer fails inside a
// write, lines that each fit the buffer fail when the pass flushes them.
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
    uint64_t before = manager.getStatusTotalWriteCount();
    QLOG_FORMAT_TO(&manager, 0, LOG_INFO, "before %d %s end", i, filler.c_str());
    if (c.onePerPass) {
      vektest::waitUntil([&] { return manager.getStatusTotalWriteCount() > before || reported(); });
    }
  }
}

void runCase(const Case& c, std::string& problems) {
  vektest::TempDir tmp("qlog_test");
  FRESH_CHECK(problems, tmp.ok());
  const std::string dir = tmp.path() + "/";
  std::string logs = dir + "logs/";
  std::string outPath = dir + "stdout.txt";
  auto reported = [&] {
    fflush(stdout);
    return qlogtest::readFile(outPath).find(kDiagnostic) != std::string::npos;
  };
  uint64_t pushed = 0, written = 0, bytes = 0;
  {
    StdoutToFile out(outPath);
    FRESH_CHECK(problems, out.ok());
    LogerManager manager;
    manager.setLoggerPath(0, logs.c_str());
    manager.setLoggerName(0, "full");
    manager.setLoggerDisplay(0, false);
    manager.setLoggerFileLine(0, false);

    // Past the limit a write fails with EFBIG instead of killing the process.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit unlimited;
    FRESH_CHECK(problems, getrlimit(RLIMIT_FSIZE, &unlimited) == 0);
    struct rlimit limited = unlimited;
    limited.rlim_cur = c.limit;
    FRESH_CHECK(problems, setrlimit(RLIMIT_FSIZE, &limited) == 0);

    FRESH_CHECK(problems, manager.start());
    fillPastTheLimit(c, manager, reported);
    FRESH_CHECK(problems, vektest::waitUntil(reported));

    // Room again: the next lines open the file anew and reach it.
    FRESH_CHECK(problems, setrlimit(RLIMIT_FSIZE, &unlimited) == 0);
    for (int i = 0; i < kLinesAfter; ++i) QLOG_FORMAT_TO(&manager, 0, LOG_INFO, "after %d end", i);
    FRESH_CHECK(problems, manager.stop());
    pushed = manager.getStatusTotalPushQueue();
    written = manager.getStatusTotalWriteCount();
    bytes = manager.getStatusTotalWriteBytes();
  }

  std::string text;
  for (const auto& file : qlogtest::readTree(logs)) text += file.second;
  FRESH_CHECK(problems, !text.empty());
  // Whatever counts as written is in the file, whole.
  FRESH_CHECK(problems, written < pushed);
  FRESH_CHECK(problems, written <= countOf(text, "\r\n"));
  FRESH_CHECK(problems, bytes <= text.size());
  for (int i = 0; i < kLinesAfter; ++i)
    FRESH_CHECK(problems, countOf(text, "LOG_INFO after " + std::to_string(i) + " end\r\n") == 1);

  // The failure is told on a line of its own, naming the file and what was lost.
  std::string said = qlogtest::readFile(outPath);
  size_t at = said.find(kDiagnostic);
  FRESH_CHECK(problems, at != std::string::npos);
  if (at != std::string::npos) {
    std::string line = said.substr(at, said.find('\n', at) - at);
    FRESH_CHECK(problems, line.find(logs) != std::string::npos && line.find("_full_") != std::string::npos);
    FRESH_CHECK(problems, line.find(" lost. \r") != std::string::npos);
    if (!problems.empty()) problems += "said: " + line + "\n";
  }
}

TEST(WriteErrorTest, LinesLostToAFullFileAreReportedAndNotCounted) {
  const Case cases[] = {
      {"a burst past the limit and the buffer", 64 * 1024, 100, 3000, false},
      {"one line a pass, lost at the flush", 8 * 1024, 3000, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshProcess([&c](std::string& problems) { runCase(c, problems); });
  }
}

}  // namespace

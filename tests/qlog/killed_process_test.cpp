// A process killed while it logs: its log file ends in a whole line.
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "qlog_test_support.h"
#include "vek_launch/launch.h"

namespace {

// The child logging into a directory; killed outright if the test leaves before it ends.
veklaunch::Process startLogging(const std::string& dir) {
  veklaunch::LaunchOptions options;
  options.args = {VEK_QLOG_KILLED_CHILD, dir};
  options.ownProcessGroup = true;  // stopped before it is killed
  return veklaunch::launchProcess(options);
}

// Stopped first, its threads wait between system calls: the kill cannot land inside a
// write, which the kernel may end at any page of the file.
veklaunch::ExitStatus stopAndKill(veklaunch::Process& child) {
  if (!child.suspend()) return veklaunch::ExitStatus();
  child.signal(SIGTERM);
  child.signal(SIGCONT);
  return child.waitForExit();
}

// The size of the one file below dir, 0 while there is none.
size_t logSize(const std::string& dir) {
  size_t size = 0;
  for (const auto& entry : qlogtest::fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) size += entry.file_size();
  }
  return size;
}

// Whether line (without its CR LF) is one the child writes whole: a header, then its
// start-up text or one of its statements with the source suffix.
bool isWholeLine(const std::string& line) {
  if (line.find("] LOG_ALARM ") != std::string::npos) return true;
  size_t text = line.find("] LOG_INFO line ");
  if (text == std::string::npos) return false;
  const std::string suffix = " end logging_until_killed.cpp:";
  size_t at = line.rfind(suffix);
  return at != std::string::npos && at + suffix.size() < line.size() &&
         line.find_first_not_of("0123456789", at + suffix.size()) == std::string::npos;
}

TEST(KilledProcessTest, TheLogFileEndsInAWholeLine) {
  // Each round stops the child once its file has passed a size of its own, so that the
  // worker is caught at many points of its pass.
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    vektest::TempDir tmp("qlog_killed");
    ASSERT_TRUE(tmp.ok());
    const std::string dir = tmp.path() + "/";
    veklaunch::Process child = startLogging(dir);
    ASSERT_GT(child.pid(), 0);
    const size_t threshold =
        static_cast<size_t>(round % 8 + 1) * 300 * 1024 + static_cast<size_t>(round) * 4099;
    veklaunch::ExitStatus status;
    ASSERT_TRUE(
        vektest::waitUntil([&] { return (status = child.poll()).ended() || logSize(dir) >= threshold; }));
    ASSERT_FALSE(status.ended()) << "the child ended by itself: " << status.describe();
    status = stopAndKill(child);
    ASSERT_TRUE(status.signalled() && status.signal() == SIGTERM) << status.describe();

    auto files = qlogtest::readTree(dir);
    ASSERT_EQ(files.size(), 1u);
    const std::string& text = files.begin()->second;
    ASSERT_GE(text.size(), 2u);
    size_t lastBegin = text.rfind("\r\n", text.size() - 3);
    lastBegin = lastBegin == std::string::npos ? 0 : lastBegin + 2;
    std::string last = text.substr(lastBegin);
    EXPECT_EQ(text.compare(text.size() - 2, 2, "\r\n"), 0)
        << "torn at the end of " << text.size() << " bytes: ..." << last.substr(0, 80);
    EXPECT_TRUE(isWholeLine(last.substr(0, last.size() - 2))) << last.substr(0, 80);
    if (HasFailure()) break;
  }
}

}  // namespace

/*
 * Runs the demo's launcher once in a fresh temporary directory, then reads back what each program
 * of the session left there: a "<name>.status" file with its exit status, a "<name>.out" file with
 * its output, and the relay's error stream. sessionRun caches the result, so every test in a
 * process shares one run. The parsing helpers work on the stored lines.
 */
#include "session_run.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "program.h"
#include "vek_test_support/deadline.h"
#include "vek_test_support/temp_dir.h"

namespace e2e {

namespace {

// The launcher ends a session within five times the sides' wait for one step.
constexpr std::chrono::milliseconds kSideWait = vektest::kDeadline;
// This is one side wait above the launcher's own five, so the launcher can end a stalled session
// itself before waitForExit gives up.
constexpr std::chrono::milliseconds kSessionLimit = 6 * kSideWait;

std::vector<std::string> linesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The exit status the launcher wrote down for a program of the session; -1 without one.
int statusOf(const vektest::TempDir& dir, const std::string& name) {
  int status = -1;
  // A missing file leaves -1, because no extraction is attempted.
  std::ifstream(dir.file(name + ".status")) >> status;
  return status;
}

std::vector<std::string> transcriptOf(const std::vector<std::string>& output, const std::string& name) {
  std::vector<std::string> transcript;
  std::string prefix = "[" + name + "] ";
  for (const std::string& line : output)
    if (line.compare(0, prefix.size(), prefix) == 0) transcript.push_back(line.substr(prefix.size()));
  return transcript;
}

SessionRun run() {
  SessionRun result;
  vektest::TempDir dir("vek-e2e");
  // With no directory nothing is launched, and every exit field stays -1, so the fixture's
  // assertions fail.
  if (!dir.ok()) return result;
  result.dir = dir.path();
  result.tag = "e2e" + std::to_string(getpid());
  Program launcher({VEK_DEMO_PATH, "session", "--relay", KIV_RELAY_PATH, "--dir", dir.path(), "--tag",
                    result.tag, "--wait-ms", std::to_string(kSideWait.count())},
                   {}, dir.file("session.err"));
  result.launcherExit = launcher.waitForExit(kSessionLimit);
  result.launcherOutput = launcher.lines();

  // Everything is copied into result here, while dir still exists.
  result.relayExit = statusOf(dir, "relay");
  result.aliceExit = statusOf(dir, "alice");
  result.bobExit = statusOf(dir, "bob");
  result.malloryExit = statusOf(dir, "mallory");
  result.aliceOutput = linesOf(dir.file("alice.out"));
  result.alice = transcriptOf(result.aliceOutput, "alice");
  result.bobOutput = linesOf(dir.file("bob.out"));
  result.bob = transcriptOf(result.bobOutput, "bob");
  result.malloryOutput = linesOf(dir.file("mallory.out"));
  result.mallory = transcriptOf(result.malloryOutput, "mallory");
  result.relayErrors = contentOf(dir.file("relay.err"));
  return result;
}

}  // namespace

std::string tailOf(const std::vector<std::string>& output, size_t count) {
  std::string text;
  // With 100 lines and count 60, copying starts at index 40; with 10 lines, all of them are
  // copied.
  size_t first = output.size() > count ? output.size() - count : 0;
  for (size_t i = first; i < output.size(); ++i) text += output[i] + "\n";
  return text;
}

std::ostream& operator<<(std::ostream& out, const SideEvent& e) {
  return out << "event " << e.value << " code " << e.code << " " << e.msg;
}

const SessionRun& sessionRun() {
  // A function-local static is initialised on the first call only, so the session runs once per
  // process.
  static const SessionRun once = run();
  return once;
}

std::vector<SideEvent> eventsIn(const std::vector<std::string>& transcript) {
  std::vector<SideEvent> events;
  for (const std::string& line : transcript) {
    long value = 0;
    long code = 0;
    int consumed = 0;
    // The "%n" directive stores the offset reached after the space that follows the code, and msg
    // is the rest of the line. For example, "event 7 code 2 Logged in" gives {7, 2, "Logged in"}.
    // If the line ends right after the code, consumed stays 0 and the line is skipped.
    if (sscanf(line.c_str(), "event %ld code %ld %n", &value, &code, &consumed) == 2 && consumed > 0)
      events.push_back({value, code, line.substr(static_cast<size_t>(consumed))});
  }
  return events;
}

std::vector<std::string> linesWith(const std::vector<std::string>& transcript, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : transcript)
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  return lines;
}

size_t countWith(const std::vector<std::string>& output, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : output)
    if (line.find(text) != std::string::npos) ++count;
  return count;
}

}  // namespace e2e

#include "session_run.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "child_process.h"

namespace e2e {

namespace {

constexpr std::chrono::milliseconds kStepWait{60000};
constexpr std::chrono::milliseconds kExitWait{120000};
// Each side gives up on a step after this long and says so in its transcript.
constexpr const char* kSideWaitMs = "30000";

std::vector<std::string> transcriptOf(const std::vector<std::string>& output, const std::string& name) {
  std::vector<std::string> transcript;
  std::string prefix = "[" + name + "] ";
  for (const std::string& line : output)
    if (line.compare(0, prefix.size(), prefix) == 0) transcript.push_back(line.substr(prefix.size()));
  return transcript;
}

SessionRun run() {
  SessionRun result;
  char dirTemplate[] = "/tmp/vek-e2e-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) return result;
  const std::string dir = dirTemplate;
  const std::string socket = dir + "/relay.sock";
  // Received files land in a directory of their own under TMPDIR: inside this run's.
  const std::vector<std::string> env = {"KIV_RELAY_SOCKET=" + socket, "TMPDIR=" + dir};
  result.dir = dir;
  result.tag = "e2e" + std::to_string(getpid());
  auto side = [&](const std::string& role, const std::string& name, std::vector<std::string> more) {
    std::vector<std::string> argv = {VEK_DEMO_PATH, role,       "--dir",     dir,
                                     "--tag",       result.tag, "--wait-ms", kSideWaitMs};
    argv.insert(argv.end(), more.begin(), more.end());
    return std::make_unique<ChildProcess>(argv, env, dir + "/" + name + ".err");
  };

  auto relay = std::make_unique<ChildProcess>(std::vector<std::string>{KIV_RELAY_PATH, socket},
                                              std::vector<std::string>{}, dir + "/relay.err");
  auto bob = side("controlled", "bob", {"--intruder", "mallory"});
  // The controlling side asks as soon as it is logged in, so the controlled side comes first.
  bob->waitForLine([](const std::string& line) { return line == "[bob] ready"; }, 1, kStepWait);
  auto alice = side("controlling", "alice", {});
  // The intruder tries its luck while the controller is the current peer.
  bob->waitForLine(
      [](const std::string& line) { return line.rfind("[bob] >> answerRequestControl alice YES", 0) == 0; },
      1, kStepWait);
  auto mallory = side("intruder", "mallory", {});

  result.aliceExit = alice->waitForExit(kExitWait);
  result.bobExit = bob->waitForExit(kExitWait);
  result.malloryExit = mallory->waitForExit(kExitWait);
  relay->signal(SIGTERM);
  result.relayExit = relay->waitForExit(kExitWait);

  result.aliceOutput = alice->lines();
  result.alice = transcriptOf(result.aliceOutput, "alice");
  result.bobOutput = bob->lines();
  result.bob = transcriptOf(result.bobOutput, "bob");
  result.malloryOutput = mallory->lines();
  result.mallory = transcriptOf(result.malloryOutput, "mallory");
  std::ifstream relayErrors(dir + "/relay.err");
  result.relayErrors.assign(std::istreambuf_iterator<char>(relayErrors), std::istreambuf_iterator<char>());
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}

}  // namespace

std::string tailOf(const std::vector<std::string>& output, size_t count) {
  std::string text;
  size_t first = output.size() > count ? output.size() - count : 0;
  for (size_t i = first; i < output.size(); ++i) text += output[i] + "\n";
  return text;
}

std::ostream& operator<<(std::ostream& out, const SideEvent& e) {
  return out << "event " << e.value << " code " << e.code << " " << e.msg;
}

const SessionRun& sessionRun() {
  static const SessionRun once = run();
  return once;
}

std::vector<SideEvent> eventsIn(const std::vector<std::string>& transcript) {
  std::vector<SideEvent> events;
  for (const std::string& line : transcript) {
    long value = 0;
    long code = 0;
    int consumed = 0;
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

}  // namespace e2e

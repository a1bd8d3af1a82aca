#include "session_launcher.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "session_plan.h"
#include "vek_launch/launch.h"
#include "vek_launch/output_lines.h"
#include "vek_launch/process_info.h"

namespace demo {

namespace {

using Clock = std::chrono::steady_clock;

// One program of the session, from its start to its exit status.
struct Program {
  explicit Program(std::string programName) : name(std::move(programName)) {}

  // How often a line of its output satisfies match.
  size_t count(const std::function<bool(const std::string&)>& match) const {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), match));
  }

  std::string name;
  veklaunch::Process process;
  veklaunch::LineReader out;       // its standard output, until that ends
  std::vector<std::string> lines;  // complete lines, colour codes removed
  std::ofstream file;              // the same lines, in NAME.out
  int status = -1;                 // exit code, or 128 + signal; -1 when it never ran
};

std::function<bool(const std::string&)> startsWith(const std::string& start) {
  return [start](const std::string& line) { return line.compare(0, start.size(), start) == 0; };
}

std::function<bool(const std::string&)> holds(const std::string& part) {
  return [part](const std::string& line) { return line.find(part) != std::string::npos; };
}

void note(const std::string& text) {
  printf("demo: %s\n", text.c_str());
  fflush(stdout);
}

// Starts argv with its standard input from /dev/null, its standard error into errPath, and
// its standard output read into out (to /dev/null without out). Killed with this program.
veklaunch::Process start(const std::vector<std::string>& argv, const std::string& errPath,
                         veklaunch::LineReader* out) {
  veklaunch::LaunchOptions options;
  options.args = argv;
  options.output = out != nullptr ? veklaunch::Stream::pipe() : veklaunch::Stream::null();
  options.error = veklaunch::Stream::file(errPath);
  options.killWithParent = true;
  std::string why;
  veklaunch::Process process = veklaunch::launchProcess(options, &why);
  if (!process.valid()) note(why);
  if (out != nullptr) *out = veklaunch::LineReader(process.takeOutput());
  return process;
}

// What the side's library did with a packet it would not apply, from its log line: "refused
// input from ..." or "dropped a packet from ...", with the reason; "" for any other line.
std::string refusal(const std::string& line) {
  const struct {
    const char* logged;
    const char* outcome;
  } kinds[] = {{"drop input from ", "refused input from "}, {"drop packet from ", "dropped a packet from "}};
  for (const auto& kind : kinds) {
    size_t at = line.find(kind.logged);
    if (at == std::string::npos) continue;
    std::string rest = line.substr(at + strlen(kind.logged));
    // The log line ends in the source file and line that wrote it.
    size_t source = rest.rfind(' ');
    if (source != std::string::npos && rest.find(".cpp:", source) != std::string::npos) rest.erase(source);
    return kind.outcome + rest;
  }
  return "";
}

// One complete line of a side's output: kept, written to its file, and shown when it
// belongs to the transcript. Of the library's own log lines, which stay in the file, the
// refusals of a peer's packets are shown too, under "[NAME's library]".
void take(Program& side, const std::string& raw) {
  std::string line = veklaunch::withoutColourCodes(raw);
  side.file << line << '\n' << std::flush;
  if (!line.empty() && line[0] == '[') {
    printf("%s\n", line.c_str());
  } else if (std::string refused = refusal(line); !refused.empty()) {
    printf("[%s's library] %s\n", side.name.c_str(), refused.c_str());
  }
  fflush(stdout);
  side.lines.push_back(line);
}

// Passes the sides' output on until done() holds, every output has ended or the deadline
// has passed. Every started side is read, so that none blocks on a full pipe.
void pump(const std::vector<Program*>& sides, const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    std::vector<pollfd> watched;
    std::vector<Program*> owners;
    for (Program* side : sides) {
      if (!side->out.open()) continue;
      watched.push_back({side->out.fd(), POLLIN, 0});
      owners.push_back(side);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (watched.empty() || left <= 0) return;
    int ready = poll(watched.data(), watched.size(), static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (ready < 0 && errno != EINTR) return;
    for (size_t i = 0; ready > 0 && i < watched.size(); ++i) {
      Program& side = *owners[i];
      if (watched[i].revents != 0) side.out.readSome([&side](const std::string& line) { take(side, line); });
    }
  }
}

// The exit status of a program that exits by the deadline; one that does not is killed.
int reap(veklaunch::Process& program, Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  veklaunch::ExitStatus status = program.waitForExit(std::max(left, std::chrono::milliseconds(0)));
  return status.ended() ? status.code() : program.stop().code();
}

// What arrived, counted from the sides' output.
std::string summary(const Program& alice, const Program& bob) {
  const std::string a = "[" + alice.name + "] ";
  const std::string b = "[" + bob.name + "] ";
  const std::string intruder = kIntruderId;
  size_t posted = bob.count(startsWith(b + "desktop mouse")) + bob.count(startsWith(b + "desktop key")) +
                  bob.count(startsWith(b + "desktop scroll"));
  size_t input = std::min(posted, plannedPosts());
  size_t forged =
      alice.count(holds("drop packet from " + intruder)) + bob.count(holds("drop packet from " + intruder));
  return alice.name + " heard " + std::to_string(alice.count(startsWith(a + "event"))) + " events and " +
         bob.name + " " + std::to_string(bob.count(startsWith(b + "event"))) + "; " + bob.name +
         "'s desktop took " + std::to_string(posted) + " events (" + std::to_string(input) + " for " +
         alice.name + "'s input, " + std::to_string(posted - input) + " for the pastes' control-v); " +
         bob.name + " refused " + std::to_string(bob.count(holds("drop input from " + intruder))) +
         " input packets from " + intruder + " and " + alice.name + " " +
         std::to_string(alice.count(holds("drop input from " + bob.name))) + " from " + bob.name +
         ", who does not control it; " + std::to_string(forged) + " packets " + intruder +
         " forged in another's name were dropped";
}

}  // namespace

int runSession(const SideOptions& options) {
  const std::string self = veklaunch::thisProgram();
  if (self.empty()) {
    note("cannot find this program");
    return 1;
  }
  const std::string socket = options.dir + "/relay.sock";
  // Every process meets at the relay, and received files land under the run's directory.
  setenv("KIV_RELAY_SOCKET", socket.c_str(), 1);
  setenv("TMPDIR", options.dir.c_str(), 1);
  const Clock::time_point session = Clock::now() + 4 * options.wait;
  auto stepDeadline = [&] { return std::min(session, Clock::now() + 2 * options.wait); };
  auto fileOf = [&](const Program& p, const char* what) { return options.dir + "/" + p.name + what; };

  Program relay("relay"), bob(kControlledId), alice(kControllerId), mallory(kIntruderId);
  relay.process = start({options.relay, socket}, fileOf(relay, ".err"), nullptr);
  note("relay on " + socket);
  std::vector<Program*> sides;
  auto startSide = [&](Program& side, const char* role, const std::vector<std::string>& more) {
    std::vector<std::string> argv = {self,    role,        "--dir",     options.dir,
                                     "--tag", options.tag, "--wait-ms", std::to_string(options.wait.count())};
    argv.insert(argv.end(), more.begin(), more.end());
    side.file.open(fileOf(side, ".out"), std::ios::trunc);
    side.process = start(argv, fileOf(side, ".err"), &side.out);
    sides.push_back(&side);
  };

  // The controlling side asks as soon as it is logged in, so the controlled side comes first.
  startSide(bob, "controlled", {"--intruder", kIntruderId});
  const std::string ready = "[" + bob.name + "] ready";
  pump(
      sides, [&] { return bob.count(startsWith(ready)) > 0; }, stepDeadline());
  if (bob.count(startsWith(ready)) == 0) note(bob.name + " never got ready");
  startSide(alice, "controlling", {});
  // The intruder tries its luck while the controller is the current peer.
  auto granted = startsWith("[" + bob.name + "] >> answerRequestControl " + alice.name + " YES");
  pump(
      sides, [&] { return bob.count(granted) > 0; }, stepDeadline());
  if (bob.count(granted) == 0) note("control was never granted");
  startSide(mallory, "intruder", {});
  pump(
      sides, [] { return false; }, session);

  for (Program* side : sides) {
    side->status = reap(side->process, session);
    side->out = veklaunch::LineReader();
  }
  relay.process.signal(SIGTERM);
  relay.status = reap(relay.process, Clock::now() + options.wait);
  for (const Program* p : {&relay, &bob, &alice, &mallory})
    std::ofstream(fileOf(*p, ".status")) << p->status << '\n';

  bool passed = relay.status == 0 && bob.status == 0 && alice.status == 0 && mallory.status == 0;
  if (passed) {
    note("PASS - " + summary(alice, bob));
    return 0;
  }
  note("FAIL (relay " + std::to_string(relay.status) + ", alice " + std::to_string(alice.status) + ", bob " +
       std::to_string(bob.status) + ", mallory " + std::to_string(mallory.status) + ") - " +
       summary(alice, bob) + "; logs in " + options.dir);
  return 1;
}

}  // namespace demo

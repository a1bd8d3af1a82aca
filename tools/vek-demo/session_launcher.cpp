#include "session_launcher.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "session_plan.h"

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
  pid_t pid = -1;
  int out = -1;                    // the read end of its standard output, until that ends
  std::string pending;             // output after its last complete line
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

// The line without the terminal colour codes the library's console lines carry.
std::string withoutColours(const std::string& line) {
  std::string plain;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      size_t end = line.find_first_not_of("0123456789;", i + 2);
      if (end != std::string::npos && line[end] == 'm') {
        i = end;
        continue;
      }
    }
    plain += line[i];
  }
  return plain;
}

std::string thisProgram() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Starts argv with its standard input from /dev/null, its standard error into errPath, and
// its standard output on a pipe whose read end goes to *out (to /dev/null without out).
pid_t start(const std::vector<std::string>& argv, const std::string& errPath, int* out) {
  // Everything the child needs is made before the fork: after it, only system calls.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int pipeEnds[2] = {-1, -1};
  if (out != nullptr && pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t launcher = getpid();
  pid_t pid = err >= 0 && nothing >= 0 ? fork() : -1;
  if (pid == 0) {
#ifdef __linux__
    // A launcher that is killed takes its session with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != launcher) _exit(127);
#endif
    dup2(nothing, STDIN_FILENO);
    dup2(out != nullptr ? pipeEnds[1] : nothing, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  if (err >= 0) close(err);
  if (nothing >= 0) close(nothing);
  if (out != nullptr) {
    close(pipeEnds[1]);
    if (pid > 0) {
      *out = pipeEnds[0];
    } else {
      close(pipeEnds[0]);
    }
  }
  return pid;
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
  std::string line = withoutColours(raw);
  side.file << line << '\n' << std::flush;
  std::string refused = line.empty() || line[0] == '[' ? std::string() : refusal(line);
  if (!line.empty() && line[0] == '[') {
    printf("%s\n", line.c_str());
  } else if (!refused.empty()) {
    printf("[%s's library] %s\n", side.name.c_str(), refused.c_str());
  }
  fflush(stdout);
  side.lines.push_back(line);
}

// Reads what the side has written; at the end of its output, takes the last piece.
void readFrom(Program& side) {
  char buffer[4096];
  ssize_t n = read(side.out, buffer, sizeof(buffer));
  if (n < 0 && errno == EINTR) return;
  if (n <= 0) {
    if (!side.pending.empty()) take(side, side.pending);
    side.pending.clear();
    close(side.out);
    side.out = -1;
    return;
  }
  side.pending.append(buffer, static_cast<size_t>(n));
  size_t end;
  while ((end = side.pending.find('\n')) != std::string::npos) {
    take(side, side.pending.substr(0, end));
    side.pending.erase(0, end + 1);
  }
}

// Passes the sides' output on until done() holds, every output has ended or the deadline
// has passed. Every started side is read, so that none blocks on a full pipe.
void pump(const std::vector<Program*>& sides, const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    std::vector<pollfd> watched;
    std::vector<Program*> owners;
    for (Program* side : sides) {
      if (side->out < 0) continue;
      watched.push_back({side->out, POLLIN, 0});
      owners.push_back(side);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (watched.empty() || left <= 0) return;
    int ready = poll(watched.data(), watched.size(), static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (ready < 0 && errno != EINTR) return;
    for (size_t i = 0; ready > 0 && i < watched.size(); ++i)
      if (watched[i].revents != 0) readFrom(*owners[i]);
  }
}

// The exit status of a program that exits by the deadline; one that does not is killed.
int reap(pid_t pid, Clock::time_point deadline) {
  if (pid <= 0) return -1;
  int raw = 0;
  for (;;) {
    pid_t ended = waitpid(pid, &raw, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      if (waitpid(pid, &raw, 0) != pid) return -1;
      break;
    }
    // Its output has ended, so the exit is a matter of moments.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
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
  const std::string self = thisProgram();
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
  relay.pid = start({options.relay, socket}, fileOf(relay, ".err"), nullptr);
  note("relay on " + socket);
  std::vector<Program*> sides;
  auto startSide = [&](Program& side, const char* role, const std::vector<std::string>& more) {
    std::vector<std::string> argv = {self,    role,        "--dir",     options.dir,
                                     "--tag", options.tag, "--wait-ms", std::to_string(options.wait.count())};
    argv.insert(argv.end(), more.begin(), more.end());
    side.file.open(fileOf(side, ".out"), std::ios::trunc);
    side.pid = start(argv, fileOf(side, ".err"), &side.out);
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
    side->status = reap(side->pid, session);
    if (side->out >= 0) close(side->out);
  }
  if (relay.pid > 0) kill(relay.pid, SIGTERM);
  relay.status = reap(relay.pid, Clock::now() + options.wait);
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

// Delay from onMouse on the controlling side to the CoreGraphics post on the controlled
// side, over the messaging relay, for a stream of pointer moves; prints p50 and p99.
//
// latency_bench [--moves N] [--interval-ms N] [--relay PATH]
// The controlled side runs as this program again (latency_bench --controlled-side DIR MOVES),
// with its own engine and simulated desktop; the relay is the kiv-relay program (by default
// the one beside this build's tools).
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WexloVEKEngine.h"
#include "WexloVEKEngineImpl.h"
#include "desktop.h"
#include "vek_launch/launch.h"
#include "vek_launch/output_lines.h"
#include "vek_launch/process_info.h"

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC: one clock for both processes
constexpr std::chrono::seconds kWait{30};
constexpr const char* kController = "bench-alice";
constexpr const char* kControlled = "bench-bob";
constexpr const char* kControlledSide = "--controlled-side";

long long nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Records events; the controlled side accepts the controller's request as it arrives.
class Handler : public wexlo::vek::IRemoteControlEventHandler {
 public:
  explicit Handler(bool acceptRequests) : accept_(acceptRequests) {}
  void onEvent(wexlo::vek::VEK_EVENT event, int code, const char* msg) override {
    std::string text = msg ? msg : "";
    if (accept_ && event == wexlo::vek::VEK_EVENT_CTRL_REQ &&
        text.find("\"answer\":false") != std::string::npos)
      createVEKEngine()->answerRequestControl(kController, true);
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({event, code, text});
    arrived_.notify_all();
  }
  bool waitFor(wexlo::vek::VEK_EVENT event, int code, const std::string& msg) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, kWait, [&] {
      for (const Event& e : events_)
        if (e.event == event && e.code == code && (msg.empty() || e.msg == msg)) return true;
      return false;
    });
  }

 private:
  struct Event {
    int event;
    int code;
    std::string msg;
  };
  const bool accept_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Event> events_;
};

wexlo::vek::IRemoteControlEngine* startEngine(Handler& handler, int role, const std::string& logDir) {
  wexlo::vek::Configuration config{};
  config.eventHandler = &handler;
  config.appId = "vek-bench";
  config.logPath = logDir.c_str();
  config.logLevel = 4;  // errors only: the console stays readable
  config.role = role;
  wexlo::vek::IRemoteControlEngine* engine = createVEKEngine();
  engine->initialize(config);
  return engine;
}

// The controlled side: reports on its standard output "ready", then each posted move's time,
// one "posted INDEX NANOS" line each.
int controlledSide(const std::string& dir, int moves) {
  const int out = STDOUT_FILENO;
  desktop::reset();
  desktop::setDisplays({{1, 0, 0, 1920, 1080}});
  Handler handler(true);
  wexlo::vek::IRemoteControlEngine* engine = startEngine(handler, 1, dir + "/log-controlled/");
  engine->login(kControlled, "token");
  if (!handler.waitFor(wexlo::vek::VEK_EVENT_LOGIN, 0, "")) return 1;
  dprintf(out, "ready\n");
  for (int i = 0; i < moves; ++i) {
    if (!desktop::waitForJournal(static_cast<size_t>(i) + 1, kWait)) return 1;
    dprintf(out, "posted %d %lld\n", i, nowNanos());
  }
  engine->logout();
  engine->release();
  return 0;
}

std::string defaultRelay() {
  const std::string self = veklaunch::thisProgram();
  if (self.empty()) return "kiv-relay";
  return (std::filesystem::path(self).parent_path().parent_path() / "tools/kiv-relay/kiv-relay").string();
}

// What the controlled side reports, taken line by line; any other line it prints (one of its
// library's) is passed over.
struct Reports {
  explicit Reports(int count) : moves(count), posted(static_cast<size_t>(count), 0) {}

  void take(const std::string& line) {
    ready = ready || line.find("ready") != std::string::npos;
    size_t at = line.find("posted ");
    int index = -1;
    long long nanos = 0;
    if (at != std::string::npos && sscanf(line.c_str() + at, "posted %d %lld", &index, &nanos) == 2 &&
        index >= 0 && index < moves) {
      posted[static_cast<size_t>(index)] = nanos;
      ++seen;
    }
  }

  const int moves;
  bool ready = false;
  int seen = 0;
  std::vector<long long> posted;
};

// Reads the side's output until until() holds or the output ends.
template <class Until>
void readReports(veklaunch::LineReader& in, Reports& reports, Until until) {
  while (!until() && in.readSome([&reports](const std::string& line) { reports.take(line); })) {
  }
}

double percentile(const std::vector<double>& sorted, double p) {
  size_t rank = static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(rank, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == kControlledSide)
    return controlledSide(argv[2], std::max(1, atoi(argv[3])));
  int moves = 300;
  int intervalMs = 16;  // a pointer moving at about 60 events a second
  std::string relay = defaultRelay();
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--moves") moves = std::max(1, atoi(argv[i + 1]));
    if (key == "--interval-ms") intervalMs = std::max(0, atoi(argv[i + 1]));
    if (key == "--relay") relay = argv[i + 1];
  }
  char dirTemplate[] = "/tmp/vek-latency-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) return 1;
  const std::string dir = dirTemplate;
  const std::string socket = dir + "/relay.sock";
  setenv("KIV_RELAY_SOCKET", socket.c_str(), 1);

  veklaunch::LaunchOptions relayOptions;
  relayOptions.args = {relay, socket};
  std::string why;
  veklaunch::Process relayProcess = veklaunch::launchProcess(relayOptions, &why);
  if (!relayProcess.valid()) {
    fprintf(stderr, "cannot start the relay %s (use --relay): %s\n", relay.c_str(), why.c_str());
    return 1;
  }

  veklaunch::LaunchOptions sideOptions;
  sideOptions.args = {veklaunch::thisProgram(), kControlledSide, dir, std::to_string(moves)};
  sideOptions.output = veklaunch::Stream::pipe();
  veklaunch::Process child = veklaunch::launchProcess(sideOptions, &why);
  if (!child.valid()) {
    fprintf(stderr, "cannot start the controlled side: %s\n", why.c_str());
    return 1;
  }
  veklaunch::LineReader fromChild(child.takeOutput());
  Reports reports(moves);

  int status = 1;
  Handler handler(false);
  wexlo::vek::IRemoteControlEngine* engine = startEngine(handler, 0, dir + "/log-controlling/");
  engine->updateViewPort(0, 0, 1280, 720);
  engine->login(kController, "token");
  readReports(fromChild, reports, [&reports] { return reports.ready; });
  bool ready = handler.waitFor(wexlo::vek::VEK_EVENT_LOGIN, 0, "") && reports.ready;
  std::string granted = std::string("{\"peer\":\"") + kControlled + "\",\"answer\":true,\"msg\":\"1\"}";
  if (ready && engine->requestControl(kControlled) == 0 &&
      handler.waitFor(wexlo::vek::VEK_EVENT_CTRL_REQ, 0, granted)) {
    auto* impl = dynamic_cast<wexlo::vek::RemoteControlEngineImpl*>(engine);
    std::vector<long long> sent(static_cast<size_t>(moves));
    // Read while sending: a child whose pipe fills up blocks before it can stamp the next post.
    std::thread reader(
        [&] { readReports(fromChild, reports, [&reports] { return reports.seen >= reports.moves; }); });
    auto next = Clock::now();
    for (int i = 0; i < moves; ++i) {
      sent[static_cast<size_t>(i)] = nowNanos();
      impl->onMouse(wexlo::vek::MET_MOVE, 10 + i % 1200, 10 + i % 700, 0);
      // The pace of the user's hand, not a wait for the other side.
      next += std::chrono::milliseconds(intervalMs);
      std::this_thread::sleep_until(next);
    }
    reader.join();
    const std::vector<long long>& posted = reports.posted;
    if (reports.seen >= moves) {
      std::vector<double> delays;
      for (size_t i = 0; i < posted.size(); ++i)
        delays.push_back(static_cast<double>(posted[i] - sent[i]) / 1e6);
      std::sort(delays.begin(), delays.end());
      double sum = 0;
      for (double d : delays) sum += d;
      printf("onMouse -> CoreGraphics post over the relay, %d moves %d ms apart:\n", moves, intervalMs);
      printf("  p50 %.1f ms   p99 %.1f ms   min %.1f ms   max %.1f ms   mean %.1f ms\n",
             percentile(delays, 50), percentile(delays, 99), delays.front(), delays.back(),
             sum / static_cast<double>(delays.size()));
      status = 0;
    } else {
      fprintf(stderr, "not every move reached the controlled desktop\n");
    }
  } else {
    fprintf(stderr, "control was not granted\n");
  }
  engine->logout();
  engine->release();

  if (status != 0) child.stop();
  child.waitForExit();
  relayProcess.signal(SIGTERM);
  relayProcess.waitForExit();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}

// The logger's cost per line, per call and in memory, beside spdlog's asynchronous logger.
//
// A run writes --lines lines (1,000,000) from P producer threads into one file, console off,
// no source position. Each run is a child process of its own (this program with --side), so
// its CPU time and peak resident memory (VmHWM) are its own; an idle child gives the floor
// every side shares. A run reports:
//   producer s     from the first statement until every producer has returned
//   end-to-end s   until the last line is written out and the file closed
//   CPU ns/line    the process's user and system time over the run (producers and the
//                  logger's own thread), per line
//   p50/p99/p99.9  the time of one statement call, sampled on one call in eight
//   peak MB        the process's peak resident memory
//   lost           lines missing from the output files (counted after the run)
// The burst case writes --burst lines (10,000, below the logger's queue threshold) from one
// producer, waits until they are written out with the logger still running, and reports the
// peak and the memory still held then (resident memory after the burst less before it).
//
// Sides: "qlog" (this build's logger), "qlog base" (the logger of the build given with
// --base: the same benchmark built against another tree, for paired figures), and spdlog's
// asynchronous file logger with its 8192-slot queue, once blocking producers while the
// queue is full and once overrunning the oldest queued lines instead (the lines it lost
// show as lost). Every side writes the same line: the same header ("YYYY-MM-DD
// hh:mm:ss.mmm [tid] LOG_INFO "), the same text and "\r\n". Rounds alternate the order of
// the sides, so that a run and its pair share the machine's state; paired ratios are taken
// round by round. Then Google Benchmark's per-statement figures.
//
// qlog_bench [--rounds N] [--lines N] [--producers 1,2,4,8] [--burst N] [--base PATH]
//            [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qlog/qlog_manager.h"
#include "vek_launch/launch.h"
#include "vek_launch/process_info.h"

#ifdef VEK_HAVE_SPDLOG
#include <spdlog/async.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

using ternoak::qlog::LogerManager;
using Clock = std::chrono::steady_clock;

constexpr const char* kMarker = "bench line ";
// Added to the line index so that it always has seven digits: lines of one length.
constexpr int kIndexBase = 1000000;
constexpr int kMaxLines = 8999999;
constexpr int kMaxProducers = 9;  // one digit
constexpr size_t kSpdlogQueue = 8192;
// After the lines are written, the logger's thread finishes its pass before memory is read.
constexpr std::chrono::milliseconds kSettle{120};
constexpr std::chrono::seconds kDrainLimit{30};

// ---- Per-call times: a log-linear histogram, exact below 64 ns, 64 steps per power of two.

class Latencies {
 public:
  void add(uint64_t nanos) { ++counts_[indexOf(nanos)]; }
  void merge(const Latencies& other) {
    for (size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
  }
  // The lower bound of the bucket holding the given fraction of the samples.
  double quantile(double fraction) const {
    uint64_t total = 0;
    for (uint64_t c : counts_) total += c;
    if (total == 0) return 0;
    uint64_t rank = static_cast<uint64_t>(fraction * static_cast<double>(total - 1));
    uint64_t seen = 0;
    for (size_t i = 0; i < counts_.size(); ++i) {
      seen += counts_[i];
      if (seen > rank) return static_cast<double>(lowerBound(i));
    }
    return 0;
  }

 private:
  static constexpr int kSteps = 64;
  static size_t indexOf(uint64_t v) {
    if (v < kSteps) return static_cast<size_t>(v);
    int shift = 63 - __builtin_clzll(v) - 6;
    return static_cast<size_t>((shift + 1) * kSteps + static_cast<int>((v >> shift) - kSteps));
  }
  static uint64_t lowerBound(size_t index) {
    if (index < kSteps) return index;
    int shift = static_cast<int>(index / kSteps) - 1;
    return (static_cast<uint64_t>(index % kSteps) + kSteps) << shift;
  }

  std::array<uint64_t, 59 * kSteps> counts_{};
};

// ---- One side's run, inside its child.

double cpuSeconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double secondsSince(Clock::time_point begin) {
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

struct Measured {
  double producerSeconds = 0;
  double totalSeconds = 0;
  double cpuSeconds = 0;
  Latencies latencies;
  long heldKb = 0;  // burst: resident memory after the lines were written, less before
};

// A logger under test: one statement, the wait until every line is written out while the
// logger runs on, and its end (which writes out what is left and closes the file).
struct Logger {
  std::function<void(int thread, int index)> statement;
  std::function<void()> waitWritten;
  std::function<void()> finish;
};

// Runs the producers; one call in eight is timed, picked by a per-thread xorshift so that
// no period of the logger lines up with the sample.
void produce(const Logger& logger, int producers, int lines, Measured& measured) {
  std::vector<Latencies> perThread(static_cast<size_t>(producers));
  std::vector<std::thread> threads;
  for (int t = 0; t < producers; ++t) {
    int count = lines / producers + (t < lines % producers ? 1 : 0);
    threads.emplace_back([&logger, &perThread, t, count] {
      Latencies& latencies = perThread[static_cast<size_t>(t)];
      uint32_t draw = 2463534242u + static_cast<uint32_t>(t) * 7919u;
      for (int i = 0; i < count; ++i) {
        draw ^= draw << 13;
        draw ^= draw >> 17;
        draw ^= draw << 5;
        if ((draw & 7) != 0) {
          logger.statement(t, kIndexBase + i);
          continue;
        }
        auto begin = Clock::now();
        logger.statement(t, kIndexBase + i);
        latencies.add(static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count()));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Latencies& latencies : perThread) measured.latencies.merge(latencies);
}

Measured measure(const Logger& logger, bool burst, int producers, int lines) {
  Measured measured;
  long before = veklaunch::memoryKb(getpid(), "VmRSS");
  double cpu = cpuSeconds();
  auto begin = Clock::now();
  produce(logger, producers, lines, measured);
  measured.producerSeconds = secondsSince(begin);
  if (burst) {
    logger.waitWritten();
    std::this_thread::sleep_for(kSettle);
    measured.heldKb = veklaunch::memoryKb(getpid(), "VmRSS") - before;
  }
  logger.finish();
  measured.totalSeconds = secondsSince(begin);
  measured.cpuSeconds = cpuSeconds() - cpu;
  return measured;
}

Measured runQlog(const std::string& dir, bool burst, int producers, int lines) {
  auto manager = std::make_unique<LogerManager>();
  manager->setLoggerPath(0, dir.c_str());
  manager->setLoggerName(0, "qlog");
  manager->setLoggerDisplay(0, false);
  manager->setLoggerFileLine(0, false);
  manager->setLoggerLevel(0, ternoak::qlog::LOG_INFO);
  manager->start();
  LogerManager* m = manager.get();
  Logger logger;
  logger.statement = [m](int t, int index) {
    QLOG_STREAM_TO(m, 0, ternoak::qlog::LOG_INFO, kMarker << index << " thread " << t);
  };
  logger.waitWritten = [m] {
    auto limit = Clock::now() + kDrainLimit;
    while (m->getStatusTotalWriteCount() < m->getStatusTotalPushQueue() && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  logger.finish = [m] { m->stop(); };
  return measure(logger, burst, producers, lines);
}

#ifdef VEK_HAVE_SPDLOG
Measured runSpdlog(const std::string& dir, bool overrun, bool burst, int producers, int lines) {
  spdlog::init_thread_pool(kSpdlogQueue, 1);
  std::shared_ptr<spdlog::logger> made =
      overrun ? spdlog::basic_logger_mt<spdlog::async_factory_nonblock>("bench", dir + "spdlog.log")
              : spdlog::basic_logger_mt<spdlog::async_factory>("bench", dir + "spdlog.log");
  made->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%d %H:%M:%S.%e [%t] LOG_INFO %v",
                                                                  spdlog::pattern_time_type::local, "\r\n"));
  made->set_level(spdlog::level::info);
  spdlog::logger* raw = made.get();
  Logger logger;
  logger.statement = [raw](int t, int index) { raw->info("bench line {} thread {}", index, t); };
  logger.waitWritten = [] {
    auto limit = Clock::now() + kDrainLimit;
    while (spdlog::thread_pool()->queue_size() > 0 && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  logger.finish = [&made] {
    // The pool drains its queue before it stops; the last reference then closes the file.
    made.reset();
    spdlog::shutdown();
  };
  return measure(logger, burst, producers, lines);
}
#endif

// --side qlog|spdlog-block|spdlog-overrun|idle --case run|burst --producers P --lines N --dir D
int childMain(int argc, char** argv) {
  std::map<std::string, std::string> opts;
  for (int i = 1; i + 1 < argc; i += 2) opts[argv[i]] = argv[i + 1];
  const std::string side = opts["--side"];
  const bool burst = opts["--case"] == "burst";
  const int producers = atoi(opts["--producers"].c_str());
  const int lines = atoi(opts["--lines"].c_str());
  Measured measured;
  if (side == "qlog") {
    measured = runQlog(opts["--dir"], burst, producers, lines);
#ifdef VEK_HAVE_SPDLOG
  } else if (side == "spdlog-block" || side == "spdlog-overrun") {
    measured = runSpdlog(opts["--dir"], side == "spdlog-overrun", burst, producers, lines);
#endif
  } else if (side != "idle") {
    fprintf(stderr, "unknown side %s\n", side.c_str());
    return 2;
  }
  printf("result producer=%.6f total=%.6f cpu=%.6f p50=%.0f p99=%.0f p999=%.0f peak=%ld held=%ld\n",
         measured.producerSeconds, measured.totalSeconds, measured.cpuSeconds,
         measured.latencies.quantile(0.5), measured.latencies.quantile(0.99),
         measured.latencies.quantile(0.999), veklaunch::memoryKb(getpid(), "VmHWM"), measured.heldKb);
  return 0;
}

// ---- The comparison, in the parent.

struct Side {
  std::string label;
  std::string program;  // this program, or the --base build
  std::string name;     // its --side
};

// One run's figures, as the parent prints and pairs them.
struct Run {
  std::map<std::string, double> figures;
  double get(const std::string& key) const {
    auto it = figures.find(key);
    return it == figures.end() ? 0 : it->second;
  }
};

// Counts the benchmark's lines in every file under dir.
long countLines(const std::string& dir) {
  long counted = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(kMarker) != std::string::npos) ++counted;
    }
  }
  return counted;
}

// The one place that starts a side's child.
bool runSide(const Side& side, const std::vector<std::string>& args, std::string& out) {
  veklaunch::LaunchOptions child;
  child.args = {side.program};
  child.args.insert(child.args.end(), args.begin(), args.end());
  return veklaunch::run(child, &out).code() == 0;
}

bool runChild(const Side& side, const std::string& kind, int producers, int lines, Run& run) {
  char pattern[] = "/tmp/qlog_bench_XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) return false;
  const std::string dir = std::string(made) + "/";
  std::string out;
  bool ok = runSide(side,
                    {"--side", side.name, "--case", kind, "--producers", std::to_string(producers), "--lines",
                     std::to_string(lines), "--dir", dir},
                    out);
  size_t at = out.find("result ");
  ok = ok && at != std::string::npos;
  if (ok) {
    std::stringstream fields(out.substr(at + 7));
    std::string field;
    while (fields >> field) {
      size_t eq = field.find('=');
      if (eq != std::string::npos) run.figures[field.substr(0, eq)] = atof(field.c_str() + eq + 1);
    }
    run.figures["cpu_ns"] = lines > 0 ? run.get("cpu") * 1e9 / lines : 0;
    run.figures["peak"] /= 1024.0;  // MB
    run.figures["held"] /= 1024.0;
    if (side.name != "idle") run.figures["lost"] = static_cast<double>(lines - countLines(dir));
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return ok;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// "median (min-max)" of one figure over the rounds.
std::string spread(const std::vector<double>& values, const char* format) {
  if (values.empty()) return "-";
  char m[32], lo[32], hi[32], text[112];
  snprintf(m, sizeof(m), format, median(values));
  snprintf(lo, sizeof(lo), format, *std::min_element(values.begin(), values.end()));
  snprintf(hi, sizeof(hi), format, *std::max_element(values.begin(), values.end()));
  snprintf(text, sizeof(text), "%s (%s-%s)", m, lo, hi);
  return text;
}

std::vector<double> figure(const std::vector<Run>& runs, const std::string& key) {
  std::vector<double> values;
  for (const Run& run : runs) values.push_back(run.get(key));
  return values;
}

struct Column {
  const char* title;
  const char* key;
  const char* format;
};

void printTable(const std::vector<Side>& sides, const std::vector<std::vector<Run>>& runs,
                const std::vector<Column>& columns) {
  printf("  %-20s", "side: median (min-max)");
  for (const Column& c : columns) printf(" %-24s", c.title);
  printf("\n");
  for (size_t s = 0; s < sides.size(); ++s) {
    if (runs[s].empty()) continue;
    printf("  %-20s", sides[s].label.c_str());
    for (const Column& c : columns) printf(" %-24s", spread(figure(runs[s], c.key), c.format).c_str());
    printf("\n");
  }
}

// This build's logger against the base's, round by round: new / base for each figure.
void printPairs(const std::vector<Side>& sides, const std::vector<std::vector<Run>>& runs,
                const std::vector<Column>& columns) {
  size_t base = sides.size();
  for (size_t s = 0; s < sides.size(); ++s) {
    if (sides[s].label == "qlog base") base = s;
  }
  if (base == sides.size()) return;
  printf("  %-20s", "qlog / qlog base");
  for (const Column& c : columns) {
    std::vector<double> ratio;
    for (size_t r = 0; r < runs[0].size() && r < runs[base].size(); ++r) {
      double b = runs[base][r].get(c.key);
      if (b > 0) ratio.push_back(runs[0][r].get(c.key) / b);
    }
    printf(" %-24s", spread(ratio, "%.2f").c_str());
  }
  printf("\n");
}

// Every side once per round, the order reversed every other round.
bool rounds(const std::vector<Side>& sides, int count, const std::string& kind, int producers, int lines,
            std::vector<std::vector<Run>>& runs) {
  bool ok = true;
  runs.assign(sides.size(), {});
  for (int r = 0; r < count; ++r) {
    std::vector<size_t> order;
    for (size_t s = 0; s < sides.size(); ++s) order.push_back(s);
    if (r % 2 == 1) std::reverse(order.begin(), order.end());
    for (size_t s : order) {
      Run run;
      if (!runChild(sides[s], kind, producers, lines, run)) {
        fprintf(stderr, "%s, %s with %d producers: the child failed\n", sides[s].label.c_str(), kind.c_str(),
                producers);
        ok = false;
        continue;
      }
      printf(
          "  round %d %-20s producer %7.3f s  end-to-end %7.3f s  CPU %6.0f ns/line  p50 %6.0f ns  "
          "peak %7.1f MB  held %6.2f MB  lost %.0f\n",
          r + 1, sides[s].label.c_str(), run.get("producer"), run.get("total"), run.get("cpu_ns"),
          run.get("p50"), run.get("peak"), run.get("held"), run.get("lost"));
      fflush(stdout);
      runs[s].push_back(run);
    }
  }
  return ok;
}

bool compare(const std::vector<Side>& sides, int count, int lines, const std::vector<int>& producerCounts,
             int burstLines) {
  Run idle;
  if (runChild({"idle", veklaunch::thisProgram(), "idle"}, "run", 1, 0, idle)) {
    printf("idle child (the floor every side shares): peak %.1f MB\n", idle.get("peak"));
  }
  const std::vector<Column> runColumns = {
      {"producer s", "producer", "%.3f"}, {"end-to-end s", "total", "%.3f"},
      {"CPU ns/line", "cpu_ns", "%.0f"},  {"p50 ns", "p50", "%.0f"},
      {"p99 ns", "p99", "%.0f"},          {"p99.9 ns", "p999", "%.0f"},
      {"peak MB", "peak", "%.1f"},        {"lost", "lost", "%.0f"},
  };
  const std::vector<Column> burstColumns = {
      {"producer s", "producer", "%.4f"}, {"CPU ns/line", "cpu_ns", "%.0f"}, {"p50 ns", "p50", "%.0f"},
      {"peak MB", "peak", "%.1f"},        {"held MB", "held", "%.2f"},       {"lost", "lost", "%.0f"},
  };
  bool ok = true;
  for (int producers : producerCounts) {
    printf("\n%d producer%s, %d lines a run, %d rounds\n", producers, producers == 1 ? "" : "s", lines,
           count);
    std::vector<std::vector<Run>> runs;
    ok = rounds(sides, count, "run", producers, lines, runs) && ok;
    printTable(sides, runs, runColumns);
    printPairs(sides, runs, runColumns);
  }
  if (burstLines > 0) {
    printf("\nburst of %d lines from 1 producer, %d rounds\n", burstLines, count);
    std::vector<std::vector<Run>> runs;
    ok = rounds(sides, count, "burst", 1, burstLines, runs) && ok;
    printTable(sides, runs, burstColumns);
    printPairs(sides, runs, burstColumns);
  }
  printf("\n");
  fflush(stdout);
  return ok;
}

void BM_StatementBelowLevel(benchmark::State& state) {
  static LogerManager* manager = [] {
    auto* m = new LogerManager();
    m->setLoggerOutFile(0, false);
    m->setLoggerDisplay(0, false);
    m->setLoggerLevel(0, ternoak::qlog::LOG_ERROR);
    m->start();
    return m;
  }();
  for (auto _ : state) QLOG_STREAM_TO(manager, 0, ternoak::qlog::LOG_INFO, "dropped " << 1);
}
BENCHMARK(BM_StatementBelowLevel);

void BM_HeaderAndLineEnd(benchmark::State& state) {
  LogerManager manager;
  for (auto _ : state) {
    ternoak::qlog::LogData* log = manager.makeLogData(0, ternoak::qlog::LOG_INFO);
    benchmark::DoNotOptimize(log->content);
    manager.freeLogData(log);
  }
}
BENCHMARK(BM_HeaderAndLineEnd);

std::vector<int> parseList(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(atoi(item.c_str()));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--side") return childMain(argc, argv);

  benchmark::Initialize(&argc, argv);
  int count = 5;
  int lines = 1000000;
  int burstLines = 10000;
  std::vector<int> producers = {1, 2, 4, 8};
  std::string base;
  for (int i = 1; i < argc; i += 2) {
    std::string key = argv[i];
    std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (key == "--rounds") {
      count = std::max(0, atoi(value.c_str()));
    } else if (key == "--lines") {
      lines = atoi(value.c_str());
    } else if (key == "--producers") {
      producers = parseList(value);
    } else if (key == "--burst") {
      burstLines = atoi(value.c_str());
    } else if (key == "--base") {
      base = value;
    } else {
      fprintf(stderr,
              "usage: qlog_bench [--rounds N] [--lines N] [--producers 1,2,4,8] [--burst N] [--base PATH] "
              "[benchmark flags]\n");
      return 1;
    }
  }
  bool valid = lines >= 1 && lines <= kMaxLines && burstLines >= 0 && burstLines <= kMaxLines;
  for (int p : producers) valid = valid && p >= 1 && p <= kMaxProducers;
  if (!valid) {
    fprintf(stderr, "--lines takes 1 to %d, --burst 0 to %d, --producers 1 to %d each\n", kMaxLines,
            kMaxLines, kMaxProducers);
    return 1;
  }

  const std::string self = veklaunch::thisProgram();
  std::vector<Side> sides = {{"qlog", self, "qlog"}};
  if (!base.empty()) sides.push_back({"qlog base", base, "qlog"});
#ifdef VEK_HAVE_SPDLOG
  sides.push_back({"spdlog block", self, "spdlog-block"});
  sides.push_back({"spdlog overrun", self, "spdlog-overrun"});
#else
  printf("spdlog: not available, the logger runs alone\n");
#endif
  bool ok = count == 0 || compare(sides, count, lines, producers, burstLines);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return ok ? 0 : 1;
}

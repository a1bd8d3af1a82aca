// Lines per second through the logger against spdlog's asynchronous file logger, and the
// peak memory of each. A run writes --lines lines (1,000,000) from P producer threads into
// one file, console off, timed from the first line until the last is written out and the
// file closed. Every run is a child process of its own (this program with --side), so its
// peak resident memory (VmHWM) is its own; an idle child gives the floor they share.
// spdlog runs twice: with its default 8192-slot queue, which blocks producers while full,
// and with a queue that holds the whole burst. Both sides write the same line: the same
// header ("YYYY-MM-DD hh:mm:ss.mmm [tid] LOG_INFO ", no source position) and the same
// fixed-width text with "\r\n"; the lines in each output file are counted, and their bytes
// measured, after the run. Rounds alternate which side runs first. Then Google Benchmark's
// per-statement figures.
//
// qlog_bench [--rounds N] [--lines N] [--producers 1,4] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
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

// ---- One side's run, inside its child.

template <typename Body>
double timeProducers(int producers, int lines, Body body, const std::function<void()>& drain) {
  auto begin = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < producers; ++t) {
    int count = lines / producers + (t < lines % producers ? 1 : 0);
    threads.emplace_back([&body, t, count] {
      for (int i = 0; i < count; ++i) body(t, kIndexBase + i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  drain();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

double runQlog(const std::string& dir, int producers, int lines) {
  auto manager = std::make_unique<LogerManager>();
  manager->setLoggerPath(0, dir.c_str());
  manager->setLoggerName(0, "qlog");
  manager->setLoggerDisplay(0, false);
  manager->setLoggerFileLine(0, false);
  manager->setLoggerLevel(0, ternoak::qlog::LOG_INFO);
  manager->start();
  LogerManager* m = manager.get();
  return timeProducers(
      producers, lines,
      [m](int t, int index) {
        QLOG_STREAM_TO(m, 0, ternoak::qlog::LOG_INFO, kMarker << index << " thread " << t);
      },
      [m] { m->stop(); });
}

#ifdef VEK_HAVE_SPDLOG
double runSpdlog(const std::string& dir, int producers, int lines, size_t queueSlots) {
  spdlog::init_thread_pool(queueSlots, 1);
  auto logger = spdlog::basic_logger_mt<spdlog::async_factory>("bench", dir + "spdlog.log");
  logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%Y-%m-%d %H:%M:%S.%e [%t] LOG_INFO %v", spdlog::pattern_time_type::local, "\r\n"));
  logger->set_level(spdlog::level::info);
  spdlog::logger* raw = logger.get();
  return timeProducers(
      producers, lines, [raw](int t, int index) { raw->info("bench line {} thread {}", index, t); },
      [&logger] {
        // The pool drains its queue before it stops; the last reference then closes the file.
        logger.reset();
        spdlog::shutdown();
      });
}
#endif

// --side qlog|spdlog|idle --producers P --lines N --queue Q --dir D: prints "result seconds kB".
int childMain(int argc, char** argv) {
  std::map<std::string, std::string> opts;
  for (int i = 1; i + 1 < argc; i += 2) opts[argv[i]] = argv[i + 1];
  const std::string side = opts["--side"];
  const int producers = atoi(opts["--producers"].c_str());
  const int lines = atoi(opts["--lines"].c_str());
  double seconds = 0;
  if (side == "qlog") {
    seconds = runQlog(opts["--dir"], producers, lines);
#ifdef VEK_HAVE_SPDLOG
  } else if (side == "spdlog") {
    seconds = runSpdlog(opts["--dir"], producers, lines, strtoul(opts["--queue"].c_str(), nullptr, 10));
#endif
  } else if (side != "idle") {
    fprintf(stderr, "unknown side %s\n", side.c_str());
    return 2;
  }
  printf("result %.6f %ld\n", seconds, veklaunch::memoryKb(getpid(), "VmHWM"));
  return 0;
}

// ---- The comparison, in the parent.

struct Side {
  std::string label;
  std::string name;
  size_t queue;
};

struct Run {
  double linesPerSecond = 0;
  double peakMb = 0;
  long counted = 0;  // marked lines found in the output files
  double bytesPerLine = 0;
};

// Counts the benchmark's lines in every file under dir, and their bytes with "\r\n".
void countLines(const std::string& dir, Run& run) {
  long bytes = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(kMarker) == std::string::npos) continue;
      ++run.counted;
      bytes += static_cast<long>(line.size()) + 1;
    }
  }
  run.bytesPerLine = run.counted > 0 ? static_cast<double>(bytes) / static_cast<double>(run.counted) : 0;
}

bool runChild(const Side& side, int producers, int lines, Run& run, double& seconds) {
  char pattern[] = "/tmp/qlog_bench_XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) return false;
  const std::string dir = std::string(made) + "/";
  // This program again, as the side, so that its peak memory is its own.
  veklaunch::LaunchOptions child;
  child.args = {"--side",      side.name,
                "--producers", std::to_string(producers),
                "--lines",     std::to_string(lines),
                "--queue",     std::to_string(side.queue),
                "--dir",       dir};
  child.args.insert(child.args.begin(), veklaunch::thisProgram());
  std::string out;
  bool ok = veklaunch::run(child, &out).code() == 0;
  long kb = 0;
  size_t at = out.find("result ");
  ok = ok && at != std::string::npos && sscanf(out.c_str() + at, "result %lf %ld", &seconds, &kb) == 2;
  if (ok) {
    run.peakMb = static_cast<double>(kb) / 1024.0;
    run.linesPerSecond = seconds > 0 ? lines / seconds : 0;
    countLines(dir, run);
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

void printSummary(const std::vector<Side>& sides, int producers, int lines,
                  const std::vector<std::vector<Run>>& runs) {
  printf("\n%d producer%s, %d lines a run, %zu rounds\n", producers, producers == 1 ? "" : "s", lines,
         runs[0].size());
  printf("  %-22s %12s %12s %12s %15s %12s %11s\n", "side", "lines/s min", "median", "max", "peak MB",
         "lines found", "bytes/line");
  for (size_t s = 0; s < sides.size(); ++s) {
    std::vector<double> rate, peak;
    long fewest = lines;
    double bytes = 0;
    for (const Run& run : runs[s]) {
      rate.push_back(run.linesPerSecond);
      peak.push_back(run.peakMb);
      fewest = std::min(fewest, run.counted);
      bytes = run.bytesPerLine;
    }
    if (rate.empty()) continue;
    char peakText[32];
    snprintf(peakText, sizeof(peakText), "%.1f-%.1f", *std::min_element(peak.begin(), peak.end()),
             *std::max_element(peak.begin(), peak.end()));
    printf("  %-22s %12.0f %12.0f %12.0f %15s %12ld %11.1f%s\n", sides[s].label.c_str(),
           *std::min_element(rate.begin(), rate.end()), median(rate),
           *std::max_element(rate.begin(), rate.end()), peakText, fewest, bytes,
           fewest < lines ? "  LINES MISSING" : "");
  }
  // Round by round, so that a run and its pair shared the machine's state.
  for (size_t s = 1; s < sides.size(); ++s) {
    std::vector<double> ratio;
    for (size_t r = 0; r < runs[0].size() && r < runs[s].size(); ++r) {
      if (runs[s][r].linesPerSecond > 0)
        ratio.push_back(runs[0][r].linesPerSecond / runs[s][r].linesPerSecond);
    }
    if (ratio.empty()) continue;
    printf("  qlog / %-15s lines/s ratio %.2f (rounds %.2f-%.2f)\n", sides[s].label.c_str(), median(ratio),
           *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
  }
}

bool compare(int rounds, int lines, const std::vector<int>& producerCounts) {
  std::vector<Side> sides = {{"qlog", "qlog", 0}};
#ifdef VEK_HAVE_SPDLOG
  sides.push_back({"spdlog queue 8192", "spdlog", 8192});
  sides.push_back({"spdlog queue " + std::to_string(lines), "spdlog", static_cast<size_t>(lines)});
#else
  printf("spdlog: not available, the logger runs alone\n");
#endif
  Run idle;
  double ignored = 0;
  if (runChild({"idle", "idle", 0}, 1, 0, idle, ignored)) {
    printf("idle child (the floor every side shares): peak %.1f MB\n", idle.peakMb);
  }
  bool ok = true;
  for (int producers : producerCounts) {
    std::vector<std::vector<Run>> runs(sides.size());
    for (int r = 0; r < rounds; ++r) {
      std::vector<size_t> order;
      for (size_t s = 0; s < sides.size(); ++s) order.push_back(s);
      if (r % 2 == 1) std::reverse(order.begin(), order.end());
      for (size_t s : order) {
        Run run;
        double seconds = 0;
        if (!runChild(sides[s], producers, lines, run, seconds)) {
          fprintf(stderr, "%s with %d producers: the child failed\n", sides[s].label.c_str(), producers);
          ok = false;
          continue;
        }
        printf("  round %d, producers %d, %-22s %7.2f s %12.0f lines/s  peak %7.1f MB  %ld lines\n", r + 1,
               producers, sides[s].label.c_str(), seconds, run.linesPerSecond, run.peakMb, run.counted);
        fflush(stdout);
        runs[s].push_back(run);
      }
    }
    printSummary(sides, producers, lines, runs);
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
  int rounds = 3;
  int lines = 1000000;
  std::vector<int> producers = {1, 4};
  for (int i = 1; i < argc; i += 2) {
    std::string key = argv[i];
    std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (key == "--rounds") {
      rounds = std::max(0, atoi(value.c_str()));
    } else if (key == "--lines") {
      lines = atoi(value.c_str());
    } else if (key == "--producers") {
      producers = parseList(value);
    } else {
      fprintf(stderr, "usage: qlog_bench [--rounds N] [--lines N] [--producers 1,4] [benchmark flags]\n");
      return 1;
    }
  }
  bool valid = lines >= 1 && lines <= kMaxLines && !producers.empty();
  for (int p : producers) valid = valid && p >= 1 && p <= kMaxProducers;
  if (!valid) {
    fprintf(stderr, "--lines takes 1 to %d, --producers 1 to %d each\n", kMaxLines, kMaxProducers);
    return 1;
  }

  bool ok = rounds == 0 || compare(rounds, lines, producers);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return ok ? 0 : 1;
}

// Lines per second through the logger against spdlog's asynchronous file logger:
// 1,000,000 lines from 4 producer threads into one file, console off, timed until the
// last line is written out. Then Google Benchmark's per-statement figures.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qlog_manager.h"

#ifdef VEK_HAVE_SPDLOG
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

using ternoak::qlog::LogerManager;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 4;
constexpr int kLines = 1000000;

std::string makeTempDir() {
  char pattern[] = "/tmp/qlog_bench_XXXXXX";
  const char* made = mkdtemp(pattern);
  return made == nullptr ? std::string("/tmp/") : std::string(made) + "/";
}

template <typename Body>
double timeProducers(Body body, const std::function<void()>& drain) {
  auto begin = Clock::now();
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&body, t] {
      for (int i = 0; i < kLines / kThreads; ++i) body(t, i);
    });
  }
  for (std::thread& producer : producers) producer.join();
  drain();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

double qlogLinesPerSecond(const std::string& dir) {
  auto manager = std::make_unique<LogerManager>();
  manager->setLoggerPath(0, dir.c_str());
  manager->setLoggerName(0, "qlog");
  manager->setLoggerDisplay(0, false);
  manager->setLoggerLevel(0, ternoak::qlog::LOG_INFO);
  manager->start();
  LogerManager* m = manager.get();
  double seconds = timeProducers(
      [m](int t, int i) {
        QLOG_STREAM_TO(m, 0, ternoak::qlog::LOG_INFO, "bench line " << i << " thread " << t);
      },
      [m] { m->stop(); });
  if (m->getStatusTotalWriteCount() < static_cast<uint64_t>(kLines)) {
    fprintf(stderr, "qlog wrote only %llu lines\n",
            static_cast<unsigned long long>(m->getStatusTotalWriteCount()));
  }
  return kLines / seconds;
}

#ifdef VEK_HAVE_SPDLOG
double spdlogLinesPerSecond(const std::string& dir) {
  spdlog::init_thread_pool(8192, 1);
  auto logger = spdlog::basic_logger_mt<spdlog::async_factory>("bench", dir + "spdlog.log");
  logger->set_level(spdlog::level::info);
  double seconds = timeProducers([&logger](int t, int i) { logger->info("bench line {} thread {}", i, t); },
                                 [] { spdlog::shutdown(); });
  return kLines / seconds;
}
#endif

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

}  // namespace

int main(int argc, char** argv) {
  std::string dir = makeTempDir();
  double qlog = qlogLinesPerSecond(dir);
  printf("qlog:   %12.0f lines/s (%d lines, %d producer threads, file only)\n", qlog, kLines, kThreads);
#ifdef VEK_HAVE_SPDLOG
  double spd = spdlogLinesPerSecond(dir);
  printf("spdlog: %12.0f lines/s (async file logger, same load)\n", spd);
  printf("ratio qlog/spdlog: %.2f\n", qlog / spd);
#else
  printf("spdlog: not available\n");
#endif
  fflush(stdout);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

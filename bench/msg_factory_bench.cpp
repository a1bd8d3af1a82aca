// Cost of the factory over the bare protocol library: building a full mouse batch
// (71 moves, the most a 1024-byte buffer holds) against serialising the same packet
// prebuilt, and parse against a bare ParseFromArray. Prints both times and the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "input_records.h"
#include "proto/msg_factory.h"

using namespace wexlo::vek;

namespace {

constexpr int kMoves = 71;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Fixture {
  std::vector<std::unique_ptr<MouseEventDataItem>> owned;
  std::vector<MouseEventDataItem*> items;
  RCPacket prebuilt;
  std::vector<char> wire;

  Fixture() {
    MessageFactory::updateConstraints(kWidth, kHeight);
    for (int i = 0; i < kMoves; ++i) {
      owned.push_back(std::make_unique<MouseEventDataItem>(MET_MOVE, 100.f + 7 * i, 50.f + 3 * i, 0));
      items.push_back(owned.back().get());
    }
    char buf[MessageFactory::kMouseBufferSize];
    size_t size = 0;
    if (MessageFactory::createMouseMessage(buf, size, items) != 0) std::abort();
    wire.assign(buf, buf + size);
    if (!prebuilt.ParseFromArray(wire.data(), static_cast<int>(wire.size()))) std::abort();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_BuildMouseBatch(benchmark::State& state) {
  Fixture& f = fixture();
  char buf[MessageFactory::kMouseBufferSize];
  for (auto _ : state) {
    size_t size = 0;
    int rc = MessageFactory::createMouseMessage(buf, size, f.items);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(buf);
  }
}

void BM_BareSerialize(benchmark::State& state) {
  Fixture& f = fixture();
  char buf[MessageFactory::kMouseBufferSize];
  for (auto _ : state) {
    bool ok = f.prebuilt.SerializeToArray(buf, sizeof(buf));
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(buf);
  }
}

// Each received message gets a new packet, so both parse into a fresh one.
void BM_Parse(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    RCPacket packet;
    int rc = MessageFactory::parse(f.wire.data(), f.wire.size(), &packet);
    benchmark::DoNotOptimize(rc);
  }
}

void BM_BareParse(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    RCPacket packet;
    bool ok = packet.ParseFromArray(f.wire.data(), static_cast<int>(f.wire.size()));
    benchmark::DoNotOptimize(ok);
  }
}

BENCHMARK(BM_BuildMouseBatch);
BENCHMARK(BM_BareSerialize);
BENCHMARK(BM_Parse);
BENCHMARK(BM_BareParse);

// Keeps the per-iteration times so the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  void printRatio(const char* what, const std::string& ours, const std::string& bare, double goal) const {
    auto a = find(ours);
    auto b = find(bare);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    double ratio = a->second / b->second;
    std::printf("%-6s %10.1f ns vs bare %10.1f ns  ratio %.2f (goal <= %.2f) %s\n", what, a->second,
                b->second, ratio, goal, ratio <= goal ? "ok" : "OVER");
  }

 private:
  // With --benchmark_repetitions the median stands for the run.
  std::map<std::string, double>::const_iterator find(const std::string& name) const {
    auto median = times_.find(name + "_median");
    return median != times_.end() ? median : times_.find(name);
  }

  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.printRatio("build", "BM_BuildMouseBatch", "BM_BareSerialize", 1.5);
  reporter.printRatio("parse", "BM_Parse", "BM_BareParse", 1.1);
  benchmark::Shutdown();
  return 0;
}

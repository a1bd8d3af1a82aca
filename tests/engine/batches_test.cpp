// Input batches larger than one packet: sent as several packets, in order, each within
// its buffer, and injected whole on the other side.
#include <CoreGraphics/CoreGraphics.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace enginetest {
namespace {

// Alice controls bob.
class InputBatches : public AliceAndBob {
 protected:
  void SetUp() override {
    AliceAndBob::SetUp();
    makePeerCurrent("bob");
  }
};

template <typename Item>
struct Owned {
  std::vector<std::unique_ptr<Item>> items;
  std::vector<Item*> batch;
  template <typename... Args>
  void add(Args... args) {
    items.emplace_back(new Item(args...));
    batch.push_back(items.back().get());
  }
};

TEST_F(InputBatches, AThousandMovesInOneBatchAllReachThePeersDesktopInOrder) {
  // Positions that survive the trip exactly: fractions of 1280 and 720 with short binary
  // expansions, and the origin, whose entries are shorter on the wire.
  constexpr int kMoves = 1000;
  auto xOf = [](int i) { return 5 * (i % 256); };
  auto yOf = [](int i) { return 45 * (i / 256); };
  Owned<MouseEventDataItem> moves;
  for (int i = 0; i < kMoves; ++i)
    moves.add(MET_MOVE, static_cast<float>(xOf(i)), static_cast<float>(yOf(i)), 0);
  engine_->onMouseBatch(moves.batch);

  auto got = receivedBeforeMarker();
  ASSERT_GT(got.size(), 1u);
  for (const Received& r : got) {
    EXPECT_LE(r.size, MessageFactory::kMouseBufferSize);
    EXPECT_TRUE(r.packet.hasmousedata());
  }

  // Bob hands the packets back as his input: alice injects what her current peer sends.
  desktop::clearJournal();
  for (const Received& r : got) ASSERT_TRUE(bob_->send("alice", r.packet));
  ASSERT_TRUE(desktop::waitForJournal(kMoves, kDeadline));
  auto journal = desktop::journal();
  ASSERT_EQ(journal.size(), static_cast<size_t>(kMoves));
  for (int i = 0; i < kMoves; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(journal[i].kind, desktop::PostedEvent::kMouse);
    EXPECT_EQ(journal[i].type, static_cast<uint32_t>(kCGEventMouseMoved));
    EXPECT_EQ(journal[i].x, xOf(i));
    EXPECT_EQ(journal[i].y, yOf(i));
    if (HasFailure()) break;
  }
}

TEST_F(InputBatches, AKeyBatchTooLargeForOnePacketGoesInSeveral) {
  Owned<KeyboardEventDataItem> keys;
  for (int i = 0; i < 100; ++i) keys.add(1 + i, true, false, i % 2 == 0);
  engine_->onKeyboardBatch(keys.batch);
  Owned<KeyboardEventDataItem> next;
  next.add(200, false, false, false);
  engine_->onKeyboardBatch(next.batch);

  auto got = receivedBeforeMarker();
  ASSERT_GT(got.size(), 2u);
  std::vector<uint32_t> codes;
  for (const Received& r : got) {
    EXPECT_LE(r.size, MessageFactory::kControlBufferSize);
    ASSERT_TRUE(r.packet.haskbdata());
    for (const auto& key : r.packet.kbdata()) {
      codes.push_back(key.keycode());
      if (key.keycode() <= 100) EXPECT_EQ(key.kbflags(), key.keycode() % 2 ? 5u : 1u) << key.keycode();
    }
  }
  std::vector<uint32_t> want;
  for (uint32_t code = 1; code <= 100; ++code) want.push_back(code);
  want.push_back(200);
  EXPECT_EQ(codes, want);
  EXPECT_EQ(got.back().packet.kbdata_size(), 1) << "the next batch is a packet of its own";
}

}  // namespace
}  // namespace enginetest

// Every service code the transport reports, with its text.
#include <fstream>

#include "transport/kiv_channel_handler.h"
#include "transport_fixture.h"
#include "vek_test_support/temp_dir.h"

namespace transport_test {
namespace {

using wexlo::vek::KIVChannelHandler;

// One table row: a service code and the text expected with it.
struct CodeText {
  int code;
  const char* text;  // null: nothing is reported
};

// Each test starts with a fresh transport that is not logged in and has an empty report list. Most
// tests call the transport's service-event methods directly instead of going through the hub.
class CodeTexts : public TransportFixture {
 protected:
  void SetUp() override {
    TransportFixture::SetUp();
    alice.reset(new KIVTransport("app", &aliceCb));
    aliceCb.clear();
  }
};

// Each code passed to onLoginFailure gives exactly one not-ok login report, carrying the same
// code. Codes missing from the text table, such as 0, 42 and -1, all get the text "ok". For
// example, code 9 comes back as {ok false, code 9, "timeout"}.
TEST_F(CodeTexts, LoginFailures) {
  const CodeText table[] = {{1, "unknown error"},
                            {2, "server reject"},
                            {3, "invalid login argument"},
                            {4, "invalid app id"},
                            {5, "invalid token"},
                            {6, "token expired"},
                            {7, "authorize fail"},
                            {8, "duplicated login"},
                            {9, "timeout"},
                            {10, "login too often"},
                            {101, "not initialized"},
                            {0, "ok"},
                            {42, "ok"},
                            {-1, "ok"}};
  for (auto& row : table) {
    // Cleared on each row, so the size check sees only this row's report.
    aliceCb.clear();
    alice->onLoginFailure(row.code);
    auto reports = aliceCb.of("login");
    ASSERT_EQ(reports.size(), 1u) << row.code;
    EXPECT_FALSE(reports[0].ok);
    EXPECT_EQ(reports[0].code, row.code);
    EXPECT_EQ(reports[0].text, row.text) << row.code;
  }
  // None of these failures moves the state away from TS_INITIALIZED.
  EXPECT_EQ(alice->state(), wexlo::vek::TS_INITIALIZED);
}

// The first argument is the same on every row; only the result code varies. Code 0 produces no
// sendFail report. Every other code produces one with the table's text, and an unlisted code such
// as 42 falls back to "ok".
TEST_F(CodeTexts, PeerMessageFailures) {
  const CodeText table[] = {{0, nullptr},
                            {1, "fails to send the peer-to-peer message"},
                            {2, "timeout occurs when sending the peer-to-peer message"},
                            {3, "peer is offline"},
                            {4, "offline and does not receive this offline peer-to-peer message"},
                            {5, "send message too quickly"},
                            {6, "invalid user id"},
                            {7, "empty message or content is too long"},
                            {8, "imcompatible sdk version"},
                            {101, "kiv not initialized"},
                            {102, "send message without login"},
                            {42, "ok"}};
  for (auto& row : table) {
    aliceCb.clear();
    alice->onSendMessageResult(7, row.code);
    auto reports = aliceCb.of("sendFail");
    if (!row.text) {
      EXPECT_TRUE(reports.empty()) << row.code;
      continue;
    }
    ASSERT_EQ(reports.size(), 1u) << row.code;
    EXPECT_EQ(reports[0].code, row.code);
    EXPECT_EQ(reports[0].text, row.text);
  }
}

// Each service state is mapped to the state code that gets reported. For example, 3 becomes 2,
// while 2, 0 and 6 produce no report. The transport's own state stays TS_INITIALIZED whatever is
// reported.
TEST_F(CodeTexts, ConnectionStates) {
  // Service state to the transport state reported; -1 for none.
  const int table[][2] = {{1, 1}, {2, -1}, {3, 2}, {4, 1}, {5, 1}, {0, -1}, {6, -1}};
  for (auto& row : table) {
    aliceCb.clear();
    alice->onConnectionStateChanged(row[0], 0);
    auto reports = aliceCb.of("state");
    if (row[1] < 0) {
      EXPECT_TRUE(reports.empty()) << row[0];
    } else {
      ASSERT_EQ(reports.size(), 1u) << row[0];
      EXPECT_EQ(reports[0].code, row[1]) << row[0];
    }
    EXPECT_EQ(alice->state(), wexlo::vek::TS_INITIALIZED);
  }
}

// The download results come from real transfers. Bob sends a one-byte file and the hub fails
// alice's next download with the row's code. Codes 1 and 2 share a text. Codes 7 and -3 fall back
// to "unknown errors".
TEST_F(CodeTexts, DownloadFailures) {
  const CodeText table[] = {{1, "Unknown common failure"},
                            {2, "Unknown common failure"},
                            {3, "timeout"},
                            {4, "expired or media not exists"},
                            {5, "media too large"},
                            {6, "interrupted"},
                            {101, "kiv not initialized"},
                            {102, "login first"},
                            {7, "unknown errors"},
                            {-3, "unknown errors"}};
  // Each the outcome of a real download, as a result of no download under way is not reported.
  loginBoth();
  vektest::TempDir dir("kivcodes");
  const std::string path = dir.file("codes.txt");
  // The stream is a temporary, so the byte is flushed and the file closed at the end of this
  // statement, before the first send.
  std::ofstream(path) << "x";
  for (auto& row : table) {
    aliceCb.clear();
    bobCb.clear();
    // This primes only the next download result, so each row affects its own transfer only.
    wexlo::kiv::hub::failNextResult(wexlo::kiv::hub::Op::Download, row.code);
    ASSERT_TRUE(bob->sendFileToPeer("alice", path));
    // Bob's upload report is awaited as well, so no row's transfer is still running when the next
    // row starts.
    ASSERT_TRUE(bobCb.waitFor("upload"));
    ASSERT_TRUE(aliceCb.waitFor("download"));
    auto reports = aliceCb.of("download");
    ASSERT_EQ(reports.size(), 1u) << row.code;
    EXPECT_EQ(reports[0].code, row.code);
    EXPECT_EQ(reports[0].text, row.text);
  }
}

// The channel handler is tested on its own, reporting straight to aliceCb with no transport or hub
// involved. Join codes 2 and 9 and leave code 4 produce no report. Leave code 0 reports "ok".
TEST_F(CodeTexts, ChannelJoinAndLeaveResults) {
  const CodeText joins[] = {{1, "unknown error"},
                            {2, nullptr},
                            {3, "invalid parameters"},
                            {4, "timeout"},
                            {5, "channels limited"},
                            {6, "duplicated channel"},
                            {7, "join channel too often"},
                            {8, "join the same too quickly"},
                            {9, nullptr},
                            {101, "uninitialize"},
                            {102, "login first"}};
  const CodeText leaves[] = {
      {0, "ok"},    {1, "unknown error"},  {2, "weird error"},  {3, "user does not join channel"},
      {4, nullptr}, {101, "uninitialize"}, {102, "login first"}};
  // The handler holds the callback it reports to. It does not own it, so aliceCb is cleared
  // between rows.
  KIVChannelHandler handler(&aliceCb);
  for (auto& row : joins) {
    aliceCb.clear();
    handler.onJoinFailure(row.code);
    auto reports = aliceCb.of("join");
    if (!row.text) {
      EXPECT_TRUE(reports.empty()) << row.code;
      continue;
    }
    ASSERT_EQ(reports.size(), 1u) << row.code;
    EXPECT_FALSE(reports[0].ok);
    EXPECT_EQ(reports[0].code, row.code);
    EXPECT_EQ(reports[0].text, row.text);
  }
  for (auto& row : leaves) {
    aliceCb.clear();
    handler.onLeave(row.code);
    auto reports = aliceCb.of("leave");
    if (!row.text) {
      EXPECT_TRUE(reports.empty()) << row.code;
      continue;
    }
    ASSERT_EQ(reports.size(), 1u) << row.code;
    EXPECT_EQ(reports[0].code, row.code);
    EXPECT_EQ(reports[0].text, row.text);
  }
  // Run after all the failures, this shows the same handler still reports a success: ok, code 0,
  // "ok".
  aliceCb.clear();
  handler.onJoinSuccess();
  auto success = aliceCb.of("join");
  ASSERT_EQ(success.size(), 1u);
  EXPECT_TRUE(success[0].ok);
  EXPECT_EQ(success[0].code, 0);
  EXPECT_EQ(success[0].text, "ok");
}

}  // namespace
}  // namespace transport_test

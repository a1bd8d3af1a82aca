// Applications implement TransportCallback: its ten reports keep the slots of their declared
// order, and anything added comes after them.
#include <gtest/gtest.h>
#include <string.h>

#include <cstddef>
#include <string>

#include "transport/transport.h"

namespace {

using wexlo::vek::TransportCallback;
using wexlo::vek::TransportState;

// The interface as applications were built against it.
struct Published {
  virtual ~Published() {}
  virtual void onLoginCallback(bool, int, const std::string&) {}
  virtual void onJoinCallback(bool, int, const std::string&) {}
  virtual void onLeaveCallback(int, const std::string&) {}
  virtual void onStateChanged(const TransportState&) {}
  virtual void onSendMessageFail(int, const std::string&) {}
  virtual void onRecvTextMessage(const char*, const std::string&) {}
  virtual void onRecvBinaryMessage(const char*, const char*, unsigned long) {}
  virtual void onRecvFileMessage(const char*, const std::string&) {}
  virtual void onUploadFileResult(int, const std::string&) {}
  virtual void onDownloadFileResult(int, const std::string&) {}
  virtual bool addedLater(const char*) { return true; }
  virtual bool addedAfterThat(const char*) { return true; }
};

// A pointer to a virtual member holds its place in the table (the Itanium C++ ABI, which
// both this machine and a Mac follow).
template <typename Member>
std::ptrdiff_t slot(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t), "Itanium member pointer");
  std::ptrdiff_t raw[2];
  memcpy(raw, &member, sizeof(raw));
  return raw[0];
}

TEST(TransportCallbackSlots, TheTenReportsKeepTheirPlacesAndTheQueriesComeAfter) {
  EXPECT_EQ(slot(&TransportCallback::onLoginCallback), slot(&Published::onLoginCallback));
  EXPECT_EQ(slot(&TransportCallback::onJoinCallback), slot(&Published::onJoinCallback));
  EXPECT_EQ(slot(&TransportCallback::onLeaveCallback), slot(&Published::onLeaveCallback));
  EXPECT_EQ(slot(&TransportCallback::onStateChanged), slot(&Published::onStateChanged));
  EXPECT_EQ(slot(&TransportCallback::onSendMessageFail), slot(&Published::onSendMessageFail));
  EXPECT_EQ(slot(&TransportCallback::onRecvTextMessage), slot(&Published::onRecvTextMessage));
  EXPECT_EQ(slot(&TransportCallback::onRecvBinaryMessage), slot(&Published::onRecvBinaryMessage));
  EXPECT_EQ(slot(&TransportCallback::onRecvFileMessage), slot(&Published::onRecvFileMessage));
  EXPECT_EQ(slot(&TransportCallback::onUploadFileResult), slot(&Published::onUploadFileResult));
  EXPECT_EQ(slot(&TransportCallback::onDownloadFileResult), slot(&Published::onDownloadFileResult));
  EXPECT_EQ(slot(&TransportCallback::acceptsFileFrom), slot(&Published::addedLater));
  EXPECT_EQ(slot(&TransportCallback::expectsRawMessageFrom), slot(&Published::addedAfterThat));
}

}  // namespace

// Events of the one joined channel, turned into transport reports.
#pragma once

#include <WexloKivKit/WexloKivKit.h>

#include "transport/transport.h"

namespace wexlo {
namespace vek {

class KIVChannelHandler : public wexlo::kiv::IChannelEventHandler {
 public:
  explicit KIVChannelHandler(TransportCallback* callback) : callback_(callback) {}
  ~KIVChannelHandler() override {}

  void onJoinSuccess() override;
  void onJoinFailure(int code) override;
  void onLeave(int code) override;
  // Channel messages are never deciphered.
  void onMessageReceived(const char* fromId, const wexlo::kiv::IMessage* message) override;

 private:
  // False, logged, without a callback or without a text for the code.
  bool reportable(const char* text) const;

  TransportCallback* const callback_;
};

}  // namespace vek
}  // namespace wexlo

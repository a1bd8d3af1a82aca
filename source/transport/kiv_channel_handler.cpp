#include "transport/kiv_channel_handler.h"

#include "qlog.h"
#include "transport/kiv_message_delivery.h"

namespace wexlo {
namespace vek {
namespace {

// Null for a code without a text.
const char* joinFailureText(int code) {
  switch (code) {
    case 1:
      return "unknown error";
    case 3:
      return "invalid parameters";
    case 4:
      return "timeout";
    case 5:
      return "channels limited";
    case 6:
      return "duplicated channel";
    case 7:
      return "join channel too often";
    case 8:
      return "join the same too quickly";
    case 101:
      return "uninitialize";
    case 102:
      return "login first";
    default:
      return nullptr;
  }
}

const char* leaveText(int code) {
  switch (code) {
    case 0:
      return "ok";
    case 1:
      return "unknown error";
    case 2:
      return "weird error";
    case 3:
      return "user does not join channel";
    case 101:
      return "uninitialize";
    case 102:
      return "login first";
    default:
      return nullptr;
  }
}

}  // namespace

void KIVChannelHandler::onJoinSuccess() {
  if (callback_) callback_->onJoinCallback(true, 0, "ok");
}

bool KIVChannelHandler::reportable(const char* text) const {
  if (!callback_) {
    VLOG_ERROR("callback_ is nil");
    return false;
  }
  if (!text) {
    VLOG_ERROR("never be here");
    return false;
  }
  return true;
}

void KIVChannelHandler::onJoinFailure(int code) {
  const char* text = joinFailureText(code);
  if (reportable(text)) callback_->onJoinCallback(false, code, text);
}

void KIVChannelHandler::onLeave(int code) {
  const char* text = leaveText(code);
  if (reportable(text)) callback_->onLeaveCallback(code, text);
}

void KIVChannelHandler::onMessageReceived(const char* fromId, const wexlo::kiv::IMessage* message) {
  deliverMessage(callback_, {"channel", "callback_ not initialized"}, fromId, message);
}

}  // namespace vek
}  // namespace wexlo

#include "transport/kiv_channel_handler.h"

#include "qlog.h"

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

void KIVChannelHandler::onJoinFailure(int code) {
  if (!callback_) {
    VLOG_ERROR("callback_ is nil");
    return;
  }
  const char* text = joinFailureText(code);
  if (!text) {
    VLOG_ERROR("never be here");
    return;
  }
  callback_->onJoinCallback(false, code, text);
}

void KIVChannelHandler::onLeave(int code) {
  if (!callback_) {
    VLOG_ERROR("callback_ is nil");
    return;
  }
  const char* text = leaveText(code);
  if (!text) {
    VLOG_ERROR("never be here");
    return;
  }
  callback_->onLeaveCallback(code, text);
}

void KIVChannelHandler::onMessageReceived(const char* fromId, const wexlo::kiv::IMessage* message) {
  if (!callback_) {
    VLOG_ERROR("callback_ not initialized");
    return;
  }
  if (!message) {
    VLOG_ERROR("empty channel message");
    return;
  }
  const char* from = fromId ? fromId : "";
  int type = message->getMessageType();
  if (type == wexlo::kiv::MESSAGE_TYPE_TEXT) {
    const char* text = message->getText();
    callback_->onRecvTextMessage(from, text ? text : "");
  } else if (type == wexlo::kiv::MESSAGE_TYPE_RAW) {
    int length = message->getRawMessageLength();
    if (length < 0 || (length > 0 && message->getRawMessageData() == nullptr)) {
      VLOGF_ERROR("malformed raw channel message, length=%d", length);
      return;
    }
    callback_->onRecvBinaryMessage(from, message->getRawMessageData(), static_cast<unsigned long>(length));
  } else {
    VLOGF_ERROR("un-handled message type found: %d", type);
  }
}

}  // namespace vek
}  // namespace wexlo

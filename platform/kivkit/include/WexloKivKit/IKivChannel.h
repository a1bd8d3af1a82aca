// A channel of the messaging service: members and the messages they send to it.
#pragma once

#include "WexloKivKit/IKivMessage.h"

namespace wexlo {
namespace kiv {

enum JOIN_CHANNEL_ERR {
  JOIN_CHANNEL_ERR_OK = 0,
  JOIN_CHANNEL_ERR_FAILURE = 1,
  JOIN_CHANNEL_ERR_REJECTED = 2,
  JOIN_CHANNEL_ERR_INVALID_ARGUMENT = 3,
  JOIN_CHANNEL_TIMEOUT = 4,
  JOIN_CHANNEL_ERR_EXCEED_LIMIT = 5,
  JOIN_CHANNEL_ERR_ALREADY_JOINED = 6,
  JOIN_CHANNEL_ERR_TOO_OFTEN = 7,
  JOIN_CHANNEL_ERR_JOIN_SAME_CHANNEL_TOO_OFTEN = 8,
  JOIN_CHANNEL_ERR_NOT_INITIALIZED = 101,
  JOIN_CHANNEL_ERR_USER_NOT_LOGGED_IN = 102,
};

enum LEAVE_CHANNEL_ERR {
  LEAVE_CHANNEL_ERR_OK = 0,
  LEAVE_CHANNEL_ERR_FAILURE = 1,
  LEAVE_CHANNEL_ERR_REJECTED = 2,
  LEAVE_CHANNEL_ERR_NOT_IN_CHANNEL = 3,
  LEAVE_CHANNEL_ERR_NOT_INITIALIZED = 101,
  LEAVE_CHANNEL_ERR_USER_NOT_LOGGED_IN = 102,
};

enum CHANNEL_MESSAGE_ERR {
  CHANNEL_MESSAGE_ERR_OK = 0,
  CHANNEL_MESSAGE_ERR_FAILURE = 1,
  CHANNEL_MESSAGE_ERR_SENT_TIMEOUT = 2,
  CHANNEL_MESSAGE_ERR_TOO_OFTEN = 3,
  CHANNEL_MESSAGE_ERR_INVALID_MESSAGE = 4,
  CHANNEL_MESSAGE_ERR_NOT_INITIALIZED = 101,
  CHANNEL_MESSAGE_ERR_USER_NOT_LOGGED_IN = 102,
};

// Channel events arrive on the service's thread. The channel keeps the handler until it is
// released; no event reaches the handler after IChannel::release has returned.
class IChannelEventHandler {
 public:
  virtual ~IChannelEventHandler();

  virtual void onJoinSuccess() {}
  virtual void onJoinFailure(int /*errorCode*/) {}
  virtual void onLeave(int /*errorCode*/) {}
  virtual void onMessageReceived(const char* /*userId*/, const IMessage* /*message*/) {}
  virtual void onFileMessageReceived(const char* /*userId*/, const IFileMessage* /*fileMessage*/) {}
  virtual void onSendMessageResult(long long /*messageId*/, int /*errorCode*/) {}
  virtual void onMemberJoined(const char* /*userId*/) {}
  virtual void onMemberLeft(const char* /*userId*/) {}
  virtual void onGetMembers(const char* const* /*userIds*/, int /*userCount*/, int /*errorCode*/) {}
  virtual void onAttributesUpdated(const char* const* /*keys*/, const char* const* /*values*/,
                                   int /*numberOfAttributes*/) {}
  virtual void onMemberCountUpdated(int /*memberCount*/) {}
};

class IChannel {
 public:
  // 0 when the request was taken; the outcome arrives as onJoinSuccess or onJoinFailure.
  virtual int join() = 0;
  // 0 when the request was taken; the outcome arrives as onLeave.
  virtual int leave() = 0;
  // 0 when the message went out to the other members; a copy is sent, the caller keeps
  // and releases its message.
  virtual int sendMessage(const IMessage* message, const SendMessageOptions& options) = 0;
  // 0 when taken; the member list arrives as onGetMembers.
  virtual int getMembers() = 0;
  virtual const char* getId() const = 0;
  // Leaves the channel if still joined and frees it; its handler is not called again.
  virtual void release() = 0;

 protected:
  virtual ~IChannel() {}
};

}  // namespace kiv
}  // namespace wexlo

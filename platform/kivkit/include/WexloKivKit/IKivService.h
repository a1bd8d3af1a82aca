// The messaging service: log-in, peer messages, channels and media transfer.
#pragma once

#include "WexloKivKit/IKivChannel.h"
#include "WexloKivKit/IKivMessage.h"

namespace wexlo {
namespace kiv {

enum CONNECTION_STATE {
  CONNECTION_STATE_DISCONNECTED = 1,
  CONNECTION_STATE_CONNECTING = 2,
  CONNECTION_STATE_CONNECTED = 3,
  CONNECTION_STATE_RECONNECTING = 4,
  CONNECTION_STATE_ABORTED = 5,
};

enum CONNECTION_CHANGE_REASON {
  CONNECTION_CHANGE_REASON_LOGIN = 1,
  CONNECTION_CHANGE_REASON_LOGIN_SUCCESS = 2,
  CONNECTION_CHANGE_REASON_LOGIN_FAILURE = 3,
  CONNECTION_CHANGE_REASON_LOGIN_TIMEOUT = 4,
  CONNECTION_CHANGE_REASON_INTERRUPTED = 5,
  CONNECTION_CHANGE_REASON_LOGOUT = 6,
  CONNECTION_CHANGE_REASON_BANNED_BY_SERVER = 7,
  CONNECTION_CHANGE_REASON_REMOTE_LOGIN = 8,
};

enum LOGIN_ERR_CODE {
  LOGIN_ERR_OK = 0,
  LOGIN_ERR_UNKNOWN = 1,
  LOGIN_ERR_REJECTED = 2,
  LOGIN_ERR_INVALID_ARGUMENT = 3,
  LOGIN_ERR_INVALID_APP_ID = 4,
  LOGIN_ERR_INVALID_TOKEN = 5,
  LOGIN_ERR_TOKEN_EXPIRED = 6,
  LOGIN_ERR_NOT_AUTHORIZED = 7,
  LOGIN_ERR_ALREADY_LOGIN = 8,
  LOGIN_ERR_TIMEOUT = 9,
  LOGIN_ERR_TOO_OFTEN = 10,
  LOGIN_ERR_NOT_INITIALIZED = 101,
};

enum LOGOUT_ERR_CODE {
  LOGOUT_ERR_OK = 0,
  LOGOUT_ERR_REJECTED = 1,
  LOGOUT_ERR_NOT_INITIALIZED = 101,
  LOGOUT_ERR_USER_NOT_LOGGED_IN = 102,
};

enum PEER_MESSAGE_ERR_CODE {
  PEER_MESSAGE_ERR_OK = 0,
  PEER_MESSAGE_ERR_FAILURE = 1,
  PEER_MESSAGE_ERR_SENT_TIMEOUT = 2,
  PEER_MESSAGE_ERR_PEER_UNREACHABLE = 3,
  PEER_MESSAGE_ERR_CACHED_BY_SERVER = 4,
  PEER_MESSAGE_ERR_TOO_OFTEN = 5,
  PEER_MESSAGE_ERR_INVALID_USERID = 6,
  PEER_MESSAGE_ERR_INVALID_MESSAGE = 7,
  PEER_MESSAGE_ERR_IMCOMPATIBLE_MESSAGE = 8,
  PEER_MESSAGE_ERR_NOT_INITIALIZED = 101,
  PEER_MESSAGE_ERR_USER_NOT_LOGGED_IN = 102,
};

enum UPLOAD_ERR_CODE {
  UPLOAD_ERR_OK = 0,
  UPLOAD_ERR_FAILURE = 1,
  UPLOAD_ERR_INVALID_ARGUMENT = 2,
  UPLOAD_ERR_TIMEOUT = 3,
  UPLOAD_ERR_SIZE_OVERFLOW = 4,
  UPLOAD_ERR_NOT_INITIALIZED = 101,
  UPLOAD_ERR_NOT_LOGGED_IN = 102,
};

enum DOWNLOAD_ERR_CODE {
  DOWNLOAD_ERR_OK = 0,
  DOWNLOAD_ERR_FAILURE = 1,
  DOWNLOAD_ERR_INVALID_ARGUMENT = 2,
  DOWNLOAD_ERR_TIMEOUT = 3,
  DOWNLOAD_ERR_NOT_FOUND = 4,
  DOWNLOAD_ERR_SIZE_OVERFLOW = 5,
  DOWNLOAD_ERR_INTERRUPTED = 6,
  DOWNLOAD_ERR_NOT_INITIALIZED = 101,
  DOWNLOAD_ERR_NOT_LOGGED_IN = 102,
};

struct MediaOperationProgress {
  long long totalSize = 0;
  long long currentSize = 0;
};

// Service events arrive on the service's own thread, never on the caller's. Messages handed
// to a handler belong to the service and live for the duration of the call.
class IKivServiceEventHandler {
 public:
  virtual ~IKivServiceEventHandler();

  virtual void onConnectionStateChanged(int /*state*/, int /*reason*/) {}
  virtual void onLoginSuccess() {}
  virtual void onLoginFailure(int /*errorCode*/) {}
  virtual void onRenewTokenResult(const char* /*token*/, int /*errorCode*/) {}
  virtual void onTokenExpired() {}
  virtual void onLogout(int /*errorCode*/) {}
  virtual void onSendMessageResult(long long /*messageId*/, int /*errorCode*/) {}
  virtual void onMessageReceivedFromPeer(const char* /*peerId*/, const IMessage* /*message*/) {}
  virtual void onFileMessageReceivedFromPeer(const char* /*peerId*/, const IFileMessage* /*message*/) {}
  virtual void onMediaUploadingProgress(long long /*requestId*/, const MediaOperationProgress& /*progress*/) {
  }
  virtual void onMediaDownloadingProgress(long long /*requestId*/,
                                          const MediaOperationProgress& /*progress*/) {}
  virtual void onMediaCancelResult(long long /*requestId*/, int /*errorCode*/) {}
  // message is null when the upload failed; it belongs to the service.
  virtual void onFileMediaUploadResult(long long /*requestId*/, IFileMessage* /*message*/,
                                       int /*errorCode*/) {}
  virtual void onMediaDownloadToFileResult(long long /*requestId*/, int /*errorCode*/) {}
  virtual void onPeersOnlineStatusChanged(const char* const* /*peerIds*/, const bool* /*online*/,
                                          int /*count*/) {}
};

class IKivService {
 public:
  // 0 when ready; events go to eventHandler from then on.
  virtual int initialize(const char* appId, IKivServiceEventHandler* eventHandler) = 0;
  // Logs out, stops delivering events and frees the service. sync is accepted for
  // compatibility; the release is always complete when the call returns, except when it is
  // made from one of the service's own events.
  virtual void release(bool sync = false) = 0;
  // 0 when taken; the outcome arrives as onLoginSuccess or onLoginFailure.
  virtual int login(const char* token, const char* userId) = 0;
  virtual int logout() = 0;
  virtual int renewToken(const char* token) = 0;
  // A message holding a copy of the bytes; null for a negative length, or null bytes with a
  // positive length. The caller releases it.
  virtual IMessage* createRawMessage(const unsigned char* rawData, int length) = 0;
  virtual IMessage* createTextMessage(const char* text) = 0;
  // 0 when taken; the outcome arrives as onSendMessageResult.
  virtual int sendMessageToPeer(const char* peerId, const IMessage* message,
                                const SendMessageOptions& options) = 0;
  // The form for uploaded files (and any message) without options.
  virtual int sendMessageToPeer(const char* peerId, const IMessage* message) = 0;
  // A new channel keeping eventHandler, or null; the caller releases it.
  virtual IChannel* createChannel(const char* channelId, IChannelEventHandler* eventHandler) = 0;
  // 0 when taken; the outcome arrives as onFileMediaUploadResult.
  virtual int createFileMessageByUploading(const char* filePath, long long& requestId) = 0;
  // 0 when taken; the outcome arrives as onMediaDownloadToFileResult, and on success the
  // file exists at filePath.
  virtual int downloadMediaToFile(const char* mediaId, const char* filePath, long long& requestId) = 0;

 protected:
  virtual ~IKivService() {}
};

// A new service object, or null.
IKivService* createKivService();

}  // namespace kiv
}  // namespace wexlo

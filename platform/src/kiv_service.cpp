/*
 * Implements IKivService on top of the process's kivHub(), passing itself to the hub as the
 * endpoint that receives peer messages, channel messages, member changes and remote logins. Most
 * calls first ask the control hooks whether to fail at once (takeFailCall) or to report a forced
 * failure in place of the real result (takeFailResult), then check state with sendGate. Results
 * and incoming messages reach the application only as events queued on loop_ by post or
 * postChannel. These look up the handler when the event runs, so clearing a handler silences later
 * events. Service state sits under mutex_; each channel's handler and joined flag sit under its
 * core's mutex.
 */
#include "kiv_service.h"

#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "kiv_channel.h"
#include "kiv_control.h"
#include "kiv_messages.h"

namespace wexlo {
namespace kiv {
namespace {

// The whole content of a regular file; false for anything else or a read error.
bool readRegularFile(const std::string& path, std::string& bytes) {
  // A stat check first rejects directories, devices and other non-regular files; the file is then
  // read in 64 KiB chunks appended to bytes, which is not cleared first.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.append(chunk, n);
  const bool ok = !ferror(file);
  fclose(file);
  return ok;
}

// The largest text or raw message the service carries.
constexpr int kMaxMessageBytes = 32 * 1024;

// Keeps what follows the last slash or backslash: "dir/a.txt" gives "a.txt", and a path ending in
// a slash gives an empty name.
std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool empty(const char* text) {
  return text == nullptr || *text == '\0';
}

}  // namespace

// A forced failure yields nullptr; its code is dropped, since only a pointer is returned.
IKivService* createKivService() {
  int ignored = 0;
  if (control::takeFailCall(hub::Op::CreateService, ignored)) return nullptr;
  return new KivService();
}

KivService::KivService() : loop_(KivEventLoop::start()) {}

// The handler may be null, in which case every queued event is dropped when it runs; calling again
// replaces the handler.
int KivService::initialize(const char* appId, IKivServiceEventHandler* eventHandler) {
  int code = 0;
  if (control::takeFailCall(hub::Op::Initialize, code)) return code;
  if (empty(appId)) return LOGIN_ERR_INVALID_APP_ID;
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = eventHandler;
  initialized_ = true;
  return 0;
}

// The hub logout comes first, so the hub forgets this endpoint before teardown. The channel map is
// swapped out under mutex_, and each core is then cleared under its own lock, so queued events for
// those cores find no handler. The callback given to stop deletes the service, which must not be
// used after this call.
void KivService::release(bool /*sync*/) {
  kivHub().logout(this);
  std::map<std::string, std::shared_ptr<KivChannelCore>> channels;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    channels.swap(channels_);
    logged_in_ = false;
    initialized_ = false;
  }
  for (auto& channel : channels) {
    std::lock_guard<std::mutex> lock(channel.second->mutex);
    channel.second->handler = nullptr;
    channel.second->joined = false;
  }
  // Queued events are dropped; none reaches a handler once this returns.
  loop_->stop([this] { delete this; });
}

// Returns 0 once the arguments and state pass; success or a forced failure is reported later
// through events, with CONNECTING always first.
int KivService::login(const char* token, const char* userId) {
  (void)token;  // every token is accepted
  int code = 0;
  if (control::takeFailCall(hub::Op::Login, code)) return code;
  if (empty(userId)) return LOGIN_ERR_INVALID_ARGUMENT;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_) return LOGIN_ERR_NOT_INITIALIZED;
    if (logged_in_) return LOGIN_ERR_ALREADY_LOGIN;
  }
  post([](IKivServiceEventHandler* h) {
    h->onConnectionStateChanged(CONNECTION_STATE_CONNECTING, CONNECTION_CHANGE_REASON_LOGIN);
  });
  if (control::takeFailResult(hub::Op::Login, code)) {
    post([code](IKivServiceEventHandler* h) {
      h->onConnectionStateChanged(CONNECTION_STATE_DISCONNECTED, CONNECTION_CHANGE_REASON_LOGIN_FAILURE);
      h->onLoginFailure(code);
    });
    return 0;
  }
  std::string uid = userId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    logged_in_ = true;
    uid_ = uid;
  }
  kivHub().login(uid, this);
  post([](IKivServiceEventHandler* h) {
    h->onConnectionStateChanged(CONNECTION_STATE_CONNECTED, CONNECTION_CHANGE_REASON_LOGIN_SUCCESS);
    h->onLoginSuccess();
  });
  return 0;
}

// State is cleared under mutex_, but the hub is told only after the lock is released. With the
// relay hub, deliveries such as memberChanged lock mutex_ while the hub's forget waits for them,
// so holding mutex_ across the call could block both threads.
int KivService::logout() {
  int code = 0;
  if (control::takeFailCall(hub::Op::Logout, code)) return code;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_) return LOGOUT_ERR_NOT_INITIALIZED;
    if (!logged_in_) return LOGOUT_ERR_USER_NOT_LOGGED_IN;
    logged_in_ = false;
    uid_.clear();
    for (auto& channel : channels_) {
      std::lock_guard<std::mutex> core(channel.second->mutex);
      channel.second->joined = false;
    }
  }
  kivHub().logout(this);
  post([](IKivServiceEventHandler* h) {
    h->onConnectionStateChanged(CONNECTION_STATE_DISCONNECTED, CONNECTION_CHANGE_REASON_LOGOUT);
    h->onLogout(LOGOUT_ERR_OK);
  });
  return 0;
}

// Gated like a send on initialization and login, then echoes the token back with result 0; the
// copy keeps the text alive for the queued event.
int KivService::renewToken(const char* token) {
  std::string copy = token ? token : "";
  int code = sendGate(101, 102);
  if (code) return code;
  post([copy](IKivServiceEventHandler* h) { h->onRenewTokenResult(copy.c_str(), 0); });
  return 0;
}

// A negative length, or null data with a positive length, gives nullptr; null data with length 0
// makes an empty raw message. The message is allocated with new and handed to the caller.
IMessage* KivService::createRawMessage(const unsigned char* rawData, int length) {
  if (length < 0 || (rawData == nullptr && length > 0)) return nullptr;
  std::string bytes;
  if (length > 0) bytes.assign(reinterpret_cast<const char*>(rawData), static_cast<size_t>(length));
  return new KivMessage(MESSAGE_TYPE_RAW, std::move(bytes));
}

IMessage* KivService::createTextMessage(const char* text) {
  return new KivMessage(MESSAGE_TYPE_TEXT, text ? text : "");
}

// Validation failures return their code at once; after that the call returns 0 and the send result
// arrives through onSendMessageResult. The limit is kMaxMessageBytes, 32768 bytes: 32768 bytes of
// data pass and 32769 are refused.
int KivService::sendMessageToPeer(const char* peerId, const IMessage* message,
                                  const SendMessageOptions& /*options*/) {
  int code = 0;
  if (control::takeFailCall(hub::Op::SendPeer, code)) return code;
  code = sendGate(PEER_MESSAGE_ERR_NOT_INITIALIZED, PEER_MESSAGE_ERR_USER_NOT_LOGGED_IN);
  if (code) return code;
  if (empty(peerId)) return PEER_MESSAGE_ERR_INVALID_USERID;
  KivPayload payload;
  if (!kivPayloadOf(message, payload)) return PEER_MESSAGE_ERR_INVALID_MESSAGE;
  if (payload.data.size() > static_cast<size_t>(kMaxMessageBytes)) return PEER_MESSAGE_ERR_INVALID_MESSAGE;

  std::string from = loggedInId();
  std::string to = peerId;
  hub::Sent sent;
  sent.from = from;
  sent.to = to;
  sent.type = payload.type;
  sent.data = payload.data;
  sent.mediaId = payload.mediaId;
  sent.fileName = payload.fileName;
  // The send is recorded before it is attempted, and setResult later attaches the outcome to that
  // record.
  long long entry = control::record(sent);
  int result = 0;
  // A forced result leaves its own code in result; a peer the control hooks mark offline gets
  // PEER_MESSAGE_ERR_PEER_UNREACHABLE without the hub being asked.
  if (control::takeFailResult(hub::Op::SendPeer, result)) {
  } else if (control::isOffline(to)) {
    result = PEER_MESSAGE_ERR_PEER_UNREACHABLE;
  } else {
    result = kivHub().sendToPeer(from, to, payload);
  }
  control::setResult(entry, result);
  long long id = payload.messageId;
  post([id, result](IKivServiceEventHandler* h) { h->onSendMessageResult(id, result); });
  return 0;
}

int KivService::sendMessageToPeer(const char* peerId, const IMessage* message) {
  return sendMessageToPeer(peerId, message, SendMessageOptions());
}

IChannel* KivService::createChannel(const char* channelId, IChannelEventHandler* eventHandler) {
  int ignored = 0;
  if (control::takeFailCall(hub::Op::CreateChannel, ignored)) return nullptr;
  if (empty(channelId) || eventHandler == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  // Creating a channel needs initialization but not login; one core is kept per id, shared by the
  // map and the returned channel.
  if (!initialized_ || channels_.count(channelId)) return nullptr;
  auto core = std::make_shared<KivChannelCore>();
  core->id = channelId;
  core->handler = eventHandler;
  channels_[core->id] = core;
  return new KivChannel(this, core);
}

int KivService::createFileMessageByUploading(const char* filePath, long long& requestId) {
  int code = 0;
  if (control::takeFailCall(hub::Op::Upload, code)) return code;
  code = sendGate(UPLOAD_ERR_NOT_INITIALIZED, UPLOAD_ERR_NOT_LOGGED_IN);
  if (code) return code;
  if (empty(filePath)) return UPLOAD_ERR_INVALID_ARGUMENT;
  // requestId is set before the event is queued, so the caller holds it before the result can
  // arrive.
  requestId = ++next_request_;
  long long request = requestId;
  std::string path = filePath;
  int failure = 0;
  // The forced failure is decided now and captured. The file is read and stored only when the
  // event runs on the loop thread, and not at all if no handler is set by then.
  bool fail = control::takeFailResult(hub::Op::Upload, failure);
  post([request, path, fail, failure](IKivServiceEventHandler* h) {
    if (fail) {
      h->onFileMediaUploadResult(request, nullptr, failure);
      return;
    }
    std::string bytes;
    // Nothing to upload: a missing, unreadable or empty file, or no regular file at all.
    if (!readRegularFile(path, bytes) || bytes.empty()) {
      h->onFileMediaUploadResult(request, nullptr, UPLOAD_ERR_FAILURE);
      return;
    }
    // The size is taken before bytes is moved into storeMedia.
    long long size = static_cast<long long>(bytes.size());
    std::string mediaId = kivHub().storeMedia(std::move(bytes));
    if (mediaId.empty()) {  // the hub could not keep it (a relay gone, a file too large)
      h->onFileMediaUploadResult(request, nullptr, UPLOAD_ERR_FAILURE);
      return;
    }
    // The message lives on the stack, so the pointer the handler gets is valid only during the
    // callback.
    KivFileMessage message(mediaId, baseName(path), size);
    h->onFileMediaUploadResult(request, &message, UPLOAD_ERR_OK);
  });
  return 0;
}

int KivService::downloadMediaToFile(const char* mediaId, const char* filePath, long long& requestId) {
  int code = 0;
  if (control::takeFailCall(hub::Op::Download, code)) return code;
  code = sendGate(DOWNLOAD_ERR_NOT_INITIALIZED, DOWNLOAD_ERR_NOT_LOGGED_IN);
  if (code) return code;
  if (empty(mediaId) || empty(filePath)) return DOWNLOAD_ERR_INVALID_ARGUMENT;
  requestId = ++next_request_;
  long long request = requestId;
  std::string media = mediaId;
  std::string path = filePath;
  int failure = 0;
  bool fail = control::takeFailResult(hub::Op::Download, failure);
  bool skipWrite = !fail && control::takeSkipDownloadWrite();
  post([request, media, path, fail, failure, skipWrite](IKivServiceEventHandler* h) {
    if (fail) {
      h->onMediaDownloadToFileResult(request, failure);
      return;
    }
    std::string bytes;
    // Every fetch failure is reported as DOWNLOAD_ERR_NOT_FOUND, whatever its cause.
    if (!kivHub().fetchMedia(media, bytes)) {
      h->onMediaDownloadToFileResult(request, DOWNLOAD_ERR_NOT_FOUND);
      return;
    }
    // With skipWrite set, the file is left untouched, yet the result is still DOWNLOAD_ERR_OK.
    if (!skipWrite) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.close();
      // Checked after close, so a failed open, write or flush all end as DOWNLOAD_ERR_FAILURE.
      if (!out) {
        h->onMediaDownloadToFileResult(request, DOWNLOAD_ERR_FAILURE);
        return;
      }
    }
    h->onMediaDownloadToFileResult(request, DOWNLOAD_ERR_OK);
  });
  return 0;
}

// The message is built now and held by a shared_ptr inside the queued event, so it lives until the
// handler runs; the pointer the handler gets is valid only during its callback. File payloads
// become KivFileMessage and all others KivMessage.
void KivService::deliverFromPeer(const std::string& fromId, const KivPayload& payload) {
  if (payload.type == MESSAGE_TYPE_FILE) {
    auto message = std::make_shared<KivFileMessage>(payload);
    post([fromId, message](IKivServiceEventHandler* h) {
      h->onFileMessageReceivedFromPeer(fromId.c_str(), message.get());
    });
    return;
  }
  auto message = std::make_shared<KivMessage>(payload);
  post([fromId, message](IKivServiceEventHandler* h) {
    h->onMessageReceivedFromPeer(fromId.c_str(), message.get());
  });
}

// Messages for a channel id this service has not created, or has released, are dropped; the core
// is copied out so the event is queued without mutex_ held.
void KivService::deliverFromChannel(const std::string& channelId, const std::string& fromId,
                                    const KivPayload& payload) {
  std::shared_ptr<KivChannelCore> core;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = channels_.find(channelId);
    if (it == channels_.end()) return;
    core = it->second;
  }
  if (payload.type == MESSAGE_TYPE_FILE) {
    auto message = std::make_shared<KivFileMessage>(payload);
    postChannel(core, [fromId, message](IChannelEventHandler* h) {
      h->onFileMessageReceived(fromId.c_str(), message.get());
    });
    return;
  }
  auto message = std::make_shared<KivMessage>(payload);
  postChannel(core, [fromId, message](IChannelEventHandler* h) {
    h->onMessageReceived(fromId.c_str(), message.get());
  });
}

void KivService::memberChanged(const std::string& channelId, const std::string& userId, bool joined) {
  std::shared_ptr<KivChannelCore> core;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = channels_.find(channelId);
    if (it == channels_.end()) return;
    core = it->second;
  }
  postChannel(core, [userId, joined](IChannelEventHandler* h) {
    if (joined) {
      h->onMemberJoined(userId.c_str());
    } else {
      h->onMemberLeft(userId.c_str());
    }
  });
}

// Resets login and channel state like logout but does not log out of the hub; channel handlers get
// no event of their own.
void KivService::loggedInElsewhere() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    logged_in_ = false;
    uid_.clear();
    for (auto& channel : channels_) {
      std::lock_guard<std::mutex> core(channel.second->mutex);
      channel.second->joined = false;
    }
  }
  post([](IKivServiceEventHandler* h) {
    h->onConnectionStateChanged(CONNECTION_STATE_ABORTED, CONNECTION_CHANGE_REASON_REMOTE_LOGIN);
  });
}

// A forced result is reported through onJoinFailure before the login check, so it appears even
// when not logged in. Real failures also arrive only as onJoinFailure, and joined is set only
// after the hub accepts.
int KivService::channelJoin(const std::shared_ptr<KivChannelCore>& core) {
  int code = 0;
  if (control::takeFailCall(hub::Op::Join, code)) return code;
  if (control::takeFailResult(hub::Op::Join, code)) {
    postChannel(core, [code](IChannelEventHandler* h) { h->onJoinFailure(code); });
    return 0;
  }
  code = sendGate(JOIN_CHANNEL_ERR_NOT_INITIALIZED, JOIN_CHANNEL_ERR_USER_NOT_LOGGED_IN);
  if (code == 0) code = kivHub().join(core->id, loggedInId(), this);
  if (code) {
    postChannel(core, [code](IChannelEventHandler* h) { h->onJoinFailure(code); });
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    core->joined = true;
  }
  postChannel(core, [](IChannelEventHandler* h) { h->onJoinSuccess(); });
  return 0;
}

int KivService::channelLeave(const std::shared_ptr<KivChannelCore>& core) {
  int code = 0;
  if (control::takeFailCall(hub::Op::Leave, code)) return code;
  // Past the fail-call hook, onLeave is posted in every case, carrying 0 on success or the failure
  // code; joined is cleared only on success.
  if (!control::takeFailResult(hub::Op::Leave, code)) {
    code = sendGate(LEAVE_CHANNEL_ERR_NOT_INITIALIZED, LEAVE_CHANNEL_ERR_USER_NOT_LOGGED_IN);
    if (code == 0) code = kivHub().leave(core->id, this);
    if (code == 0) {
      std::lock_guard<std::mutex> lock(core->mutex);
      core->joined = false;
    }
  }
  postChannel(core, [code](IChannelEventHandler* h) { h->onLeave(code); });
  return 0;
}

int KivService::channelSend(const std::shared_ptr<KivChannelCore>& core, const IMessage* message) {
  int code = 0;
  if (control::takeFailCall(hub::Op::SendChannel, code)) return code;
  code = sendGate(CHANNEL_MESSAGE_ERR_NOT_INITIALIZED, CHANNEL_MESSAGE_ERR_USER_NOT_LOGGED_IN);
  if (code) return code;
  KivPayload payload;
  if (!kivPayloadOf(message, payload) || payload.data.size() > static_cast<size_t>(kMaxMessageBytes)) {
    return CHANNEL_MESSAGE_ERR_INVALID_MESSAGE;
  }
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    // A send on a channel not joined fails at once, with no record and no event.
    if (!core->joined) return CHANNEL_MESSAGE_ERR_FAILURE;
  }
  std::string from = loggedInId();
  hub::Sent sent;
  sent.toChannel = true;
  sent.from = from;
  sent.to = core->id;
  sent.type = payload.type;
  sent.data = payload.data;
  sent.mediaId = payload.mediaId;
  sent.fileName = payload.fileName;
  long long entry = control::record(sent);
  int result = 0;
  if (!control::takeFailResult(hub::Op::SendChannel, result)) {
    result = kivHub().sendToChannel(core->id, this, from, payload);
  }
  control::setResult(entry, result);
  long long id = payload.messageId;
  postChannel(core, [id, result](IChannelEventHandler* h) { h->onSendMessageResult(id, result); });
  return 0;
}

int KivService::channelGetMembers(const std::shared_ptr<KivChannelCore>& core) {
  // The gate reuses the join error codes. A failed hub query and an empty channel both give an
  // empty list with code 0. ids is copied into the event so the name pointers stay valid during
  // the callback.
  int code = sendGate(JOIN_CHANNEL_ERR_NOT_INITIALIZED, JOIN_CHANNEL_ERR_USER_NOT_LOGGED_IN);
  if (code) return code;
  std::vector<std::string> ids = kivHub().members(core->id);
  postChannel(core, [ids](IChannelEventHandler* h) {
    std::vector<const char*> names;
    for (auto& id : ids) names.push_back(id.c_str());
    h->onGetMembers(names.data(), static_cast<int>(names.size()), 0);
  });
  return 0;
}

// The core is removed only if the map still holds this very core; after release the map is empty,
// so this returns without touching the hub.
void KivService::channelRelease(const std::shared_ptr<KivChannelCore>& core) {
  bool joined = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = channels_.find(core->id);
    if (it == channels_.end() || it->second != core) {
      return;  // the service was released first
    }
    channels_.erase(it);
  }
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    joined = core->joined;
    core->joined = false;
  }
  // The hub is asked to leave only for a channel still joined, and its result is ignored.
  if (joined) kivHub().leave(core->id, this);
  // Events queued before the release still reach the handler; none after it returns.
  if (!loop_->onLoopThread()) loop_->flush();
  std::lock_guard<std::mutex> lock(core->mutex);
  core->handler = nullptr;
}

// The handler is read under mutex_ when the event runs, not when it is queued, and is called after
// the lock is released, so a handler may call back into the service without blocking on mutex_.
void KivService::post(std::function<void(IKivServiceEventHandler*)> event) {
  loop_->post([this, event] {
    IKivServiceEventHandler* handler = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handler = handler_;
    }
    if (handler) event(handler);
  });
}

void KivService::postChannel(const std::shared_ptr<KivChannelCore>& core,
                             std::function<void(IChannelEventHandler*)> event) {
  // The captured core keeps the channel state alive for queued events even after the channel is
  // released; once its handler is cleared, the remaining events are dropped.
  loop_->post([core, event] {
    IChannelEventHandler* handler = nullptr;
    {
      std::lock_guard<std::mutex> lock(core->mutex);
      handler = core->handler;
    }
    if (handler) event(handler);
  });
}

std::string KivService::loggedInId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return logged_in_ ? uid_ : std::string();
}

// Initialization is checked before login, so a service that is neither initialized nor logged in
// reports notInitialized.
int KivService::sendGate(int notInitialized, int notLoggedIn) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!initialized_) return notInitialized;
  if (!logged_in_) return notLoggedIn;
  return 0;
}

}  // namespace kiv
}  // namespace wexlo

/*
 * Implements the client-facing service: each call first consults control hooks that can force the
 * call or its later result to fail, then checks session state, and hands the work to the
 * process-wide hub from kivHub(). Every asynchronous outcome comes back as an event posted to the
 * service's own event loop, never on the caller's thread. State lives in a KivServiceCore shared
 * with pending hub callbacks through captured shared_ptrs, and is guarded by its mutex. A serial
 * is bumped whenever a session ends, so a hub answer for an older log-in is ignored. Channels are
 * KivChannelCore records kept in the core's map, and their events go through postChannelEvent.
 */
#include "kiv_service.h"

#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <system_error>
#include <vector>

#include "kiv_channel.h"
#include "kiv_control.h"
#include "kiv_messages.h"

namespace wexlo {
namespace kiv {
namespace {

// The whole content of a regular file; false for anything else or a read error.
bool readRegularFile(const std::string& path, std::string& bytes) {
  // stat comes first, so a directory, FIFO or device is refused before it is ever opened.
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

// Splits on either kind of slash: "dir\\a.txt" gives "a.txt", a path with no separator comes back
// whole, and a trailing separator gives an empty name.
std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A null pointer and an empty string both count as empty.
bool empty(const char* text) {
  return text == nullptr || *text == '\0';
}

// Calls the service's handler, on the service's thread.
void emit(const std::shared_ptr<KivServiceCore>& core,
          const std::function<void(IKivServiceEventHandler*)>& event) {
  // The handler is read under the lock but called after it is released, so the handler may call
  // back into the service. A handler cleared by release silently drops the event.
  IKivServiceEventHandler* handler = nullptr;
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    handler = core->handler;
  }
  if (handler) event(handler);
}

// The outcome of a log-in the hub has answered, unless a log-out, a take-over or a loss has
// ended that session meanwhile.
void loginAnswered(const std::shared_ptr<KivServiceCore>& core, uint64_t serial, int code) {
  // Each log-in takes a new serial, and endSessionLocked bumps it. So if a log-in takes serial 3
  // and a log-out makes it 4, the late answer for 3 is dropped here.
  std::lock_guard<std::mutex> lock(core->mutex);
  if (core->serial != serial || core->session != KivServiceCore::Session::Connecting) return;
  if (code == 0) {
    core->session = KivServiceCore::Session::In;
    // Posting under the lock only queues the event; the handler runs later on the loop thread.
    postServiceEvent(core, [](IKivServiceEventHandler* h) {
      h->onConnectionStateChanged(CONNECTION_STATE_CONNECTED, CONNECTION_CHANGE_REASON_LOGIN_SUCCESS);
      h->onLoginSuccess();
    });
    return;
  }
  // A refused log-in returns to Out and bumps the serial itself, so login may be called again at
  // once.
  core->session = KivServiceCore::Session::Out;
  core->uid.clear();
  ++core->serial;
  postServiceEvent(core, [code](IKivServiceEventHandler* h) {
    h->onConnectionStateChanged(CONNECTION_STATE_DISCONNECTED, CONNECTION_CHANGE_REASON_LOGIN_FAILURE);
    h->onLoginFailure(code);
  });
}

}  // namespace

// Captures core by shared_ptr, so the event can still run after the caller's references are gone.
// The handler is looked up only when the event runs.
void postServiceEvent(const std::shared_ptr<KivServiceCore>& core,
                      std::function<void(IKivServiceEventHandler*)> event) {
  core->loop->post([core, event] { emit(core, event); });
}

void postChannelEvent(const std::shared_ptr<KivServiceCore>& core,
                      const std::shared_ptr<KivChannelCore>& channel,
                      std::function<void(IChannelEventHandler*)> event) {
  // The channel's handler is read when the event runs; a channel whose handler was cleared drops
  // the event without touching calls.
  core->loop->post([channel, event] {
    IChannelEventHandler* handler = nullptr;
    {
      std::lock_guard<std::mutex> lock(channel->mutex);
      handler = channel->handler;
      if (!handler) return;
      ++channel->calls;  // a release now waits for this call
    }
    event(handler);
    {
      std::lock_guard<std::mutex> lock(channel->mutex);
      --channel->calls;
    }
    // Waiters on idle are woken after calls has gone down, outside the lock.
    channel->idle.notify_all();
  });
}

// A forced CreateService failure yields null; its code is ignored, since there is no object to
// report it on.
IKivService* createKivService() {
  int ignored = 0;
  if (control::takeFailCall(hub::Op::CreateService, ignored)) return nullptr;
  try {
    return new KivService();
  } catch (const std::system_error&) {
    return nullptr;  // its event thread could not be started
  }
}

// Starting the event loop can throw std::system_error, which createKivService turns into a null
// result.
KivService::KivService() : core_(std::make_shared<KivServiceCore>()) {
  core_->loop = KivEventLoop::start();
  core_->service = this;
}

// A forced failure returns its code before any check. Otherwise only an empty app id is refused, a
// repeated call replaces the handler, and a null handler is accepted.
int KivService::initialize(const char* appId, IKivServiceEventHandler* eventHandler) {
  int code = 0;
  if (control::takeFailCall(hub::Op::Initialize, code)) return code;
  if (empty(appId)) return LOGIN_ERR_INVALID_APP_ID;
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->handler = eventHandler;
  core_->initialized = true;
  return 0;
}

// Clears the service back-pointer under channel_calls, logs out at the hub, and tears down session
// and channel state. The object is then deleted from the loop's stop callback.
void KivService::release(bool /*sync*/) {
  {
    std::lock_guard<std::mutex> calls(core_->channel_calls);
    core_->service = nullptr;
  }
  // Returns at once, also with a relay that does not answer.
  kivHub().logout(this);
  // After the swap the core's map is empty, so endSessionLocked touches no channel; each channel
  // is then unhooked under its own lock, without the core lock held.
  std::map<std::string, std::shared_ptr<KivChannelCore>> channels;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    channels.swap(core_->channels);
    endSessionLocked();
    core_->initialized = false;
    core_->handler = nullptr;
  }
  for (auto& channel : channels) {
    std::lock_guard<std::mutex> lock(channel.second->mutex);
    channel.second->handler = nullptr;
    channel.second->joined = false;
  }
  // Queued events are dropped; none reaches a handler once this returns.
  core_->loop->stop([this] { delete this; });
}

// Returns an error code only for checks made now. Every later outcome, even a forced one, arrives
// as events: CONNECTING first, then either CONNECTED with success or DISCONNECTED with failure.
int KivService::login(const char* token, const char* userId) {
  (void)token;  // every token is accepted
  int code = 0;
  if (control::takeFailCall(hub::Op::Login, code)) return code;
  if (empty(userId)) return LOGIN_ERR_INVALID_ARGUMENT;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (!core_->initialized) return LOGIN_ERR_NOT_INITIALIZED;
    if (core_->session != KivServiceCore::Session::Out) return LOGIN_ERR_ALREADY_LOGIN;
  }
  postServiceEvent(core_, [](IKivServiceEventHandler* h) {
    h->onConnectionStateChanged(CONNECTION_STATE_CONNECTING, CONNECTION_CHANGE_REASON_LOGIN);
  });
  // A forced result failure never leaves Out, so the next log-in is allowed.
  if (control::takeFailResult(hub::Op::Login, code)) {
    postServiceEvent(core_, [code](IKivServiceEventHandler* h) {
      h->onConnectionStateChanged(CONNECTION_STATE_DISCONNECTED, CONNECTION_CHANGE_REASON_LOGIN_FAILURE);
      h->onLoginFailure(code);
    });
    return 0;
  }
  std::string uid = userId;
  uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->session = KivServiceCore::Session::Connecting;
    core_->uid = uid;
    // The serial captured here is the one loginAnswered compares against.
    serial = ++core_->serial;
  }
  auto core = core_;
  // The service itself is the hub endpoint that deliveries and loss notices are sent to.
  kivHub().login(uid, this, [core, serial](int answer) { loginAnswered(core, serial, answer); });
  return 0;
}

// endSessionLocked returns false only when already Out. It also ends a log-in still Connecting,
// whose late answer the serial check then drops.
int KivService::logout() {
  int code = 0;
  if (control::takeFailCall(hub::Op::Logout, code)) return code;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (!core_->initialized) return LOGOUT_ERR_NOT_INITIALIZED;
    if (!endSessionLocked()) return LOGOUT_ERR_USER_NOT_LOGGED_IN;
  }
  kivHub().logout(this);
  postServiceEvent(core_, [](IKivServiceEventHandler* h) {
    h->onConnectionStateChanged(CONNECTION_STATE_DISCONNECTED, CONNECTION_CHANGE_REASON_LOGOUT);
    h->onLogout(LOGOUT_ERR_OK);
  });
  return 0;
}

// The token is copied because the posted event outlives the caller's string; the gate's two codes
// are passed as its not-initialized and not-logged-in results, and a passing gate always reports
// 0.
int KivService::renewToken(const char* token) {
  std::string copy = token ? token : "";
  int code = sendGate(101, 102);
  if (code) return code;
  postServiceEvent(core_, [copy](IKivServiceEventHandler* h) { h->onRenewTokenResult(copy.c_str(), 0); });
  return 0;
}

// Refuses a negative length, or null data with a positive length; null data with length 0 gives an
// empty raw message.
IMessage* KivService::createRawMessage(const unsigned char* rawData, int length) {
  if (length < 0 || (rawData == nullptr && length > 0)) return nullptr;
  std::string bytes;
  if (length > 0) bytes.assign(reinterpret_cast<const char*>(rawData), static_cast<size_t>(length));
  return new KivMessage(MESSAGE_TYPE_RAW, std::move(bytes));
}

// A null text becomes an empty text message.
IMessage* KivService::createTextMessage(const char* text) {
  return new KivMessage(MESSAGE_TYPE_TEXT, text ? text : "");
}

// Only checks made now return an error code. The send's outcome, whether forced, offline or from
// the hub, arrives as onSendMessageResult with the message's id.
int KivService::sendMessageToPeer(const char* peerId, const IMessage* message,
                                  const SendMessageOptions& /*options*/) {
  int code = 0;
  if (control::takeFailCall(hub::Op::SendPeer, code)) return code;
  code = sendGate(PEER_MESSAGE_ERR_NOT_INITIALIZED, PEER_MESSAGE_ERR_USER_NOT_LOGGED_IN);
  if (code) return code;
  if (empty(peerId)) return PEER_MESSAGE_ERR_INVALID_USERID;
  KivPayload payload;
  if (!kivPayloadOf(message, payload)) return PEER_MESSAGE_ERR_INVALID_MESSAGE;
  // Data of 32768 bytes passes; 32769 is refused.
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
  // The send is recorded before its outcome is known; answered later fills in the result for that
  // entry, whichever path produces it.
  long long entry = control::record(sent);
  long long id = payload.messageId;
  auto core = core_;
  auto answered = [core, entry, id](int result) {
    control::setResult(entry, result);
    postServiceEvent(core, [id, result](IKivServiceEventHandler* h) { h->onSendMessageResult(id, result); });
  };
  int result = 0;
  if (control::takeFailResult(hub::Op::SendPeer, result)) {
    answered(result);
  } else if (control::isOffline(to)) {
    answered(PEER_MESSAGE_ERR_PEER_UNREACHABLE);
  } else {
    kivHub().sendToPeer(from, to, payload, answered);
  }
  return 0;
}

int KivService::sendMessageToPeer(const char* peerId, const IMessage* message) {
  return sendMessageToPeer(peerId, message, SendMessageOptions());
}

// Returns null on a forced failure, an empty id, a null handler, before initialize, or when a
// channel with this id already exists. The core's map and the returned KivChannel share the
// record.
IChannel* KivService::createChannel(const char* channelId, IChannelEventHandler* eventHandler) {
  int ignored = 0;
  if (control::takeFailCall(hub::Op::CreateChannel, ignored)) return nullptr;
  if (empty(channelId) || eventHandler == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (!core_->initialized || core_->channels.count(channelId)) return nullptr;
  auto channel = std::make_shared<KivChannelCore>();
  channel->id = channelId;
  channel->handler = eventHandler;
  core_->channels[channel->id] = channel;
  return new KivChannel(core_, channel);
}

// requestId is set before any asynchronous work. A forced failure is decided now but reported from
// the service thread, like a real result.
int KivService::createFileMessageByUploading(const char* filePath, long long& requestId) {
  int code = 0;
  if (control::takeFailCall(hub::Op::Upload, code)) return code;
  code = sendGate(UPLOAD_ERR_NOT_INITIALIZED, UPLOAD_ERR_NOT_LOGGED_IN);
  if (code) return code;
  if (empty(filePath)) return UPLOAD_ERR_INVALID_ARGUMENT;
  requestId = ++next_request_;
  long long request = requestId;
  std::string path = filePath;
  int failure = 0;
  bool fail = control::takeFailResult(hub::Op::Upload, failure);
  auto core = core_;
  // The file is read on the service's thread, not the caller's.
  auto upload = [core, request, path, fail, failure] {
    std::string bytes;
    if (fail) {
      emit(core, [&](IKivServiceEventHandler* h) { h->onFileMediaUploadResult(request, nullptr, failure); });
      return;
    }
    // Nothing to upload: a missing, unreadable or empty file, or no regular file at all.
    if (!readRegularFile(path, bytes) || bytes.empty()) {
      emit(core, [&](IKivServiceEventHandler* h) {
        h->onFileMediaUploadResult(request, nullptr, UPLOAD_ERR_FAILURE);
      });
      return;
    }
    // Size and name are taken before bytes is moved into storeMedia.
    const long long size = static_cast<long long>(bytes.size());
    const std::string name = baseName(path);
    // The hub's answer is posted rather than called, so the handler runs on the service's thread
    // whichever thread the hub answers on.
    kivHub().storeMedia(std::move(bytes), [core, request, name, size](int code, std::string mediaId) {
      postServiceEvent(core, [request, name, size, code, mediaId](IKivServiceEventHandler* h) {
        if (code != 0) {  // the hub could not keep it (a relay gone, a quota reached)
          h->onFileMediaUploadResult(request, nullptr, code);
          return;
        }
        KivFileMessage message(mediaId, name, size);
        h->onFileMediaUploadResult(request, &message, UPLOAD_ERR_OK);
      });
    });
  };
  // The callback given to deliverOrHold only posts the upload, so whenever it runs, the file is
  // read on the service's thread.
  control::deliverOrHold(hub::Op::Upload, loggedInId(), [core, upload] { core->loop->post(upload); });
  return 0;
}

// Same call-time checks as the upload; the outcome arrives as onMediaDownloadToFileResult with
// requestId.
int KivService::downloadMediaToFile(const char* mediaId, const char* filePath, long long& requestId) {
  int code = 0;
  if (control::takeFailCall(hub::Op::Download, code)) return code;
  code = sendGate(DOWNLOAD_ERR_NOT_INITIALIZED, DOWNLOAD_ERR_NOT_LOGGED_IN);
  if (code) return code;
  if (empty(mediaId) || empty(filePath)) return DOWNLOAD_ERR_INVALID_ARGUMENT;
  requestId = ++next_request_;
  long long request = requestId;
  std::string path = filePath;
  int failure = 0;
  if (control::takeFailResult(hub::Op::Download, failure)) {
    postServiceEvent(core_, [request, failure](IKivServiceEventHandler* h) {
      h->onMediaDownloadToFileResult(request, failure);
    });
    return 0;
  }
  // Taken at call time and captured, so it applies to this download only.
  bool skipWrite = control::takeSkipDownloadWrite();
  auto core = core_;
  std::string uid = loggedInId();
  kivHub().fetchMedia(mediaId, [core, uid, request, path, skipWrite](int code, std::string bytes) {
    // Shared and const, so copying the result lambda into std::function objects never copies the
    // content.
    auto content = std::make_shared<const std::string>(std::move(bytes));
    // The file is written on the service's thread, just before its result is reported.
    auto result = [request, path, skipWrite, code, content](IKivServiceEventHandler* h) {
      if (code != 0) {
        h->onMediaDownloadToFileResult(request, code);
        return;
      }
      if (!skipWrite) {
        // trunc replaces an existing file. A failure to open, write or close leaves out failed,
        // and the result is DOWNLOAD_ERR_FAILURE.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content->data(), static_cast<std::streamsize>(content->size()));
        out.close();
        if (!out) {
          h->onMediaDownloadToFileResult(request, DOWNLOAD_ERR_FAILURE);
          return;
        }
      }
      h->onMediaDownloadToFileResult(request, DOWNLOAD_ERR_OK);
    };
    control::deliverOrHold(hub::Op::Download, uid, [core, result] { postServiceEvent(core, result); });
  });
  return 0;
}

// File payloads become a KivFileMessage and every other type a KivMessage; the shared_ptr keeps
// the message alive until the posted event has run.
void KivService::deliverFromPeer(const std::string& fromId, const KivPayload& payload) {
  if (payload.type == MESSAGE_TYPE_FILE) {
    auto message = std::make_shared<KivFileMessage>(payload);
    postServiceEvent(core_, [fromId, message](IKivServiceEventHandler* h) {
      h->onFileMessageReceivedFromPeer(fromId.c_str(), message.get());
    });
    return;
  }
  auto message = std::make_shared<KivMessage>(payload);
  postServiceEvent(core_, [fromId, message](IKivServiceEventHandler* h) {
    h->onMessageReceivedFromPeer(fromId.c_str(), message.get());
  });
}

// A channel missing from the core's map drops the message. The record is copied out so that the
// core lock is not held while posting.
void KivService::deliverFromChannel(const std::string& channelId, const std::string& fromId,
                                    const KivPayload& payload) {
  std::shared_ptr<KivChannelCore> channel;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    auto it = core_->channels.find(channelId);
    if (it == core_->channels.end()) return;
    channel = it->second;
  }
  if (payload.type == MESSAGE_TYPE_FILE) {
    auto message = std::make_shared<KivFileMessage>(payload);
    postChannelEvent(core_, channel, [fromId, message](IChannelEventHandler* h) {
      h->onFileMessageReceived(fromId.c_str(), message.get());
    });
    return;
  }
  auto message = std::make_shared<KivMessage>(payload);
  postChannelEvent(core_, channel, [fromId, message](IChannelEventHandler* h) {
    h->onMessageReceived(fromId.c_str(), message.get());
  });
}

// Membership changes for a channel not in the core's map are dropped, the same way as messages.
void KivService::memberChanged(const std::string& channelId, const std::string& userId, bool joined) {
  std::shared_ptr<KivChannelCore> channel;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    auto it = core_->channels.find(channelId);
    if (it == core_->channels.end()) return;
    channel = it->second;
  }
  postChannelEvent(core_, channel, [userId, joined](IChannelEventHandler* h) {
    if (joined) {
      h->onMemberJoined(userId.c_str());
    } else {
      h->onMemberLeft(userId.c_str());
    }
  });
}

// Ends any session, a pending log-in included, and reports ABORTED even when the service was
// already Out.
void KivService::loggedInElsewhere() {
  std::lock_guard<std::mutex> lock(core_->mutex);
  endSessionLocked();
  postServiceEvent(core_, [](IKivServiceEventHandler* h) {
    h->onConnectionStateChanged(CONNECTION_STATE_ABORTED, CONNECTION_CHANGE_REASON_REMOTE_LOGIN);
  });
}

void KivService::connectionLost() {
  std::lock_guard<std::mutex> lock(core_->mutex);
  // A log-in still waiting for its answer is told by its own failure.
  if (core_->session != KivServiceCore::Session::In) return;
  endSessionLocked();
  // ABORTED: the session is over and the service does not try to get it back; the user is
  // logged out, and the next login connects afresh.
  postServiceEvent(core_, [](IKivServiceEventHandler* h) {
    h->onConnectionStateChanged(CONNECTION_STATE_ABORTED, CONNECTION_CHANGE_REASON_INTERRUPTED);
  });
}

// Only a forced call failure returns a code. A forced result, taken even before the gate is
// checked, or a failed gate is reported through onJoinFailure while the call returns 0.
int KivService::channelJoin(const std::shared_ptr<KivChannelCore>& channel) {
  int code = 0;
  if (control::takeFailCall(hub::Op::Join, code)) return code;
  if (!control::takeFailResult(hub::Op::Join, code)) {
    code = sendGate(JOIN_CHANNEL_ERR_NOT_INITIALIZED, JOIN_CHANNEL_ERR_USER_NOT_LOGGED_IN);
  }
  if (code) {
    postChannelEvent(core_, channel, [code](IChannelEventHandler* h) { h->onJoinFailure(code); });
    return 0;
  }
  auto core = core_;
  // joined is set before the success event is posted, so a send made from onJoinSuccess already
  // passes the joined check.
  kivHub().join(channel->id, loggedInId(), this, [core, channel](int result) {
    if (result == 0) {
      std::lock_guard<std::mutex> lock(channel->mutex);
      channel->joined = true;
    }
    postChannelEvent(core, channel, [result](IChannelEventHandler* h) {
      if (result == 0) {
        h->onJoinSuccess();
      } else {
        h->onJoinFailure(result);
      }
    });
  });
  return 0;
}

// Follows the same pattern as channelJoin; the outcome, failures included, arrives as onLeave.
int KivService::channelLeave(const std::shared_ptr<KivChannelCore>& channel) {
  int code = 0;
  if (control::takeFailCall(hub::Op::Leave, code)) return code;
  if (!control::takeFailResult(hub::Op::Leave, code)) {
    code = sendGate(LEAVE_CHANNEL_ERR_NOT_INITIALIZED, LEAVE_CHANNEL_ERR_USER_NOT_LOGGED_IN);
  }
  if (code) {
    postChannelEvent(core_, channel, [code](IChannelEventHandler* h) { h->onLeave(code); });
    return 0;
  }
  auto core = core_;
  kivHub().leave(channel->id, this, [core, channel](int result) {
    if (result == 0) {
      std::lock_guard<std::mutex> lock(channel->mutex);
      channel->joined = false;
    }
    postChannelEvent(core, channel, [result](IChannelEventHandler* h) { h->onLeave(result); });
  });
  return 0;
}

int KivService::channelSend(const std::shared_ptr<KivChannelCore>& channel, const IMessage* message) {
  int code = 0;
  if (control::takeFailCall(hub::Op::SendChannel, code)) return code;
  code = sendGate(CHANNEL_MESSAGE_ERR_NOT_INITIALIZED, CHANNEL_MESSAGE_ERR_USER_NOT_LOGGED_IN);
  if (code) return code;
  KivPayload payload;
  // The same 32768-byte limit as peer messages.
  if (!kivPayloadOf(message, payload) || payload.data.size() > static_cast<size_t>(kMaxMessageBytes)) {
    return CHANNEL_MESSAGE_ERR_INVALID_MESSAGE;
  }
  {
    std::lock_guard<std::mutex> lock(channel->mutex);
    // Sending needs a joined channel; a leave, a session end or forgetting the channel clears
    // joined.
    if (!channel->joined) return CHANNEL_MESSAGE_ERR_FAILURE;
  }
  std::string from = loggedInId();
  hub::Sent sent;
  sent.toChannel = true;
  sent.from = from;
  sent.to = channel->id;
  sent.type = payload.type;
  sent.data = payload.data;
  sent.mediaId = payload.mediaId;
  sent.fileName = payload.fileName;
  long long entry = control::record(sent);
  long long id = payload.messageId;
  auto core = core_;
  auto answered = [core, channel, entry, id](int result) {
    control::setResult(entry, result);
    postChannelEvent(core, channel,
                     [id, result](IChannelEventHandler* h) { h->onSendMessageResult(id, result); });
  };
  int result = 0;
  if (control::takeFailResult(hub::Op::SendChannel, result)) {
    answered(result);
  } else {
    kivHub().sendToChannel(channel->id, this, from, payload, answered);
  }
  return 0;
}

// Uses the join error codes for its gate. The names pointers point into the ids held by the posted
// lambda, so they stay valid for the call.
int KivService::channelGetMembers(const std::shared_ptr<KivChannelCore>& channel) {
  int code = sendGate(JOIN_CHANNEL_ERR_NOT_INITIALIZED, JOIN_CHANNEL_ERR_USER_NOT_LOGGED_IN);
  if (code) return code;
  auto core = core_;
  kivHub().members(channel->id, [core, channel](int result, std::vector<std::string> ids) {
    postChannelEvent(core, channel, [ids, result](IChannelEventHandler* h) {
      std::vector<const char*> names;
      for (auto& id : ids) names.push_back(id.c_str());
      h->onGetMembers(names.data(), static_cast<int>(names.size()), result);
    });
  });
  return 0;
}

// Does nothing when the map holds a different record under this id, so an older KivChannel cannot
// remove a newer channel of the same id. A channel still joined is left at the hub, with no
// callback.
void KivService::channelForget(const std::shared_ptr<KivChannelCore>& channel) {
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    auto it = core_->channels.find(channel->id);
    if (it == core_->channels.end() || it->second != channel) return;
    core_->channels.erase(it);
  }
  bool joined = false;
  {
    std::lock_guard<std::mutex> lock(channel->mutex);
    joined = channel->joined;
    channel->joined = false;
  }
  if (joined) kivHub().leave(channel->id, this, nullptr);
}

// Empty unless the session is In; a Connecting session already has a uid but does not expose it.
std::string KivService::loggedInId() {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->session == KivServiceCore::Session::In ? core_->uid : std::string();
}

// Initialization is checked before the session, so an uninitialized service always reports
// notInitialized.
int KivService::sendGate(int notInitialized, int notLoggedIn) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (!core_->initialized) return notInitialized;
  if (core_->session != KivServiceCore::Session::In) return notLoggedIn;
  return 0;
}

// Call with core_->mutex held; it takes each channel's mutex inside it. Returns whether an In or
// Connecting session was ended, and marks every channel not joined without telling the hub.
bool KivService::endSessionLocked() {
  if (core_->session == KivServiceCore::Session::Out) return false;
  core_->session = KivServiceCore::Session::Out;
  core_->uid.clear();
  ++core_->serial;
  for (auto& channel : core_->channels) {
    std::lock_guard<std::mutex> lock(channel.second->mutex);
    channel.second->joined = false;
  }
  return true;
}

}  // namespace kiv
}  // namespace wexlo

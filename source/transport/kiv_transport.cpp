#include "transport/kiv_transport.h"

#include <string.h>

#include "qlog.h"
#include "transport/kiv_channel_handler.h"
#include "transport/kiv_message_delivery.h"
#include "utils/log_escape.h"

namespace wexlo {
namespace vek {
namespace {

using wexlo::kiv::IChannel;
using wexlo::kiv::IMessage;
using wexlo::kiv::SendMessageOptions;

// Codes without a text keep "ok".
const char* loginFailureText(int code) {
  switch (code) {
    case 1:
      return "unknown error";
    case 2:
      return "server reject";
    case 3:
      return "invalid login argument";
    case 4:
      return "invalid app id";
    case 5:
      return "invalid token";
    case 6:
      return "token expired";
    case 7:
      return "authorize fail";
    case 8:
      return "duplicated login";
    case 9:
      return "timeout";
    case 10:
      return "login too often";
    case 101:
      return "not initialized";
    default:
      return "ok";
  }
}

const char* peerMessageFailureText(int code) {
  switch (code) {
    case 1:
      return "fails to send the peer-to-peer message";
    case 2:
      return "timeout occurs when sending the peer-to-peer message";
    case 3:
      return "peer is offline";
    case 4:
      return "offline and does not receive this offline peer-to-peer message";
    case 5:
      return "send message too quickly";
    case 6:
      return "invalid user id";
    case 7:
      return "empty message or content is too long";
    case 8:
      return "imcompatible sdk version";
    case 101:
      return "kiv not initialized";
    case 102:
      return "send message without login";
    default:
      return "ok";
  }
}

}  // namespace

KIVTransport::KIVTransport(const std::string& appId, TransportCallback* callback)
    : app_id_(appId), trans_callback_(callback) {
  service_ = wexlo::kiv::createKivService();
  if (!service_) {
    VLOGF_ERROR("%s: createKivService fail", "KIVTransport");
    return;
  }
  int ret = service_->initialize(app_id_.c_str(), this);
  if (ret != 0) {
    VLOGF_ERROR("kiv.initialize fail, ret = %d", ret);
    return;
  }
  state_ = TS_INITIALIZED;
  if (trans_callback_) trans_callback_->onStateChanged(TS_INITIALIZED);
}

KIVTransport::~KIVTransport() {
  {
    std::lock_guard<std::mutex> lock(wait_mutex_);
    closing_ = true;
  }
  wait_cv_.notify_all();
  // Before the service goes: a file being handed on may still send its confirmation.
  file_worker_.stop();
  // A held channel is released here, so it neither leaks nor outlives its handler. It is not
  // left first: the owner is tearing us down and expects no leave result from it.
  {
    HeldChannel held;
    {
      std::lock_guard<std::mutex> lock(channel_mutex_);
      std::swap(channel_, held);
    }
  }
  if (service_) {
    service_->release(false);
    service_ = nullptr;
  }
}

bool KIVTransport::serviceReady() const {
  if (service_) return true;
  VLOG_ERROR("kiv not init");
  return false;
}

bool KIVTransport::login(const std::string& uid, const std::string& token) {
  if (!serviceReady()) return false;
  {
    std::lock_guard<std::mutex> lock(identity_mutex_);
    uid_ = uid;
    token_ = token;
  }
  // The token is a secret and stays out of the log; its length tells a missing one.
  VLOGF_INFO("%s: uid=%s, token length=%lu", "login", log_escape(uid).c_str(),
             static_cast<unsigned long>(token.size()));
  int ret = service_->login(token.c_str(), uid.c_str());
  if (ret != 0) {
    VLOGF_ERROR("login fail, ret = %d", ret);
    return false;
  }
  return true;
}

bool KIVTransport::logout() {
  if (!serviceReady()) return false;
  {
    std::lock_guard<std::mutex> lock(identity_mutex_);
    uid_.clear();
    token_.clear();
  }
  int ret = service_->logout();
  if (ret != 0) {
    VLOGF_ERROR("logout fail, ret = %d", ret);
    return false;
  }
  return true;
}

bool KIVTransport::joinChannel(const std::string& channelId) {
  if (!serviceReady()) return false;
  // One channel: a held one is left and released first.
  leaveChannel();
  HeldChannel joined;
  joined.handler = std::make_shared<KIVChannelHandler>(trans_callback_);
  {
    std::lock_guard<std::mutex> lock(identity_mutex_);
    channel_id_ = channelId;
  }
  joined.channel.reset(service_->createChannel(channelId.c_str(), joined.handler.get()));
  if (!joined.channel) {
    VLOG_ERROR("fail to create channel");
    return false;
  }
  int ret = joined.channel->join();
  if (ret != 0) {
    VLOGF_ERROR("fail to join channel, ret = %d", ret);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(channel_mutex_);
    std::swap(channel_, joined);
  }
  // A channel joined meanwhile by a call on another thread goes as a left one would.
  if (joined.channel) joined.channel->leave();
  return true;
}

bool KIVTransport::leaveChannel() {
  HeldChannel held;
  {
    std::lock_guard<std::mutex> lock(channel_mutex_);
    std::swap(channel_, held);
  }
  if (held.channel) held.channel->leave();
  return true;  // released here, outside the lock
}

IMessage* KIVTransport::makeMessage(const unsigned char* data, int len, const MessageEnds& ends) {
  if (len < 0 || (data == nullptr && len > 0)) {
    VLOGF_ERROR("invalid message, len = %d", len);
    return nullptr;
  }
  const unsigned char* bytes = data;
  int size = len;
  if (encryptor_) {
    // The cipher logs why it refuses, a message too long for the buffer included.
    if (encryptor_->process(data, len, ends, encrypt_buf_, sizeof(encrypt_buf_), size) != 0) return nullptr;
    bytes = encrypt_buf_;
  }
  IMessage* message = service_->createRawMessage(bytes, size);
  if (!message) VLOG_ERROR("fail to create raw message");
  return message;
}

bool KIVTransport::sendMessage(const char* where, const std::string& to, const unsigned char* data, int len,
                               const MessageEnds& ends, const std::function<int(IMessage*)>& send) {
  std::lock_guard<std::mutex> lock(send_mutex_);
  IMessage* message = makeMessage(data, len, ends);
  if (!message) return false;
  int ret = send(message);
  message->release();
  if (ret != 0) {
    VLOGF_WARN("fail to send to %s:%s, ret = %d", where, log_escape(to).c_str(), ret);
    return false;
  }
  return true;
}

bool KIVTransport::sendToPeer(const std::string& peerId, const unsigned char* data, int len) {
  if (!serviceReady()) return false;
  return sendMessage("peer", peerId, data, len, MessageEnds::toPeer(ownId(), peerId), [&](IMessage* message) {
    return service_->sendMessageToPeer(peerId.c_str(), message, SendMessageOptions());
  });
}

bool KIVTransport::sendToChannel(const std::string& name, const unsigned char* data, int len) {
  MessageEnds ends = MessageEnds::toChannelOf(ownId(), std::string());
  {
    std::lock_guard<std::mutex> lock(identity_mutex_);
    ends.to = channel_id_;
  }
  std::lock_guard<std::mutex> lock(channel_mutex_);
  if (!channel_.channel) {
    VLOG_ERROR("create channel first");
    return false;
  }
  // The name is only logged: the message goes to the joined channel.
  return sendMessage("channel", name, data, len, ends, [this](IMessage* message) {
    return channel_.channel->sendMessage(message, SendMessageOptions());
  });
}

bool KIVTransport::enableCrypto(const char* key, const char* iv, long long expire) {
  {
    std::lock_guard<std::mutex> lock(send_mutex_);
    encryptor_.reset(new Cipher(Cipher::ENCRYPT, key, iv, expire));
  }
  {
    std::lock_guard<std::mutex> lock(recv_mutex_);
    decryptor_.reset(new Cipher(Cipher::DECRYPT, key, iv, expire));
  }
  return false;
}

void KIVTransport::changeAppId(const std::string& appId) {
  std::lock_guard<std::mutex> lock(identity_mutex_);
  VLOGF_INFO("app id changed, %s => %s", app_id_.c_str(), appId.c_str());
  app_id_ = appId;
}

std::string KIVTransport::ownId() {
  std::lock_guard<std::mutex> lock(identity_mutex_);
  return uid_;
}

void KIVTransport::onLoginSuccess() {
  state_ = TS_LOGGED_IN;
  if (trans_callback_) trans_callback_->onLoginCallback(true, 0, "success");
}

void KIVTransport::onLoginFailure(int code) {
  if (trans_callback_) trans_callback_->onLoginCallback(false, code, loginFailureText(code));
}

void KIVTransport::onRenewTokenResult(const char* token, int code) {
  VLOGF_INFO("%s: token length=%lu, err=%d", "onRenewTokenResult",
             static_cast<unsigned long>(token ? strlen(token) : 0), code);
}

void KIVTransport::onTokenExpired() {
  VLOG_INFO("onTokenExpired");
}

void KIVTransport::onLogout(int code) {
  VLOGF_INFO("%s: err=%d", "onLogout", code);
}

void KIVTransport::onConnectionStateChanged(int state, int /*reason*/) {
  if (!trans_callback_) return;
  switch (state) {
    case wexlo::kiv::CONNECTION_STATE_DISCONNECTED:
    case wexlo::kiv::CONNECTION_STATE_RECONNECTING:
    case wexlo::kiv::CONNECTION_STATE_ABORTED:
      trans_callback_->onStateChanged(TS_INITIALIZED);
      break;
    case wexlo::kiv::CONNECTION_STATE_CONNECTED:
      trans_callback_->onStateChanged(TS_LOGGED_IN);
      break;
    default:
      break;
  }
}

void KIVTransport::onSendMessageResult(long long messageId, int code) {
  if (code == 0) return;
  VLOGF_WARN("%s: id=%llu, err=%d", "onSendMessageResult", static_cast<unsigned long long>(messageId), code);
  if (trans_callback_) trans_callback_->onSendMessageFail(code, peerMessageFailureText(code));
}

void deliverMessage(TransportCallback* callback, const MessageSource& source, const char* fromId,
                    const IMessage* message, const RawDelivery& deliverRaw) {
  if (!callback) {
    VLOG_ERROR(source.noCallbackText);
    return;
  }
  if (!message) {
    VLOGF_ERROR("empty %s message", source.name);
    return;
  }
  const char* from = fromId ? fromId : "";
  int type = message->getMessageType();
  if (type == wexlo::kiv::MESSAGE_TYPE_TEXT) {
    const char* text = message->getText();
    callback->onRecvTextMessage(from, text ? text : "");
  } else if (type == wexlo::kiv::MESSAGE_TYPE_RAW) {
    const char* data = message->getRawMessageData();
    int len = message->getRawMessageLength();
    if (len < 0 || (len > 0 && data == nullptr)) {
      VLOGF_ERROR("malformed raw %s message, length=%d", source.name, len);
    } else if (deliverRaw) {
      deliverRaw(from, data, len);
    } else {
      callback->onRecvBinaryMessage(from, data, static_cast<unsigned long>(len));
    }
  } else {
    VLOGF_ERROR("un-handled message type found: %d", type);
  }
}

void KIVTransport::onMessageReceivedFromPeer(const char* peerId, const IMessage* message) {
  deliverMessage(
      trans_callback_, {"peer", "trans_callback_ not initialized"}, peerId, message,
      [this](const char* from, const char* data, int len) { decipherAndDeliver(from, data, len); });
}

bool KIVTransport::deciphering() {
  std::lock_guard<std::mutex> lock(recv_mutex_);
  return decryptor_ != nullptr;
}

void KIVTransport::decipherAndDeliver(const char* peerId, const char* data, int len) {
  if (!deciphering()) {
    trans_callback_->onRecvBinaryMessage(peerId, data, static_cast<unsigned long>(len));
    return;
  }
  // Asked first: nobody the owner is not dealing with makes this side do cipher work, or
  // moves what it remembers.
  if (!trans_callback_->expectsRawMessageFrom(peerId)) {
    VLOGF_WARN("drop enciphered message from %s: not expected", log_escape(peerId).c_str());
    return;
  }
  const MessageEnds ends = MessageEnds::toPeer(peerId, ownId());
  // Deciphered into a buffer of this call's own, so the callback runs without the lock.
  unsigned char plain[kMaxEncipheredMessage];
  int n = 0;
  {
    std::lock_guard<std::mutex> lock(recv_mutex_);
    MessageNonce nonce;
    if (decryptor_->process(reinterpret_cast<const unsigned char*>(data), len, ends, plain, sizeof(plain), n,
                            &nonce) != 0)
      return;
    if (!replay_.admit(ends.from, nonce)) {
      VLOGF_WARN("drop enciphered message from %s: replayed", log_escape(peerId).c_str());
      return;
    }
  }
  trans_callback_->onRecvBinaryMessage(peerId, reinterpret_cast<const char*>(plain),
                                       static_cast<unsigned long>(n));
}

}  // namespace vek
}  // namespace wexlo

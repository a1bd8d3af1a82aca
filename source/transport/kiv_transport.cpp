#include "transport/kiv_transport.h"

#include <string.h>

#include "qlog.h"
#include "transport/kiv_channel_handler.h"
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
  // A held channel is released here, so it neither leaks nor outlives its handler. It is not
  // left first: the owner is tearing us down and expects no leave result from it.
  IChannel* channel = nullptr;
  {
    std::lock_guard<std::mutex> lock(channel_mutex_);
    channel = channel_;
    channel_ = nullptr;
  }
  if (channel) channel->release();
  if (service_) {
    service_->release(false);
    service_ = nullptr;
  }
  std::lock_guard<std::mutex> lock(channel_mutex_);
  channel_handler_.reset();
}

bool KIVTransport::login(const std::string& uid, const std::string& token) {
  if (!service_) {
    VLOG_ERROR("kiv not init");
    return false;
  }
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
  if (!service_) {
    VLOG_ERROR("kiv not init");
    return false;
  }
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
  if (!service_) {
    VLOG_ERROR("kiv not init");
    return false;
  }
  // One channel: a held one is left and released first, while its handler is still alive.
  leaveChannel();
  auto handler = std::make_shared<KIVChannelHandler>(trans_callback_);
  {
    std::lock_guard<std::mutex> lock(identity_mutex_);
    channel_id_ = channelId;
  }
  {
    std::lock_guard<std::mutex> lock(channel_mutex_);
    channel_handler_ = handler;
  }
  IChannel* channel = service_->createChannel(channelId.c_str(), handler.get());
  if (!channel) {
    VLOG_ERROR("fail to create channel");
    return false;
  }
  int ret = channel->join();
  if (ret != 0) {
    VLOGF_ERROR("fail to join channel, ret = %d", ret);
    channel->release();
    return false;
  }
  std::lock_guard<std::mutex> lock(channel_mutex_);
  channel_ = channel;
  return true;
}

bool KIVTransport::leaveChannel() {
  IChannel* channel = nullptr;
  {
    std::lock_guard<std::mutex> lock(channel_mutex_);
    channel = channel_;
    channel_ = nullptr;
  }
  // Outside the lock: the release waits for the channel's queued events, which may send.
  if (channel) {
    channel->leave();
    channel->release();
  }
  return true;
}

IMessage* KIVTransport::makeMessage(const unsigned char* data, int len) {
  if (len < 0 || (data == nullptr && len > 0)) {
    VLOGF_ERROR("invalid message, len = %d", len);
    return nullptr;
  }
  if (!encryptor_) {
    IMessage* message = service_->createRawMessage(data, len);
    if (!message) VLOG_ERROR("fail to create raw message");
    return message;
  }
  if (len > static_cast<int>(sizeof(encrypt_buf_))) {
    VLOGF_ERROR("message too long to encipher (%d > %d)", len, static_cast<int>(sizeof(encrypt_buf_)));
    return nullptr;
  }
  int n = 0;
  if (encryptor_->process(data, len, encrypt_buf_, n) != 0) return nullptr;
  IMessage* message = service_->createRawMessage(encrypt_buf_, n);
  if (!message) VLOG_ERROR("fail to create raw message");
  return message;
}

bool KIVTransport::sendToPeer(const std::string& peerId, const unsigned char* data, int len) {
  if (!service_) {
    VLOG_ERROR("kiv not init");
    return false;
  }
  std::lock_guard<std::mutex> lock(send_mutex_);
  IMessage* message = makeMessage(data, len);
  if (!message) return false;
  int ret = service_->sendMessageToPeer(peerId.c_str(), message, SendMessageOptions());
  message->release();
  if (ret != 0) {
    VLOGF_WARN("fail to send to peer:%s, ret = %d", log_escape(peerId).c_str(), ret);
    return false;
  }
  return true;
}

bool KIVTransport::sendToChannel(const std::string& name, const unsigned char* data, int len) {
  std::lock_guard<std::mutex> channelLock(channel_mutex_);
  if (!channel_) {
    VLOG_ERROR("create channel first");
    return false;
  }
  std::lock_guard<std::mutex> sendLock(send_mutex_);
  IMessage* message = makeMessage(data, len);
  if (!message) return false;
  int ret = channel_->sendMessage(message, SendMessageOptions());
  message->release();
  if (ret != 0) {
    VLOGF_WARN("fail to send to channel:%s, ret = %d", log_escape(name).c_str(), ret);
    return false;
  }
  return true;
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

void KIVTransport::onMessageReceivedFromPeer(const char* peerId, const wexlo::kiv::IMessage* message) {
  if (!trans_callback_) {
    VLOG_ERROR("trans_callback_ not initialized");
    return;
  }
  if (!message) {
    VLOG_ERROR("empty peer message");
    return;
  }
  const char* from = peerId ? peerId : "";
  int type = message->getMessageType();
  if (type == wexlo::kiv::MESSAGE_TYPE_TEXT) {
    const char* text = message->getText();
    trans_callback_->onRecvTextMessage(from, text ? text : "");
  } else if (type == wexlo::kiv::MESSAGE_TYPE_RAW) {
    deliverRaw(from, message->getRawMessageData(), message->getRawMessageLength());
  } else {
    VLOGF_ERROR("un-handled message type found: %d", type);
  }
}

void KIVTransport::deliverRaw(const char* peerId, const char* data, int len) {
  if (len < 0 || (len > 0 && data == nullptr)) {
    VLOGF_ERROR("malformed raw peer message, length=%d", len);
    return;
  }
  unsigned char plain[sizeof(decrypt_buf_)];
  int n = 0;
  {
    std::lock_guard<std::mutex> lock(recv_mutex_);
    if (decryptor_) {
      if (len > static_cast<int>(sizeof(decrypt_buf_))) {
        VLOGF_ERROR("message too long to decipher (%d > %d)", len, static_cast<int>(sizeof(decrypt_buf_)));
        return;
      }
      if (decryptor_->process(reinterpret_cast<const unsigned char*>(data), len, decrypt_buf_, n) != 0)
        return;
      // Delivered from a copy, so the callback runs without the lock.
      memcpy(plain, decrypt_buf_, static_cast<size_t>(n));
      data = reinterpret_cast<const char*>(plain);
      len = n;
    }
  }
  trans_callback_->onRecvBinaryMessage(peerId, data, static_cast<unsigned long>(len));
}

}  // namespace vek
}  // namespace wexlo

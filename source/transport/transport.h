// The seam between the engine and the messaging transport: what the engine calls, how the
// transport reports back, and the transport's state.
#pragma once

#include <cstdint>
#include <string>

#include "proto/input_records.h"

namespace wexlo {
namespace vek {

enum TransportState : int32_t {
  TS_UNINITIALIZE = 0,
  TS_INITIALIZED = 1,
  TS_LOGGED_IN = 2,
  TS_LOGGED_OUT = 3,
  TS_CONNECTED = 4,
  TS_DISCONNECT = 5,
};

// The text the engine attaches when it reports a state to the application; a value outside
// the enumeration gets an empty text.
inline const char* transportStateText(TransportState state) {
  switch (state) {
    case TS_UNINITIALIZE:
      return "Uninitialize";
    case TS_INITIALIZED:
      return "initialized";
    case TS_LOGGED_IN:
      return "Logged in";
    case TS_LOGGED_OUT:
      return "Logged out";
    case TS_CONNECTED:
      return "Connected";
    case TS_DISCONNECT:
      return "Disconnect";
  }
  return "";
}

// How an attempt to send a file ended: its upload started, or it was refused for the file
// or by the service, or because another file is still being sent.
enum FileUploadStart {
  FUS_STARTED = 0,
  FUS_REFUSED = 1,
  FUS_BUSY = 2,
};

// Operations return true when the messaging service accepted the request (its outcome may
// still arrive through TransportCallback) and false when it was refused, already logged.
class Transport {
 public:
  virtual ~Transport() {}

  virtual bool login(const std::string& uid, const std::string& token) = 0;
  virtual bool logout() = 0;
  virtual bool joinChannel(const std::string& channelId) = 0;
  virtual bool leaveChannel() = 0;
  virtual bool sendToPeer(const std::string& peerId, const unsigned char* data, int len) = 0;
  virtual bool sendToChannel(const std::string& name, const unsigned char* data, int len) = 0;
  virtual TransportState state() const = 0;
  virtual bool sendFileToPeer(const std::string& peerId, const std::string& path) = 0;
  virtual bool enableCrypto(const char* key, const char* iv, long long expire) = 0;
  virtual bool mouseEvent(MouseEventDataItem& item) = 0;
  virtual bool keyboardEvent(KeyboardEventDataItem& item) = 0;
  // sendFileToPeer with the reason of a refusal. Declared after the eleven operations so
  // that their slots stay where they were.
  virtual FileUploadStart startFileUpload(const std::string& peerId, const std::string& path) {
    return sendFileToPeer(peerId, path) ? FUS_STARTED : FUS_REFUSED;
  }
};

// Reports from a transport to its owner. Every report but the state report made while the
// transport is being constructed arrives on a messaging-service thread. Pointers and strings
// are valid only for the duration of the call.
class TransportCallback {
 public:
  virtual ~TransportCallback() {}

  virtual void onLoginCallback(bool /*ok*/, int /*code*/, const std::string& /*msg*/) {}
  virtual void onJoinCallback(bool /*ok*/, int /*code*/, const std::string& /*msg*/) {}
  virtual void onLeaveCallback(int /*code*/, const std::string& /*msg*/) {}
  virtual void onStateChanged(const TransportState& /*state*/) {}
  virtual void onSendMessageFail(int /*code*/, const std::string& /*msg*/) {}
  virtual void onRecvTextMessage(const char* /*fromId*/, const std::string& /*text*/) {}
  // The bytes are the sender's exactly, zeros included, taken by len.
  virtual void onRecvBinaryMessage(const char* /*fromId*/, const char* /*data*/, unsigned long /*len*/) {}
  // The file is downloaded, present at localPath and on the clipboard.
  virtual void onRecvFileMessage(const char* /*peerId*/, const std::string& /*localPath*/) {}
  virtual void onUploadFileResult(int /*code*/, const std::string& /*msg*/) {}
  virtual void onDownloadFileResult(int /*code*/, const std::string& /*msg*/) {}
  // Asked before a received file is downloaded and again before it is handed on: the owner
  // may refuse files from anyone but the peer it works with, since an accepted file lands on
  // the clipboard and is pasted.
  // Declared after the ten reports so that their slots stay where applications expect them.
  virtual bool acceptsFileFrom(const char* /*peerId*/) { return true; }
  // Asked, while messages are enciphered, before a raw peer message is deciphered: the owner
  // names the senders it deals with, so that nobody else's bytes cost cipher work.
  virtual bool expectsRawMessageFrom(const char* /*peerId*/) { return true; }
};

}  // namespace vek
}  // namespace wexlo

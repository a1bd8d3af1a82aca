// The transport over the messaging service: log-in, one channel, raw packets to a peer or
// the channel, pasted files by upload and download, and an optional message cipher.
#pragma once

#include <WexloKivKit/WexloKivKit.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "transport/transport.h"
#include "utils/cipher.h"
#include "utils/paste_constants.h"

namespace wexlo {
namespace vek {

// Codes of the download result for a received file that this side refuses, apart from the
// service's own download codes; each comes with a text naming the cause.
enum ReceivedFileRefusal {
  RFR_NOT_FROM_PEER = 91,   // the sender is not the current peer
  RFR_NAME_NOT_PLAIN = 92,  // empty, ".", "..", or with a path separator
  RFR_NAME_TOO_LONG = 93,   // more than 254 characters
  RFR_TOO_LARGE = 94,       // 30,000,000 bytes or more
  RFR_NO_SAFE_PLACE = 95,   // no private directory, or the name taken by other than a file
};
const char* receivedFileRefusalText(ReceivedFileRefusal refusal);

// The part of path after its last '/' or '\\' into out, which must hold kRawNameSize
// bytes. -1 for a path without a separator or a name longer than 254 characters.
int get_raw_filename(const char* path, char* out);

class KIVTransport : public Transport, public wexlo::kiv::IKivServiceEventHandler {
 public:
  // How long a download result waits for its file to appear, unless the owner says otherwise.
  static constexpr std::chrono::milliseconds kDownloadWait{30000};

  // Reports TS_INITIALIZED to callback, on this thread, once the service is ready.
  KIVTransport(const std::string& appId, TransportCallback* callback,
               std::chrono::milliseconds downloadWait = kDownloadWait);
  ~KIVTransport() override;
  KIVTransport(const KIVTransport&) = delete;
  KIVTransport& operator=(const KIVTransport&) = delete;

  bool login(const std::string& uid, const std::string& token) override;
  bool logout() override;
  bool joinChannel(const std::string& channelId) override;
  bool leaveChannel() override;
  bool sendToPeer(const std::string& peerId, const unsigned char* data, int len) override;
  bool sendToChannel(const std::string& name, const unsigned char* data, int len) override;
  TransportState state() const override { return state_.load(); }
  bool sendFileToPeer(const std::string& peerId, const std::string& path) override;
  // Always false, also when both ciphers were made.
  bool enableCrypto(const char* key, const char* iv, long long expire) override;
  bool mouseEvent(MouseEventDataItem& /*item*/) override { return true; }
  bool keyboardEvent(KeyboardEventDataItem& /*item*/) override { return true; }

  void onLoginSuccess() override;
  void onLoginFailure(int code) override;
  void onRenewTokenResult(const char* token, int code) override;
  void onTokenExpired() override;
  void onLogout(int code) override;
  void onConnectionStateChanged(int state, int reason) override;
  void onSendMessageResult(long long messageId, int code) override;
  void onMessageReceivedFromPeer(const char* peerId, const wexlo::kiv::IMessage* message) override;
  void onFileMessageReceivedFromPeer(const char* peerId, const wexlo::kiv::IFileMessage* message) override;
  void onFileMediaUploadResult(long long requestId, wexlo::kiv::IFileMessage* message, int code) override;
  void onMediaDownloadToFileResult(long long requestId, int code) override;

  // The service is not initialised again.
  void changeAppId(const std::string& appId);

 private:
  // False, with the line every call refused for want of a service logs.
  bool serviceReady() const;
  // The message for data: the bytes themselves, or their enciphered form. Null when
  // refused (already logged). Called with send_mutex_ held.
  wexlo::kiv::IMessage* makeMessage(const unsigned char* data, int len);
  // Makes the message for data and hands it to send (a peer's or the channel's); where and
  // to name the addressee in the log line of a refusal.
  bool sendMessage(const char* where, const std::string& to, const unsigned char* data, int len,
                   const std::function<int(wexlo::kiv::IMessage*)>& send);
  void decipherAndDeliver(const char* peerId, const char* data, int len);
  // True once path exists; false when the wait ran out or the transport is closing.
  bool waitForFile(const std::string& path);
  void confirmPaste(const std::string& peer);
  // Logs and reports a received file refused here as a failed download.
  void refuseReceivedFile(ReceivedFileRefusal refusal, const std::string& detail);
  std::string ownId();

  // Guards app_id_, channel_id_, uid_ and token_: set on the application's thread, read on
  // the service's.
  std::mutex identity_mutex_;
  std::string app_id_;
  std::string channel_id_;
  std::string uid_;
  std::string token_;
  std::atomic<TransportState> state_{TS_UNINITIALIZE};
  // One file transfer at a time; its events come on the service's thread.
  std::mutex transfer_mutex_;
  std::string file_peer_;
  std::string rawname_;
  // Sends share the encryptor's stream and buffer: held from enciphering to the send, so
  // the receiver sees the stream in order.
  std::mutex send_mutex_;
  std::unique_ptr<Cipher> encryptor_;
  std::mutex recv_mutex_;
  std::unique_ptr<Cipher> decryptor_;
  struct ChannelRelease {
    void operator()(wexlo::kiv::IChannel* channel) const { channel->release(); }
  };
  // A channel with the handler the service calls for it. Going out of scope releases the
  // channel (which waits for its events, queued or running), then drops the handler: never
  // under a lock, as those events may call back into this transport.
  struct HeldChannel {
    std::shared_ptr<wexlo::kiv::IChannelEventHandler> handler;  // declared first: goes last
    std::unique_ptr<wexlo::kiv::IChannel, ChannelRelease> channel;
  };

  // Guards channel_ against a send from the dispatcher's thread and a join or leave on
  // another; never held while a channel is released.
  std::mutex channel_mutex_;
  HeldChannel channel_;
  TransportCallback* const trans_callback_;
  wexlo::kiv::IKivService* service_ = nullptr;
  unsigned char encrypt_buf_[1024];
  unsigned char decrypt_buf_[1024];
  // Wakes a download wait when the transport goes away.
  std::mutex wait_mutex_;
  std::condition_variable wait_cv_;
  bool closing_ = false;
  const std::chrono::milliseconds download_wait_;
};

}  // namespace vek
}  // namespace wexlo

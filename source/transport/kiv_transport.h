// The transport over the messaging service: log-in, one channel, raw packets to a peer or
// the channel, pasted files by upload and download, and an optional message cipher.
#pragma once

#include <WexloKivKit/WexloKivKit.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "transport/received_file_refusals.h"
#include "transport/task_worker.h"
#include "transport/transport.h"
#include "utils/cipher.h"
#include "utils/cipher_replay.h"
#include "utils/paste_constants.h"

namespace wexlo {
namespace vek {

// The part of path after its last '/' or '\\' into out, which must hold kRawNameSize
// bytes. -1 for a path without a separator or a name longer than 254 bytes.
int get_raw_filename(const char* path, char* out);

// Milliseconds that the wait for a downloaded file lasts when set; negative (the default):
// kDownloadWait. Only tests set it, through KIVTransportTesting (kiv_transport_testing.h).
extern std::atomic<long long> g_download_wait_ms;

// Files travel one upload and one download at a time, each transfer a record of its own
// matched to its outcome by the service's request id. Received files wait their turn; a
// downloaded file is waited for and handed on by a thread of the transport's own, so the
// service's threads go on delivering messages meanwhile. Its reports come on that thread
// too; the owner never destroys the transport from inside one of them.
class KIVTransport : public Transport, public wexlo::kiv::IKivServiceEventHandler {
 public:
  // How long a successful download waits for its file to appear.
  static constexpr std::chrono::milliseconds kDownloadWait{30000};
  // The longest message the cipher takes: every packet but a text paste fits.
  static constexpr int kMaxEncipheredMessage = 1024;
  // Received files that may wait behind the one being downloaded.
  static constexpr size_t kMaxWaitingFiles = 8;

  // Reports TS_INITIALIZED to callback, on this thread, once the service is ready.
  KIVTransport(const std::string& appId, TransportCallback* callback);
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
  bool sendFileToPeer(const std::string& peerId, const std::string& path) override {
    return startFileUpload(peerId, path) == FUS_STARTED;
  }
  // FUS_BUSY while an earlier upload has not had its result.
  FileUploadStart startFileUpload(const std::string& peerId, const std::string& path) override;
  // From now on raw peer and channel messages go sealed, and raw peer messages are taken
  // only sealed, from a sender the owner expects, once each. Always false, also when both
  // ciphers were made.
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
  friend class KIVTransportTesting;
  // False, with the line every call refused for want of a service logs.
  bool serviceReady() const;
  // The message for data: the bytes themselves, or their form sealed for ends. Null when
  // refused (already logged). Called with send_mutex_ held.
  wexlo::kiv::IMessage* makeMessage(const unsigned char* data, int len, const MessageEnds& ends);
  // Makes the message for data and hands it to send (a peer's or the channel's); where and
  // to name the addressee in the log line of a refusal.
  bool sendMessage(const char* where, const std::string& to, const unsigned char* data, int len,
                   const MessageEnds& ends, const std::function<int(wexlo::kiv::IMessage*)>& send);
  bool deciphering();
  void decipherAndDeliver(const char* peerId, const char* data, int len);

  // A transfer's record, and the service's request for it once that is known.
  struct Transfer {
    uint64_t serial = 0;
    bool requested = false;  // requestId is known
    long long requestId = 0;
    // One transfer of a kind runs at a time: a result that comes before its request id is
    // known can only be its own.
    bool ownsResult(long long id) const { return !requested || requestId == id; }
  };
  // A file on its way out: from the start of its upload to the upload's result.
  struct SentFile : Transfer {
    std::string peer;
    std::string name;  // its base name, which the file message carries
  };
  // A file on its way in: waiting its turn, then downloading, then handed on.
  struct ReceivedFile : Transfer {
    bool downloaded = false;  // its result came: the worker hands it on
    std::string peer;
    std::string name;
    std::string mediaId;
    std::string path;  // where it is downloaded to, once its turn has come
  };
  // Downloads the next waiting file when none is downloading.
  void startNextDownload();
  // On the file worker: waits for the downloaded file, checks it and hands it on.
  void finishDownload(const ReceivedFile& file);
  // The download of serial is over: the next waiting file may go.
  void endDownload(uint64_t serial);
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
  // The transfers: set on the application's thread, the service's and the file worker.
  std::mutex transfer_mutex_;
  uint64_t transfer_serial_ = 0;
  std::optional<SentFile> upload_;
  std::optional<ReceivedFile> download_;
  std::deque<ReceivedFile> waiting_files_;
  // Sends share the encryptor's context and buffer.
  std::mutex send_mutex_;
  std::unique_ptr<Cipher> encryptor_;
  // Guards decryptor_ and replay_. What was taken is kept across enableCrypto, so a new
  // cipher does not take an old message again.
  std::mutex recv_mutex_;
  std::unique_ptr<Cipher> decryptor_;
  ReplayGuard replay_;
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
  unsigned char encrypt_buf_[kMaxEncipheredMessage + Cipher::kOverhead];
  // Wakes a download wait when the transport goes away.
  std::mutex wait_mutex_;
  std::condition_variable wait_cv_;
  std::atomic<bool> closing_{false};
  // Waits for downloaded files and hands them on; stopped first when the transport goes.
  TaskWorker file_worker_;
};

}  // namespace vek
}  // namespace wexlo

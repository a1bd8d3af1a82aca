// Pasted files: the sender uploads and offers a file message, the receiver downloads it into
// a directory of its own, puts it on the clipboard and confirms the paste.
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "os/sysop.h"
#include "proto/msg_factory.h"
#include "qlog.h"
#include "transport/kiv_transport.h"
#include "utils/log_escape.h"

namespace wexlo {
namespace vek {
namespace {

const char* downloadFailureText(int code) {
  switch (code) {
    case 1:
    case 2:
      return "Unknown common failure";
    case 3:
      return "timeout";
    case 4:
      return "expired or media not exists";
    case 5:
      return "media too large";
    case 6:
      return "interrupted";
    case 101:
      return "kiv not initialized";
    case 102:
      return "login first";
    default:
      return "unknown errors";
  }
}

// The download result's code when the downloaded file never appeared.
const int kDownloadTimeout = 3;

std::chrono::milliseconds downloadWait() {
  long long set = g_download_wait_ms.load();
  return set < 0 ? KIVTransport::kDownloadWait : std::chrono::milliseconds(set);
}

// Takes in the service's answer to the request for the transfer of serial: the request id
// when it took the request, and the record dropped when it refused. The result may have come
// already: only a record still this transfer's is touched. transfer_mutex_ held.
template <class File>
void noteRequest(std::optional<File>& record, uint64_t serial, int ret, long long requestId) {
  if (!record || record->serial != serial) return;
  if (ret != 0) {
    record.reset();
  } else if (!record->requested) {
    record->requested = true;
    record->requestId = requestId;
  }
}

}  // namespace

std::atomic<long long> g_download_wait_ms{-1};

int get_raw_filename(const char* path, char* out) {
  if (path == nullptr || out == nullptr) return -1;
  const char* separator = nullptr;
  for (const char* p = path + strlen(path); p != path;) {
    --p;
    if (*p == '/' || *p == '\\') {
      separator = p;
      break;
    }
  }
  if (separator == nullptr) return -1;
  const char* name = separator + 1;
  size_t length = strlen(name);
  if (length > kRawNameSize - 1) {
    VLOGF_ERROR("file name too long (%lu > %lu)", static_cast<unsigned long>(length),
                static_cast<unsigned long>(kRawNameSize - 1));
    return -1;
  }
  memcpy(out, name, length);
  out[length] = '\0';
  return 0;
}

FileUploadStart KIVTransport::startFileUpload(const std::string& peerId, const std::string& path) {
  VLOGF_INFO("%s: %s", "sendFileToPeer", path.c_str());
  if (!serviceReady()) return FUS_REFUSED;
  char rawname[kRawNameSize] = {0};
  if (get_raw_filename(path.c_str(), rawname) == -1) {
    VLOGF_ERROR("fail to get rawname of `%s`", path.c_str());
    return FUS_REFUSED;
  }
  int size = Environment::file()->get_file_size(path);
  if (size >= kMaxFileBytes) {
    VLOGF_ERROR("file size out of limitation:%s", path.c_str());
    return FUS_REFUSED;
  }
  uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    if (upload_) {
      VLOGF_ERROR("a file is still being sent (%s), refused: %s", log_escape(upload_->name).c_str(),
                  log_escape(path).c_str());
      return FUS_BUSY;
    }
    serial = ++transfer_serial_;
    SentFile file;
    file.serial = serial;
    file.peer = peerId;
    file.name = rawname;
    upload_ = file;
  }
  VLOGF_INFO("%s ==> %s", path.c_str(), rawname);
  long long requestId = 0;
  int ret = service_->createFileMessageByUploading(path.c_str(), requestId);
  {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    noteRequest(upload_, serial, ret, requestId);
  }
  if (ret != 0) {
    VLOG_ERROR("fail to createFileMessageByUploading");
    return FUS_REFUSED;
  }
  return FUS_STARTED;
}

void KIVTransport::onFileMediaUploadResult(long long requestId, wexlo::kiv::IFileMessage* message, int code) {
  VLOGF_INFO("%s: reqId:%lld, code:%d", "onFileMediaUploadResult", requestId, code);
  SentFile sent;
  {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    if (!upload_ || !upload_->ownsResult(requestId)) {
      VLOGF_WARN("upload result of no upload under way, reqId:%lld", requestId);
      return;
    }
    sent = std::move(*upload_);
    upload_.reset();
  }
  if (sent.name.empty()) {
    VLOG_ERROR("rawname is null");
    return;
  }
  if (!message) {
    VLOGF_ERROR("EMPTY FILE CONTENT DETECTED:%s", log_escape(sent.name).c_str());
    if (trans_callback_) trans_callback_->onUploadFileResult(99, "empty file content detected");
    return;
  }
  message->setFileName(sent.name.c_str());
  int ret = service_->sendMessageToPeer(sent.peer.c_str(), message);
  if (ret != 0) {
    const char* name = message->getFileName();
    VLOGF_ERROR("fail to send file message to peer, %s", log_escape(name ? name : "").c_str());
    if (trans_callback_) trans_callback_->onUploadFileResult(ret, "upload fail");
    return;
  }
  if (trans_callback_) trans_callback_->onUploadFileResult(0, "upload successfully");
}

void KIVTransport::refuseReceivedFile(ReceivedFileRefusal refusal, const std::string& detail) {
  const char* text = receivedFileRefusalText(refusal);
  VLOGF_ERROR("%s: %s", text, log_escape(detail).c_str());
  if (trans_callback_) trans_callback_->onDownloadFileResult(refusal, text);
}

void KIVTransport::onFileMessageReceivedFromPeer(const char* peerId,
                                                 const wexlo::kiv::IFileMessage* message) {
  std::string peer = peerId ? peerId : "";
  VLOGF_INFO("%s: peer:%s", "onFileMessageReceivedFromPeer", log_escape(peer).c_str());
  if (!message) {
    VLOG_ERROR("empty file message");
    return;
  }
  const char* mediaId = message->getMediaId();
  if (!service_) return;
  if (trans_callback_ && !trans_callback_->acceptsFileFrom(peer.c_str())) {
    refuseReceivedFile(RFR_NOT_FROM_PEER, peer);
    return;
  }
  const char* fileName = message->getFileName();
  std::string name = fileName ? fileName : "";
  ReceivedFileRefusal refusal = checkReceivedFileName(name);
  if (refusal != RFR_NONE) {
    refuseReceivedFile(refusal, refusal == RFR_NAME_TOO_LONG ? name.substr(0, 64) + "..." : name);
    return;
  }
  // Where the service says the size, a file the sender itself would refuse is not fetched.
  if (message->getSize() >= kMaxFileBytes) {
    refuseReceivedFile(RFR_TOO_LARGE, name + ", " + std::to_string(message->getSize()) + " bytes");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    if (download_ && waiting_files_.size() >= kMaxWaitingFiles) {
      refusal = RFR_TOO_MANY_WAITING;
    } else {
      ReceivedFile file;
      file.peer = peer;
      file.name = name;
      file.mediaId = mediaId ? mediaId : "";
      waiting_files_.push_back(std::move(file));
    }
  }
  if (refusal != RFR_NONE) {
    refuseReceivedFile(refusal, name);
    return;
  }
  startNextDownload();
}

void KIVTransport::startNextDownload() {
  for (;;) {
    ReceivedFile next;
    {
      std::lock_guard<std::mutex> lock(transfer_mutex_);
      if (closing_ || download_ || waiting_files_.empty()) return;
      next = std::move(waiting_files_.front());
      waiting_files_.pop_front();
      next.serial = ++transfer_serial_;
      download_ = next;
    }
    // Only now, in its turn: the target replaces an earlier file of the same name.
    std::string path;
    if (Environment::file()->get_temp_file(next.name, path) != 0 || path.empty()) {
      endDownload(next.serial);
      refuseReceivedFile(RFR_NO_SAFE_PLACE, next.name);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(transfer_mutex_);
      if (download_ && download_->serial == next.serial) download_->path = path;
    }
    long long requestId = 0;
    int ret = service_->downloadMediaToFile(next.mediaId.c_str(), path.c_str(), requestId);
    {
      std::lock_guard<std::mutex> lock(transfer_mutex_);
      noteRequest(download_, next.serial, ret, requestId);
    }
    if (ret == 0) return;
    VLOGF_ERROR("fail to downloadMediaToFile, %d", ret);
  }
}

void KIVTransport::endDownload(uint64_t serial) {
  std::lock_guard<std::mutex> lock(transfer_mutex_);
  if (download_ && download_->serial == serial) download_.reset();
}

void KIVTransport::onMediaDownloadToFileResult(long long requestId, int code) {
  ReceivedFile file;
  {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    if (!download_ || download_->downloaded || !download_->ownsResult(requestId)) {
      VLOGF_WARN("download result of no download under way, reqId:%lld, code:%d", requestId, code);
      return;
    }
    if (code == 0) download_->downloaded = true;
    file = *download_;
    if (code != 0) download_.reset();
  }
  if (code != 0) {
    if (trans_callback_) trans_callback_->onDownloadFileResult(code, downloadFailureText(code));
    startNextDownload();
    return;
  }
  // The wait for the file is no business of the service's thread.
  if (!file_worker_.post([this, file] { finishDownload(file); })) {
    VLOGF_WARN("download abandoned on close, %s", log_escape(file.path).c_str());
  }
}

void KIVTransport::finishDownload(const ReceivedFile& file) {
  const std::string& path = file.path;
  if (!waitForFile(path)) {
    if (closing_) {
      VLOGF_WARN("download abandoned on close, %s", log_escape(path).c_str());
      return;
    }
    VLOGF_ERROR("downloaded file never appeared, %s", log_escape(path).c_str());
    if (trans_callback_)
      trans_callback_->onDownloadFileResult(kDownloadTimeout, downloadFailureText(kDownloadTimeout));
  } else if (int size = Environment::file()->get_file_size(path); size >= kMaxFileBytes) {
    // Whatever size the offer named, or none.
    Environment::file()->remove(path);
    refuseReceivedFile(RFR_TOO_LARGE, path + ", " + std::to_string(size) + " bytes");
  } else if (trans_callback_ && !trans_callback_->acceptsFileFrom(file.peer.c_str())) {
    // Asked again: the sender's control may have ended while the file was on its way.
    Environment::file()->remove(path);
    refuseReceivedFile(RFR_NOT_FROM_PEER, file.peer);
  } else {
    VLOGF_INFO("download success, %s", log_escape(path).c_str());
    Environment::clipboard()->set_clipboard_content(true, path);
    if (trans_callback_) trans_callback_->onRecvFileMessage(file.peer.c_str(), path);
    confirmPaste(file.peer);
  }
  endDownload(file.serial);
  startNextDownload();
}

bool KIVTransport::waitForFile(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + downloadWait();
  std::unique_lock<std::mutex> lock(wait_mutex_);
  while (!Environment::file()->exists(path)) {
    auto now = std::chrono::steady_clock::now();
    if (closing_ || now >= deadline) return false;
    // Checked once a second, and at once when the transport goes away.
    wait_cv_.wait_until(lock, std::min(now + std::chrono::seconds(1), deadline),
                        [this] { return closing_.load(); });
  }
  return true;
}

void KIVTransport::confirmPaste(const std::string& peer) {
  std::string uid = ownId();
  if (uid.empty()) return;
  char buf[MessageFactory::kControlBufferSize] = {0};
  size_t length = 0;
  if (MessageFactory::createResRemotePasteMessage(buf, length, uid.c_str()) != 0) {
    VLOG_ERROR("serialize res remote paste fail");
    return;
  }
  if (!sendToPeer(peer, reinterpret_cast<const unsigned char*>(buf), static_cast<int>(length))) {
    VLOG_ERROR("fail to res paste info to peer");
  }
}

}  // namespace vek
}  // namespace wexlo

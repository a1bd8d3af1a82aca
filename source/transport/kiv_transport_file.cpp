// Pasted files: the sender uploads and offers a file message, the receiver downloads it into
// a directory of its own, puts it on the clipboard and confirms the paste.
#include <string.h>

#include <algorithm>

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

// A name from a peer must stay a plain name inside the directory it lands in.
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

}  // namespace

const char* receivedFileRefusalText(ReceivedFileRefusal refusal) {
  switch (refusal) {
    case RFR_NOT_FROM_PEER:
      return "file refused: the sender is not the current peer";
    case RFR_NAME_NOT_PLAIN:
      return "file refused: the name is not a plain file name";
    case RFR_NAME_TOO_LONG:
      return "file refused: the name is longer than 254 characters";
    case RFR_TOO_LARGE:
      return "file refused: the size exceeds the 30 MB limit";
    case RFR_NO_SAFE_PLACE:
      return "file refused: no private place to write it";
  }
  return "file refused";
}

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

bool KIVTransport::sendFileToPeer(const std::string& peerId, const std::string& path) {
  VLOGF_INFO("%s: %s", "sendFileToPeer", path.c_str());
  if (!serviceReady()) return false;
  {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    file_peer_ = peerId;
  }
  char rawname[kRawNameSize] = {0};
  if (get_raw_filename(path.c_str(), rawname) == -1) {
    VLOGF_ERROR("fail to get rawname of `%s`", path.c_str());
    return false;
  }
  int size = Environment::file()->get_file_size(path);
  if (size >= kMaxFileBytes) {
    VLOGF_ERROR("file size out of limitation:%s", path.c_str());
    return false;
  }
  VLOGF_INFO("%s ==> %s", path.c_str(), rawname);
  {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    rawname_ = rawname;
  }
  long long requestId = 0;
  if (service_->createFileMessageByUploading(path.c_str(), requestId) != 0) {
    VLOG_ERROR("fail to createFileMessageByUploading");
    return false;
  }
  return true;
}

void KIVTransport::onFileMediaUploadResult(long long requestId, wexlo::kiv::IFileMessage* message, int code) {
  VLOGF_INFO("%s: reqId:%lld, code:%d", "onFileMediaUploadResult", requestId, code);
  std::string peer;
  std::string rawname;
  {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    if (file_peer_.empty() || !service_) return;
    if (rawname_.empty()) {
      VLOG_ERROR("rawname is null");
      return;
    }
    rawname = rawname_;
    rawname_.clear();
    if (message) {
      peer = file_peer_;
      file_peer_.clear();
    }
  }
  if (!message) {
    VLOGF_ERROR("EMPTY FILE CONTENT DETECTED:%s", rawname.c_str());
    if (trans_callback_) trans_callback_->onUploadFileResult(99, "empty file content detected");
    return;
  }
  message->setFileName(rawname.c_str());
  int ret = service_->sendMessageToPeer(peer.c_str(), message);
  if (ret != 0) {
    const char* name = message->getFileName();
    VLOGF_ERROR("fail to send file message to peer, %s", name ? name : "");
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
  if (!isPlainFileName(name)) {
    refuseReceivedFile(RFR_NAME_NOT_PLAIN, name);
    return;
  }
  if (name.size() > kRawNameSize - 1) {
    refuseReceivedFile(RFR_NAME_TOO_LONG, name.substr(0, 64) + "...");
    return;
  }
  // Where the service says the size, a file the sender itself would refuse is not fetched.
  if (message->getSize() >= kMaxFileBytes) {
    refuseReceivedFile(RFR_TOO_LARGE, name + ", " + std::to_string(message->getSize()) + " bytes");
    return;
  }
  std::string path;
  if (Environment::file()->get_temp_file(name, path) != 0 || path.empty()) {
    refuseReceivedFile(RFR_NO_SAFE_PLACE, name);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    rawname_ = path;
    file_peer_ = peer;
  }
  long long requestId = 0;
  int ret = service_->downloadMediaToFile(mediaId ? mediaId : "", path.c_str(), requestId);
  if (ret != 0) VLOGF_ERROR("fail to downloadMediaToFile, %d", ret);
}

void KIVTransport::onMediaDownloadToFileResult(long long /*requestId*/, int code) {
  if (code != 0) {
    if (trans_callback_) trans_callback_->onDownloadFileResult(code, downloadFailureText(code));
    return;
  }
  std::string peer;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(transfer_mutex_);
    peer = file_peer_;
    path = rawname_;
  }
  if (path.empty()) {
    VLOG_ERROR("download result without a transfer");
    return;
  }
  if (!waitForFile(path)) {
    bool closing = false;
    {
      std::lock_guard<std::mutex> lock(wait_mutex_);
      closing = closing_;
    }
    if (closing) {
      VLOGF_WARN("download abandoned on close, %s", log_escape(path).c_str());
      return;
    }
    VLOGF_ERROR("downloaded file never appeared, %s", log_escape(path).c_str());
    if (trans_callback_)
      trans_callback_->onDownloadFileResult(kDownloadTimeout, downloadFailureText(kDownloadTimeout));
    return;
  }
  // The size the service announced may have been wrong, or not given at all.
  int size = Environment::file()->get_file_size(path);
  if (size >= kMaxFileBytes) {
    Environment::file()->remove(path);
    refuseReceivedFile(RFR_TOO_LARGE, path + ", " + std::to_string(size) + " bytes");
    return;
  }
  VLOGF_INFO("download success, %s", log_escape(path).c_str());
  Environment::clipboard()->set_clipboard_content(true, path);
  if (trans_callback_) trans_callback_->onRecvFileMessage(peer.c_str(), path);
  confirmPaste(peer);
}

bool KIVTransport::waitForFile(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + download_wait_;
  std::unique_lock<std::mutex> lock(wait_mutex_);
  while (!Environment::file()->exists(path)) {
    auto now = std::chrono::steady_clock::now();
    if (closing_ || now >= deadline) return false;
    // Checked once a second, and at once when the transport goes away.
    wait_cv_.wait_until(lock, std::min(now + std::chrono::seconds(1), deadline), [this] { return closing_; });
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

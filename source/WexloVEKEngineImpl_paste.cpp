// Pasting into the current peer's desktop: a text in one control packet, or a file
// through the messaging service's upload; given, or taken from the local pasteboard.
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "WexloVEKEngineImpl.h"
#include "os/sysop.h"
#include "qlog.h"
#include "utils/log_escape.h"
#include "utils/paste_constants.h"
#include "utils/utf8.h"

namespace wexlo {
namespace vek {

namespace {

// Event 10's code for a file pasted while the previous one is still being sent.
const int kUploadBusyCode = 96;

// What a log line says of a paste's content: a file's path, but only the length of a text,
// which may be anything the user copied, a password included.
std::string describeContent(bool isFile, const char* content) {
  if (!content) return "content=(null)";
  if (isFile) return "content=" + log_escape(content);
  return "text of " + std::to_string(strlen(content)) + " bytes";
}

}  // namespace

int RemoteControlEngineImpl::remotePasteOp(bool isFile, const char* content) {
  VLOGF_INFO("%s: isFile=%s, %s", "remotePasteOp", isFile ? "true" : "false",
             describeContent(isFile, content).c_str());

  std::unique_ptr<char[]> copy;
  if (content) {
    size_t n = strnlen(content, kPasteTextSize);
    if (n == 0) {
      VLOG_ERROR("invalid content length");
      return -1;
    }
    copy.reset(new char[n + 1]);
    memcpy(copy.get(), content, n);
    copy[n] = '\0';
  } else {
    // The pasteboard decides whether this is a file or a text.
    copy.reset(new char[kPasteTextSize]());
    Environment::clipboard()->get_clipboard_content(isFile, copy.get());
    copy[kPasteTextSize - 1] = '\0';
  }
  if (copy[0] == '\0') {
    VLOG_ERROR("nothing to send to remote clipboard");
    return -2;
  }
  VLOGF_INFO("remotePasteOp: peer:%s, %s", log_escape(peerId()).c_str(),
             describeContent(isFile, copy.get()).c_str());

  // Without a transport nothing is sent and the result is 0, as applications that paste
  // before initialize have always been told.
  auto transport = transport_.use();
  if (!transport) return 0;
  return isFile ? pasteFile(*transport, copy.get()) : pasteText(*transport, copy.get());
}

int RemoteControlEngineImpl::pasteFile(Transport& transport, const std::string& path) {
  if (!Environment::file()->isFile(path)) {
    VLOGF_ERROR("remotePasteOp: %s is not file", log_escape(path).c_str());
    raise(VEK_EVENT_UPLOAD_FILE, 99, "source is not a file");
    return -3;
  }
  switch (transport.startFileUpload(peerId(), path)) {
    case FUS_STARTED:
      return 0;
    case FUS_BUSY:
      raise(VEK_EVENT_UPLOAD_FILE, kUploadBusyCode, "a file is still being sent");
      return -4;
    case FUS_REFUSED:
      break;
  }
  // The transport has logged why; the application hears the size limit, its usual cause.
  raise(VEK_EVENT_UPLOAD_FILE, 4, "file size exceeds the 30 MB limit");
  return -4;
}

int RemoteControlEngineImpl::pasteText(Transport& transport, std::string text) {
  // The peer's parser would refuse the whole packet, and the paste would be lost unseen.
  if (!is_valid_utf8(text)) {
    VLOG_ERROR("remotePasteOp: text is not valid UTF-8");
    return -5;
  }
  // Each call has a buffer of its own, so overlapping pastes cannot mix their bytes.
  Sent sent = send<MessageFactory::kPasteBufferSize>(&transport, Addressee::toPeer(peerId()),
                                                     [&text](char* buf, size_t& size) {
                                                       return MessageFactory::createPasteMessage(
                                                           buf, size, MessageFactory::kPasteBufferSize,
                                                           std::move(text));
                                                     },
                                                     {"fail to createPasteMessage", "fail to sendToPeer"});
  return resultOf(sent, -5, -6);
}

}  // namespace vek
}  // namespace wexlo

/*
 * Builds the service's two message kinds in one of two ways: locally, with a fresh process-wide
 * id, or from a received KivPayload, keeping the sender's id. It also turns them back into
 * payloads for sending, and kivPayloadOf picks the conversion by dynamic type.
 */
#include "kiv_messages.h"

#include <ctime>

namespace wexlo {
namespace kiv {

long long nextKivMessageId() {
  // Atomic so services on different threads never get the same id; the first id handed out is 1.
  static std::atomic<long long> serial{0};
  return ++serial;
}

KivMessage::KivMessage(int type, std::string data)
    : id_(nextKivMessageId()), type_(type), data_(std::move(data)) {}

KivMessage::KivMessage(const KivPayload& payload)
    : id_(payload.messageId),
      type_(payload.type),
      data_(payload.data),
      received_ts_(time(nullptr) * 1000LL) {}

void KivMessage::setText(const char* text) {
  type_ = MESSAGE_TYPE_TEXT;
  // A null text becomes empty, and the type becomes text even on a raw-data message.
  data_ = text ? text : "";
}

KivPayload KivMessage::payload() const {
  KivPayload p;
  p.type = type_;
  p.data = data_;
  p.messageId = id_;
  return p;
}

KivFileMessage::KivFileMessage(std::string mediaId, std::string fileName, long long size)
    : id_(nextKivMessageId()), media_id_(std::move(mediaId)), file_name_(std::move(fileName)), size_(size) {}

KivFileMessage::KivFileMessage(const KivPayload& payload)
    : id_(payload.messageId),
      media_id_(payload.mediaId),
      file_name_(payload.fileName),
      text_(payload.data),
      size_(payload.size) {}

KivPayload KivFileMessage::payload() const {
  KivPayload p;
  p.type = MESSAGE_TYPE_FILE;
  p.data = text_;
  p.mediaId = media_id_;
  p.fileName = file_name_;
  p.size = size_;
  p.messageId = id_;
  return p;
}

bool kivPayloadOf(const IMessage* message, KivPayload& payload) {
  if (auto file = dynamic_cast<const KivFileMessage*>(message)) {
    payload = file->payload();
    return true;
  }
  if (auto plain = dynamic_cast<const KivMessage*>(message)) {
    payload = plain->payload();
    return true;
  }
  return false;
}

}  // namespace kiv
}  // namespace wexlo

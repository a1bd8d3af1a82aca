// The service's message objects.
#pragma once

#include <atomic>
#include <string>

#include "WexloKivKit/IKivMessage.h"
#include "kiv_hub_link.h"

namespace wexlo {
namespace kiv {

// One counter shared by both message kinds, so text and file messages never get the same id.
long long nextKivMessageId();

// A text or raw-data message whose bytes live in data_; the text and raw getters read the same
// string.
class KivMessage : public IMessage {
 public:
  KivMessage(int type, std::string data);
  // A received message, as the sender made it.
  explicit KivMessage(const KivPayload& payload);
  ~KivMessage() override {}

  long long getMessageId() const override { return id_; }
  int getMessageType() const override { return type_; }
  void setText(const char* text) override;
  const char* getText() const override { return data_.c_str(); }
  const char* getRawMessageData() const override { return data_.data(); }
  int getRawMessageLength() const override { return static_cast<int>(data_.size()); }
  // Zero for a message built locally; only the received-payload constructor sets it.
  long long getServerReceivedTs() const override { return received_ts_; }
  bool isOfflineMessage() const override { return false; }
  // Objects free themselves through release(), so each must have been created with new.
  void release() override { delete this; }

  KivPayload payload() const;

 private:
  long long id_;
  int type_;
  std::string data_;
  long long received_ts_ = 0;
};

// Names stored media by id and never carries the bytes itself; the payload's data field holds only
// its text.
class KivFileMessage : public IFileMessage {
 public:
  KivFileMessage(std::string mediaId, std::string fileName, long long size);
  explicit KivFileMessage(const KivPayload& payload);
  ~KivFileMessage() override {}

  long long getMessageId() const override { return id_; }
  int getMessageType() const override { return MESSAGE_TYPE_FILE; }
  void setText(const char* text) override { text_ = text ? text : ""; }
  const char* getText() const override { return text_.c_str(); }
  // No raw bytes here: the content is fetched through the media id.
  const char* getRawMessageData() const override { return nullptr; }
  int getRawMessageLength() const override { return 0; }
  // Zero whether the message was built locally or received.
  long long getServerReceivedTs() const override { return 0; }
  bool isOfflineMessage() const override { return false; }
  void release() override { delete this; }
  long long getSize() const override { return size_; }
  const char* getMediaId() const override { return media_id_.c_str(); }
  void setFileName(const char* fileName) override { file_name_ = fileName ? fileName : ""; }
  const char* getFileName() const override { return file_name_.c_str(); }

  KivPayload payload() const;

 private:
  long long id_;
  std::string media_id_;
  std::string file_name_;
  // Optional text sent along with the file, carried in the payload's data field.
  std::string text_;
  long long size_;
};

// The travelling form of any message made by this service; false for a foreign object.
bool kivPayloadOf(const IMessage* message, KivPayload& payload);

}  // namespace kiv
}  // namespace wexlo

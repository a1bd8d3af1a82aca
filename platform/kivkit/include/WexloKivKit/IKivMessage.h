// Messages of the messaging service: text, raw bytes and uploaded files.
#pragma once

namespace wexlo {
namespace kiv {

enum MESSAGE_TYPE {
  MESSAGE_TYPE_UNDEFINED = 0,
  MESSAGE_TYPE_TEXT = 1,
  MESSAGE_TYPE_RAW = 2,
  MESSAGE_TYPE_FILE = 4,
};

struct SendMessageOptions {
  // Keep the message on the server for a peer that is offline.
  bool enableOfflineMessaging = false;
  // Keep the message in the server's history.
  bool enableHistoricalMessaging = false;
};

// Messages made by the caller (createRawMessage, createTextMessage) are released by the
// caller; messages handed to an event handler belong to the service and live for the
// duration of the call.
class IMessage {
 public:
  virtual long long getMessageId() const = 0;
  virtual int getMessageType() const = 0;
  virtual void setText(const char* text) = 0;
  virtual const char* getText() const = 0;
  virtual const char* getRawMessageData() const = 0;
  virtual int getRawMessageLength() const = 0;
  virtual long long getServerReceivedTs() const = 0;
  virtual bool isOfflineMessage() const = 0;
  virtual void release() = 0;

 protected:
  virtual ~IMessage() {}
};

// A file uploaded to the service, addressed by its media id.
class IFileMessage : public IMessage {
 public:
  virtual long long getSize() const = 0;
  virtual const char* getMediaId() const = 0;
  virtual void setFileName(const char* fileName) = 0;
  virtual const char* getFileName() const = 0;

 protected:
  virtual ~IFileMessage() {}
};

}  // namespace kiv
}  // namespace wexlo

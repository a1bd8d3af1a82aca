// The messaging service over the hub. Every event is delivered on the service's own
// event thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "WexloKivKit/WexloKivKit.h"
#include "kiv_event_loop.h"
#include "kiv_hub_link.h"

namespace wexlo {
namespace kiv {

// One channel object's state, shared with the events queued for it.
struct KivChannelCore {
  std::mutex mutex;
  std::string id;
  IChannelEventHandler* handler = nullptr;  // null once released
  bool joined = false;
};

class KivService : public IKivService, public KivEndpoint {
 public:
  KivService();

  int initialize(const char* appId, IKivServiceEventHandler* eventHandler) override;
  void release(bool sync) override;
  int login(const char* token, const char* userId) override;
  int logout() override;
  int renewToken(const char* token) override;
  IMessage* createRawMessage(const unsigned char* rawData, int length) override;
  IMessage* createTextMessage(const char* text) override;
  int sendMessageToPeer(const char* peerId, const IMessage* message,
                        const SendMessageOptions& options) override;
  int sendMessageToPeer(const char* peerId, const IMessage* message) override;
  IChannel* createChannel(const char* channelId, IChannelEventHandler* eventHandler) override;
  int createFileMessageByUploading(const char* filePath, long long& requestId) override;
  int downloadMediaToFile(const char* mediaId, const char* filePath, long long& requestId) override;

  void deliverFromPeer(const std::string& fromId, const KivPayload& payload) override;
  void deliverFromChannel(const std::string& channelId, const std::string& fromId,
                          const KivPayload& payload) override;
  void memberChanged(const std::string& channelId, const std::string& userId, bool joined) override;
  void loggedInElsewhere() override;

  // The channel operations, for KivChannel.
  int channelJoin(const std::shared_ptr<KivChannelCore>& core);
  int channelLeave(const std::shared_ptr<KivChannelCore>& core);
  int channelSend(const std::shared_ptr<KivChannelCore>& core, const IMessage* message);
  int channelGetMembers(const std::shared_ptr<KivChannelCore>& core);
  void channelRelease(const std::shared_ptr<KivChannelCore>& core);

 private:
  ~KivService() override {}

  void post(std::function<void(IKivServiceEventHandler*)> event);
  void postChannel(const std::shared_ptr<KivChannelCore>& core,
                   std::function<void(IChannelEventHandler*)> event);
  // The own user id when logged in, else empty.
  std::string loggedInId();
  // 0 when the service may send: initialised and logged in.
  int sendGate(int notInitialized, int notLoggedIn);

  std::shared_ptr<KivEventLoop> loop_;
  std::atomic<long long> next_request_{0};
  std::mutex mutex_;
  IKivServiceEventHandler* handler_ = nullptr;
  bool initialized_ = false;
  bool logged_in_ = false;
  std::string uid_;
  std::map<std::string, std::shared_ptr<KivChannelCore>> channels_;
};

}  // namespace kiv
}  // namespace wexlo

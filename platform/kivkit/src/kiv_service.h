// The messaging service over the hub. Every call returns at once; outcomes, like every other
// event, are delivered on the service's own event thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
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

class KivService;

// One channel object's state, shared with the events queued for it.
struct KivChannelCore {
  std::mutex mutex;
  std::condition_variable idle;  // no handler call under way
  std::string id;
  IChannelEventHandler* handler = nullptr;  // null once released
  bool joined = false;
  int calls = 0;  // handler calls under way, on the service's thread
};

// The service's state. Outcomes that come back from the hub hold it rather than the service,
// so one that arrives after the release finds it and is dropped.
struct KivServiceCore {
  enum class Session { Out, Connecting, In };

  std::shared_ptr<KivEventLoop> loop;
  std::mutex mutex;
  IKivServiceEventHandler* handler = nullptr;
  bool initialized = false;
  Session session = Session::Out;
  uint64_t serial = 0;  // moves on with every log-in, log-out and loss
  std::string uid;      // set from the log-in on
  std::map<std::string, std::shared_ptr<KivChannelCore>> channels;

  // Held while a channel calls into its service; service is null once the service is
  // released, so a channel that outlives it never reaches it.
  std::mutex channel_calls;
  KivService* service = nullptr;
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
  void connectionLost() override;

  // The channel operations, for KivChannel, called with the core's channel_calls held.
  int channelJoin(const std::shared_ptr<KivChannelCore>& channel);
  int channelLeave(const std::shared_ptr<KivChannelCore>& channel);
  int channelSend(const std::shared_ptr<KivChannelCore>& channel, const IMessage* message);
  int channelGetMembers(const std::shared_ptr<KivChannelCore>& channel);
  // Forgets the channel and leaves it if joined; its events still queued are for the caller
  // to let run.
  void channelForget(const std::shared_ptr<KivChannelCore>& channel);

 private:
  ~KivService() override {}

  // The own user id when logged in, else empty.
  std::string loggedInId();
  // 0 when the service may send: initialised and logged in.
  int sendGate(int notInitialized, int notLoggedIn);
  // Ends the session after a log-out, a take-over or a loss; false when there was none.
  bool endSessionLocked();

  std::shared_ptr<KivServiceCore> core_;
  std::atomic<long long> next_request_{0};
};

// Queues an event for the service's handler, or a channel's, on the service's thread.
void postServiceEvent(const std::shared_ptr<KivServiceCore>& core,
                      std::function<void(IKivServiceEventHandler*)> event);
void postChannelEvent(const std::shared_ptr<KivServiceCore>& core,
                      const std::shared_ptr<KivChannelCore>& channel,
                      std::function<void(IChannelEventHandler*)> event);

}  // namespace kiv
}  // namespace wexlo

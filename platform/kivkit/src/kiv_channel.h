// A channel object handed out by the service. It may outlive its service: once the service
// is released, every call answers "not initialised" and the release frees the channel alone.
#pragma once

#include <memory>

#include "kiv_service.h"

namespace wexlo {
namespace kiv {

class KivChannel : public IChannel {
 public:
  KivChannel(std::shared_ptr<KivServiceCore> service, std::shared_ptr<KivChannelCore> core)
      : service_(std::move(service)), core_(std::move(core)) {}

  int join() override {
    std::lock_guard<std::mutex> calls(service_->channel_calls);
    return service_->service ? service_->service->channelJoin(core_) : JOIN_CHANNEL_ERR_NOT_INITIALIZED;
  }
  int leave() override {
    std::lock_guard<std::mutex> calls(service_->channel_calls);
    return service_->service ? service_->service->channelLeave(core_) : LEAVE_CHANNEL_ERR_NOT_INITIALIZED;
  }
  int sendMessage(const IMessage* message, const SendMessageOptions& /*options*/) override {
    std::lock_guard<std::mutex> calls(service_->channel_calls);
    return service_->service ? service_->service->channelSend(core_, message)
                             : CHANNEL_MESSAGE_ERR_NOT_INITIALIZED;
  }
  int getMembers() override {
    std::lock_guard<std::mutex> calls(service_->channel_calls);
    return service_->service ? service_->service->channelGetMembers(core_) : JOIN_CHANNEL_ERR_NOT_INITIALIZED;
  }
  const char* getId() const override { return core_->id.c_str(); }
  void release() override {
    {
      std::lock_guard<std::mutex> calls(service_->channel_calls);
      if (service_->service) service_->service->channelForget(core_);
    }
    // Events queued before the release still reach the handler; none after it returns. A
    // stopped loop (the service released) runs nothing more anyway.
    const bool onLoop = service_->loop->onLoopThread();
    if (!onLoop) service_->loop->flush();
    {
      std::unique_lock<std::mutex> lock(core_->mutex);
      core_->handler = nullptr;
      // An event posted after the flush may have taken the handler just before: its call
      // must end first. On the service's thread, the call under way is the caller's own.
      if (!onLoop) core_->idle.wait(lock, [this] { return core_->calls == 0; });
    }
    delete this;
  }

 private:
  ~KivChannel() override {}

  std::shared_ptr<KivServiceCore> service_;
  std::shared_ptr<KivChannelCore> core_;
};

}  // namespace kiv
}  // namespace wexlo

// A channel object handed out by the service.
#pragma once

#include <memory>

#include "kiv_service.h"

namespace wexlo {
namespace kiv {

// A thin handle: every call forwards to the service together with the shared core, and message
// options are ignored. The destructor is private, so release() is the only way to destroy one. It
// tells the service, then deletes this object, which must not be touched afterwards.
class KivChannel : public IChannel {
 public:
  KivChannel(KivService* service, std::shared_ptr<KivChannelCore> core)
      : service_(service), core_(std::move(core)) {}

  int join() override { return service_->channelJoin(core_); }
  int leave() override { return service_->channelLeave(core_); }
  int sendMessage(const IMessage* message, const SendMessageOptions& /*options*/) override {
    return service_->channelSend(core_, message);
  }
  int getMembers() override { return service_->channelGetMembers(core_); }
  const char* getId() const override { return core_->id.c_str(); }
  void release() override {
    service_->channelRelease(core_);
    delete this;
  }

 private:
  ~KivChannel() override {}

  KivService* service_;
  std::shared_ptr<KivChannelCore> core_;
};

}  // namespace kiv
}  // namespace wexlo

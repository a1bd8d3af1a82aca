// Who may speak here. The messaging service's word on who sent a packet is the only sender
// there is: a packet whose payloads claim another id is dropped whole on arrival. What each
// sender may do once its packet is applied, the session rules decide.
#include <string>

#include "WexloVEKEngineImpl.h"
#include "qlog.h"
#include "utils/log_escape.h"

namespace wexlo {
namespace vek {

namespace {

// The id a payload of the packet claims for its sender when that is not sender; null when
// every payload the packet carries speaks for sender.
const std::string* otherClaimedSender(const std::string& sender, const RCPacket& p) {
  if (p.hasctrlreq() && p.reqandres().fromid() != sender) return &p.reqandres().fromid();
  if (p.hasquitreq() && p.quitreqres().fromid() != sender) return &p.quitreqres().fromid();
  if (p.hasinforeq() && p.remoteinfo().fromid() != sender) return &p.remoteinfo().fromid();
  if (p.hasrmousestat() && p.remotemousestat().fromid() != sender) return &p.remotemousestat().fromid();
  return nullptr;
}

}  // namespace

bool RemoteControlEngineImpl::speaksForItsSender(const std::string& sender, const RCPacket& packet) {
  const std::string* claimed = otherClaimedSender(sender, packet);
  if (!claimed) return true;
  VLOGF_WARN("drop packet from %s: it speaks for %s", log_escape(sender).c_str(),
             log_escape(*claimed).c_str());
  return false;
}

}  // namespace vek
}  // namespace wexlo

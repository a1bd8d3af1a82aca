// Who may speak here. The messaging service's word on who sent a packet is the only sender
// there is: a packet whose payloads claim another id is dropped whole, the payloads that
// only mean something inside a session count only from the current peer, and an accepting
// answer counts only from a peer this side asked for control and has not heard end since.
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

bool clearInput(RCPacket& p) {
  if (!p.hasmousedata() && !p.haskbdata() && !p.haspastemsg()) return false;
  p.set_hasmousedata(false);
  p.clear_mousedata();
  p.set_haskbdata(false);
  p.clear_kbdata();
  p.set_haspastemsg(false);
  p.clear_pastemsg();
  return true;
}

// Hold notices and cursor reports.
bool clearSessionNotices(RCPacket& p) {
  if (p.holdcontrol() <= -1 && !p.hasrmousestat()) return false;
  p.set_holdcontrol(-1);
  p.set_hasrmousestat(false);
  p.clear_remotemousestat();
  return true;
}

}  // namespace

bool RemoteControlEngineImpl::speaksForItsSender(const std::string& sender, const RCPacket& packet) {
  const std::string* claimed = otherClaimedSender(sender, packet);
  if (!claimed) return true;
  VLOGF_WARN("drop packet from %s: it speaks for %s", log_escape(sender).c_str(),
             log_escape(*claimed).c_str());
  return false;
}

void RemoteControlEngineImpl::admitPacket(const std::string& sender, RCPacket& packet) {
  // A refusal or a quit either way ends what this side asked of that peer.
  bool refused = packet.hasctrlreq() && packet.reqandres().answer() && !packet.reqandres().accept();
  if (refused || packet.hasquitreq()) endAsk(sender);

  const std::string peer = peerId();
  if (!peer.empty() && sender == peer) return;
  // Only the current peer may type, point, paste, hold or show its cursor here; the rest of
  // the packet stands.
  if (clearInput(packet)) {
    VLOGF_ERROR("drop input from %s: not the current peer (%s)", log_escape(sender).c_str(),
                log_escape(peer).c_str());
  }
  if (clearSessionNotices(packet)) {
    VLOGF_ERROR("drop hold notice or cursor report from %s: not the current peer (%s)",
                log_escape(sender).c_str(), log_escape(peer).c_str());
  }
}

bool RemoteControlEngineImpl::recordAsk(const std::string& peerId) {
  std::lock_guard<std::mutex> lock(ids_mutex_);
  return asked_peers_.insert(peerId).second;
}

void RemoteControlEngineImpl::endAsk(const std::string& peerId) {
  std::lock_guard<std::mutex> lock(ids_mutex_);
  asked_peers_.erase(peerId);
}

void RemoteControlEngineImpl::endAllAsks() {
  std::lock_guard<std::mutex> lock(ids_mutex_);
  asked_peers_.clear();
}

void RemoteControlEngineImpl::onPeerAccepted(const std::string& peerId) {
  bool asked;
  {
    std::lock_guard<std::mutex> lock(ids_mutex_);
    asked = asked_peers_.erase(peerId) > 0;
  }
  if (!asked) {
    VLOGF_ERROR("accepting answer from %s, who was not asked for control, ignored",
                log_escape(peerId).c_str());
    return;
  }
  setPeerId(peerId);
}

}  // namespace vek
}  // namespace wexlo

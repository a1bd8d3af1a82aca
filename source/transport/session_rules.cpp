/*
 * Keeps the session state behind one mutex: the peers this side asked, the current peer and which
 * way control goes. It judges each received packet against that state. admit strips every payload
 * kind its sender may not deliver, then applies the packet's control answers and quits to the
 * state. The setters change the state as this side asks, grants or quits. The Locked helpers
 * expect the mutex to be held already, so admit can judge and update in one locked step.
 */
#include "transport/session_rules.h"

#include <vector>

#include "qlog.h"
#include "utils/log_escape.h"

namespace wexlo {
namespace vek {

namespace {

// Returns false when the packet carries no input, so admit writes no log line for it. Otherwise it
// clears both the flag and the data of the mouse, key and paste parts.
bool stripInput(RCPacket& p) {
  if (!p.hasmousedata() && !p.haskbdata() && !p.haspastemsg()) return false;
  p.set_hasmousedata(false);
  p.clear_mousedata();
  p.set_haskbdata(false);
  p.clear_kbdata();
  p.set_haspastemsg(false);
  p.clear_pastemsg();
  return true;
}

bool stripSessionNotices(RCPacket& p) {
  // A holdcontrol of -1 or lower counts as no hold notice, and stripping puts it back to -1.
  if (p.holdcontrol() <= -1 && !p.hasrmousestat()) return false;
  p.set_holdcontrol(-1);
  p.set_hasrmousestat(false);
  p.clear_remotemousestat();
  return true;
}

bool stripInfo(RCPacket& p) {
  if (!p.hasinforeq()) return false;
  p.set_hasinforeq(false);
  p.clear_remoteinfo();
  return true;
}

// Returns nothing, because admit calls it only once it has already decided to drop the answer.
void stripControl(RCPacket& p) {
  p.set_hasctrlreq(false);
  p.clear_reqandres();
}

}  // namespace

const char* SessionRules::whyRefused(Payload payload) {
  switch (payload) {
    case Payload::kInput:
      return "it does not control this side";
    case Payload::kSessionNotice:
    case Payload::kInfoRequest:
      return "not the current peer";
    case Payload::kInfoAnswer:
      return "neither the current peer nor asked for control";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

bool SessionRules::ask(const std::string& peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // insert's second is false when peer is already in the set, so a repeated ask reports no new
  // request.
  return asked_.insert(peer).second;
}

void SessionRules::endAsk(const std::string& peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  asked_.erase(peer);
}

void SessionRules::startOver() {
  std::lock_guard<std::mutex> lock(mutex_);
  asked_.clear();
  // Control this side holds over a peer is kept, and peer_ is left alone in every case.
  if (control_ == Control::kPeerControlsThisSide) control_ = Control::kNone;
}

void SessionRules::grant(const std::string& peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  peer_ = peer;
  // An empty peer clears control and leaves no current peer.
  control_ = peer.empty() ? Control::kNone : Control::kPeerControlsThisSide;
}

bool SessionRules::endSession(const std::string& peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  return endSessionLocked(peer);
}

bool SessionRules::endSessionLocked(const std::string& peer) {
  // peer_ is checked for emptiness first, so endSession("") never ends anything.
  if (peer_.empty() || peer != peer_) return false;
  peer_.clear();
  control_ = Control::kNone;
  return true;
}

bool SessionRules::acceptedByLocked(const std::string& peer) {
  // erase returns how many entries it removed. 0 means peer was never asked or its ask already
  // ended, and then nothing changes.
  if (asked_.erase(peer) == 0) return false;
  peer_ = peer;
  control_ = Control::kThisSideControlsPeer;
  return true;
}

bool SessionRules::allows(const std::string& sender, Payload payload) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return allowsLocked(sender, payload);
}

bool SessionRules::allowsLocked(const std::string& sender, Payload payload) const {
  const bool current = !peer_.empty() && sender == peer_;
  switch (payload) {
    case Payload::kInput:
      return current && control_ == Control::kPeerControlsThisSide;
    case Payload::kSessionNotice:
    case Payload::kInfoRequest:
      return current;
    case Payload::kInfoAnswer:
      // An info answer also counts from a peer that is only asked, for example one whose accepting
      // answer has not arrived yet.
      return current || asked_.count(sender) > 0;
  }
  return false;
}

void SessionRules::admit(const std::string& sender, RCPacket& packet) {
  // Each kind of payload is judged by the session as it stood before this packet; what the
  // packet ends or starts counts from the next one on.
  std::vector<std::string> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // strip returns false when the packet lacks that payload, so only payloads that are both
    // present and refused add a log line.
    auto judge = [&](Payload payload, bool (*strip)(RCPacket&), const char* what) {
      if (allowsLocked(sender, payload) || !strip(packet)) return;
      dropped.push_back(std::string("drop ") + what + " from " + log_escape(sender) + ": " +
                        whyRefused(payload));
    };
    judge(Payload::kInput, &stripInput, "input");
    judge(Payload::kSessionNotice, &stripSessionNotices, "hold notice or cursor report");
    // Only one of the two info kinds is judged per packet, chosen by the answer flag.
    if (packet.hasinforeq()) {
      const bool answer = packet.remoteinfo().answer();
      judge(answer ? Payload::kInfoAnswer : Payload::kInfoRequest, &stripInfo,
            answer ? "remote-info answer" : "remote-info request");
    }

    // Runs after all the judging, so a peer that becomes current here gets its input in this same
    // packet stripped.
    if (packet.hasctrlreq() && packet.reqandres().answer()) {
      if (!packet.reqandres().accept()) {
        // A refusal closes the ask but changes no session.
        asked_.erase(sender);
      } else if (!acceptedByLocked(sender)) {
        // Nobody became current, so the application hears nothing of it.
        stripControl(packet);
        dropped.push_back("accepting answer from " + log_escape(sender) +
                          ", who was not asked for control, ignored");
      }
    }
    if (packet.hasquitreq()) {
      // A quit either way ends what this side asked of that peer; a quit answer from the
      // current peer ends the session here too.
      asked_.erase(sender);
      // endSessionLocked changes nothing unless sender is the current peer.
      if (packet.quitreqres().answer()) endSessionLocked(sender);
    }
  }
  // The log lines are written after the lock is released, so logging never holds the mutex.
  for (const std::string& line : dropped) VLOGF_ERROR("%s", line.c_str());
}

bool SessionRules::expectsMessagesFrom(const std::string& sender) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // With no session and no open ask, any sender is expected, so a first control request can
  // arrive.
  if (peer_.empty() && asked_.empty()) return true;
  return (!peer_.empty() && sender == peer_) || asked_.count(sender) > 0;
}

std::string SessionRules::currentPeer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peer_;
}

SessionRules::Control SessionRules::control() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return control_;
}

}  // namespace vek
}  // namespace wexlo

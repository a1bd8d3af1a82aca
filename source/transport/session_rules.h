// Who may do what in a control session. This side may have asked peers for control, may have
// granted one peer control of its desktop, or may control one peer's desktop; that one peer,
// either way, is the current peer, the one its own input, cursor reports and pastes go to.
// A received payload counts only from the sender its kind needs:
//   input (pointer, keys, pasted text or file)      the peer this side granted control
//   hold notices, cursor reports                    the current peer
//   remote-info requests                            the current peer
//   remote-info answers, paste confirmations        the current peer or a peer asked
//   an accepting answer                             a peer asked, which this side then controls
// Control requests, refusals, quits, custom messages and channel broadcasts come from anyone.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "proto/rc_message.pb.h"

namespace wexlo {
namespace vek {

class SessionRules {
 public:
  // Which way control goes between this side and its current peer.
  enum class Control { kNone, kPeerControlsThisSide, kThisSideControlsPeer };
  // What a received payload asks of this side.
  enum class Payload { kInput, kSessionNotice, kInfoRequest, kInfoAnswer };

  // Why a payload of that kind from a sender that may not send it is dropped, for a log line.
  static const char* whyRefused(Payload payload);

  // This side asks peer for control: true when no request to peer was open yet.
  bool ask(const std::string& peer);
  // The request to peer is over: withdrawn, refused, quit, or never sent.
  void endAsk(const std::string& peer);
  // The engine starts over with a new transport, or none: answers to requests made through
  // the old one make nobody current, and a peer this side granted control no longer has it
  // (an application that releases the engine has ended what it granted). The current peer
  // stays the one this side's input and reports go to.
  void startOver();
  // This side accepted peer's request: peer controls this side, in place of any current peer.
  void grant(const std::string& peer);
  // This side quits the session with peer (whether or not its quit then goes out) or has
  // answered peer's quit: the session ends when peer is the current peer. True when it did.
  // A quit answer that comes in ends the session in admit.
  bool endSession(const std::string& peer);

  // Run on a received packet just before it is applied: strips what its sender may not do
  // now, with one log line for each kind stripped, and takes in the asks and sessions the
  // packet ends or starts.
  void admit(const std::string& sender, RCPacket& packet);
  // Whether sender may deliver that payload now.
  bool allows(const std::string& sender, Payload payload) const;
  // Whether this side deals with sender at all now: its current peer or a peer it asked, or
  // anyone while it is in no session and has asked no one (a control request may come).
  bool expectsMessagesFrom(const std::string& sender) const;

  std::string currentPeer() const;
  Control control() const;

 private:
  bool allowsLocked(const std::string& sender, Payload payload) const;
  // An accepting answer from peer: makes peer the peer this side controls when this side
  // asked it and still waits. True when it did.
  bool acceptedByLocked(const std::string& peer);
  bool endSessionLocked(const std::string& peer);

  mutable std::mutex mutex_;
  std::set<std::string> asked_;  // asked for control, and not heard end since
  std::string peer_;             // the current peer; empty for none
  Control control_ = Control::kNone;
};

}  // namespace vek
}  // namespace wexlo

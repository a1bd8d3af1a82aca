/*
 * Builds RCPacket and input-event protobuf values for tests. Every packet builder except
 * holdNotice starts from envelope(), which marks "no hold notice" with holdcontrol -1. Each answer
 * builder calls its request builder and then sets answer and accept or the screen fields, so an
 * answer keeps from and to in the order given. combined merges finished packets into one and
 * carries over the hold value of whichever part set one.
 */
#include "vek_test_packets/packets.h"

namespace vektest {

RCPacket envelope() {
  RCPacket p;
  // -1 is how combined tells a part that carries no hold notice from one that does.
  p.set_holdcontrol(-1);
  return p;
}

RCPacket controlRequest(const std::string& from, const std::string& to) {
  RCPacket p = envelope();
  p.set_hasctrlreq(true);
  p.mutable_reqandres()->set_fromid(from);
  p.mutable_reqandres()->set_toid(to);
  return p;
}

RCPacket controlAnswer(const std::string& from, const std::string& to, bool accept) {
  // The answer is the request plus two fields, so from and to are not swapped.
  RCPacket p = controlRequest(from, to);
  p.mutable_reqandres()->set_answer(true);
  p.mutable_reqandres()->set_accept(accept);
  return p;
}

RCPacket quitRequest(const std::string& from, const std::string& to) {
  RCPacket p = envelope();
  p.set_hasquitreq(true);
  p.mutable_quitreqres()->set_fromid(from);
  p.mutable_quitreqres()->set_toid(to);
  return p;
}

RCPacket quitAnswer(const std::string& from, const std::string& to, bool accept) {
  RCPacket p = quitRequest(from, to);
  p.mutable_quitreqres()->set_answer(true);
  p.mutable_quitreqres()->set_accept(accept);
  return p;
}

RCPacket remoteInfoRequest(const std::string& from, const std::string& to) {
  RCPacket p = envelope();
  p.set_hasinforeq(true);
  p.mutable_remoteinfo()->set_fromid(from);
  p.mutable_remoteinfo()->set_toid(to);
  return p;
}

RCPacket remoteInfoAnswer(const std::string& from, const std::string& to, int width, int height, int pasted) {
  RCPacket p = remoteInfoRequest(from, to);
  // Filled in on the request's remoteinfo, so the ids set by remoteInfoRequest stay.
  wexlo::vek::RemoteInfoReqRes* info = p.mutable_remoteinfo();
  info->set_answer(true);
  info->set_screenw(width);
  info->set_screenh(height);
  info->set_pasted(pasted);
  return p;
}

RCPacket holdNotice(int hold) {
  // Not built from envelope, so the given hold is the packet's only field.
  RCPacket p;
  p.set_holdcontrol(hold);
  return p;
}

RCPacket cursorReport(const std::string& from, CursorType cursor, float px, float py) {
  RCPacket p = envelope();
  p.set_hasrmousestat(true);
  wexlo::vek::RemoteMouseStatus* status = p.mutable_remotemousestat();
  status->set_fromid(from);
  status->set_cursor(cursor);
  status->set_px(px);
  status->set_py(py);
  return p;
}

RCPacket customMessage(const std::string& text) {
  RCPacket p = envelope();
  p.set_hascustommsg(true);
  p.mutable_custommsg()->set_message(text);
  return p;
}

RCPacket textPaste(const std::string& text) {
  RCPacket p = envelope();
  p.set_haspastemsg(true);
  p.mutable_pastemsg()->set_message(text);
  return p;
}

MouseEvent pointerEvent(MouseEventType type, float px, float py, int deltaZ) {
  MouseEvent e;
  e.set_type(type);
  e.set_px(px);
  e.set_py(py);
  e.set_deltaz(deltaZ);
  return e;
}

KeyboardEvent keyEvent(uint32_t keyCode, uint32_t flags) {
  KeyboardEvent e;
  e.set_keycode(keyCode);
  e.set_kbflags(flags);
  return e;
}

RCPacket pointerInput(const std::vector<MouseEvent>& events) {
  RCPacket p = envelope();
  p.set_hasmousedata(true);
  // Events are copied in order; an empty vector still sets the flag with no entries.
  for (const MouseEvent& e : events) *p.add_mousedata() = e;
  return p;
}

RCPacket keyInput(const std::vector<KeyboardEvent>& keys) {
  RCPacket p = envelope();
  p.set_haskbdata(true);
  for (const KeyboardEvent& k : keys) *p.add_kbdata() = k;
  return p;
}

RCPacket pointerBroadcast(const std::vector<MouseEvent>& events) {
  RCPacket p = envelope();
  p.set_hasbroadcast(true);
  for (const MouseEvent& e : events) *p.add_bcmousedata() = e;
  return p;
}

RCPacket combined(std::initializer_list<RCPacket> parts) {
  RCPacket all = envelope();
  // Each part is taken by value, so clearing its hold leaves the caller's packet alone.
  for (RCPacket part : parts) {
    // A merge takes any hold value but 0, the release notice: the notice is placed by hand.
    const int32_t hold = part.holdcontrol();
    part.clear_holdcontrol();
    all.MergeFrom(part);
    // For example, combined({holdNotice(0), customMessage("x")}) gives hold 0 from the first part,
    // skips the second part's -1 and carries the message; a later part's hold other than -1
    // overwrites an earlier one.
    if (hold != -1) all.set_holdcontrol(hold);
  }
  return all;
}

}  // namespace vektest

// Packets built by hand, as a peer sends them (or forges them), to hand to an engine, a
// dispatcher or a messaging service. Each starts as this system's builders start theirs: no
// hold notice, no serial number or time. Ids are the sender's and the addressee's.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "proto/rc_message.pb.h"

namespace vektest {

using wexlo::vek::CursorType;
using wexlo::vek::KeyboardEvent;
using wexlo::vek::MouseEvent;
using wexlo::vek::MouseEventType;
using wexlo::vek::RCPacket;

// Nothing but "no hold notice" (holdControl -1).
RCPacket envelope();

RCPacket controlRequest(const std::string& from, const std::string& to);
RCPacket controlAnswer(const std::string& from, const std::string& to, bool accept);
RCPacket quitRequest(const std::string& from, const std::string& to);
RCPacket quitAnswer(const std::string& from, const std::string& to, bool accept);
RCPacket remoteInfoRequest(const std::string& from, const std::string& to);
// With pasted 1 it confirms a paste.
RCPacket remoteInfoAnswer(const std::string& from, const std::string& to, int width, int height,
                          int pasted = 0);
// hold 1 holds control, 0 releases it.
RCPacket holdNotice(int hold);
RCPacket cursorReport(const std::string& from, CursorType cursor, float px = 0, float py = 0);
RCPacket customMessage(const std::string& text);
RCPacket textPaste(const std::string& text);

// px and py from 0 to 1 across the sender's view.
MouseEvent pointerEvent(MouseEventType type, float px, float py, int deltaZ = 0);
// flags: the wire's key flags (kKeyFlagControl and its kin).
KeyboardEvent keyEvent(uint32_t keyCode, uint32_t flags = 0);
RCPacket pointerInput(const std::vector<MouseEvent>& events);
RCPacket keyInput(const std::vector<KeyboardEvent>& keys);
RCPacket pointerBroadcast(const std::vector<MouseEvent>& events);

// One packet that carries everything the parts carry, a hold or release notice among them.
RCPacket combined(std::initializer_list<RCPacket> parts);

}  // namespace vektest

// The seam through which the engine hands work to the dispatcher: application events,
// received packets and local input records.
#pragma once

#include <string>

#include "WexloVEKEngine.h"
#include "proto/input_records.h"
#include "proto/rc_message.pb.h"

namespace wexlo {
namespace vek {

class InputProcessor;

class Notifier {
 public:
  Notifier() {}
  virtual ~Notifier() {}

  // Logs the event and calls the application's handler on the calling thread.
  virtual void push_event(VEK_EVENT event, int code, const std::string& msg) = 0;
  // The push operations take ownership of their argument (non-null) and return at once.
  // A packet whose sender nobody reported is applied as it is.
  virtual void push_packet(RCPacket* packet) = 0;
  // A packet with the sender the messaging service reported for it: the only sender there
  // is, whatever ids the packet itself carries.
  virtual void push_packet_from(const std::string& sender, RCPacket* packet) = 0;
  virtual void push_mouse_event(MouseEventDataItem* item) = 0;
  virtual void push_keyboard_event(KeyboardEventDataItem* item) = 0;
  virtual InputProcessor* processor() = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
};

}  // namespace vek
}  // namespace wexlo

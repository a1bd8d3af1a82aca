// Control and inspection of the simulated desktop behind the platform stand-ins.
// For tests and tools only; the library never includes this header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace desktop {

// One CoreGraphics event as it was posted, with every field it carried then.
struct PostedEvent {
  enum Kind { kMouse, kKeyboard, kScroll };
  Kind kind = kMouse;
  uint32_t type = 0;  // CGEventType
  double x = 0;       // location, global display points
  double y = 0;
  uint32_t button = 0;  // CGMouseButton given at creation (mouse events)
  uint64_t flags = 0;   // CGEventFlags
  int64_t click_state = 0;
  uint16_t key_code = 0;  // keyboard events
  bool key_down = false;
  uint32_t tap = 0;  // CGEventTapLocation posted to
  bool has_source = false;
  int32_t source_state = 0;  // CGEventSourceStateID of the source, when there was one
  uint32_t scroll_units = 0;
  uint32_t wheel_count = 0;
  int32_t scroll_amount = 0;     // wheel 1
  bool from_main_queue = false;  // posted by a block the main queue ran
};

// Back to a fresh desktop: one 1440x900 main display (id 1), empty pasteboard, arrow
// cursor, empty journal, no pending main-queue work, no injected failures. Stops the
// main-loop thread if one runs.
void reset();

// Journal.
std::vector<PostedEvent> journal();
void clearJournal();
// Waits until the journal holds at least count events; false on time-out.
bool waitForJournal(size_t count, std::chrono::milliseconds timeout);
// Runs after each event is journalled, on the posting thread and outside the desktop's lock,
// so a test can act at an exact point of an injection; empty for none. reset() clears it.
void setPostHook(std::function<void(const PostedEvent&)> hook);
// CoreGraphics objects created and not yet released, and misuses seen (posting or
// releasing an object that is not alive, a null event posted).
size_t liveObjects();
size_t misuses();
// After `after` more successful event or event-source creations, the next n fail
// (return null).
void failNextCreations(int n, int after = 0);

// Displays, in the order the system lists its screens (the main display first).
struct Display {
  uint32_t id = 0;
  double left = 0;  // global display points, y downwards
  double top = 0;
  double width = 0;
  double height = 0;
};
void setDisplays(const std::vector<Display>& displays);
// Changes the bounds of a listed display in place (a resolution change).
void setDisplayBounds(uint32_t id, double left, double top, double width, double height);

// General pasteboard. Items keep their order; a file item is a file URL.
struct PasteboardItem {
  bool is_file = false;
  std::string value;  // path or UTF-8 text
};
void setPasteboard(const std::vector<PasteboardItem>& items);
std::vector<PasteboardItem> pasteboard();
// The pasteboard claims a text but yields none when asked for it.
void setPasteboardTextUnreadable(bool unreadable);

// Current system cursor. Its image's PNG encoding at one pixel per point has
// png_length bytes; at any other scale it carries a 21-byte resolution chunk more.
struct Cursor {
  bool present = true;
  bool has_image = true;
  bool image_valid = true;
  double hot_x = 4;
  double hot_y = 4;
  int pixels_wide = 32;
  int pixels_high = 32;
  double points_wide = 16;  // a Retina image: two pixels per point
  double points_high = 16;
  size_t png_length = 1000;
};
void setCursor(const Cursor& cursor);
void setNoCursor();

// Main dispatch queue.
// Runs queued blocks on the calling thread until the queue is empty; the number run.
size_t drainMainQueue();
size_t pendingMainQueue();
// A thread that serves the main queue as an application's main thread would.
void startMainLoopThread();
void stopMainLoopThread();

}  // namespace desktop

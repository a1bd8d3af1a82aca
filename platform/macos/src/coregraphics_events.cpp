// Synthesised input events: created, edited, posted into the desktop's journal, released.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <stdarg.h>

#include <unordered_map>

#include "desktop_state.h"

// Records only the state id it was created with. newEvent copies that id into each event made from
// the source while the source is still registered.
struct __CGEventSource {
  CGEventSourceStateID state_id;
};

// An event is just the record that CGEventPost copies into the journal; each getter and setter
// reads or writes these fields.
struct __CGEvent {
  desktop::PostedEvent fields;
};

namespace {

// Tells CFRelease which type to delete, since one registry holds both events and sources.
enum class ObjectKind { kEvent, kSource };

// Every live CoreGraphics object, so a release or post of a dead one is caught and
// counted instead of touching freed memory. Guarded by the desktop's lock.
std::unordered_map<const void*, ObjectKind>& objectRegistry() {
  // Allocated once and never freed, so calls made during process exit still find the registry.
  static auto* objects = new std::unordered_map<const void*, ObjectKind>;
  return *objects;
}

// Sources are registered too, so the kind check keeps a source pointer from being read or edited
// as an event.
bool isLiveEvent(CGEventRef event) {
  auto it = objectRegistry().find(event);
  return it != objectRegistry().end() && it->second == ObjectKind::kEvent;
}

// Creates an event from a source, or null when a failure was injected.
CGEventRef newEvent(CGEventSourceRef source, desktop::PostedEvent::Kind kind) {
  desktop::detail::State& s = desktop::detail::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The failure check and the registration happen in one lock hold, so concurrent creations each
  // consume at most one injected failure.
  if (desktop::detail::takeCreationFailure(s)) return nullptr;
  CGEventRef event = new __CGEvent();
  event->fields.kind = kind;
  // An unregistered source (already released, or never created here) counts as a misuse, but the
  // event is still made, just without a source.
  if (source) {
    if (objectRegistry().count(source) == 1) {
      event->fields.has_source = true;
      event->fields.source_state = source->state_id;
    } else {
      ++s.misuses;
    }
  }
  objectRegistry()[event] = ObjectKind::kEvent;
  return event;
}

// Runs edit on a live event under the desktop's lock; counts a misuse otherwise.
template <typename Edit>
void editEvent(CGEventRef event, Edit edit) {
  desktop::detail::State& s = desktop::detail::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!isLiveEvent(event)) {
    ++s.misuses;
    return;
  }
  edit(event->fields);
}

// Works like editEvent but returns a value. A dead or null event counts a misuse and yields
// fallback; for example, CGEventGetType on a released event returns kCGEventNull.
template <typename Read, typename Result>
Result readEvent(CGEventRef event, Read read, Result fallback) {
  desktop::detail::State& s = desktop::detail::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!isLiveEvent(event)) {
    ++s.misuses;
    return fallback;
  }
  return read(event->fields);
}

}  // namespace

namespace desktop {
namespace detail {

size_t liveObjectCount() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return objectRegistry().size();
}

}  // namespace detail
}  // namespace desktop

extern "C" {

// Only registered objects are freed. Releasing twice, or passing a pointer not made here, only
// raises the misuse count. The registry entry is erased before the delete, so later calls with the
// same pointer see it as dead.
void CFRelease(CFTypeRef cf) {
  desktop::detail::State& s = desktop::detail::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = objectRegistry().find(cf);
  if (it == objectRegistry().end()) {
    ++s.misuses;
    return;
  }
  ObjectKind kind = it->second;
  objectRegistry().erase(it);
  if (kind == ObjectKind::kEvent) {
    delete static_cast<const __CGEvent*>(cf);
  } else {
    delete static_cast<const __CGEventSource*>(cf);
  }
}

// Consumes injected failures the same way event creation does, since both call
// takeCreationFailure.
CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID stateID) {
  desktop::detail::State& s = desktop::detail::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (desktop::detail::takeCreationFailure(s)) return nullptr;
  CGEventSourceRef source = new __CGEventSource{stateID};
  objectRegistry()[source] = ObjectKind::kSource;
  return source;
}

// Built in two lock holds: newEvent registers a bare event, then editEvent fills in type, position
// and button. A null from an injected failure is returned at once.
CGEventRef CGEventCreateMouseEvent(CGEventSourceRef source, CGEventType mouseType,
                                   CGPoint mouseCursorPosition, CGMouseButton mouseButton) {
  CGEventRef event = newEvent(source, desktop::PostedEvent::kMouse);
  if (!event) return nullptr;
  editEvent(event, [&](desktop::PostedEvent& f) {
    f.type = mouseType;
    f.x = mouseCursorPosition.x;
    f.y = mouseCursorPosition.y;
    f.button = mouseButton;
  });
  return event;
}

// keyDown picks the type: true gives kCGEventKeyDown, false gives kCGEventKeyUp.
CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode virtualKey, bool keyDown) {
  CGEventRef event = newEvent(source, desktop::PostedEvent::kKeyboard);
  if (!event) return nullptr;
  editEvent(event, [&](desktop::PostedEvent& f) {
    f.type = keyDown ? kCGEventKeyDown : kCGEventKeyUp;
    f.key_code = virtualKey;
    f.key_down = keyDown;
  });
  return event;
}

// Only wheel1 is recorded, as scroll_amount.
CGEventRef CGEventCreateScrollWheelEvent(CGEventSourceRef source, CGScrollEventUnit units,
                                         uint32_t wheelCount, int32_t wheel1, ...) {
  CGEventRef event = newEvent(source, desktop::PostedEvent::kScroll);
  if (!event) return nullptr;
  editEvent(event, [&](desktop::PostedEvent& f) {
    f.type = kCGEventScrollWheel;
    f.scroll_units = units;
    f.wheel_count = wheelCount;
    f.scroll_amount = wheel1;
  });
  return event;
}

CGEventType CGEventGetType(CGEventRef event) {
  return readEvent(
      event, [](const desktop::PostedEvent& f) { return f.type; }, CGEventType(kCGEventNull));
}

void CGEventSetType(CGEventRef event, CGEventType type) {
  editEvent(event, [&](desktop::PostedEvent& f) { f.type = type; });
}

CGEventFlags CGEventGetFlags(CGEventRef event) {
  return readEvent(
      event, [](const desktop::PostedEvent& f) { return f.flags; }, CGEventFlags(0));
}

void CGEventSetFlags(CGEventRef event, CGEventFlags flags) {
  editEvent(event, [&](desktop::PostedEvent& f) { f.flags = flags; });
}

// Only click state and key code are known. Any other field reads as 0, the same value a dead event
// gives.
int64_t CGEventGetIntegerValueField(CGEventRef event, CGEventField field) {
  return readEvent(
      event,
      [&](const desktop::PostedEvent& f) -> int64_t {
        if (field == kCGMouseEventClickState) return f.click_state;
        if (field == kCGKeyboardEventKeycode) return f.key_code;
        return 0;
      },
      int64_t(0));
}

// Unknown fields are ignored without counting a misuse. The key code keeps only 16 bits, so 65541
// is stored as 5.
void CGEventSetIntegerValueField(CGEventRef event, CGEventField field, int64_t value) {
  editEvent(event, [&](desktop::PostedEvent& f) {
    if (field == kCGMouseEventClickState) f.click_state = value;
    if (field == kCGKeyboardEventKeycode) f.key_code = static_cast<uint16_t>(value);
  });
}

CGPoint CGEventGetLocation(CGEventRef event) {
  return readEvent(
      event, [](const desktop::PostedEvent& f) { return CGPointMake(f.x, f.y); }, CGPointMake(0, 0));
}

// Copies the event's fields into the journal, stamped with the tap and with whether the caller is
// running a main-queue block. The event stays the caller's to release.
void CGEventPost(CGEventTapLocation tap, CGEventRef event) {
  bool from_main_queue = desktop::detail::onMainQueue();
  desktop::detail::State& s = desktop::detail::state();
  desktop::PostedEvent posted;
  std::function<void(const desktop::PostedEvent&)> hook;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!isLiveEvent(event)) {
      ++s.misuses;
      return;
    }
    posted = event->fields;
    posted.tap = tap;
    posted.from_main_queue = from_main_queue;
    s.journal.push_back(posted);
    // The hook is copied under the lock but called after the lock is released, so a hook can call
    // back into the desktop without blocking on its own non-recursive mutex.
    hook = s.post_hook;
  }
  // Wakes waitForJournal callers, which recheck the journal size under the lock.
  s.journal_grew.notify_all();
  if (hook) hook(posted);
}

}  // extern "C"

/*
 * Holds the single process-wide simulated desktop and the functions that configure it, inspect it
 * and inject failures. Each accessor holds the state's mutex for the whole call and returns
 * copies, not references. reset() first stops the main-loop thread and drops queued blocks, then
 * restores every field under the lock.
 */
#include "desktop_state.h"

namespace desktop {
namespace detail {

const char* const kGeneralPasteboardName = "Apple CFPasteboard general";

namespace {

// One 1440 by 900 display with id 1; its left and top keep Display's defaults.
std::vector<Display> defaultDisplays() {
  Display main;
  main.id = 1;
  main.width = 1440;
  main.height = 900;
  return {main};
}

}  // namespace

State& state() {
  // Created on first use with the default display installed, and never deleted.
  static State* s = [] {
    State* fresh = new State;
    fresh->displays = defaultDisplays();
    return fresh;
  }();
  return *s;
}

// creations_before_failing lets that many creations pass, then each of failing_creations fails
// one. For example, after failNextCreations(2, 1) the first creation succeeds, the next two fail
// and the fourth succeeds. With failing_creations at 0 or below, nothing fails and the pass
// counter is left alone.
bool takeCreationFailure(State& s) {
  if (s.failing_creations <= 0) return false;
  if (s.creations_before_failing > 0) {
    --s.creations_before_failing;
    return false;
  }
  --s.failing_creations;
  return true;
}

}  // namespace detail

using detail::state;

void reset() {
  // Runs before the lock is taken, so a main-queue block that calls into the desktop can finish
  // while its thread is being joined.
  detail::resetMainQueue();
  detail::State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.journal.clear();
  s.post_hook = nullptr;
  s.displays = detail::defaultDisplays();
  s.pasteboards.clear();
  s.text_unreadable = false;
  s.cursor = Cursor();
  s.creations_before_failing = 0;
  s.failing_creations = 0;
  s.misuses = 0;
}

std::vector<PostedEvent> journal() {
  detail::State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.journal;
}

void clearJournal() {
  detail::State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.journal.clear();
}

bool waitForJournal(size_t count, std::chrono::milliseconds timeout) {
  detail::State& s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  // True once the journal holds at least count events, false if the timeout comes first. A journal
  // that is already long enough returns at once.
  return s.journal_grew.wait_for(lock, timeout, [&] { return s.journal.size() >= count; });
}

void setPostHook(std::function<void(const PostedEvent&)> hook) {
  detail::State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.post_hook = std::move(hook);
}

size_t liveObjects() {
  return detail::liveObjectCount();
}

size_t misuses() {
  detail::State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.misuses;
}

void failNextCreations(int n, int after) {
  detail::State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.creations_before_failing = after;
  s.failing_creations = n;
}

void setDisplays(const std::vector<Display>& displays) {
  detail::State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.displays = displays;
}

void setDisplayBounds(uint32_t id, double left, double top, double width, double height) {
  detail::State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (Display& d : s.displays) {
    if (d.id != id) continue;
    d.left = left;
    d.top = top;
    d.width = width;
    d.height = height;
  }
}

void setPasteboard(const std::vector<PasteboardItem>& items) {
  detail::State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.pasteboards[detail::kGeneralPasteboardName] = items;
}

std::vector<PasteboardItem> pasteboard() {
  detail::State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // operator[] creates an empty entry if none exists, so an unset pasteboard reads as empty.
  return s.pasteboards[detail::kGeneralPasteboardName];
}

void setPasteboardTextUnreadable(bool unreadable) {
  detail::State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.text_unreadable = unreadable;
}

void setCursor(const Cursor& cursor) {
  detail::State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.cursor = cursor;
}

void setNoCursor() {
  detail::State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.cursor = Cursor();
  s.cursor.present = false;
}

}  // namespace desktop

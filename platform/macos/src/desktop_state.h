// The one simulated desktop behind every stand-in, shared by their implementations.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "desktop.h"

namespace desktop {
namespace detail {

struct State {
  std::mutex mutex;
  std::condition_variable journal_grew;
  std::function<void(const PostedEvent&)> post_hook;
  std::vector<PostedEvent> journal;
  std::vector<Display> displays;
  // Pasteboards by name; the general one is what desktop::pasteboard() shows.
  std::map<std::string, std::vector<PasteboardItem>> pasteboards;
  bool text_unreadable = false;
  Cursor cursor;
  int creations_before_failing = 0;
  int failing_creations = 0;
  size_t misuses = 0;
};

// Lives for the whole process (never destroyed, so exit-time users stay safe).
State& state();

// The name of the general pasteboard (NSGeneralPboard).
extern const char* const kGeneralPasteboardName;

// Takes one injected creation failure, if any is pending; call with the lock held.
bool takeCreationFailure(State& s);

// Main-queue side of reset(): stops the main-loop thread and drops pending blocks.
void resetMainQueue();
// True on the thread while it runs a block from the main queue.
bool onMainQueue();
// Live CoreGraphics objects (events and sources).
size_t liveObjectCount();

}  // namespace detail
}  // namespace desktop

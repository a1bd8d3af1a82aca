// What both library-driven sides share: the kit they make, and how the simulated desktop's
// input and pasteboard read in the transcript.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#import "demo_delegate.h"
#include "desktop.h"
#include "side_options.h"

@class NSEvent;
@class NSView;
@class NSWindow;

namespace demo {

// The shared kit for this side, logging under dir.
WexloVEKEngineKit* makeSideKit(const SideOptions& options, const char* userId, NSInteger role, NSView* view,
                               DemoDelegate* delegate);

// Logs out and waits until the transport has reported it (event 7, code 1), so that no
// event is still on its way when the kit is destroyed.
bool logOut(WexloVEKEngineKit* kit, DemoDelegate* delegate, const SideOptions& options);

// Lets go of the side's window, view and delegate, stops serving the main queue and says
// how the session ended; returns status.
int endSide(NSView* view, NSWindow* window, DemoDelegate* delegate, int status);

// The user's event, delivered on the main thread with the pointer at that screen point; true
// once the view's monitor has passed it on.
bool deliver(NSEvent* event, double screenX, double screenY, std::chrono::milliseconds wait);

std::string describe(const desktop::PostedEvent& event);
std::string describePasteboard();
// The text with control characters and quotes escaped, for one transcript line.
std::string printable(const std::string& text);

// The value of "key":"value" in a flat JSON text, or "".
std::string jsonText(const std::string& json, const std::string& key);

// A received file was pasted: the event carries its local path.
bool isPastedFile(const DemoEvent& e);
// A pasted file's local path ends in name.
bool isPastedFileNamed(const DemoEvent& e, const std::string& name);
std::string fileContent(const std::string& path);
// Writes text to dir/name, making dir when missing; the file's path.
std::string writeFile(const std::string& dir, const std::string& name, const std::string& text);
// Removes the received files and the directories of this process's own they landed in.
void removeReceivedFiles(const std::vector<std::string>& paths);

}  // namespace demo

// The controlled side: role 1 over a 1920 x 1080 display. It accepts control from the
// controller only, answers whoever asks it to quit, holds and releases once all the
// controller's input has reached its desktop, shows an I-beam once text is pasted, then
// tries to drive the controller from its own window, and answers the controller's quit.
#import <AppKit/AppKit.h>
#include <dispatch/dispatch.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#import "desktop_events.h"
#include "session_plan.h"
#import "side_common.h"
#import "sides.h"
#include "transcript.h"

namespace demo {

namespace {

bool isRequest(const DemoEvent& e) {
  return e.value == WexloVEKEventTypeCtrlReq && e.msg.find("\"answer\":false") != std::string::npos;
}

bool isQuitRequest(const DemoEvent& e) {
  return e.value == WexloVEKEventTypeQuitReq && e.msg.find("\"answer\":false") != std::string::npos;
}

// A point inside this side's own window, in screen coordinates.
constexpr double kOwnWindowX = 600;
constexpr double kOwnWindowY = 500;

// A received file was pasted: the event carries its local path.
bool isPastedFile(const DemoEvent& e) {
  return e.value == WexloVEKEventTypeRemoteInfo && e.code == 0 && !e.msg.empty() && e.msg[0] == '/';
}

std::string fileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Every key press queued on the main queue so far has been posted once this returns true.
bool mainQueueCaughtUp(std::chrono::milliseconds timeout) {
  struct Marker {
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
  };
  auto marker = std::make_shared<Marker>();
  dispatch_async(dispatch_get_main_queue(), ^{
    std::lock_guard<std::mutex> lock(marker->mutex);
    marker->done = true;
    marker->ran.notify_all();
  });
  std::unique_lock<std::mutex> lock(marker->mutex);
  return marker->ran.wait_for(lock, timeout, [&] { return marker->done; });
}

// The path of the file pasted here, written on a messaging thread.
struct ReceivedFile {
  std::mutex mutex;
  std::string path;
};

// What the application does when an event arrives, on the thread that raised it.
void react(WexloVEKEngineKit* kit, ReceivedFile* receivedFile, const DemoEvent& e) {
  if (isRequest(e)) {
    std::string peer = jsonText(e.msg, "peer");
    bool accept = peer == kControllerId;
    NSString* peerId = [NSString stringWithUTF8String:peer.c_str()];
    step(std::string("answerRequestControl ") + peer + (accept ? " YES" : " NO"),
         [kit answerRequestControl:peerId answer:accept ? YES : NO]);
    return;
  }
  if (isQuitRequest(e)) {
    // Answered whoever asks: a third user's answered quit must end nothing.
    std::string peer = jsonText(e.msg, "peer");
    step("answerQuitControl " + peer + " YES",
         [kit answerQuitControl:[NSString stringWithUTF8String:peer.c_str()] answer:YES]);
    return;
  }
  if (e.value != WexloVEKEventTypeRemoteInfo || e.code != 0) return;
  if (isPastedFile(e)) {
    say(describePasteboard());
    {
      std::lock_guard<std::mutex> lock(receivedFile->mutex);
      receivedFile->path = e.msg;
    }
    sayf("file %s holds \"%s\"", e.msg.c_str(), printable(fileContent(e.msg)).c_str());
  } else if (e.msg == "done") {
    say(describePasteboard());
    // The pasted text landed in a text field: the pointer over it becomes an I-beam.
    desktop::Cursor ibeam;
    ibeam.hot_x = 4;
    ibeam.hot_y = 9;
    desktop::setCursor(ibeam);
    say("cursor is now an I-beam");
  }
}

// This side's user clicks, types and pastes in its own window while it is controlled: each
// goes to the controller as a packet, and the controller applies none of them.
bool driveTheController(const SideOptions& options, WexloVEKEngineKit* kit) {
  sayf("input left click at (%g,%g) in this side's own window", kOwnWindowX, kOwnWindowY);
  if (!deliver(desktop::mouseEvent(NSEventTypeLeftMouseUp, 1), kOwnWindowX, kOwnWindowY, options.wait))
    return false;
  say("input key x in this side's own window");
  NSEvent* key = desktop::keyEvent(NSEventTypeKeyUp, @"x", 7, 0);
  if (!deliver(key, kOwnWindowX, kOwnWindowY, options.wait)) return false;
  return step("remotePasteOp text", [kit remotePasteOp:NO
                                               content:[NSString stringWithUTF8String:kControlledPasteText]]);
}

int playControlled(const SideOptions& options, WexloVEKEngineKit* kit, DemoDelegate* delegate) {
  const std::string controller = kControllerId;
  if (!step("login bob", [kit login:@"bob" token:@"token-bob"])) return failed("login refused");
  if (![delegate waitFor:[](const DemoEvent& e) { return e.value == WexloVEKEventTypeLogin && e.code == 0; }
                  within:options.wait])
    return failed("no login event");
  say("ready");

  std::string request =
      "{\"peer\":\"" + controller + "\",\"answer\":false,\"msg\":\"screen control request\"}";
  if (![delegate waitForValue:WexloVEKEventTypeCtrlReq code:0 msg:request within:options.wait])
    return failed("no control request from " + controller);
  if (![delegate waitForValue:WexloVEKEventTypeRemoteInfo code:10000 msg:controller within:options.wait])
    return failed("no custom message from " + controller);

  size_t inputPosts = plannedPosts();
  if (!desktop::waitForJournal(inputPosts, options.wait)) {
    for (const desktop::PostedEvent& e : desktop::journal()) say(describe(e));
    return failed("the controller's input did not arrive");
  }
  sayf("all %zu input events reached the desktop", inputPosts);
  if (!options.intruder.empty()) {
    // Answered by now: the controller's text and file pastes below still land.
    std::string intruder = options.intruder;
    if (![delegate waitFor:[&](const DemoEvent& e) {
          return isQuitRequest(e) && jsonText(e.msg, "peer") == intruder;
        }
                    within:options.wait])
      return failed("no quit request from " + intruder);
  }
  if (!step("holdControl YES", [kit holdControl:YES])) return failed("hold not sent");
  if (!step("holdControl NO", [kit holdControl:NO])) return failed("release not sent");

  if (![delegate waitForValue:WexloVEKEventTypeRemoteInfo code:0 msg:"done" within:options.wait])
    return failed("no text paste");
  if (![delegate waitFor:isPastedFile within:options.wait]) return failed("no file paste");
  if (!driveTheController(options, kit)) return failed("could not try to drive the controller");
  if (!options.intruder.empty()) {
    std::string intruder = options.intruder;
    if (![delegate
            waitFor:[&](const DemoEvent& e) { return isRequest(e) && jsonText(e.msg, "peer") == intruder; }
             within:options.wait])
      return failed("no control request from " + intruder);
  }

  std::string quit = "{\"peer\":\"" + controller + "\",\"answer\":false,\"msg\":\"quit screen control\"}";
  // Answered as it arrives.
  if (![delegate waitForValue:WexloVEKEventTypeQuitReq code:0 msg:quit within:options.wait])
    return failed("no quit request");

  // Two paste presses follow the input; anything else posted here would show below.
  if (!desktop::waitForJournal(inputPosts + 4, options.wait) || !mainQueueCaughtUp(options.wait))
    return failed("paste keys were not pressed");
  std::vector<desktop::PostedEvent> journal = desktop::journal();
  sayf("desktop received %zu events (misuses %zu, live %zu):", journal.size(), desktop::misuses(),
       desktop::liveObjects());
  for (const desktop::PostedEvent& e : journal) say(describe(e));
  say(describePasteboard());
  return 0;
}

}  // namespace

int runControlledSide(const SideOptions& options) {
  setTranscriptName(kControlledId);
  desktop::reset();
  desktop::setDisplays({{1, 0, 0, kDisplayWidth, kDisplayHeight}});
  // Received keys are pressed from the main queue, which an application's main thread serves.
  desktop::startMainLoopThread();
  NSWindow* window = desktop::newWindow(NSMakeRect(200, 200, 800, 622), 22);
  NSView* view = desktop::newView();
  desktop::setViewWindow(view, window);
  DemoDelegate* delegate = [[DemoDelegate alloc] init];
  WexloVEKEngineKit* kit = makeSideKit(options, kControlledId, 1, view, delegate);
  ReceivedFile receivedFile;
  [delegate setReaction:[kit, &receivedFile](const DemoEvent& e) { react(kit, &receivedFile, e); }];

  int status = playControlled(options, kit, delegate);

  if (!logOut(kit, delegate, options) && status == 0) status = 1;
  [kit destroy];
  // No event reaches the delegate once the kit is destroyed.
  [delegate setReaction:nullptr];
  {
    std::lock_guard<std::mutex> lock(receivedFile.mutex);
    // The file and the directory of this process's own it landed in.
    if (!receivedFile.path.empty()) {
      unlink(receivedFile.path.c_str());
      rmdir(receivedFile.path.substr(0, receivedFile.path.rfind('/')).c_str());
    }
  }
  return endSide(view, window, delegate, status);
}

}  // namespace demo

// The controlled side: role 1 over a 1920 x 1080 display. It accepts control from the
// controller only, answers whoever asks it to quit, holds and releases once all the
// controller's input has reached its desktop, shows an I-beam once text is pasted, then
// tries to drive the controller from its own window, and answers the controller's quit.
#import <AppKit/AppKit.h>
#include <dispatch/dispatch.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#import "desktop_events.h"
#include "kiv_hub.h"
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

// The paths of the files pasted here, written on the library's threads.
struct ReceivedFiles {
  std::mutex mutex;
  std::vector<std::string> paths;
};

// What the application does when an event arrives, on the thread that raised it.
void react(WexloVEKEngineKit* kit, const std::string& tag, ReceivedFiles* receivedFiles, const DemoEvent& e) {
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
      std::lock_guard<std::mutex> lock(receivedFiles->mutex);
      receivedFiles->paths.push_back(e.msg);
    }
    sayf("file %s holds \"%s\"", e.msg.c_str(), printable(fileContent(e.msg)).c_str());
    // Alice pastes her next file once she hears this one arrived: its download is held (as
    // a slow network would), so that bob's own file surely goes out while it is under way.
    if (isPastedFileNamed(e, kSecondInARow.name(tag)))
      wexlo::kiv::hub::holdResults(wexlo::kiv::hub::Op::Download, kControlledId, true);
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

bool isPasted(DemoDelegate* delegate, const PastedFile& file, const SideOptions& options) {
  const std::string name = file.name(options.tag);
  return [delegate waitFor:[&](const DemoEvent& e) { return isPastedFileNamed(e, name); }
                    within:options.wait];
}

// Alice's two files in a row arrive one after the other, each under its own name.
int receiveTwoInARow(const SideOptions& options, DemoDelegate* delegate) {
  if (!isPasted(delegate, kFirstInARow, options)) return failed("the first of two files did not arrive");
  if (!isPasted(delegate, kSecondInARow, options)) return failed("the second of two files did not arrive");
  return 0;
}

// Bob pastes a file to alice while hers is on its way to him; each arrives whole.
int pasteWhileAlicePastes(const SideOptions& options, WexloVEKEngineKit* kit, DemoDelegate* delegate) {
  namespace hub = wexlo::kiv::hub;
  if (!hub::waitForHeld(hub::Op::Download, kControlledId, 1, options.wait))
    return failed("alice's file did not start its way here");
  const std::string path =
      writeFile(options.dir + "/bob-files", kToController.name(options.tag), kToController.text);
  int status = 0;
  if (!step("remotePasteOp file " + path, [kit remotePasteOp:YES
                                                     content:[NSString stringWithUTF8String:path.c_str()]])) {
    status = failed("file paste not started");
  } else if (![delegate waitForValue:WexloVEKEventTypeRemoteInfo
                                code:0
                                 msg:"upload successfully"
                              within:options.wait]) {
    status = failed("upload did not finish");
  }
  hub::holdResults(hub::Op::Download, kControlledId, false);
  if (status != 0) return status;
  if (!isPasted(delegate, kToControlled, options)) return failed("alice's file did not arrive");
  // Alice does not take it: she controls this side, not the other way round.
  unlink(path.c_str());
  return 0;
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
  sayf("all %zu events posted for alice's %zu input steps reached the desktop (a click posts a press and a "
       "release, a key a down and an up)",
       inputPosts, pointerPlan().size() + keyPlan().size());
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
  int status = receiveTwoInARow(options, delegate);
  if (status == 0) status = pasteWhileAlicePastes(options, kit, delegate);
  if (status != 0) return status;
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

  // Five paste presses follow the input (a text, four files); anything else posted here
  // would show below.
  const size_t pastePosts = 10;
  if (!desktop::waitForJournal(inputPosts + pastePosts, options.wait) || !mainQueueCaughtUp(options.wait))
    return failed("paste keys were not pressed");
  std::vector<desktop::PostedEvent> journal = desktop::journal();
  sayf("desktop received %zu events: %zu for alice's input, %zu for the pastes' control-v (a down and "
       "an up each); %zu calls misused CoreGraphics, %zu of its objects were left unreleased:",
       journal.size(), inputPosts, journal.size() - inputPosts, desktop::misuses(), desktop::liveObjects());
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
  ReceivedFiles receivedFiles;
  const std::string tag = options.tag;
  [delegate
      setReaction:[kit, tag, &receivedFiles](const DemoEvent& e) { react(kit, tag, &receivedFiles, e); }];

  int status = playControlled(options, kit, delegate);

  if (!logOut(kit, delegate, options) && status == 0) status = 1;
  [kit destroy];
  // No event reaches the delegate once the kit is destroyed.
  [delegate setReaction:nullptr];
  {
    std::lock_guard<std::mutex> lock(receivedFiles.mutex);
    removeReceivedFiles(receivedFiles.paths);
  }
  return endSide(view, window, delegate, status);
}

}  // namespace demo

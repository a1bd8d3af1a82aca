// The controlling side: role 0 with a 1280 x 720 view. It asks for control, then plays its
// user's half of the session through its view's events and the kit's operations, each step
// waiting for the event that shows the previous one arrived.
#import <AppKit/AppKit.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#import "desktop_events.h"
#include "kiv_hub.h"
#include "session_plan.h"
#import "side_common.h"
#import "sides.h"
#include "transcript.h"

namespace demo {

namespace {

constexpr const char* kFileText = "Meeting notes: ship on Friday.\n";

NSEvent* pointerEvent(const PointerStep& s) {
  switch (s.kind) {
    case PointerStep::kMove:
      return desktop::mouseEvent(NSEventTypeMouseMoved, 0);
    case PointerStep::kLeftUp:
      return desktop::mouseEvent(NSEventTypeLeftMouseUp, s.clicks);
    case PointerStep::kRightUp:
      return desktop::mouseEvent(NSEventTypeRightMouseUp, s.clicks);
    case PointerStep::kLeftDrag:
      return desktop::mouseEvent(NSEventTypeLeftMouseDragged, 0);
    case PointerStep::kScroll:
      return desktop::scrollEvent(s.deltaY);
  }
  return nil;
}

// The user's event, delivered with the pointer at the given point of the view.
bool deliverInView(NSEvent* event, double viewX, double viewY, std::chrono::milliseconds wait) {
  return deliver(event, kViewLeft + viewX, kViewBottom + kViewHeight - viewY, wait);
}

bool waitFor(DemoDelegate* delegate, long value, const std::string& msg, const SideOptions& options) {
  if ([delegate waitForValue:value code:0 msg:msg within:options.wait]) return true;
  sayf("FAILED: waited for event %ld %s", value, msg.c_str());
  return false;
}

int pasteFile(WexloVEKEngineKit* kit, const std::string& path) {
  return [kit remotePasteOp:YES content:[NSString stringWithUTF8String:path.c_str()]];
}

bool isUploaded(const DemoEvent& e) {
  return e.value == WexloVEKEventTypeRemoteInfo && e.code == 0 && e.msg == "upload successfully";
}

bool isPastedAtBob(const DemoEvent& e) {
  return e.value == WexloVEKEventTypeRemoteInfo && e.code == 0 && e.msg == "{\"peer\":\"bob\"}";
}

// Waits until count of alice's files have been uploaded and pasted at bob's.
int waitForPastedAtBob(DemoDelegate* delegate, size_t count, const SideOptions& options) {
  if (![delegate waitFor:isUploaded count:count within:options.wait]) return failed("upload did not finish");
  if (![delegate waitFor:isPastedAtBob count:count within:options.wait])
    return failed("no paste confirmation");
  return 0;
}

// The user pastes a file and, at once, another: the second is refused while the first is on
// its way, and goes through once the first has arrived. The first upload is held (as a slow
// network would) so that the second surely comes while it is still being sent.
int pasteTwoInARow(const SideOptions& options, WexloVEKEngineKit* kit, DemoDelegate* delegate) {
  const std::string folder = options.dir + "/alice-files";
  const std::string first = writeFile(folder, kFirstInARow.name(options.tag), kFirstInARow.text);
  const std::string second = writeFile(folder, kSecondInARow.name(options.tag), kSecondInARow.text);
  wexlo::kiv::hub::holdResults(wexlo::kiv::hub::Op::Upload, kControllerId, true);
  int status = 0;
  if (!step("remotePasteOp file " + first, pasteFile(kit, first)))
    status = failed("first file paste not started");
  if (status == 0) {
    int refused = pasteFile(kit, second);
    step("remotePasteOp file " + second, refused);
    if (refused != -4) status = failed("the second file was not refused while the first was being sent");
  }
  wexlo::kiv::hub::holdResults(wexlo::kiv::hub::Op::Upload, kControllerId, false);
  if (status != 0) return status;
  if (![delegate waitForValue:WexloVEKEventTypeRemoteInfo
                         code:96
                          msg:"a file is still being sent"
                       within:options.wait])
    return failed("the second file's refusal was not heard");
  if (int failure = waitForPastedAtBob(delegate, 2, options)) return failure;
  if (!step("remotePasteOp file " + second, pasteFile(kit, second)))
    return failed("second file paste not started");
  if (int failure = waitForPastedAtBob(delegate, 3, options)) return failure;
  unlink(first.c_str());
  unlink(second.c_str());
  return 0;
}

// Alice pastes a file to bob while bob pastes one to her: hers arrives whole at bob's, and
// his is refused here, since bob does not control this side.
int pasteWhileBobPastes(const SideOptions& options, WexloVEKEngineKit* kit, DemoDelegate* delegate) {
  const std::string path =
      writeFile(options.dir + "/alice-files", kToControlled.name(options.tag), kToControlled.text);
  if (!step("remotePasteOp file " + path, pasteFile(kit, path))) return failed("file paste not started");
  if (![delegate waitForValue:WexloVEKEventTypeRemoteInfo
                         code:91
                          msg:"file refused: the sender does not control this side"
                       within:options.wait])
    return failed("bob's file was not refused here");
  int status = waitForPastedAtBob(delegate, 4, options);
  unlink(path.c_str());
  return status;
}

// How often part stands in the log files under dir.
size_t countInLogs(const std::string& dir, const std::string& part) {
  namespace fs = std::filesystem;
  size_t count = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const std::string all = fileContent(it->path());
    for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++count;
  }
  return count;
}

// The controlled side clicks, types and pastes in its own window: this side refuses each of
// those packets with a line in its log, and nothing reaches its desktop.
bool refusedTheControlledSidesInput(const SideOptions& options) {
  const std::string logs = options.dir + "/log-" + kControllerId + "/";
  const std::string refusal =
      std::string("drop input from ") + kControlledId + ": it does not control this side";
  // The log has no event to wait on: it is read until the lines are there or time is up.
  const auto until = std::chrono::steady_clock::now() + options.wait;
  size_t refused = 0;
  while ((refused = countInLogs(logs, refusal)) < kControlledSidePackets &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  sayf("refused %zu input packets from %s", refused, kControlledId);
  sayf("desktop received %zu events, %s", desktop::journal().size(), describePasteboard().c_str());
  return refused == kControlledSidePackets && desktop::journal().empty() && desktop::pasteboard().empty();
}

int playControlling(const SideOptions& options, WexloVEKEngineKit* kit, DemoDelegate* delegate,
                    const std::string& file) {
  if (!step("login alice", [kit login:@"alice" token:@"token-alice"])) return failed("login refused");
  if (![delegate waitFor:[](const DemoEvent& e) { return e.value == WexloVEKEventTypeLogin && e.code == 0; }
                  within:options.wait])
    return failed("no login event");

  if (!step("requestControl bob", [kit requestControl:@"bob"])) return failed("request not sent");
  if (!waitFor(delegate, WexloVEKEventTypeCtrlReq, "{\"peer\":\"bob\",\"answer\":true,\"msg\":\"1\"}",
               options))
    return failed("control was not granted");
  // Its first cursor report follows the answer.
  if (!waitFor(delegate, WexloVEKEventTypeMouseStatus, "{\"cursor\":0,\"x\":0,\"y\":0,\"peer\":\"bob\"}",
               options))
    return failed("no cursor report");

  if (!step("requestRemoteInfo bob", [kit requestRemoteInfo:@"bob"])) return failed("remote info not asked");
  if (!waitFor(delegate, WexloVEKEventTypeRemoteInfo,
               "{\"peer\":\"bob\",\"os\":\"\",\"ver\":\"\",\"w\":1920,\"h\":1080}", options))
    return failed("no remote info");

  for (const PointerStep& s : pointerPlan()) {
    sayf("input %s at (%d,%d)%s", s.what, s.x, s.y,
         s.kind == PointerStep::kScroll ? (s.deltaY < 0 ? " wheel down" : " wheel up") : "");
    if (!deliverInView(pointerEvent(s), s.x, s.y, options.wait)) return failed("view event not delivered");
  }
  for (const KeyStep& k : keyPlan()) {
    sayf("input key %s", k.what);
    NSEvent* event = desktop::keyEvent(NSEventTypeKeyUp, [NSString stringWithUTF8String:k.characters],
                                       k.keyCode, static_cast<NSEventModifierFlags>(k.flags));
    if (!deliverInView(event, kViewWidth / 2, kViewHeight / 2, options.wait))
      return failed("key not delivered");
  }

  // The controlled side holds and releases once all of it has arrived.
  if (!waitFor(delegate, WexloVEKEventTypeHold, "{\"hold\":true}", options)) return failed("no hold");
  if (!waitFor(delegate, WexloVEKEventTypeHold, "{\"hold\":false}", options)) return failed("no release");

  if (!step("remotePasteOp text", [kit remotePasteOp:NO content:[NSString stringWithUTF8String:kPasteText]]))
    return failed("text paste not sent");
  if (!waitFor(delegate, WexloVEKEventTypeMouseStatus, "{\"cursor\":1,\"x\":0,\"y\":0,\"peer\":\"bob\"}",
               options))
    return failed("the cursor change did not arrive");

  if (!step("remotePasteOp file " + file, pasteFile(kit, file))) return failed("file paste not started");
  if (!waitFor(delegate, WexloVEKEventTypeRemoteInfo, "upload successfully", options))
    return failed("upload did not finish");
  if (!waitFor(delegate, WexloVEKEventTypeRemoteInfo, "{\"peer\":\"bob\"}", options))
    return failed("no paste confirmation");

  int status = pasteTwoInARow(options, kit, delegate);
  if (status == 0) status = pasteWhileBobPastes(options, kit, delegate);
  if (status != 0) return status;
  if (!refusedTheControlledSidesInput(options)) return failed("the controlled side drove this side");

  if (!step("quitControl bob", [kit quitControl:@"bob"])) return failed("quit not sent");
  if (!waitFor(delegate, WexloVEKEventTypeQuitReq, "{\"peer\":\"bob\",\"answer\":true,\"msg\":\"1\"}",
               options))
    return failed("quit was not answered");
  return 0;
}

}  // namespace

int runControllingSide(const SideOptions& options) {
  setTranscriptName(kControllerId);
  desktop::reset();
  desktop::setDisplays({{1, 0, 0, 2560, 1440}});
  desktop::startMainLoopThread();  // the application's main thread: view events arrive there
  NSWindow* window =
      desktop::newWindow(NSMakeRect(kViewLeft, kViewBottom, kViewWidth, kViewHeight + kTitleBar), kTitleBar);
  NSView* view = desktop::newView();
  desktop::setViewWindow(view, window);

  // The file to paste, outside /tmp itself, where the other side's copy lands.
  const std::string file =
      writeFile(options.dir + "/alice-files", "notes-" + options.tag + ".txt", kFileText);

  DemoDelegate* delegate = [[DemoDelegate alloc] init];
  WexloVEKEngineKit* kit = makeSideKit(options, kControllerId, 0, view, delegate);
  int status = playControlling(options, kit, delegate, file);
  if (!logOut(kit, delegate, options) && status == 0) status = 1;
  [kit destroy];
  unlink(file.c_str());
  return endSide(view, window, delegate, status);
}

}  // namespace demo

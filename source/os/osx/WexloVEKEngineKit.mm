#import "os/osx/WexloVEKEngineKit.h"

#import <AppKit/NSView.h>
#import <AppKit/NSWindow.h>
#include <objc/objc-sync.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "WexloVEKEngineImpl.h"
#include "os/osx/kit/configuration.h"
#include "os/osx/kit/conversions.h"
#import "os/osx/kit/event_handler.h"
#include "os/osx/kit/shared_kit.h"
#import "os/osx/kit/view_event_monitor.h"
#import "os/osx/kit/window_rects.h"

using wexlo::vek::IRemoteControlEngine;
using wexlo::vek::RemoteControlEngineImpl;

namespace {

// Published only once the kit is fully set up, so a lock-free reader never sees a kit
// whose engine or view is still missing. Held as void*: atomics take no object pointers.
std::atomic<void*> wexloVEKEngine{nullptr};

WexloVEKEngineKit* loadShared() {
  return (WexloVEKEngineKit*)wexloVEKEngine.load(std::memory_order_acquire);
}

void storeShared(WexloVEKEngineKit* kit) {
  wexloVEKEngine.store((void*)kit, std::memory_order_release);
}

// Guarded by the lock on the kit class.
WexloVEKEngineKit* buildingKit = nil;  // the kit being set up, for a re-entrant call

// Engine releases made by destroy, which run outside the class lock: a new kit must not
// initialise the engine while one is under way. Never destroyed, as a library thread may
// destroy a kit while the process exits.
struct Releases {
  std::mutex mutex;
  std::condition_variable ended;
  int underWay = 0;
};

Releases& releases() {
  static Releases* state = new Releases;
  return *state;
}

void beginRelease() {
  std::lock_guard<std::mutex> lock(releases().mutex);
  ++releases().underWay;
}

void endRelease() {
  Releases& r = releases();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (--r.underWay == 0) r.ended.notify_all();
}

bool releaseUnderWay() {
  std::lock_guard<std::mutex> lock(releases().mutex);
  return releases().underWay > 0;
}

// Waits, holding no lock of the kit's, until no release is under way. A delegate call does
// not wait: the release may be waiting for that very thread to return.
void waitForReleases() {
  if (insideDelegateCall()) return;
  Releases& r = releases();
  std::unique_lock<std::mutex> lock(r.mutex);
  r.ended.wait(lock, [&r] { return r.underWay == 0; });
}

// Every kit ever made: kits and their event handlers live for the rest of the process.
std::vector<WexloVEKEngineKit*>* allKits() {
  static auto* kits = new std::vector<WexloVEKEngineKit*>;
  return kits;
}

// Holds an object's recursive lock for a scope, released on every way out.
class ObjcLock {
 public:
  explicit ObjcLock(id object) : object_(object) { objc_sync_enter(object_); }
  ~ObjcLock() { objc_sync_exit(object_); }
  ObjcLock(const ObjcLock&) = delete;
  ObjcLock& operator=(const ObjcLock&) = delete;

 private:
  id object_;
};

RemoteControlEngineImpl* engineImpl(IRemoteControlEngine* engine) {
  return dynamic_cast<RemoteControlEngineImpl*>(engine);
}

// Runs one engine call, as long as the kit is still the shared one. No lock of the kit's is
// held meanwhile: the call may wait for a messaging thread whose delegate calls the kit in
// turn. The engine and its transport guard what calls share.
template <class Call>
int callEngine(WexloVEKEngineKit* kit, Call call) {
  if (loadShared() != kit) return WexloVEKResultKitDestroyed;
  IRemoteControlEngine* engine = [kit engine];
  if (engine == nullptr) return WexloVEKResultKitDestroyed;
  // A kit made inside a delegate call is initialised once that call has returned. Inside
  // one, waiting would never end.
  RemoteControlEngineImpl* impl = engineImpl(engine);
  if (impl != nullptr && !insideDelegateCall()) impl->waitForInitialize();
  return call(engine);
}

bool toBool(BOOL value) {
  return value != NO;
}

}  // namespace

WexloVEKEngineKit* sharedKit() {
  return loadShared();
}

@implementation WexloVEKConfig

@synthesize appId = _appId;
@synthesize role = _role;
@synthesize delegate = _delegate;
@synthesize logPath = _logPath;
@synthesize logFileName = _logFileName;
@synthesize logLevel = _logLevel;
@synthesize logFileMaxSize = _logFileMaxSize;
@synthesize view = _view;

- (void)dealloc {
  [_appId release];
  [_logPath release];
  [_logFileName release];
  [super dealloc];
}

@end

@implementation WexloVEKEngineKit

@synthesize engine = _engine;

+ (WexloVEKEngineKit*)sharedEngineWithConfig:(WexloVEKConfig*)config {
  WexloVEKEngineKit* shared = loadShared();
  if (shared != nil) return shared;

  Class kitClass = [WexloVEKEngineKit class];
  RemoteControlEngineImpl* engine = engineImpl(createVEKEngine());
  const bool inDelegate = insideDelegateCall();
  for (;;) {
    // Waits for earlier releases of the engine under no lock: their ends may wait for a
    // delegate call that is about to ask for the kit itself.
    if (!inDelegate) {
      waitForReleases();
      if (engine != nullptr) engine->finishRetired();
    }
    ObjcLock lock(kitClass);
    shared = loadShared();
    if (shared != nil) return shared;
    // A delegate called while this thread sets the kit up gets the kit, not a second one.
    if (buildingKit != nil) return buildingKit;
    // A destroy began meanwhile: its release must be over before the engine is set up
    // again. Inside a delegate call the engine puts the set-up off until the call returns.
    if (!inDelegate && (releaseUnderWay() || (engine != nullptr && engine->retiring()))) continue;

    WexloVEKEngineKit* kit = [[WexloVEKEngineKit alloc] init];
    buildingKit = kit;
    allKits()->push_back(kit);
    [kit setUpWithConfig:config];
    buildingKit = nil;
    storeShared(kit);
    return kit;
  }
}

- (void)setUpWithConfig:(WexloVEKConfig*)config {
  _engine = createVEKEngine();
  eventHandler = new EventHandler;
  eventHandler->delegate_ = [config delegate];

  wexlo::vek::KitConfigValues values{};
  values.appId = [[config appId] UTF8String];
  values.logPath = [[config logPath] UTF8String];
  values.logFileName = [[config logFileName] UTF8String];
  values.logFileMaxSize = [config logFileMaxSize];
  values.logLevel = [config logLevel];
  values.role = [config role];
  wexlo::vek::Configuration configuration = wexlo::vek::kitConfiguration(values, eventHandler);
  // A refusal (no application id) leaves a kit whose operations return the engine's refusals.
  // Inside a delegate call the engine initialises once that call has returned.
  _engine->initialize(configuration);

  oldX = 0;
  oldY = 0;
  view = [config view];
  window = view != nil ? [view window] : nil;
  isDrag = false;

  wexlo::vek::WindowRects rects = wexlo::vek::windowRects(window);
  wexlo::vek::ViewPort port = wexlo::vek::viewPortFor(rects.frame, rects.content);
  _engine->updateViewPort(port.left, port.top, port.right, port.bottom);

  if (mouseMonitor == nil) mouseMonitor = [kitEventMonitor() retain];
}

- (int)login:(NSString*)userId token:(NSString*)token {
  return callEngine(self, [&](IRemoteControlEngine* engine) {
    return engine->login([userId UTF8String], wexlo::vek::loginToken([token UTF8String]));
  });
}

- (int)logout {
  return callEngine(self, [](IRemoteControlEngine* engine) { return engine->logout(); });
}

- (int)updateViewPort:(NSUInteger)left top:(NSUInteger)top right:(NSUInteger)right bottom:(NSUInteger)bottom {
  return callEngine(self, [&](IRemoteControlEngine* engine) {
    return engine->updateViewPort(wexlo::vek::lowInt32(left), wexlo::vek::lowInt32(top),
                                  wexlo::vek::lowInt32(right), wexlo::vek::lowInt32(bottom));
  });
}

- (int)updateView:(NSInteger)index {
  return callEngine(self, [&](IRemoteControlEngine* engine) {
    return engine->updateView(wexlo::vek::lowInt32(static_cast<uint64_t>(index)));
  });
}

- (int)requestControl:(NSString*)peerId {
  return callEngine(
      self, [&](IRemoteControlEngine* engine) { return engine->requestControl([peerId UTF8String]); });
}

- (int)answerRequestControl:(NSString*)peerId answer:(BOOL)accept {
  return callEngine(self, [&](IRemoteControlEngine* engine) {
    return engine->answerRequestControl([peerId UTF8String], toBool(accept));
  });
}

- (int)quitControl:(NSString*)peerId {
  return callEngine(self,
                    [&](IRemoteControlEngine* engine) { return engine->quitControl([peerId UTF8String]); });
}

- (int)answerQuitControl:(NSString*)peerId answer:(BOOL)accept {
  return callEngine(self, [&](IRemoteControlEngine* engine) {
    return engine->answerQuitControl([peerId UTF8String], toBool(accept));
  });
}

- (int)joinChannel:(NSString*)channelId {
  return callEngine(
      self, [&](IRemoteControlEngine* engine) { return engine->joinChannel([channelId UTF8String]); });
}

- (int)leaveChannel {
  return callEngine(self, [](IRemoteControlEngine* engine) { return engine->leaveChannel(); });
}

- (int)holdControl:(BOOL)hold {
  return callEngine(self, [&](IRemoteControlEngine* engine) { return engine->holdControl(toBool(hold)); });
}

- (int)remotePasteOp:(BOOL)isFile content:(id)content {
  return callEngine(self, [&](IRemoteControlEngine* engine) {
    bool isNullObject = content == nil || [content isEqual:@"NULL"] ||
                        [content isKindOfClass:[NSNull class]] || [content isEqual:[NSNull null]];
    const char* text = nullptr;
    if (!isNullObject) {
      // Anything but a text goes over as its description rather than failing on UTF8String.
      text = [content isKindOfClass:[NSString class]] ? [content UTF8String]
                                                      : [[content description] UTF8String];
    }
    return engine->remotePasteOp(toBool(isFile), wexlo::vek::pasteContentArgument(isNullObject, text));
  });
}

- (int)requestRemoteInfo:(NSString*)peerId {
  return callEngine(
      self, [&](IRemoteControlEngine* engine) { return engine->requestRemoteInfo([peerId UTF8String]); });
}

- (CGPoint)retriveMousePosition {
  return CGPointMake(0, 0);
}

- (void)destroy {
  bool releasing = false;
  {
    ObjcLock lock([WexloVEKEngineKit class]);
    // Only the shared kit is released: a destroyed kit must not reach a later one. From
    // here on this kit's calls are refused, and a new kit waits for the release to end.
    if (loadShared() == self) {
      storeShared(nil);
      beginRelease();
      releasing = true;
    }
  }
  if (!releasing) {
    // Another thread may be releasing the engine right now: returning means released.
    waitForReleases();
    return;
  }
  // Under no lock of the kit's: releasing waits for the dispatcher's worker and the
  // messaging threads, and a delegate on one of them may be calling the kit right now.
  if (_engine != nullptr) _engine->release();
  endRelease();
}

@end

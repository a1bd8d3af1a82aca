// The Objective-C interface an application uses: configure the library, drive the one
// engine of the process, and receive its events through a delegate.
#pragma once

#include <CoreGraphics/CGGeometry.h>  // CGPoint
#import <Foundation/Foundation.h>

#include "WexloVEKEngine.h"

@class NSView;

// What the delegate receives as the event of onEvent:code:msg:.
typedef NS_ENUM(NSInteger, WexloVEKEventType) {
  WexloVEKEventTypeRemoteInfo = 0,
  WexloVEKEventTypeError = 1,
  WexloVEKEventTypeLogin = 3,
  WexloVEKEventTypeChannel = 5,
  WexloVEKEventTypeStateChanged = 7,
  WexloVEKEventTypeCtrlReq = 12,
  WexloVEKEventTypeQuitReq = 13,
  WexloVEKEventTypeHold = 14,
  WexloVEKEventTypeMouseStatus = 15,
  WexloVEKEventTypeBroadcast = 16,
};

// Returned by a kit's engine-calling methods once that kit has been destroyed; the engine's
// own results are all between -5 and 0.
enum { WexloVEKResultKitDestroyed = -100 };

@protocol WexloVEKEngineDelegate <NSObject>
// Called synchronously on the thread that raised the event, never handed to the main thread.
- (void)onEvent:(NSInteger)event code:(NSInteger)code msg:(NSString*)msg;
@end

WEXLOVEK_EXPORT
@interface WexloVEKConfig : NSObject {
  NSString* _appId;
  NSInteger _role;
  id<WexloVEKEngineDelegate> _delegate;
  NSString* _logPath;
  NSString* _logFileName;
  NSInteger _logLevel;
  NSInteger _logFileMaxSize;
  NSView* _view;
}
@property(nonatomic, retain) NSString* appId;
// 0 for the controlling side; any other value selects the controlled side.
@property(nonatomic) NSInteger role;
// Not retained: the application keeps it alive until destroy.
@property(nonatomic, assign) id<WexloVEKEngineDelegate> delegate;
@property(nonatomic, retain) NSString* logPath;
// Used only together with logPath.
@property(nonatomic, retain) NSString* logFileName;
@property(nonatomic) NSInteger logLevel;
@property(nonatomic) NSInteger logFileMaxSize;
// The view whose window bounds the captured input. Not retained.
@property(nonatomic, assign) NSView* view;
@end

@class NSWindow;
class EventHandler;

WEXLOVEK_EXPORT
@interface WexloVEKEngineKit : NSObject {
 @private
  double oldX;
  double oldY;
  NSWindow* window;
  NSView* view;
  bool isDrag;
  id mouseMonitor;
  wexlo::vek::IRemoteControlEngine* _engine;
  EventHandler* eventHandler;
}

// The engine's interface, for applications that want to reach it directly.
@property(nonatomic, assign) wexlo::vek::IRemoteControlEngine* engine;

// The shared kit: made by the first call (and the first after destroy), which initialises
// the engine from config; later calls return it and ignore their argument.
+ (WexloVEKEngineKit*)sharedEngineWithConfig:(WexloVEKConfig*)config;

// Each returns the engine operation's result unchanged (WexloVEKResultKitDestroyed on a
// destroyed kit); nil texts reach the engine as null. Any thread may call them, the delegate
// included: none holds a lock of the kit's while it reaches the engine. A kit made inside a
// delegate call works once that call has returned.
- (int)login:(NSString*)userId token:(NSString*)token;
- (int)logout;
- (int)updateViewPort:(NSUInteger)left top:(NSUInteger)top right:(NSUInteger)right bottom:(NSUInteger)bottom;
- (int)updateView:(NSInteger)index;
- (int)requestControl:(NSString*)peerId;
- (int)answerRequestControl:(NSString*)peerId answer:(BOOL)accept;
- (int)quitControl:(NSString*)peerId;
- (int)answerQuitControl:(NSString*)peerId answer:(BOOL)accept;
- (int)joinChannel:(NSString*)channelId;
- (int)leaveChannel;
- (int)holdControl:(BOOL)hold;
// content nil, the text "NULL" or NSNull: paste what the local pasteboard holds.
- (int)remotePasteOp:(BOOL)isFile content:(id)content;
- (int)requestRemoteInfo:(NSString*)peerId;

// Always (0, 0).
- (CGPoint)retriveMousePosition;

// Releases the engine's transport and dispatcher; the next sharedEngineWithConfig: makes a
// new kit. Does nothing on a kit already destroyed.
- (void)destroy;

@end

// Public interface of the remote-control engine: what an application includes.
#pragma once

#include "wexlovek_export.h"

namespace wexlo {
namespace vek {

// Events raised towards the application's handler. Nothing raises 2, 4, 6 or 9.
enum VEK_EVENT : int {
  VEK_EVENT_REMOTE_INFO = 0,
  VEK_EVENT_ERROR = 1,
  VEK_EVENT_UNUSED_2 = 2,
  VEK_EVENT_LOGIN = 3,
  VEK_EVENT_UNUSED_4 = 4,
  VEK_EVENT_CHANNEL = 5,
  VEK_EVENT_UNUSED_6 = 6,
  VEK_EVENT_STATE_CHANGED = 7,
  VEK_EVENT_MESSAGE = 8,
  VEK_EVENT_UNUSED_9 = 9,
  VEK_EVENT_UPLOAD_FILE = 10,
  VEK_EVENT_DOWNLOAD_FILE = 11,
  VEK_EVENT_REMOTE_PASTE = 12,
  VEK_EVENT_CTRL_REQ = 13,
  VEK_EVENT_QUIT_REQ = 14,
  VEK_EVENT_HOLD = 15,
  VEK_EVENT_MOUSE_STATUS = 16,
  VEK_EVENT_BROADCAST = 17,
};

// The application's receiver of events. Called synchronously on whatever thread raised
// the event; msg is valid only for the duration of the call.
class WEXLOVEK_EXPORT IRemoteControlEventHandler {
 public:
  virtual ~IRemoteControlEventHandler() {}
  virtual void onEvent(VEK_EVENT event, int code, const char* msg) = 0;
};

// Filled by the caller and passed to initialize; only eventHandler is kept (borrowed).
struct Configuration {
  IRemoteControlEventHandler* eventHandler;
  const char* appId;
  const char* logPath;
  const char* logFileName;
  int logFileMaxSize;
  int logLevel;
  int role;  // 1: controlled side (SLAVE), 0: controlling side (MASTER)
};

// The engine's operations. Each returns 0 on success or a small negative number naming the
// step that failed. Strings are NUL-terminated; null counts as empty. The engine copies
// what it keeps.
class WEXLOVEK_EXPORT IRemoteControlEngine {
 public:
  virtual ~IRemoteControlEngine() {}

  virtual int initialize(Configuration& config) = 0;
  virtual int release() = 0;
  virtual int login(const char* userId, const char* token) = 0;
  virtual int logout() = 0;
  // Role 0: the view port's size becomes the coordinate constraints.
  virtual int updateViewPort(int left, int top, int right, int bottom) = 0;
  // Role 1 (other than 0): the chosen monitor's size becomes the coordinate constraints.
  virtual int updateView(int index) = 0;
  virtual int requestControl(const char* peerId) = 0;
  virtual int answerRequestControl(const char* peerId, bool accept) = 0;
  virtual int quitControl(const char* peerId) = 0;
  virtual int answerQuitControl(const char* peerId, bool accept) = 0;
  virtual int joinChannel(const char* channelId) = 0;
  virtual int leaveChannel() = 0;
  virtual int requestRemoteInfo(const char* peerId) = 0;
  // content null: take the local pasteboard, which then also decides text or file.
  virtual int remotePasteOp(bool isFile, const char* content) = 0;
  virtual int holdControl(bool hold) = 0;
};

}  // namespace vek
}  // namespace wexlo

// The process-wide engine, created on the first call and never destroyed. Any thread may
// call it, also at the same time as another: every call returns the same engine.
WEXLOVEK_EXPORT wexlo::vek::IRemoteControlEngine* createVEKEngine();

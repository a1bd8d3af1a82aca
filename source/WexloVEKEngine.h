// Public interface of the remote-control engine: what an application includes.
#pragma once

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
class IRemoteControlEventHandler {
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

}  // namespace vek
}  // namespace wexlo

#import "side_common.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#import "desktop_events.h"
#include "session_plan.h"
#include "transcript.h"

namespace demo {

namespace {

const char* mouseTypeName(uint32_t type) {
  switch (type) {
    case 1:
      return "left-down";
    case 2:
      return "left-up";
    case 3:
      return "right-down";
    case 4:
      return "right-up";
    case 5:
      return "moved";
    case 6:
      return "left-dragged";
    default:
      return "other";
  }
}

}  // namespace

WexloVEKEngineKit* makeSideKit(const SideOptions& options, const char* userId, NSInteger role, NSView* view,
                               DemoDelegate* delegate) {
  WexloVEKConfig* config = [[WexloVEKConfig alloc] init];
  config.appId = [NSString stringWithUTF8String:kAppId];
  config.role = role;
  config.delegate = delegate;
  config.view = view;
  config.logPath = [NSString stringWithFormat:@"%s/log-%s/", options.dir.c_str(), userId];
  config.logFileName = @"vek-demo";
  config.logLevel = 2;  // info
  WexloVEKEngineKit* kit = [WexloVEKEngineKit sharedEngineWithConfig:config];
  [config release];
  return kit;
}

bool step(const std::string& call, int result) {
  sayf(">> %s -> %d", call.c_str(), result);
  return result == 0;
}

int failed(const std::string& why) {
  sayf("FAILED: %s", why.c_str());
  return 1;
}

bool logOut(WexloVEKEngineKit* kit, DemoDelegate* delegate, const SideOptions& options) {
  if (!step("logout", [kit logout])) return false;
  bool reported = [delegate
      waitFor:[&](const DemoEvent& e) { return e.value == WexloVEKEventTypeStateChanged && e.code == 1; }
       within:options.wait];
  if (!reported) say("FAILED: the logout was not reported");
  return reported;
}

bool deliver(NSEvent* event, double screenX, double screenY, std::chrono::milliseconds wait) {
  desktop::setMouseLocation(NSMakePoint(screenX, screenY));
  std::shared_ptr<desktop::EventDelivery> delivery = desktop::postEvent(event);
  return delivery->wait(wait) && delivery->passedOn();
}

std::string describe(const desktop::PostedEvent& e) {
  char line[256];
  switch (e.kind) {
    case desktop::PostedEvent::kMouse:
      snprintf(line, sizeof(line), "desktop mouse %s at (%g,%g) button=%u click=%lld tap=%u",
               mouseTypeName(e.type), e.x, e.y, e.button, static_cast<long long>(e.click_state), e.tap);
      break;
    case desktop::PostedEvent::kKeyboard:
      snprintf(line, sizeof(line), "desktop key 0x%02x %s flags=0x%llx tap=%u source=%d%s", e.key_code,
               e.key_down ? "down" : "up", static_cast<unsigned long long>(e.flags), e.tap,
               e.has_source ? e.source_state : -1, e.from_main_queue ? " main-queue" : "");
      break;
    case desktop::PostedEvent::kScroll:
      snprintf(line, sizeof(line), "desktop scroll amount=%d units=%u wheels=%u tap=%u", e.scroll_amount,
               e.scroll_units, e.wheel_count, e.tap);
      break;
  }
  return line;
}

std::string describePasteboard() {
  std::string text = "pasteboard";
  std::vector<desktop::PasteboardItem> items = desktop::pasteboard();
  if (items.empty()) return text + " empty";
  for (const desktop::PasteboardItem& item : items)
    text += (item.is_file ? " file=\"" : " text=\"") + printable(item.value) + "\"";
  return text;
}

std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      snprintf(escaped, sizeof(escaped), "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string jsonText(const std::string& json, const std::string& key) {
  std::string open = "\"" + key + "\":\"";
  size_t start = json.find(open);
  if (start == std::string::npos) return "";
  start += open.size();
  size_t end = json.find('"', start);
  if (end == std::string::npos) return "";
  return json.substr(start, end - start);
}

bool isPastedFile(const DemoEvent& e) {
  return e.value == WexloVEKEventTypeRemoteInfo && e.code == 0 && !e.msg.empty() && e.msg[0] == '/';
}

bool isPastedFileNamed(const DemoEvent& e, const std::string& name) {
  const std::string tail = "/" + name;
  return isPastedFile(e) && e.msg.size() > tail.size() &&
         e.msg.compare(e.msg.size() - tail.size(), tail.size(), tail) == 0;
}

std::string fileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string writeFile(const std::string& dir, const std::string& name, const std::string& text) {
  mkdir(dir.c_str(), 0700);
  std::string path = dir + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return path;
}

void removeReceivedFiles(const std::vector<std::string>& paths) {
  std::set<std::string> dirs;
  for (const std::string& path : paths) {
    unlink(path.c_str());
    dirs.insert(path.substr(0, path.rfind('/')));
  }
  for (const std::string& dir : dirs) rmdir(dir.c_str());
}

int endSide(NSView* view, NSWindow* window, DemoDelegate* delegate, int status) {
  desktop::setViewWindow(view, nil);
  [view release];
  [window release];
  [delegate release];
  desktop::stopMainLoopThread();
  say(status == 0 ? "session complete" : "session failed");
  return status;
}

}  // namespace demo

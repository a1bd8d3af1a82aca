// e2e-side NAME ROLE DIR: one side of a session over the messaging relay named by
// KIV_RELAY_SOCKET, driven by commands on its standard input, one a line:
//   login             logs in as NAME
//   request PEER      asks PEER for control
//   hold 1|0          sends a hold or release notice, and says how long the call took
//   quit              releases the engine and exits (so does the end of the input)
// Every event prints as "[NAME] event E code C MSG", every command as "[NAME] >> ... -> R".
// In role 1 the side grants every control request as it arrives.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <string>

#include "WexloVEKEngine.h"
#include "desktop.h"

namespace {

std::mutex g_print_mutex;
std::string g_name;

void say(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_print_mutex);
  printf("[%s] %s\n", g_name.c_str(), line.c_str());
  fflush(stdout);
}

// The value of "key":"value" in a flat JSON text, or "".
std::string jsonText(const std::string& json, const std::string& key) {
  std::string open = "\"" + key + "\":\"";
  size_t start = json.find(open);
  if (start == std::string::npos) return "";
  start += open.size();
  size_t end = json.find('"', start);
  return end == std::string::npos ? "" : json.substr(start, end - start);
}

class Side : public wexlo::vek::IRemoteControlEventHandler {
 public:
  Side(wexlo::vek::IRemoteControlEngine* engine, bool grants) : engine_(engine), grants_(grants) {}

  void onEvent(wexlo::vek::VEK_EVENT event, int code, const char* msg) override {
    std::string text = msg ? msg : "";
    say("event " + std::to_string(event) + " code " + std::to_string(code) + " " + text);
    if (grants_ && event == wexlo::vek::VEK_EVENT_CTRL_REQ &&
        jsonText(text, "msg") == "screen control request") {
      std::string peer = jsonText(text, "peer");
      say(">> answerRequestControl " + peer + " -> " +
          std::to_string(engine_->answerRequestControl(peer.c_str(), true)));
    }
  }

 private:
  wexlo::vek::IRemoteControlEngine* engine_;
  const bool grants_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: e2e-side NAME ROLE DIR\n");
    return 2;
  }
  g_name = argv[1];
  const int role = atoi(argv[2]);
  const std::string logPath = std::string(argv[3]) + "/log-" + g_name + "/";
  desktop::reset();
  desktop::setDisplays({{1, 0, 0, 1920, 1080}});

  wexlo::vek::IRemoteControlEngine* engine = createVEKEngine();
  Side side(engine, role == 1);
  wexlo::vek::Configuration config{};
  config.eventHandler = &side;
  config.appId = "e2e-side";
  config.logPath = logPath.c_str();
  config.logFileName = "side";
  config.logLevel = 2;
  config.role = role;
  say(">> initialize -> " + std::to_string(engine->initialize(config)));
  if (role == 0) engine->updateViewPort(0, 0, 1280, 720);

  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
    std::string command = line.substr(0, line.find(' '));
    std::string argument = line.size() > command.size() ? line.substr(command.size() + 1) : "";
    if (command == "login") {
      say(">> login -> " + std::to_string(engine->login(g_name.c_str(), ("token-" + g_name).c_str())));
    } else if (command == "request") {
      say(">> requestControl " + argument + " -> " +
          std::to_string(engine->requestControl(argument.c_str())));
    } else if (command == "hold") {
      auto begun = std::chrono::steady_clock::now();
      int result = engine->holdControl(argument == "1");
      auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
      say(">> holdControl " + argument + " -> " + std::to_string(result) + " in " +
          std::to_string(took.count()) + " ms");
    } else {
      say("unknown command: " + line);
    }
  }
  say(">> release -> " + std::to_string(engine->release()));
  return 0;
}

// A session in which passwords are typed, in both roles, read back from the library's log:
// nothing of what was typed may be there, not its characters, key codes or modifiers. The
// logger is set up by the first initialize of a process, so the case runs in a process of
// its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine_fixture.h"
#include "qlog.h"
#include "vek_test_support/fresh_process.h"
#include "vek_test_support/log_files.h"

namespace enginetest {
namespace {

using vektest::occurrences;

// Two texts of one length with different characters and modifiers: whatever a line says
// about a key, it differs between them.
struct Typed {
  const char* text;
  unsigned flags(size_t i) const { return text[0] == 'T' ? static_cast<unsigned>(i % 8) : 7u - i % 8; }
};
const Typed kFirst{"Tr0ub4dor&3!"};
const Typed kSecond{"xK9#mq2$Lp7~"};

// The lines of a log text without the date, time and thread that open each.
std::string withoutHeaders(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    size_t body = line.find("] ");
    out += (body == std::string::npos ? line : line.substr(body + 2)) + "\n";
    at = end + 1;
  }
  return out;
}

// Bob's control request, or his acceptance of alice's.
RCPacket controlPacket(bool answer) {
  return answer ? vektest::controlAnswer("bob", "alice", true) : vektest::controlRequest("bob", "alice");
}

TEST_F(EngineTest, TypedKeysLeaveNothingOfThemselvesInTheLog) {
  RunInFreshProcess([this](std::string& problems) {
    vektest::LogDir logs("vek_typed_keys");
    FRESH_CHECK(problems, logs.ok());
    Configuration c = config();
    c.logPath = logs.path().c_str();
    c.logLevel = 0;  // every line the library has
    FRESH_CHECK(problems, engine_->initialize(c) == 0);
    engine_->updateViewPort(0, 0, 1280, 720);
    FRESH_CHECK(problems, engine_->login("alice", "token") == 0);
    FRESH_CHECK(problems, events_.waitForEvent(Event{VEK_EVENT_LOGIN, 0, "success"}));
    PeerEnd bob("bob");
    FRESH_CHECK(problems, bob.login());

    // What one action wrote: a marker after it shows that everything before is written.
    int markers = 0;
    auto marker = [&] {
      const std::string text = "typed keys marker " + std::to_string(++markers) + " ";
      VLOGF_INFO("%s", text.c_str());
      FRESH_CHECK(problems, logs.waitFor(text));
      return text;
    };
    auto linesOf = [&](const std::function<void()>& act) {
      marker();
      vektest::LogMark since = logs.mark();
      act();
      const std::string end = marker();
      std::string text = logs.textSince(since);
      return withoutHeaders(text.substr(0, text.find(end)));
    };
    auto keysAtBob = [&] {
      size_t n = 0;
      for (const auto& r : bob.packets()) n += static_cast<size_t>(r.packet.kbdata_size());
      return n;
    };

    // Alice controls bob and types.
    FRESH_CHECK(problems, engine_->requestControl("bob") == 0);
    FRESH_CHECK(problems, bob.send("alice", controlPacket(true)));
    FRESH_CHECK(problems, events_.waitForEvent(Event{VEK_EVENT_CTRL_REQ, 0,
                                                     "{\"peer\":\"bob\",\"answer\":true,\"msg\":\"1\"}"}));
    auto typeAtAlice = [&](const Typed& typed) {
      return linesOf([&] {
        size_t before = keysAtBob();
        const std::string text = typed.text;
        for (size_t i = 0; i < text.size(); ++i) {
          unsigned f = typed.flags(i);
          engine_->onChar(text[i], (f & 1) != 0, (f & 2) != 0, (f & 4) != 0);
        }
        FRESH_CHECK(problems, vektest::waitUntil([&] { return keysAtBob() == before + text.size(); }));
      });
    };
    const std::string sentFirst = typeAtAlice(kFirst);
    const std::string sentSecond = typeAtAlice(kSecond);
    FRESH_CHECK(problems, sentFirst == sentSecond);

    // Then bob controls alice and types into her desktop.
    FRESH_CHECK(problems, engine_->quitControl("bob") == 0);
    FRESH_CHECK(problems, bob.send("alice", vektest::quitAnswer("bob", "", true)));
    FRESH_CHECK(problems, events_.waitFor(VEK_EVENT_QUIT_REQ));
    FRESH_CHECK(problems, bob.send("alice", controlPacket(false)));
    FRESH_CHECK(problems, events_.waitForEvent(Event{
                              VEK_EVENT_CTRL_REQ, 0,
                              "{\"peer\":\"bob\",\"answer\":false,\"msg\":\"screen control request\"}"}));
    FRESH_CHECK(problems, engine_->answerRequestControl("bob", true) == 0);
    auto typeAtBob = [&](const Typed& typed) {
      return linesOf([&] {
        desktop::clearJournal();
        const std::string text = typed.text;
        std::vector<KeyboardEvent> keys;
        for (size_t i = 0; i < text.size(); ++i)
          keys.push_back(vektest::keyEvent(static_cast<unsigned char>(text[i]), typed.flags(i)));
        FRESH_CHECK(problems, bob.send("alice", vektest::keyInput(keys)));
        // Each key is a press and a release on the desktop.
        FRESH_CHECK(problems, vektest::waitUntil([&] {
                      desktop::drainMainQueue();
                      return desktop::journal().size() == 2 * text.size();
                    }));
      });
    };
    const std::string injectedFirst = typeAtBob(kFirst);
    const std::string injectedSecond = typeAtBob(kSecond);
    FRESH_CHECK(problems, injectedFirst == injectedSecond);
    FRESH_CHECK(problems, occurrences(injectedFirst, "key press posted") == std::string(kFirst.text).size());

    engine_->release();
    ternoak::qlog::IQlogManager::getRef().stop();
    const std::string all = logs.text();
    for (const Typed& typed : {kFirst, kSecond}) {
      const std::string text = typed.text;
      // No run of three typed characters anywhere, in any line of the whole session.
      for (size_t i = 0; i + 3 <= text.size(); ++i) {
        if (all.find(text.substr(i, 3)) != std::string::npos)
          problems += "typed text in the log: " + text.substr(i, 3) + "\n";
      }
    }
    if (!problems.empty()) {
      problems += "typed at alice:\n" + sentFirst + "---\n" + sentSecond + "injected at alice:\n" +
                  injectedFirst + "---\n" + injectedSecond;
    }
    FRESH_CHECK(problems, logs.remove());
  });
}

}  // namespace
}  // namespace enginetest

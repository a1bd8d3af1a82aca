// What the engine writes to the library's log, read back from the log file. The logger is
// set up by the first initialize of a process, so the case runs in a process of its own.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "qlog.h"
#include "vek_test_support/fresh_process.h"
#include "vek_test_support/log_files.h"

namespace enginetest {
namespace {

using vektest::occurrences;
using wexlo::kiv::hub::failNextCall;
using wexlo::kiv::hub::Op;

// Every check in the lambda appends text to problems instead of asserting, so one failed step
// still lets every later step run and report.
TEST_F(EngineTest, FailuresAndReportsAreLoggedWithTheirTexts) {
  RunInFreshProcess([this](std::string& problems) {
    // A false condition is recorded under its description; nothing stops the case.
    auto check = [&problems](bool ok, const std::string& what) {
      if (!ok) problems += "failed: " + what + "\n";
    };
    // The directory holds only this case's log files, so the later reads see this process's lines
    // alone.
    vektest::LogDir logs("vek_engine_log");
    check(logs.ok(), "temporary directory");
    // A 300-character id, too long for any control packet buffer, used to make message builds fail
    // while the engine is otherwise healthy.
    const std::string huge(300, 'z');

    Configuration c{};
    c.eventHandler = &events_;
    c.appId = "app";
    c.logPath = logs.path().c_str();
    c.logFileName = nullptr;  // the logger is then named vek.log
    // Level 0 lets the informational lines expected below, such as the callback and entry lines,
    // reach the file along with the failures.
    c.logLevel = 0;
    // Every step after this one needs the engine initialized; a failure is recorded and the steps
    // still run.
    check(engine_->initialize(c) == 0, "initialize");
    // Filled in by the step that calls leaveChannel and used by the two steps after it, so those
    // three must stay in this order.
    ScriptedTransport* scripted = nullptr;

    // Each step: what to do, then the lines it must leave, looked for only in what the
    // log gained since that step began.
    struct Step {
      std::function<void()> act;
      std::vector<std::string> lines;
    };
    // The steps share one engine and run in order: alice's login feeds the later sends, the failed
    // quit clears the current peer, and release must stay last.
    const Step steps[] = {
        {[&] {
           // A copy of the working configuration with only the app id emptied; the second
           // initialize refuses it with -2.
           Configuration bad = c;
           bad.appId = "";
           check(engine_->initialize(bad) == -2, "empty app id");
         },
         {"invalid appId"}},
        {[&] {
           engine_->updateViewPort(0, 0, 1280, 720);
           engine_->updateView(0);
         },
         {"updateView works under SLAVE mode"}},
        {[&] { engine_->login(nullptr, nullptr); }, {"userId or token required"}},
        {[&] {
           // The next login is refused once; with a null token the line reports a token length of
           // 0.
           failNextCall(Op::Login, 1);
           engine_->login("carol", nullptr);
         },
         {"login fail, user:carol, token length:0"}},
        {[&] {
           // The event wait ties the step to the login callback, whose two lines are then looked
           // for.
           check(engine_->login("alice", "token") == 0, "login");
           check(events_.waitForEvent(Event{VEK_EVENT_LOGIN, 0, "success"}), "login event");
         },
         {"onLoginCallback: code=0, msg=success", "evt:3, code:0, msg:success"}},
        {[&] {
           // Alice is logged in by now, so the refused logout names her.
           failNextCall(Op::Logout, 1);
           engine_->logout();
         },
         {"logout fail, user:alice"}},
        {[&] { engine_->joinChannel(""); }, {"channelId required"}},
        {[&] {
           failNextCall(Op::Join, 1);
           engine_->joinChannel("room");
         },
         {"join channel fail"}},
        {[&] { engine_->requestControl(nullptr); }, {"requestControl: pper:", "peer required"}},
        {[&] {
           failNextCall(Op::SendPeer, 1);
           engine_->requestControl("bob");
         },
         {"requestControl: pper:bob", "req ctrl send fail, peer:bob"}},
        {[&] { engine_->requestControl(huge.c_str()); }, {"create req ctrl message fail, ret:"}},
        {[&] { engine_->answerRequestControl(huge.c_str(), false); }, {"create req ctrl answer fail, ret:"}},
        {[&] { engine_->quitControl(huge.c_str()); }, {"create quit ctrl fail, ret:"}},
        {[&] { engine_->answerQuitControl(huge.c_str(), false); }, {"create quit ctrl answer fail, ret:"}},
        {[&] { engine_->requestRemoteInfo(huge.c_str()); }, {"create req remote info fail, ret:"}},
        {[&] {
           failNextCall(Op::SendPeer, 1);
           engine_->answerRequestControl("bob", true);
         },
         {"answer req ctrl send fail"}},
        {[&] {
           // The expected text itself begins with LOG_ERROR, as the engine writes it.
           failNextCall(Op::SendPeer, 1);
           engine_->quitControl("bob");
         },
         {"LOG_ERROR quit ctrl send fail"}},
        {[&] {
           failNextCall(Op::SendPeer, 1);
           engine_->answerQuitControl("bob", false);
         },
         {"answer quit ctrl send fail"}},
        {[&] {
           failNextCall(Op::SendPeer, 1);
           engine_->requestRemoteInfo("bob");
         },
         {"req remote info send fail"}},
        {[&] {
           failNextCall(Op::SendPeer, 1);
           engine_->holdControl(true);
         },
         {"fail to send hold message"}},
        {[&] { engine_->remotePasteOp(false, ""); }, {"invalid content length"}},
        {[&] {
           // An empty pasteboard and null content leave the paste with nothing to send.
           desktop::setPasteboard({});
           engine_->remotePasteOp(false, nullptr);
         },
         {"nothing to send to remote clipboard"}},
        {[&] { engine_->remotePasteOp(true, "/nonexistent/file"); },
         {"remotePasteOp: isFile=true, content=/nonexistent/file",
          "remotePasteOp: /nonexistent/file is not file"}},
        {[&] { engine_->remotePasteOp(false, std::string(20000, 'x').c_str()); },
         {"fail to createPasteMessage"}},
        {[&] { engine_->remotePasteOp(false, "\xff"); }, {"remotePasteOp: text is not valid UTF-8"}},
        {[&] { engine_->acceptsFileFrom("mallory"); },
         {"drop file from mallory: it does not control this side"}},
        {[&] {
           makePeerCurrent("bob");  // the quit that failed above ended the session
           failNextCall(Op::SendPeer, 1);
           // "hi" is 2 bytes, the count both the entry line and the peer line report before the
           // refused send.
           engine_->remotePasteOp(false, "hi");
         },
         {"remotePasteOp: isFile=false, text of 2 bytes", "remotePasteOp: peer:bob, text of 2 bytes",
          "fail to sendToPeer"}},
        {[&] { engine_->onJoinCallback(true, 0, "ok"); }, {"onJoinCallback: code=0, msg=ok"}},
        {[&] { engine_->onLeaveCallback(2, "left"); }, {"onLeaveCallback: code=2, msg=left"}},
        {[&] { engine_->onStateChanged(static_cast<TransportState>(6)); }, {"onStateChanged: state=0, msg="}},
        {[&] { engine_->onSendMessageFail(3, "peer is offline"); },
         {"onSendMessageFail: code=3, msg=peer is offline"}},
        {[&] { engine_->onRecvTextMessage("bob", "hi there"); },
         {"onRecvTextMessage: peer=bob, msg=hi there"}},
        {[&] { engine_->onRecvBinaryMessage("bob", "\x92\x01\x05\x0a", 4); },
         {"fail to parse binary message"}},
        {[&] { engine_->onRecvFileMessage("bob", "/tmp/some.pdf"); },
         {"onRecvFileMessage: recv file=/tmp/some.pdf", "evt:12, code:0, msg:/tmp/some.pdf"}},
        {[&] { engine_->onUploadFileResult(0, "upload successfully"); },
         {"onUploadFileResult: code=0, msg=upload successfully"}},
        {[&] { engine_->onDownloadFileResult(3, "timeout"); }, {"onDownloadFileResult: code=3, msg=timeout"}},
        {[&] {
           // With both constraints set to 0, the move to (1, 1) cannot be serialized, so the batch
           // only logs the failure.
           MessageFactory::updateConstraints(0, 0);
           MouseEventDataItem move(MET_MOVE, 1, 1, 0);
           std::vector<MouseEventDataItem*> mice{&move};
           engine_->onMouseBatch(mice);
         },
         {"serialize mouse event fail"}},
        {[&] { engine_->onCursorStatus(CursorStatus(CT_ARROW, 0, 0)); }, {"serialize mouse status fail"}},
        {[&] {
           // From here the engine sends through a transport the test scripts; refusing the leave
           // makes leaveChannel fail.
           scripted = scriptTransport();
           scripted->refuseLeave = true;
           engine_->leaveChannel();
         },
         {"leave channel fail"}},
        {[&] {
           // Two sends from now is the custom message that follows the control request, so the
           // request goes out and the custom message is refused.
           scripted->refuseSend = scripted->sends + 2;
           engine_->requestControl("bob");
         },
         {"send custom message fail, peer:bob"}},
        {[&] {
           // The id changes while the request goes out: the custom message no longer fits.
           scripted->duringSend = [&](int) {
             engine_->logout();
             engine_->login(huge.c_str(), "token");
           };
           // The hook runs during the request's send, so the id changes between the request and
           // the custom message built after it.
           engine_->requestControl("bob");
           // Cleared so no later send logs out again.
           scripted->duringSend = nullptr;
         },
         {"create custom message fail, ret:"}},
        {[&] {
           // release drops the transport, so the logout after it produces the expected line.
           engine_->release();
           engine_->logout();
         },
         {"engine uninitialize"}},
    };
    // Each step is searched only in the text after its mark, so a line from an earlier step cannot
    // satisfy a later one; waitFor gives the logger time to write.
    for (const Step& step : steps) {
      vektest::LogMark since = logs.mark();
      step.act();
      for (const std::string& line : step.lines) {
        if (!logs.waitFor(line, since))
          problems += "missing: " + line + "\nsince its step:\n" + logs.textSince(since);
      }
    }
    // The logger is stopped before the files are read as a whole and removed.
    ternoak::qlog::IQlogManager::getRef().stop();

    bool named = false;
    // With no file name given, some file in the directory must contain "_vek.log_" in its name.
    for (const auto& file : logs.files()) named |= file.name.find("_vek.log_") != std::string::npos;
    check(named, "a log file named after vek.log");
    // Only the logout after release lacks a transport.
    check(occurrences(logs.text(), "engine uninitialize") == 1, "one engine uninitialize");
    // The directory is removed even when steps failed; only the result is recorded.
    check(logs.remove(), "clean-up");
  });
}

// A hostile user of the service reads the log files of the machine it attacks, or writes
// into them: no secret is kept there, and nothing a peer sends starts a line of its own.
TEST_F(EngineTest, LogsHoldNoSecretsAndNoLinesForgedByAPeer) {
  RunInFreshProcess([this](std::string& problems) {
    vektest::LogDir logs("vek_engine_secrets");
    FRESH_CHECK(problems, logs.ok());
    // The fixture's default configuration, with the log redirected into the temporary directory.
    Configuration c = config();
    c.logPath = logs.path().c_str();
    c.logLevel = 0;
    FRESH_CHECK(problems, engine_->initialize(c) == 0);
    engine_->updateViewPort(0, 0, 1280, 720);
    // The first login is refused (-3) and the second accepted, so both tokens pass through the
    // engine.
    failNextCall(Op::Login, 1);
    FRESH_CHECK(problems, engine_->login("alice", "refused-s3cret") == -3);
    FRESH_CHECK(problems, engine_->login("alice", "accepted-s3cret") == 0);
    FRESH_CHECK(problems, events_.waitForEvent(Event{VEK_EVENT_LOGIN, 0, "success"}));

    // bob's id carries a newline and a fake level marker; every line that prints the id must show
    // them escaped.
    PeerEnd bob("bob\nLOG_ERROR forged");
    FRESH_CHECK(problems, bob.login());
    // Accepting makes bob current, so the two pastes after it go to bob and name him.
    FRESH_CHECK(problems, engine_->answerRequestControl(bob.id().c_str(), true) == 0);
    // "outgoing pasted words" is 8+1+6+1+5 = 21 bytes, the count the log must show instead of the
    // text.
    FRESH_CHECK(problems, engine_->remotePasteOp(false, "outgoing pasted words") == 0);
    desktop::setPasteboard({{false, "copied pasted words"}});
    // Null content takes the pasteboard text, "copied pasted words", 19 bytes.
    FRESH_CHECK(problems, engine_->remotePasteOp(false, nullptr) == 0);
    // The peer pastes here and says something, both ending the line early if they could.
    FRESH_CHECK(problems, bob.send("alice", vektest::textPaste("incoming pasted words")));
    // The event must deliver this text unchanged, while the log must show the newline escaped.
    RCPacket custom = vektest::customMessage("note\nLOG_ERROR forged");
    FRESH_CHECK(problems, bob.send("alice", custom));
    // Another user answers in bob's name: the warning names both, each on the one line.
    PeerEnd mallory("mallory\r");
    FRESH_CHECK(problems, mallory.login());
    // One packet holding mallory's custom text and a control request that names bob as sender; the
    // log must hold the drop line and never mallory's words.
    RCPacket forged = vektest::combined(
        {vektest::customMessage("words of mallory"), vektest::controlRequest(bob.id(), "")});
    FRESH_CHECK(problems, mallory.send("alice", forged));
    // The same packet, now with a marker text, sent by mallory after the forged one.
    custom.mutable_custommsg()->set_message("after mallory");
    FRESH_CHECK(problems, mallory.send("alice", custom));
    // These three waits make sure the peers' packets were handled before release and the read of
    // the log.
    FRESH_CHECK(problems, events_.waitForEvent(Event{VEK_EVENT_MESSAGE, 10000, "after mallory"}));
    FRESH_CHECK(problems, events_.waitForEvent(Event{VEK_EVENT_MESSAGE, 10000, "note\nLOG_ERROR forged"}));
    FRESH_CHECK(problems, events_.waitForEvent(Event{VEK_EVENT_REMOTE_PASTE, 0, "done"}));
    // A direct call whose text holds a carriage return and an escape sequence, both of which must
    // be logged escaped.
    engine_->onRecvTextMessage(bob.id().c_str(), "text\r\x1b[31mLOG_ERROR forged");
    engine_->release();
    ternoak::qlog::IQlogManager::getRef().stop();

    const std::string text = logs.text();
    // "pasted words" is common to all three paste texts, so none of them may appear.
    for (const char* secret : {"s3cret", "pasted words"})
      FRESH_CHECK(problems, text.find(secret) == std::string::npos);
    // 14 and 15 are the lengths of "refused-s3cret" (7+1+6) and "accepted-s3cret" (8+1+6); only
    // lengths are logged.
    FRESH_CHECK(problems, occurrences(text, "login: uid=alice, token length=14") == 1);
    FRESH_CHECK(problems, occurrences(text, "login fail, user:alice, token length:14") == 1);
    FRESH_CHECK(problems, occurrences(text, "login: uid=alice, token length=15") == 1);
    FRESH_CHECK(problems, occurrences(text, "remotePasteOp: isFile=false, text of 21 bytes") == 1);
    FRESH_CHECK(problems, occurrences(text, "remotePasteOp: isFile=false, content=(null)") == 1);
    FRESH_CHECK(problems,
                occurrences(text, "remotePasteOp: peer:bob\\nLOG_ERROR forged, text of 21 bytes") == 1);
    FRESH_CHECK(problems,
                occurrences(text, "remotePasteOp: peer:bob\\nLOG_ERROR forged, text of 19 bytes") == 1);
    // The incoming paste, 21 bytes, reaches the local clipboard and is logged by size.
    FRESH_CHECK(problems, occurrences(text, "SetClipboard: text of 21 bytes") == 1);
    // Every line the logger wrote starts with its own date; a peer's newline would start one
    // without.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // Only two characters are compared, so an empty line is reported as well.
      if (line.compare(0, 2, "20") != 0) problems += "line not written by the logger: " + line + "\n";
    }
    // The peer's control characters must appear as the backslash sequences \n, \r and \x1b in the
    // log text.
    FRESH_CHECK(problems,
                occurrences(text, "peer=bob\\nLOG_ERROR forged, msg=text\\r\\x1b[31mLOG_ERROR forged") == 1);
    FRESH_CHECK(problems, occurrences(text, "evt:8, code:10000, msg:note\\nLOG_ERROR forged") == 1);
    FRESH_CHECK(problems,
                occurrences(text, "drop packet from mallory\\r: it speaks for bob\\nLOG_ERROR forged") == 1);
    FRESH_CHECK(problems, occurrences(text, "words of mallory") == 0);
    // The full log is appended only when something failed, to keep a passing run quiet.
    if (!problems.empty()) problems += "log text:\n" + text;
    FRESH_CHECK(problems, logs.remove());
  });
}

}  // namespace
}  // namespace enginetest

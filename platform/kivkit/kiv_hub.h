// Test control of the messaging-service stand-in: take peers offline, make the next call of
// an operation fail, and see what the services sent. For tests and tools only.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace wexlo {
namespace kiv {
namespace hub {

enum class Op {
  CreateService,  // createKivService: the next one returns null (the code is ignored)
  Initialize,
  Login,
  Logout,
  SendPeer,       // both sendMessageToPeer forms
  CreateChannel,  // the next one returns null (the code is ignored)
  Join,
  Leave,
  SendChannel,
  Upload,    // createFileMessageByUploading
  Download,  // downloadMediaToFile
};

// One message a service sent, in the order the service took them.
struct Sent {
  bool toChannel = false;
  std::string from;  // the sender's user id
  std::string to;    // the peer's user id, or the channel id
  int type = 0;      // MESSAGE_TYPE of the message
  std::string data;  // the text or the raw bytes
  std::string mediaId;
  std::string fileName;
  int result = 0;  // the code the sender was given: 0 delivered, else the failure code
};

// Forgets every control, the journal and the stored media (through a relay, the media this
// process may clear); services and their log-ins stay.
void reset();

// An offline user is unreachable for peer messages even while logged in.
void setOffline(const std::string& userId, bool offline);

// The next call of op returns code instead of taking the request.
void failNextCall(Op op, int code);

// The next request of op that is taken ends with code in its outcome event (Login:
// onLoginFailure; SendPeer: onSendMessageResult; Join: onJoinFailure; Leave: onLeave;
// SendChannel: the channel's onSendMessageResult; Upload: no file message; Download:
// onMediaDownloadToFileResult).
void failNextResult(Op op, int code);

// The next download reports success without writing its file.
void skipNextDownloadWrite();

// While held, the outcomes of the Upload or Download requests that userId's service takes
// wait (a download's file is not written either); lifting the hold lets them arrive in the
// order they were taken. Other ops are not held.
void holdResults(Op op, const std::string& userId, bool hold);
// Waits until at least count outcomes of op for userId are held; false when the time ran out.
bool waitForHeld(Op op, const std::string& userId, size_t count, std::chrono::milliseconds timeout);

// Whether a service is logged in under userId.
bool isOnline(const std::string& userId);

std::vector<Sent> sent();

// Waits until the journal holds at least count messages; false when the time ran out.
bool waitForSent(size_t count, std::chrono::milliseconds timeout);

}  // namespace hub
}  // namespace kiv
}  // namespace wexlo

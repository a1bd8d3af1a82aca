// What the services consult of the test controls declared in kiv_hub.h.
#pragma once

#include <functional>
#include <string>

#include "kiv_hub.h"

namespace wexlo {
namespace kiv {
namespace control {

// True (with the code) once for each failNextCall of op.
bool takeFailCall(hub::Op op, int& code);
// True (with the code) once for each failNextResult of op.
bool takeFailResult(hub::Op op, int& code);
bool takeSkipDownloadWrite();
// Runs deliver now, or once the hold on op's outcomes for userId is lifted.
void deliverOrHold(hub::Op op, const std::string& userId, std::function<void()> deliver);
bool isOffline(const std::string& userId);
// Journals a message before it travels, so the journal keeps the order messages were taken
// in; its result follows with setResult.
long long record(const hub::Sent& sent);
void setResult(long long entry, int result);

}  // namespace control
}  // namespace kiv
}  // namespace wexlo

/*
 * Runs a child through veklaunch::launchProcess and starts one reader thread for each piped
 * stream, output or error. Each reader passes the child's lines through the filter into a
 * Recorder, and every wait queries that recorder. open_ counts the streams still open, and the
 * reader that ends the last one closes the recorder so that pending waits return. The destructor
 * closes the child's input, stops it and then joins the readers.
 */
#include "vek_test_support/child_process.h"

#include <algorithm>
#include <utility>

#include "vek_launch/output_lines.h"

namespace vektest {

ChildProcess::ChildProcess(const veklaunch::LaunchOptions& options, LineFilter filter)
    : process_(veklaunch::launchProcess(options, &error_)), filter_(std::move(filter)) {
  // A stream that is not piped comes back as -1. open_ is counted in full before any thread
  // starts, so a reader that ends quickly cannot bring it to 0 while another stream is still
  // uncounted.
  int piped[] = {process_.takeOutput(), process_.takeError()};
  for (int fd : piped) open_ += fd >= 0 ? 1 : 0;
  // With no pipes no reader will ever close the recorder, and every line wait would run to its
  // limit.
  if (open_ == 0) lines_.close();
  for (int fd : piped) {
    if (fd >= 0) readers_.emplace_back([this, fd] { read(fd); });
  }
}

ChildProcess::~ChildProcess() {
  process_.closeInput();
  process_.stop();
  // The joins come after stop, since each reader returns only once its pipe has ended.
  for (std::thread& reader : readers_) reader.join();
}

void ChildProcess::read(int fd) {
  veklaunch::LineReader(fd).readToEnd(
      [this](const std::string& line) { lines_.add(filter_ ? filter_(line) : line); });
  // Only the reader that takes the count to 0 closes, so with two pipes the recorder closes after
  // both.
  if (--open_ == 0) lines_.close();
}

bool ChildProcess::waitForLine(const std::function<bool(const std::string&)>& match, size_t count,
                               std::chrono::milliseconds limit) const {
  return lines_.waitForCount(count, match, limit);
}

bool ChildProcess::waitForText(const std::string& text) const {
  return lines_.waitFor([&](const std::string& line) { return line.find(text) != std::string::npos; });
}

bool ChildProcess::waitForTexts(const std::vector<std::string>& texts) const {
  return lines_.waitUntil([&](const std::vector<std::string>& lines) {
    for (const std::string& text : texts) {
      bool found = false;
      // Runs under the recorder's lock on every change: each text must appear in at least one
      // line.
      for (const std::string& line : lines) found = found || line.find(text) != std::string::npos;
      if (!found) return false;
    }
    return true;
  });
}

int ChildProcess::waitForExit(std::chrono::milliseconds limit) {
  // A child may close its output and go on running, or leave it open to a child of its own:
  // the exit is waited for first, and the output's end only within what is left of the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  veklaunch::ExitStatus status = process_.waitForExit(limit);
  if (!status.ended()) return -1;
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // For example, with a 30000 ms limit and an exit after 29000 ms, 1000 ms remain for the output
  // to end; if nothing is left, the wait is 0. The code is returned whether or not the output
  // ended.
  lines_.waitForClose(std::max(left, std::chrono::milliseconds(0)));
  return status.code();
}

}  // namespace vektest

/*
 * Sends a file descriptor, stdout or stderr, into a file and reads back what was written there.
 * The file is an unlinked temporary one when no path is given, or else the given path. The
 * constructor keeps a duplicate of the stream and dup2s a writer over it; text() reads through a
 * separate descriptor. restore() puts the saved descriptor back, and the destructor restores and
 * then closes the reader.
 */
#include "vek_test_support/stream_capture.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace vektest {

StreamCapture::StreamCapture(int stream, const std::string& path) : stream_(stream) {
  // Output buffered before the capture goes to the old destination, not into the file.
  flush();
  int writer = -1;
  if (path.empty()) {
    char name[] = "/tmp/vek_stream_XXXXXX";
    reader_ = mkostemp(name, O_CLOEXEC);
    // Unlinked at once, the file lives only as long as its descriptors; dup gives the writer the
    // same open file.
    if (reader_ >= 0) unlink(name);
    writer = reader_ >= 0 ? dup(reader_) : -1;
  } else {
    writer = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    reader_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  saved_ = dup(stream_);
  ok_ = saved_ >= 0 && writer >= 0 && reader_ >= 0 && dup2(writer, stream_) >= 0;
  // After dup2, stream_ holds the file open, so the writer is no longer needed.
  if (writer >= 0) close(writer);
}

StreamCapture::~StreamCapture() {
  restore();
  if (reader_ >= 0) close(reader_);
}

void StreamCapture::flush() const {
  fflush(stream_ == STDERR_FILENO ? stderr : stdout);
}

std::string StreamCapture::text() const {
  flush();
  std::string all;
  if (reader_ < 0) return all;
  char chunk[4096];
  for (;;) {
    // pread at the offset already read ignores the file position, which the writer moves through
    // the same open file when the file is temporary.
    ssize_t n = pread(reader_, chunk, sizeof(chunk), static_cast<off_t>(all.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(chunk, static_cast<size_t>(n));
  }
  return all;
}

void StreamCapture::restore() {
  if (saved_ < 0) return;
  flush();
  // Flushing first puts text still buffered in stdio into the file, not the restored stream.
  dup2(saved_, stream_);
  close(saved_);
  saved_ = -1;
}

}  // namespace vektest

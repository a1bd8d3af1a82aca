#include "qlog/qlog_queue.h"

#include <string.h>

#include <algorithm>
#include <new>
#include <utility>

#include "qlog.h"

namespace ternoak {
namespace qlog {

namespace {

// A burst of a thousand ordinary lines fills about two blocks.
constexpr size_t kBlockBytes = 64 * 1024 - 2 * sizeof(void*);
constexpr size_t kAlign = alignof(QueuedLog);

// A record's place in a block: its fields, its bytes and a NUL, aligned for the next one.
size_t entrySize(size_t contentLen) {
  size_t size = sizeof(QueuedLog) + contentLen + 1;
  return (size + kAlign - 1) / kAlign * kAlign;
}

}  // namespace

struct LogQueue::Block {
  Block* next;
  size_t used;
  alignas(QueuedLog) char bytes[kBlockBytes];
};

static_assert(sizeof(QueuedLog) + LOG_CONTENT_SIZE + kAlign <= kBlockBytes, "a block holds the longest line");

bool LogQueue::push(const QueuedLog& log) {
  if (count == 0 && head != nullptr) {
    // The reader is done with the queue. It read the last record, which lies in the last
    // block, and so holds that block alone; it is written again from the start.
    head->used = 0;
    readAt = 0;
  }
  const size_t length = static_cast<size_t>(std::min(std::max(log.contentLen, 0), LOG_CONTENT_SIZE));
  const size_t size = entrySize(length);
  if (tail == nullptr || tail->used + size > kBlockBytes) {
    Block* block = new (std::nothrow) Block;
    if (block == nullptr) return false;
    block->next = nullptr;
    block->used = 0;
    if (tail == nullptr) {
      head = block;
      readAt = 0;
    } else {
      tail->next = block;
    }
    tail = block;
  }
  char* at = tail->bytes + tail->used;
  QueuedLog fields = log;
  fields.contentLen = static_cast<int>(length);
  fields.content = nullptr;
  memcpy(at, &fields, sizeof(fields));
  memcpy(at + sizeof(fields), log.content, length);
  at[sizeof(fields) + length] = '\0';
  tail->used += size;
  ++count;
  return true;
}

bool LogQueue::pop(QueuedLog& out) {
  if (count == 0) return false;
  if (readAt == head->used) {
    Block* done = head;
    head = head->next;
    readAt = 0;
    delete done;
  }
  const char* at = head->bytes + readAt;
  memcpy(&out, at, sizeof(out));
  out.content = at + sizeof(out);
  readAt += entrySize(static_cast<size_t>(out.contentLen));
  --count;
  return true;
}

void LogQueue::swap(LogQueue& other) {
  std::swap(head, other.head);
  std::swap(tail, other.tail);
  std::swap(readAt, other.readAt);
  std::swap(count, other.count);
}

void LogQueue::clear() {
  while (head != nullptr) {
    Block* done = head;
    head = head->next;
    delete done;
  }
  tail = nullptr;
  readAt = 0;
  count = 0;
}

size_t LogQueue::blocks() const {
  size_t n = 0;
  for (const Block* block = head; block != nullptr; block = block->next) ++n;
  return n;
}

}  // namespace qlog
}  // namespace ternoak

// The general pasteboard through the clipboard service: files over text, the byte cut.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "desktop_fixture.h"
#include "os/osx/mac_clipboard_manager.h"
#include "os/osx/mac_op.h"

using desktop::PasteboardItem;
using wexlo::vek::MacClipboardManager;

namespace {

PasteboardItem file(const std::string& path) {
  return {true, path};
}
PasteboardItem text(const std::string& value) {
  return {false, value};
}

}  // namespace

class ClipboardTest : public DesktopTest {
 protected:
  // Reads through the service into a buffer pre-filled with garbage.
  std::string read(bool& is_file) {
    buffer_.assign(MacClipboardManager::kBufferSize, 'x');
    is_file = !is_file;
    EXPECT_EQ(clipboard_.get_clipboard_content(is_file, buffer_.data()), 0);
    return std::string(buffer_.data());
  }

  MacClipboardManager clipboard_;
  std::vector<char> buffer_;
};

TEST_F(ClipboardTest, FirstFileWinsOverTextAndNothingReadsEmpty) {
  struct Case {
    const char* what;
    std::vector<PasteboardItem> items;
    bool is_file;
    std::string content;
  };
  const Case cases[] = {
      {"two files", {file("/Users/a/one.pdf"), file("/Users/a/two.pdf")}, true, "/Users/a/one.pdf"},
      {"text then file", {text("hello"), file("/tmp/f.txt")}, true, "/tmp/f.txt"},
      {"file then text", {file("/tmp/f.txt"), text("hello")}, true, "/tmp/f.txt"},
      {"text", {text("hello")}, false, "hello"},
      {"utf-8 text", {text("gr\xC3\xBC\xC3\x9F \xE6\x97\xA5")}, false, "gr\xC3\xBC\xC3\x9F \xE6\x97\xA5"},
      {"utf-8 path", {file("/tmp/\xC3\xA9t\xC3\xA9.txt")}, true, "/tmp/\xC3\xA9t\xC3\xA9.txt"},
      {"nothing", {}, false, ""},
  };
  for (const Case& c : cases) {
    desktop::setPasteboard(c.items);
    bool is_file = false;
    EXPECT_EQ(read(is_file), c.content) << c.what;
    EXPECT_EQ(is_file, c.is_file) << c.what;
  }
}

TEST_F(ClipboardTest, TextIsCutAt16383BytesAndTerminated) {
  const size_t sizes[] = {16382, 16383, 16384, 20000};
  for (size_t size : sizes) {
    std::string long_text(size, 'a');
    long_text[0] = 'b';
    desktop::setPasteboard({text(long_text)});
    bool is_file = true;
    std::string got = read(is_file);
    size_t expected = size < 16383 ? size : 16383;
    EXPECT_FALSE(is_file);
    EXPECT_EQ(got, long_text.substr(0, expected)) << size;
    EXPECT_EQ(buffer_[expected], '\0') << size;
  }
}

TEST_F(ClipboardTest, AClaimedTextThatYieldsNothingLeavesTheOutputAsItWas) {
  desktop::setPasteboard({text("unseen")});
  desktop::setPasteboardTextUnreadable(true);
  bool is_file = true;
  std::string out = "kept";
  EXPECT_EQ(wexlo::vek::osx_get_clipboard(is_file, out), 0);
  EXPECT_FALSE(is_file);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(read(is_file), "");
}

TEST_F(ClipboardTest, SettingReplacesEverythingWithTheOneItem) {
  desktop::setPasteboard({file("/a"), text("old"), file("/b")});
  EXPECT_EQ(clipboard_.set_clipboard_content(false, "new text"), 0);
  std::vector<PasteboardItem> board = desktop::pasteboard();
  ASSERT_EQ(board.size(), 1u);
  EXPECT_FALSE(board[0].is_file);
  EXPECT_EQ(board[0].value, "new text");

  EXPECT_EQ(clipboard_.set_clipboard_content(true, "/tmp/report.pdf"), 0);
  board = desktop::pasteboard();
  ASSERT_EQ(board.size(), 1u);
  EXPECT_TRUE(board[0].is_file);
  EXPECT_EQ(board[0].value, "/tmp/report.pdf");

  // What was set reads back the same way.
  bool is_file = false;
  EXPECT_EQ(read(is_file), "/tmp/report.pdf");
  EXPECT_TRUE(is_file);
}

TEST_F(ClipboardTest, ContentThatIsNotUtf8LeavesThePasteboardEmpty) {
  desktop::setPasteboard({text("old")});
  const bool kinds[] = {false, true};
  for (bool is_file : kinds) {
    EXPECT_EQ(clipboard_.set_clipboard_content(is_file, std::string("/tmp/\xFF\xFE", 7)), 0);
    EXPECT_TRUE(desktop::pasteboard().empty()) << "is_file " << is_file;
  }
}

TEST_F(ClipboardTest, WorksFromThreadsOtherThanTheMainOne) {
  // The worker sets received text while the application thread reads for a paste.
  std::thread writer([this] {
    for (int i = 0; i < 200; ++i) clipboard_.set_clipboard_content(false, "w" + std::to_string(i));
  });
  std::thread reader([] {
    MacClipboardManager own;
    std::vector<char> buffer(MacClipboardManager::kBufferSize);
    for (int i = 0; i < 200; ++i) {
      bool is_file = false;
      own.get_clipboard_content(is_file, buffer.data());
      ASSERT_FALSE(is_file);
      ASSERT_TRUE(buffer[0] == '\0' || buffer[0] == 'w');
    }
  });
  writer.join();
  reader.join();
  std::vector<PasteboardItem> board = desktop::pasteboard();
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0].value, "w199");
}

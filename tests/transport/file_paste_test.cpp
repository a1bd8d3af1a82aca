// Pasted files: upload, file message, download into /tmp, clipboard and confirmation.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "proto/msg_factory.h"
#include "transport_fixture.h"

namespace transport_test {
namespace {

namespace hub = wexlo::kiv::hub;
using wexlo::vek::get_raw_filename;
using wexlo::vek::kRawNameSize;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A file under its own directory, removed with the received copy in /tmp afterwards.
class FilePaste : public TransportFixture {
 protected:
  void SetUp() override {
    TransportFixture::SetUp();
    char pattern[] = "/tmp/kivpasteXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    name_ = "paste-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
    received_ = "/tmp/" + name_;
    unlink(received_.c_str());
  }
  void TearDown() override {
    TransportFixture::TearDown();
    for (auto& f : created_) unlink(f.c_str());
    unlink(received_.c_str());
    rmdir(dir_.c_str());
  }

  std::string makeFile(const std::string& content, const std::string& name = "") {
    std::string path = dir_ + "/" + (name.empty() ? name_ : name);
    std::ofstream(path, std::ios::binary) << content;
    created_.push_back(path);
    return path;
  }

  std::string makeSizedFile(off_t size) {
    std::string path = makeFile("");
    EXPECT_EQ(truncate(path.c_str(), size), 0);
    return path;
  }

  std::string dir_;
  std::string name_;
  std::string received_;
  std::vector<std::string> created_;
};

TEST_F(FilePaste, AFileTravelsToThePeersClipboardAndTheSenderGetsAConfirmation) {
  loginBoth();
  const std::string content("file\0body\xff", 10);
  std::string path = makeFile(content);
  ASSERT_TRUE(alice->sendFileToPeer("bob", path));

  ASSERT_TRUE(aliceCb.waitFor("upload"));
  EXPECT_EQ(aliceCb.of("upload")[0].code, 0);
  EXPECT_EQ(aliceCb.of("upload")[0].text, "upload successfully");

  ASSERT_TRUE(bobCb.waitFor("file"));
  auto file = bobCb.of("file")[0];
  EXPECT_EQ(file.from, "alice");
  EXPECT_EQ(file.text, received_);
  EXPECT_EQ(readFile(received_), content);
  auto board = desktop::pasteboard();
  ASSERT_EQ(board.size(), 1u);
  EXPECT_TRUE(board[0].is_file);
  EXPECT_EQ(board[0].value, received_);

  // The confirmation: a remote-info answer from bob, marked as pasted.
  ASSERT_TRUE(aliceCb.waitFor("binary"));
  auto confirmation = aliceCb.of("binary")[0];
  EXPECT_EQ(confirmation.from, "bob");
  wexlo::vek::RCPacket packet;
  ASSERT_EQ(wexlo::vek::MessageFactory::parse(confirmation.bytes.data(), confirmation.bytes.size(), &packet),
            0);
  EXPECT_TRUE(packet.remoteinfo().answer());
  EXPECT_EQ(packet.remoteinfo().fromid(), "bob");
  EXPECT_EQ(packet.remoteinfo().pasted(), 1);

  // The file message carried the base name and the stored media.
  auto sent = hub::sent();
  ASSERT_GE(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, wexlo::kiv::MESSAGE_TYPE_FILE);
  EXPECT_EQ(sent[0].fileName, name_);
  EXPECT_FALSE(sent[0].mediaId.empty());
}

TEST_F(FilePaste, WithoutAnOwnUserIdTheFileIsPastedButNotConfirmed) {
  loginBoth();
  // A refused logout still forgets the transport's own id; the service stays logged in.
  hub::failNextCall(hub::Op::Logout, 1);
  EXPECT_FALSE(bob->logout());
  ASSERT_TRUE(alice->sendFileToPeer("bob", makeFile("abc")));
  ASSERT_TRUE(bobCb.waitFor("file"));
  EXPECT_EQ(desktop::pasteboard().size(), 1u);
  // Bob's events run in order: once a later text arrived, the download handler is done.
  wexlo::kiv::IKivService* carol = wexlo::kiv::createKivService();
  ASSERT_EQ(carol->initialize("app", nullptr), 0);
  ASSERT_EQ(carol->login("t", "carol"), 0);
  wexlo::kiv::IMessage* text = carol->createTextMessage("later");
  ASSERT_EQ(carol->sendMessageToPeer("bob", text), 0);
  text->release();
  ASSERT_TRUE(bobCb.waitFor("text"));
  for (auto& sent : hub::sent()) EXPECT_NE(sent.from, "bob");
  carol->release(false);
}

TEST_F(FilePaste, BaseNames) {
  struct Case {
    const char* path;
    int result;
    const char* name;
  };
  const Case table[] = {{"/a/b/report.pdf", 0, "report.pdf"},
                        {"C:\\docs\\report.pdf", 0, "report.pdf"},
                        {"mixed\\dir/x", 0, "x"},
                        {"/dir/", 0, ""},
                        {"report.pdf", -1, nullptr},
                        {"", -1, nullptr}};
  for (auto& c : table) {
    char out[kRawNameSize];
    memset(out, 'Z', sizeof(out));
    EXPECT_EQ(get_raw_filename(c.path, out), c.result) << c.path;
    if (c.name) EXPECT_STREQ(out, c.name) << c.path;
  }
  // 254 characters fit the buffer; 255 do not and nothing is written past it.
  std::string longest = "/d/" + std::string(254, 'n');
  char out[kRawNameSize + 1];
  out[kRawNameSize] = 'G';
  EXPECT_EQ(get_raw_filename(longest.c_str(), out), 0);
  EXPECT_EQ(strlen(out), 254u);
  EXPECT_EQ(out[kRawNameSize], 'G');
  std::string tooLong = "/d/" + std::string(255, 'n');
  EXPECT_EQ(get_raw_filename(tooLong.c_str(), out), -1);
  EXPECT_EQ(out[kRawNameSize], 'G');
  EXPECT_EQ(get_raw_filename(nullptr, out), -1);
}

TEST_F(FilePaste, SizeAndNameLimits) {
  loginBoth();
  EXPECT_FALSE(alice->sendFileToPeer("bob", "bare-name.txt"));
  EXPECT_FALSE(alice->sendFileToPeer("bob", dir_ + "/" + std::string(255, 'n')));
  EXPECT_FALSE(alice->sendFileToPeer("bob", makeSizedFile(30000000)));
  EXPECT_TRUE(aliceCb.of("upload").empty());
  EXPECT_TRUE(alice->sendFileToPeer("bob", makeSizedFile(29999999)));
  ASSERT_TRUE(aliceCb.waitFor("upload"));
  EXPECT_EQ(aliceCb.of("upload")[0].code, 0);
  ASSERT_TRUE(bobCb.waitFor("file"));
  EXPECT_EQ(readFile(received_).size(), 29999999u);
}

TEST_F(FilePaste, UploadFailures) {
  loginBoth();
  std::string path = makeFile("abc");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int code;
    const char* text;
  };
  const std::vector<Case> table = {
      {"no file message", [] { hub::failNextResult(hub::Op::Upload, 1); }, 99, "empty file content detected"},
      {"file message refused", [] { hub::failNextCall(hub::Op::SendPeer, 102); }, 102, "upload fail"},
  };
  for (auto& c : table) {
    SCOPED_TRACE(c.what);
    aliceCb.clear();
    c.arrange();
    ASSERT_TRUE(alice->sendFileToPeer("bob", path));
    ASSERT_TRUE(aliceCb.waitFor("upload"));
    auto uploads = aliceCb.of("upload");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].code, c.code);
    EXPECT_EQ(uploads[0].text, c.text);
  }
  // An empty file is not uploaded either, nor a directory (the transport checks only the size).
  for (const std::string& nothing : {makeFile("", "empty.bin"), dir_}) {
    SCOPED_TRACE(nothing);
    aliceCb.clear();
    ASSERT_TRUE(alice->sendFileToPeer("bob", nothing));
    ASSERT_TRUE(aliceCb.waitFor("upload"));
    EXPECT_EQ(aliceCb.of("upload")[0].code, 99);
  }
  hub::failNextCall(hub::Op::Upload, 2);
  EXPECT_FALSE(alice->sendFileToPeer("bob", path));
  EXPECT_TRUE(bobCb.of("file").empty());
}

TEST_F(FilePaste, ADownloadThatNeverAppearsTimesOutAndLeavesTheClipboardAlone) {
  loginBoth();
  bob->setDownloadWait(std::chrono::milliseconds(300));
  hub::skipNextDownloadWrite();
  ASSERT_TRUE(alice->sendFileToPeer("bob", makeFile("abc")));
  ASSERT_TRUE(bobCb.waitFor("download"));
  EXPECT_EQ(bobCb.of("download")[0].code, 3);
  EXPECT_EQ(bobCb.of("download")[0].text, "timeout");
  EXPECT_TRUE(bobCb.of("file").empty());
  EXPECT_TRUE(desktop::pasteboard().empty());
}

TEST_F(FilePaste, AFailedDownloadIsReported) {
  loginBoth();
  hub::failNextResult(hub::Op::Download, 4);
  ASSERT_TRUE(alice->sendFileToPeer("bob", makeFile("abc")));
  ASSERT_TRUE(bobCb.waitFor("download"));
  EXPECT_EQ(bobCb.of("download")[0].code, 4);
  EXPECT_EQ(bobCb.of("download")[0].text, "expired or media not exists");
  EXPECT_TRUE(desktop::pasteboard().empty());
}

TEST_F(FilePaste, HostileFileNamesFromAPeerAreNotDownloaded) {
  loginBoth();
  // A first, hostile offer, then an honest one: the honest result comes after any result
  // of the first, as bob's events run in order.
  wexlo::kiv::IKivService* carol = wexlo::kiv::createKivService();
  ASSERT_EQ(carol->initialize("app", nullptr), 0);
  ASSERT_EQ(carol->login("t", "carol"), 0);
  ASSERT_TRUE(alice->sendFileToPeer("bob", makeFile("payload")));
  ASSERT_TRUE(bobCb.waitFor("file"));
  std::string mediaId = hub::sent()[0].mediaId;
  bobCb.clear();
  unlink(received_.c_str());

  struct Offer : wexlo::kiv::IFileMessage {
    std::string media, name;
    long long getMessageId() const override { return 99; }
    int getMessageType() const override { return wexlo::kiv::MESSAGE_TYPE_FILE; }
    void setText(const char*) override {}
    const char* getText() const override { return ""; }
    const char* getRawMessageData() const override { return nullptr; }
    int getRawMessageLength() const override { return 0; }
    long long getServerReceivedTs() const override { return 0; }
    bool isOfflineMessage() const override { return false; }
    void release() override {}
    long long getSize() const override { return 7; }
    const char* getMediaId() const override { return media.c_str(); }
    void setFileName(const char* n) override { name = n; }
    const char* getFileName() const override { return name.c_str(); }
  };
  const std::string escape = "kivpaste-escape-" + std::to_string(getpid());
  for (const std::string& hostile :
       std::vector<std::string>{"../" + escape, "..", "", "a/b", "..\\" + escape}) {
    SCOPED_TRACE(hostile);
    Offer offer;
    offer.media = mediaId;
    offer.name = hostile;
    bob->onFileMessageReceivedFromPeer("carol", &offer);
  }
  EXPECT_FALSE(fileExists("/" + escape));
  EXPECT_FALSE(fileExists("/tmp/../" + escape));
  Offer honest;
  honest.media = mediaId;
  honest.name = name_;
  bob->onFileMessageReceivedFromPeer("carol", &honest);
  ASSERT_TRUE(bobCb.waitFor("file"));
  EXPECT_EQ(bobCb.of("file").size(), 1u);
  EXPECT_EQ(bobCb.of("file")[0].text, received_);
  EXPECT_EQ(readFile(received_), "payload");
  carol->release(false);
}

}  // namespace
}  // namespace transport_test

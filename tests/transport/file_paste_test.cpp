// Pasted files: upload, file message, download into the receiver's own directory, clipboard
// and confirmation; and the files a receiver refuses.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "proto/msg_factory.h"
#include "transport/kiv_transport_testing.h"
#include "transport_fixture.h"
#include "vek_test_support/file_content.h"
#include "vek_test_support/received_files.h"
#include "vek_test_support/temp_dir.h"

namespace transport_test {
namespace {

namespace hub = wexlo::kiv::hub;
using wexlo::vek::get_raw_filename;
using wexlo::vek::KIVTransportTesting;
using wexlo::vek::kRawNameSize;

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A file under its own directory, removed with the received copy afterwards.
class FilePaste : public TransportFixture {
 protected:
  void SetUp() override {
    TransportFixture::SetUp();
    ASSERT_TRUE(dir_.ok());
    name_ = "paste-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
    received_ = vektest::receivedFile(name_);
  }
  void TearDown() override {
    TransportFixture::TearDown();
    vektest::removeReceivedFiles();
  }

  std::string makeFile(const std::string& content, const std::string& name = "") {
    std::string path = dir_.file(name.empty() ? name_ : name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string makeSizedFile(off_t size) {
    std::string path = makeFile("");
    EXPECT_EQ(truncate(path.c_str(), size), 0);
    return path;
  }

  vektest::TempDir dir_{"kivpaste"};
  std::string name_;
  std::string received_;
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
  EXPECT_EQ(vektest::fileContent(received_), content);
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
  EXPECT_FALSE(alice->sendFileToPeer("bob", dir_.file(std::string(255, 'n'))));
  EXPECT_FALSE(alice->sendFileToPeer("bob", makeSizedFile(30000000)));
  EXPECT_TRUE(aliceCb.of("upload").empty());
  EXPECT_TRUE(alice->sendFileToPeer("bob", makeSizedFile(29999999)));
  ASSERT_TRUE(aliceCb.waitFor("upload"));
  EXPECT_EQ(aliceCb.of("upload")[0].code, 0);
  ASSERT_TRUE(bobCb.waitFor("file"));
  EXPECT_EQ(vektest::fileContent(received_).size(), 29999999u);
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
  for (const std::string& nothing : {makeFile("", "empty.bin"), dir_.path()}) {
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
  KIVTransportTesting::ScopedDownloadWait wait(std::chrono::milliseconds(300));
  loginBoth();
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

// A file message as another user of the service might make it up.
struct Offer : wexlo::kiv::IFileMessage {
  std::string media, name;
  long long size = 7;
  long long getMessageId() const override { return 99; }
  int getMessageType() const override { return wexlo::kiv::MESSAGE_TYPE_FILE; }
  void setText(const char*) override {}
  const char* getText() const override { return ""; }
  const char* getRawMessageData() const override { return nullptr; }
  int getRawMessageLength() const override { return 0; }
  long long getServerReceivedTs() const override { return 0; }
  bool isOfflineMessage() const override { return false; }
  void release() override {}
  long long getSize() const override { return size; }
  const char* getMediaId() const override { return media.c_str(); }
  void setFileName(const char* n) override { name = n; }
  const char* getFileName() const override { return name.c_str(); }
};

// A user of the service that uploads files and offers them without any transport's checks.
class RawUploader : public wexlo::kiv::IKivServiceEventHandler {
 public:
  explicit RawUploader(const std::string& id) : service_(wexlo::kiv::createKivService()) {
    EXPECT_EQ(service_->initialize("app", this), 0);
    EXPECT_EQ(service_->login("t", id.c_str()), 0);
  }
  ~RawUploader() override { service_->release(true); }

  // Uploads path and offers it to peer (when given) under its own name; the media id.
  std::string upload(const std::string& path, const std::string& peer) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      peer_ = peer;
    }
    media_.clear();
    long long request = 0;
    EXPECT_EQ(service_->createFileMessageByUploading(path.c_str(), request), 0);
    std::string media;
    EXPECT_TRUE(media_.waitFor([](const std::string& id) { return !id.empty(); }, &media));
    return media;
  }

  // The message lives for the length of the call: it is offered from here.
  void onFileMediaUploadResult(long long, wexlo::kiv::IFileMessage* message, int) override {
    if (!message) return;
    std::string peer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      peer = peer_;
    }
    if (!peer.empty()) EXPECT_EQ(service_->sendMessageToPeer(peer.c_str(), message), 0);
    media_.add(message->getMediaId());
  }

 private:
  wexlo::kiv::IKivService* service_;
  std::mutex mutex_;
  std::string peer_;
  vektest::Recorder<std::string> media_;  // the ids of finished uploads
};

// Another local user plants a link in the temporary directory under the name of a file on
// its way: the download goes elsewhere, and neither the link nor its target changes.
TEST_F(FilePaste, ALinkPlantedUnderTheIncomingNameIsLeftAlone) {
  loginBoth();
  const std::string tmp = vektest::receivedFilesDir().substr(0, vektest::receivedFilesDir().rfind('/'));
  const std::string planted = tmp + "/" + name_;
  const std::string target = makeFile("precious", "target.txt");
  ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0) << planted;

  ASSERT_TRUE(alice->sendFileToPeer("bob", makeFile("payload")));
  ASSERT_TRUE(bobCb.waitFor("file"));
  EXPECT_EQ(bobCb.of("file")[0].text, received_);
  EXPECT_EQ(vektest::fileContent(received_), "payload");
  struct stat info;
  ASSERT_EQ(lstat(planted.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(vektest::fileContent(target), "precious");
  unlink(planted.c_str());
}

TEST_F(FilePaste, RefusedFilesAreReportedAsFailedDownloadsAndNeverWritten) {
  loginBoth();
  ASSERT_TRUE(alice->sendFileToPeer("bob", makeFile("payload")));
  ASSERT_TRUE(bobCb.waitFor("file"));
  std::string mediaId = hub::sent()[0].mediaId;
  bobCb.clear();
  unlink(received_.c_str());

  const std::string escape = "kivpaste-escape-" + std::to_string(getpid());
  const char* notPlain = "file refused: the name is not a plain file name";
  const char* tooLong = "file refused: the name is longer than 254 bytes";
  auto repeat = [](const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  struct Case {
    std::string name;
    long long size;
    bool fromPeer;
    int code;
    const char* text;
  } cases[] = {
      {"../" + escape, 7, true, 92, notPlain},
      {"..\\" + escape, 7, true, 92, notPlain},
      {"a/b", 7, true, 92, notPlain},
      {"..", 7, true, 92, notPlain},
      {".", 7, true, 92, notPlain},
      {"", 7, true, 92, notPlain},
      // Names that show as something else, or that a terminal or log would act on.
      {"invoice\u202efdp.exe", 7, true, 92, notPlain},
      {"\u200eleft", 7, true, 92, notPlain},
      {"right\u200f", 7, true, 92, notPlain},
      {"a\u202ab", 7, true, 92, notPlain},
      {"a\u202bb", 7, true, 92, notPlain},
      {"a\u202cb", 7, true, 92, notPlain},
      {"a\u202db", 7, true, 92, notPlain},
      {"a\u2066b", 7, true, 92, notPlain},
      {"a\u2067b", 7, true, 92, notPlain},
      {"a\u2068b", 7, true, 92, notPlain},
      {"a\u2069b", 7, true, 92, notPlain},
      {"a\u061cb", 7, true, 92, notPlain},
      {"tab\tname", 7, true, 92, notPlain},
      {"new\nline", 7, true, 92, notPlain},
      {"esc\x1b[31m", 7, true, 92, notPlain},
      {"del\x7f", 7, true, 92, notPlain},
      {"c1\u0085", 7, true, 92, notPlain},
      {"c1\u009b31m", 7, true, 92, notPlain},
      // Bytes that are not UTF-8: stray, cut short, overlong, a surrogate, past U+10FFFF.
      {"latin1-caf\xe9", 7, true, 92, notPlain},
      {"lone-\x80", 7, true, 92, notPlain},
      {"cut-\xe2\x80", 7, true, 92, notPlain},
      {"overlong-\xc0\xaf", 7, true, 92, notPlain},
      {"overlong-\xe0\x80\xaf", 7, true, 92, notPlain},
      {"surrogate-\xed\xa0\x80", 7, true, 92, notPlain},
      {"beyond-\xf4\x90\x80\x80", 7, true, 92, notPlain},
      {"bad-lead-\xf8\x88\x80\x80\x80", 7, true, 92, notPlain},
      {std::string(255, 'n'), 7, true, 93, tooLong},
      // The limit counts bytes: 127 two-byte letters fit, 128 do not.
      {repeat("\u00e9", 128), 7, true, 93, tooLong},
      {name_, 30000000, true, 94, "file refused: the size exceeds the 30 MB limit"},
      {name_, 7, false, 91, "file refused: the sender does not control this side"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name.substr(0, 40)));
    bobCb.clear();
    bobCb.acceptFiles = c.fromPeer;
    Offer offer;
    offer.media = mediaId;
    offer.name = c.name;
    offer.size = c.size;
    bob->onFileMessageReceivedFromPeer("carol", &offer);
    auto downloads = bobCb.of("download");
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].code, c.code);
    EXPECT_EQ(downloads[0].text, c.text);
  }
  bobCb.acceptFiles = true;
  EXPECT_FALSE(fileExists("/" + escape));
  EXPECT_FALSE(fileExists("/tmp/../" + escape));

  // The same media under honest offers is downloaded, after any work the refusals left; a
  // name in another script, as long as the limit allows, is kept as it is.
  const std::string honestNames[] = {name_, "r\u00e9sum\u00e9-\u65e5\u672c-" + name_, repeat("\u00e9", 127)};
  for (const std::string& name : honestNames) {
    SCOPED_TRACE(::testing::PrintToString(name));
    bobCb.clear();
    Offer honest;
    honest.media = mediaId;
    honest.name = name;
    bob->onFileMessageReceivedFromPeer("carol", &honest);
    ASSERT_TRUE(bobCb.waitFor("file"));
    EXPECT_EQ(bobCb.of("file").size(), 1u);
    EXPECT_TRUE(bobCb.of("download").empty());
    EXPECT_EQ(bobCb.of("file")[0].text, vektest::receivedFile(name));
    EXPECT_EQ(vektest::fileContent(vektest::receivedFile(name)), "payload");
  }
}

// A file the sender itself would refuse: not fetched when the service says its size, and
// removed once fetched when the offer understated it.
TEST_F(FilePaste, AFileOverTheLimitIsRefusedBeforeOrAfterItsDownload) {
  loginBoth();
  RawUploader carol("carol");
  const std::string media = carol.upload(makeSizedFile(30000000), "");

  Offer understated;
  understated.media = media;
  understated.name = name_;
  understated.size = 10;
  bob->onFileMessageReceivedFromPeer("carol", &understated);
  ASSERT_TRUE(bobCb.waitFor("download"));
  EXPECT_EQ(bobCb.of("download")[0].code, 94);
  EXPECT_EQ(bobCb.of("download")[0].text, "file refused: the size exceeds the 30 MB limit");
  EXPECT_TRUE(bobCb.of("file").empty());
  EXPECT_FALSE(fileExists(received_));
  EXPECT_TRUE(desktop::pasteboard().empty());
  EXPECT_TRUE(aliceCb.of("binary").empty()) << "no paste confirmation";

  // Offered as the service made it, with its true size: a download is never even asked for
  // (one would fail at once and report nothing).
  bobCb.clear();
  hub::failNextCall(hub::Op::Download, 6);
  carol.upload(makeSizedFile(30000000), "bob");
  ASSERT_TRUE(bobCb.waitFor("download"));
  EXPECT_EQ(bobCb.of("download")[0].code, 94);
  EXPECT_FALSE(fileExists(received_));
}

// The name a received file lands under, with the bytes it holds there.
void expectReceived(const RecordingCallback& cb, size_t index, const std::string& from,
                    const std::string& name, const std::string& content) {
  auto files = cb.of("file");
  ASSERT_GT(files.size(), index);
  EXPECT_EQ(files[index].from, from);
  EXPECT_EQ(files[index].text, vektest::receivedFile(name));
  EXPECT_EQ(vektest::fileContent(files[index].text), content);
}

TEST_F(FilePaste, ASecondFileWhileOneIsBeingSentIsRefusedAndTheFirstArrivesWhole) {
  loginBoth();
  const std::string first = "first-" + name_, second = "second-" + name_;
  const std::string firstPath = makeFile("the first file", first),
                    secondPath = makeFile("the second", second);
  hub::holdResults(hub::Op::Upload, "alice", true);
  ASSERT_TRUE(alice->sendFileToPeer("bob", firstPath));
  EXPECT_FALSE(alice->sendFileToPeer("bob", secondPath));
  hub::holdResults(hub::Op::Upload, "alice", false);

  ASSERT_TRUE(bobCb.waitFor("file"));
  expectReceived(bobCb, 0, "alice", first, "the first file");
  ASSERT_TRUE(aliceCb.waitFor("upload"));
  EXPECT_EQ(aliceCb.of("upload")[0].code, 0);

  // Once the first upload has its result, the next one goes through.
  ASSERT_TRUE(alice->sendFileToPeer("bob", secondPath));
  ASSERT_TRUE(bobCb.waitFor("file", 2));
  expectReceived(bobCb, 1, "alice", second, "the second");
  ASSERT_TRUE(aliceCb.waitFor("upload", 2));
  EXPECT_EQ(aliceCb.of("upload").size(), 2u);
  EXPECT_EQ(aliceCb.of("upload")[1].code, 0);
  EXPECT_TRUE(bobCb.of("download").empty());
}

// Each side sends a file while the other's is on its way to it, one direction held at the
// point where it overlaps the other.
TEST_F(FilePaste, FilesPastedBothWaysAtOnceArriveWholeAtTheRightSides) {
  loginBoth();
  struct Case {
    const char* what;
    hub::Op held;  // bob's transfer that is under way while the other one runs
  } cases[] = {{"bob's upload under way while alice's file comes in", hub::Op::Upload},
               {"bob's download under way while his own file goes out", hub::Op::Download}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    aliceCb.clear();
    bobCb.clear();
    const std::string toBob = "to-bob-" + std::to_string(round) + "-" + name_;
    const std::string toAlice = "to-alice-" + std::to_string(round++) + "-" + name_;
    const std::string forBob = makeFile("alice's bytes " + toBob, toBob);
    const std::string forAlice = makeFile("bob's bytes " + toAlice, toAlice);
    hub::holdResults(c.held, "bob", true);
    if (c.held == hub::Op::Upload) {
      ASSERT_TRUE(bob->sendFileToPeer("alice", forAlice));
      ASSERT_TRUE(alice->sendFileToPeer("bob", forBob));
      ASSERT_TRUE(bobCb.waitFor("file"));
    } else {
      ASSERT_TRUE(alice->sendFileToPeer("bob", forBob));
      ASSERT_TRUE(hub::waitForHeld(hub::Op::Download, "bob", 1, kDeadline));
      ASSERT_TRUE(bob->sendFileToPeer("alice", forAlice));
      ASSERT_TRUE(aliceCb.waitFor("file"));
    }
    hub::holdResults(c.held, "bob", false);
    ASSERT_TRUE(bobCb.waitFor("file"));
    ASSERT_TRUE(aliceCb.waitFor("file"));
    expectReceived(bobCb, 0, "alice", toBob, "alice's bytes " + toBob);
    expectReceived(aliceCb, 0, "bob", toAlice, "bob's bytes " + toAlice);
    ASSERT_TRUE(aliceCb.waitFor("upload"));
    ASSERT_TRUE(bobCb.waitFor("upload"));
    EXPECT_EQ(aliceCb.of("upload")[0].code, 0);
    EXPECT_EQ(bobCb.of("upload")[0].code, 0);
    EXPECT_TRUE(aliceCb.of("download").empty());
    EXPECT_TRUE(bobCb.of("download").empty());
  }
  // Every file message carried a plain base name, never a local path.
  for (const hub::Sent& sent : hub::sent()) {
    if (sent.type != wexlo::kiv::MESSAGE_TYPE_FILE) continue;
    EXPECT_EQ(sent.fileName.find('/'), std::string::npos) << sent.fileName;
  }
}

// The download result has come, its file has not: other messages still arrive at once, and
// the wait ends in a timeout of its own.
TEST_F(FilePaste, MessagesKeepArrivingWhileADownloadedFileIsAwaited) {
  KIVTransportTesting::ScopedDownloadWait wait(std::chrono::seconds(2));
  loginBoth();
  hub::skipNextDownloadWrite();
  hub::holdResults(hub::Op::Download, "bob", true);
  ASSERT_TRUE(alice->sendFileToPeer("bob", makeFile("abc")));
  ASSERT_TRUE(hub::waitForHeld(hub::Op::Download, "bob", 1, kDeadline));
  hub::holdResults(hub::Op::Download, "bob", false);
  // Queued behind the download result on bob's service thread.
  ASSERT_TRUE(alice->sendToPeer("bob", bytesOf("pointer"), 7));

  ASSERT_TRUE(bobCb.waitFor("binary"));
  EXPECT_TRUE(bobCb.of("download").empty()) << "the message waited for the download";
  ASSERT_TRUE(bobCb.waitFor("download"));
  EXPECT_EQ(bobCb.of("download")[0].code, 3);
  EXPECT_EQ(bobCb.of("download")[0].text, "timeout");
  EXPECT_TRUE(bobCb.of("file").empty());
}

// Two file messages back to back, the first understating a size over the limit: each is
// downloaded, checked and reported as itself.
TEST_F(FilePaste, FilesOfferedBackToBackAreEachCheckedAndNeverMixedUp) {
  KIVTransportTesting::ScopedDownloadWait wait(std::chrono::seconds(5));
  loginBoth();
  RawUploader carol("carol");
  const std::string big = "big-" + name_, small = "small-" + name_;
  Offer understated;
  understated.media = carol.upload(makeSizedFile(33000000), "");
  understated.name = big;
  understated.size = 10;
  Offer honest;
  honest.media = carol.upload(makeFile("small body", small), "");
  honest.name = small;
  honest.size = 10;

  hub::holdResults(hub::Op::Download, "bob", true);
  bob->onFileMessageReceivedFromPeer("carol", &understated);
  bob->onFileMessageReceivedFromPeer("carol", &honest);
  ASSERT_TRUE(hub::waitForHeld(hub::Op::Download, "bob", 1, kDeadline));
  hub::holdResults(hub::Op::Download, "bob", false);

  ASSERT_TRUE(bobCb.waitFor("file"));
  expectReceived(bobCb, 0, "carol", small, "small body");
  auto downloads = bobCb.of("download");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].code, 94);
  EXPECT_EQ(downloads[0].text, "file refused: the size exceeds the 30 MB limit");
  EXPECT_FALSE(fileExists(vektest::receivedFile(big)));
  auto board = desktop::pasteboard();
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0].value, vektest::receivedFile(small));
}

// Results the service gives for requests other than the one under way change nothing.
TEST_F(FilePaste, ResultsOfOtherRequestsLeaveATransferAlone) {
  loginBoth();
  hub::holdResults(hub::Op::Download, "bob", true);
  hub::holdResults(hub::Op::Upload, "alice", true);
  ASSERT_TRUE(alice->sendFileToPeer("bob", makeFile("payload")));
  alice->onFileMediaUploadResult(987654321, nullptr, 1);
  hub::holdResults(hub::Op::Upload, "alice", false);
  ASSERT_TRUE(aliceCb.waitFor("upload"));
  EXPECT_EQ(aliceCb.of("upload")[0].code, 0);

  ASSERT_TRUE(hub::waitForHeld(hub::Op::Download, "bob", 1, kDeadline));
  // Held by the service, but its id may not have reached bob's transport yet.
  ASSERT_TRUE(vektest::waitUntil([&] { return KIVTransportTesting::downloadRequestKnown(*bob); }));
  bob->onMediaDownloadToFileResult(987654321, 4);
  bob->onMediaDownloadToFileResult(987654321, 0);
  hub::holdResults(hub::Op::Download, "bob", false);
  ASSERT_TRUE(bobCb.waitFor("file"));
  expectReceived(bobCb, 0, "alice", name_, "payload");
  EXPECT_TRUE(bobCb.of("download").empty());
  EXPECT_EQ(aliceCb.of("upload").size(), 1u);
}

TEST_F(FilePaste, FilesOfferedDuringADownloadWaitTheirTurnUpToALimit) {
  loginBoth();
  RawUploader carol("carol");
  const size_t offered = 1 + KIVTransport::kMaxWaitingFiles + 1;
  std::vector<Offer> offers(offered);
  for (size_t i = 0; i < offered; ++i) {
    offers[i].name = "turn-" + std::to_string(i) + "-" + name_;
    offers[i].media = carol.upload(makeFile("body " + std::to_string(i), offers[i].name), "");
  }
  hub::holdResults(hub::Op::Download, "bob", true);
  for (Offer& offer : offers) bob->onFileMessageReceivedFromPeer("carol", &offer);
  auto refused = bobCb.of("download");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].code, 97);
  EXPECT_EQ(refused[0].text, "file refused: too many files are waiting to be received");
  hub::holdResults(hub::Op::Download, "bob", false);

  ASSERT_TRUE(bobCb.waitFor("file", offered - 1));
  for (size_t i = 0; i + 1 < offered; ++i) {
    SCOPED_TRACE(i);
    expectReceived(bobCb, i, "carol", offers[i].name, "body " + std::to_string(i));
  }
  EXPECT_FALSE(fileExists(vektest::receivedFile(offers.back().name)));
}

}  // namespace
}  // namespace transport_test

// File checks, sizes and the download target of a received file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "os/osx/mac_file_manager.h"
#include "os/sysop.h"
#include "vek_test_support/received_files.h"
#include "vek_test_support/temp_dir.h"

using wexlo::vek::Environment;
using wexlo::vek::FileManager;
using wexlo::vek::MacFileManager;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
  std::string makeFile(const std::string& name, const std::string& content) {
    std::string path = tmp_.file(name);
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    return path;
  }

  vektest::TempDir tmp_{"vek_os_test"};
  const std::string dir_ = tmp_.path();
};

TEST_F(FileTest, ChecksAgreeWhicheverServiceHoldsThem) {
  std::string regular = makeFile("a.txt", "abc");
  std::string sub = dir_ + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(regular.c_str(), link.c_str()), 0);
  std::string dangling = dir_ + "/dangling";
  ASSERT_EQ(symlink((dir_ + "/gone").c_str(), dangling.c_str()), 0);

  struct Case {
    std::string path;
    bool exists;
    bool is_file;
  };
  const Case cases[] = {
      {regular, true, true},
      {sub, true, false},
      {link, true, true},
      {dangling, false, false},
      {dir_ + "/missing", false, false},
      {"", false, false},
  };
  MacFileManager own;
  FileManager* services[] = {&own, Environment::file()};
  for (FileManager* files : services) {
    for (const Case& c : cases) {
      EXPECT_EQ(files->exists(c.path), c.exists) << c.path;
      EXPECT_EQ(files->isFile(c.path), c.is_file) << c.path;
    }
  }
}

TEST_F(FileTest, SizeInBytesOrMinusOneAndNeverWrapped) {
  MacFileManager files;
  EXPECT_EQ(files.get_file_size(dir_ + "/missing"), -1);
  EXPECT_EQ(files.get_file_size(makeFile("empty", "")), 0);
  EXPECT_EQ(files.get_file_size(makeFile("five", "12345")), 5);

  // Sparse files: no disk space needed. 2^32 + 5 bytes would wrap to 5 in an int.
  const off_t huge[] = {off_t(INT_MAX), off_t(INT_MAX) + 1, (off_t(1) << 32) + 5};
  for (off_t size : huge) {
    std::string path = makeFile("huge", "");
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    EXPECT_EQ(files.get_file_size(path), INT_MAX) << size;
  }
}

// Received files land in a directory of the process's own, under their sender's plain name.
class TempFile : public ::testing::Test {
 protected:
  void TearDown() override { vektest::removeReceivedFiles(); }

  MacFileManager files_;
};

TEST_F(TempFile, APlainNameLandsInTheProcesssOwnDirectory) {
  const std::string dir = vektest::receivedFilesDir();
  const char* tmp = getenv("TMPDIR");
  std::string base = (tmp && tmp[0] == '/') ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  EXPECT_EQ(dir.rfind(base + "/wexlovek-", 0), 0u) << dir;
  struct stat info;
  ASSERT_EQ(lstat(dir.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "nobody else may write or plant links there";
  EXPECT_EQ(info.st_uid, geteuid());

  const std::string accepted[] = {"report.pdf", "my notes v2.txt", "...", ".hidden", std::string(254, 'n')};
  for (const std::string& name : accepted) {
    std::string path = "previous";
    EXPECT_EQ(files_.get_temp_file(name, path), 0) << name;
    EXPECT_EQ(path, dir + "/" + name);
  }
  const std::string refused[] = {
      "",
      ".",
      "..",
      "a/b/c.txt",
      "../../etc/passwd",
      "/etc/shadow",
      "dir/",
      "x/..",
      "/",
      "a\\b",
      std::string("safe\0/../../x", 13),
      std::string(255, 'n'),
  };
  for (const std::string& name : refused) {
    std::string path = "previous";
    EXPECT_EQ(files_.get_temp_file(name, path), -1) << "name '" << name << "'";
    EXPECT_EQ(path, "") << "name '" << name << "'";
  }
}

TEST_F(TempFile, AnEarlierFileOfTheNameGoesAndAnythingElseStays) {
  std::string path;
  ASSERT_EQ(files_.get_temp_file("twice.txt", path), 0);
  ASSERT_EQ(close(open(path.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  std::string again;
  ASSERT_EQ(files_.get_temp_file("twice.txt", again), 0);
  EXPECT_EQ(again, path);
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "the earlier file is removed before the new one comes";

  // A link or a directory under the name is not replaced: the name is refused.
  const std::string dir = vektest::receivedFilesDir();
  ASSERT_EQ(symlink("/etc/passwd", (dir + "/link").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  for (const char* name : {"link", "sub"}) {
    EXPECT_EQ(files_.get_temp_file(name, path), -1) << name;
    EXPECT_EQ(path, "");
  }
  struct stat info;
  EXPECT_EQ(lstat((dir + "/link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(TempFile, ADirectoryGoneOrOpenedToOthersIsMadeAnew) {
  const std::string first = vektest::receivedFilesDir();
  ASSERT_EQ(chmod(first.c_str(), 0755), 0);
  const std::string second = vektest::receivedFilesDir();
  EXPECT_NE(second, first);
  rmdir(first.c_str());
  ASSERT_EQ(rmdir(second.c_str()), 0);
  std::string path;
  ASSERT_EQ(files_.get_temp_file("back.txt", path), 0);
  EXPECT_EQ(path, vektest::receivedFilesDir() + "/back.txt");
  EXPECT_EQ(access(vektest::receivedFilesDir().c_str(), W_OK), 0);
}

TEST_F(TempFile, TheDirectoryIsMadeUnderTmpdirWhenItNamesOne) {
  const char* saved = getenv("TMPDIR");
  const std::string previous = saved ? saved : "";
  vektest::TempDir tmp("vek_tmpdir");
  ASSERT_TRUE(tmp.ok());
  const std::string tmpdir = tmp.path();
  struct Case {
    std::string value;
    std::string base;
  } cases[] = {{tmpdir + "/", tmpdir + "/wexlovek-"}, {"relative", "/tmp/wexlovek-"}};
  for (const Case& c : cases) {
    vektest::removeReceivedFiles();
    setenv("TMPDIR", c.value.c_str(), 1);
    EXPECT_EQ(vektest::receivedFilesDir().rfind(c.base, 0), 0u) << c.value;
  }
  vektest::removeReceivedFiles();
  if (saved) {
    setenv("TMPDIR", previous.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmpdir)) << "the received files' directory went with them";
}

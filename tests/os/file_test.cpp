// File checks, sizes and the download target of a received file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os/osx/mac_file_manager.h"
#include "os/sysop.h"

using wexlo::vek::Environment;
using wexlo::vek::FileManager;
using wexlo::vek::MacFileManager;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vek_os_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string makeFile(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    return path;
  }

  std::string dir_;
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

TEST(TempFile, KeepsOnlyTheLastComponentOfTheSendersName) {
  struct Case {
    std::string name;
    std::string path;
  };
  const Case cases[] = {
      {"report.pdf", "/tmp/report.pdf"},
      {"my notes v2.txt", "/tmp/my notes v2.txt"},
      {"...", "/tmp/..."},
      {".hidden", "/tmp/.hidden"},
      {"a/b/c.txt", "/tmp/c.txt"},
      {"../../etc/passwd", "/tmp/passwd"},
      {"/etc/shadow", "/tmp/shadow"},
      {std::string("safe\0/../../x", 13), "/tmp/safe"},
      // Refused: no file name left.
      {"", ""},
      {".", ""},
      {"..", ""},
      {"dir/", ""},
      {"x/..", ""},
      {"/", ""},
      {std::string("\0../x", 5), ""},
  };
  MacFileManager files;
  for (const Case& c : cases) {
    std::string path = "previous";
    EXPECT_EQ(files.get_temp_file(c.name, path), 0);
    EXPECT_EQ(path, c.path) << "name '" << c.name << "'";
  }
}

TEST(TempFile, ALongNameStaysOneComponentInsideTmp) {
  MacFileManager files;
  std::string path;
  files.get_temp_file(std::string(3000, 'n'), path);
  EXPECT_EQ(path.size(), 1023u);
  EXPECT_EQ(path.rfind('/'), 4u);
}

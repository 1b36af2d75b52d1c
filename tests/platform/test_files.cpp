// Temporary files beside the files Tavrel replaces, and the start-up sweep of those that a
// killed Tavrel left behind.
#include "platform/files.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class TempFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavrel-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<std::string> Entries(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void Put(const std::string& name) const { ASSERT_TRUE(WriteFileAtomic(dir_ + "/" + name, "x")); }

  // What a Tavrel killed in the middle of replacing the file leaves: the temporary file of a
  // process that is gone.
  std::string KilledWhileWriting(const std::string& path) const {
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    if (child == 0) {
      std::string temp;
      const int fd = CreateTempBeside(path, temp);
      if (fd >= 0 && write(fd, "half", 4) == 4) {
        temp += '\n';
        (void)!write(channel[1], temp.data(), temp.size());
      }
      raise(SIGKILL);
    }
    close(channel[1]);
    std::string temp;
    char c;
    while (read(channel[0], &c, 1) == 1 && c != '\n') temp += c;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(temp.empty());
    return temp;
  }

  std::string dir_;
};

TEST_F(TempFilesTest, TheSweepRemovesWhatAKilledWriterLeftAndNothingElse) {
  const std::string ini = dir_ + "/Tavrel.ini";
  Put("Tavrel.ini");
  const std::string stale = KilledWhileWriting(ini);
  const std::string staleOther = KilledWhileWriting(dir_ + "/Desktop.ini");
  ASSERT_EQ(FileNamePart(stale).rfind("Tavrel.ini.new-", 0), 0u) << stale;
  std::string live;
  const int fd = CreateTempBeside(ini, live);
  ASSERT_GE(fd, 0);
  // The user's own files, whatever their names look like.
  for (const char* name : {"Tavrel.ini.backup", "Tavrel.ini.new-abc", "Tavrel.ini.new-abcdefg",
                           "Tavrel.ini.new-ab_def", "Tavrel.ini.Ab12Cd", "notes.new-Ab12Cd.txt"}) {
    Put(name);
  }
  ASSERT_TRUE(MakeFolders(dir_ + "/Tavrel.ini.new-Dir123"));
  ASSERT_EQ(symlink("Tavrel.ini.backup", (dir_ + "/Tavrel.ini.new-Lnk123").c_str()), 0);

  RemoveStaleTempFilesOf(ini);
  const std::vector<std::string> kept = Entries(dir_);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), FileNamePart(stale)), 0) << "the stale one goes";
  EXPECT_EQ(std::count(kept.begin(), kept.end(), FileNamePart(live)), 1)
      << "a temporary file that its writer still holds stays";
  EXPECT_EQ(std::count(kept.begin(), kept.end(), FileNamePart(staleOther)), 1)
      << "only the named file's temporary files go";
  EXPECT_EQ(kept.size(), 11u);

  RemoveStaleTempFilesIn(dir_);
  EXPECT_EQ(Entries(dir_).size(), 10u) << "a whole folder's sweep takes every file's";
  EXPECT_TRUE(FileExists(live));
  close(fd);
  RemoveStaleTempFilesIn(dir_);
  EXPECT_FALSE(FileExists(live)) << "its writer has gone";
  EXPECT_EQ(Entries(dir_),
            (std::vector<std::string>{"Tavrel.ini", "Tavrel.ini.Ab12Cd", "Tavrel.ini.backup",
                                      "Tavrel.ini.new-Dir123", "Tavrel.ini.new-Lnk123",
                                      "Tavrel.ini.new-ab_def", "Tavrel.ini.new-abc",
                                      "Tavrel.ini.new-abcdefg", "notes.new-Ab12Cd.txt"}));
}

TEST_F(TempFilesTest, TheSweepOfALinkedFileLooksBesideItsTarget) {
  ASSERT_TRUE(MakeFolders(dir_ + "/dotfiles"));
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/dotfiles/Tavrel.ini", "[Prefs]\n"));
  ASSERT_EQ(symlink("dotfiles/Tavrel.ini", (dir_ + "/Tavrel.ini").c_str()), 0);
  EXPECT_EQ(FollowLinks(dir_ + "/Tavrel.ini"), dir_ + "/dotfiles/Tavrel.ini");
  EXPECT_EQ(FollowLinks(dir_ + "/dotfiles"), dir_ + "/dotfiles");
  const std::string stale = KilledWhileWriting(FollowLinks(dir_ + "/Tavrel.ini"));
  ASSERT_EQ(FolderPart(stale), dir_ + "/dotfiles");
  RemoveStaleTempFilesOf(dir_ + "/Tavrel.ini");
  EXPECT_EQ(Entries(dir_ + "/dotfiles"), std::vector<std::string>{"Tavrel.ini"});
}

// The settings follow a link to where a dotfile manager keeps them; a data file replaces one.
TEST_F(TempFilesTest, ADataFileReplacesALinkAtItsNameAndKeepsItsMode) {
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/target", "theirs"));
  ASSERT_EQ(symlink("target", (dir_ + "/Shown.ini").c_str()), 0);
  ASSERT_TRUE(ReplaceFileAtomic(dir_ + "/Shown.ini", "mine"));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(dir_ + "/target", bytes));
  EXPECT_EQ(bytes, "theirs");
  EXPECT_EQ(FollowLinks(dir_ + "/Shown.ini"), dir_ + "/Shown.ini") << "still a link";
  ASSERT_TRUE(ReadWholeFile(dir_ + "/Shown.ini", bytes));
  EXPECT_EQ(bytes, "mine");
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/Shown.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(chmod((dir_ + "/Shown.ini").c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFileAtomic(dir_ + "/Shown.ini", "again"));
  ASSERT_EQ(stat((dir_ + "/Shown.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "a file's own mode is kept";
  EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"Shown.ini", "target"}));
}

// Descriptors of this process that still hold a file named path that has been deleted.
int HeldDeleted(const std::string& path) {
  int held = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string() == path + " (deleted)") ++held;
  }
  return held;
}

// Working bitmaps are tens of megabytes; their blocks are freed after their names go.
TEST_F(TempFilesTest, ALargeFileDeletedOrReplacedIsGoneAtOnceAndFreedSoonAfter) {
  const std::string big(6 << 20, 'b');
  const std::string target = dir_ + "/$Install.bmp";
  ASSERT_TRUE(WriteFileAtomic(target, big));
  DeleteFileQuiet(target);
  EXPECT_FALSE(FileExists(target));

  std::string bytes;
  {
    // As an install replaces it: freed only after the new one shows.
    FreeFilesLater freeLater;
    ASSERT_TRUE(WriteFileAtomic(target, big));
    ASSERT_TRUE(WriteFileAtomic(dir_ + "/$Preview.bmp", "new"));
    ASSERT_TRUE(MoveFileTo(dir_ + "/$Preview.bmp", target));
    ASSERT_TRUE(ReadWholeFile(target, bytes));
    EXPECT_EQ(bytes, "new");
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"$Install.bmp"});
  }

  // No descriptor stays behind on the old files, which would keep their space taken.
  for (int wait = 0; wait < 1000 && HeldDeleted(target) > 0; ++wait) usleep(10000);
  EXPECT_EQ(HeldDeleted(target), 0);

  // Killed at once after replacing a large file: the new one has the name, nothing else is left.
  ASSERT_TRUE(WriteFileAtomic(target, big));
  const pid_t child = fork();
  if (child == 0) {
    FreeFilesLater freeLater;
    const bool moved = WriteFileAtomic(dir_ + "/$Preview.bmp", "killed") &&
                       MoveFileTo(dir_ + "/$Preview.bmp", target);
    if (moved) raise(SIGKILL);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(ReadWholeFile(target, bytes));
  EXPECT_EQ(bytes, "killed");
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"$Install.bmp"});
}

// A temporary file takes a working file's name whatever was there: the name then has the new
// bytes, the temporary name is gone, a link is replaced itself (what it named stays), and a large
// old file is freed off the caller's thread.
TEST_F(TempFilesTest, ATemporaryFileTakesTheNameOfWhateverWasThere) {
  const std::string target = dir_ + "/$Preview.bmp", elsewhere = dir_ + "/elsewhere";
  const std::string big(6 << 20, 'o');
  struct Case {
    const char* what;
    std::function<void()> before;
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}},
      {"a small file", [&] { ASSERT_TRUE(WriteFileAtomic(target, "old")); }},
      {"a large file", [&] { ASSERT_TRUE(WriteFileAtomic(target, big)); }},
      {"a large file with a second name", [&] {
         ASSERT_TRUE(WriteFileAtomic(target, big));
         ASSERT_EQ(link(target.c_str(), elsewhere.c_str()), 0);
       }},
      {"a link", [&] {
         ASSERT_TRUE(WriteFileAtomic(elsewhere, big));
         ASSERT_EQ(symlink(elsewhere.c_str(), target.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
    c.before();
    std::string temp;
    const int fd = CreateTempBeside(target, temp);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "new", 3), 3);
    {
      FreeFilesLater freeLater;
      ASSERT_TRUE(MoveTempFileOver(temp, target));
    }
    close(fd);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(target, bytes));
    EXPECT_EQ(bytes, "new");
    struct stat info;
    ASSERT_EQ(lstat(target.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_FALSE(FileExists(temp));
    if (FileExists(elsewhere)) {
      ASSERT_TRUE(ReadWholeFile(elsewhere, bytes));
      EXPECT_EQ(bytes, big);
      EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"$Preview.bmp", "elsewhere"}));
    } else {
      EXPECT_EQ(Entries(dir_), std::vector<std::string>{"$Preview.bmp"});
    }
    for (int wait = 0; wait < 1000 && HeldDeleted(target) + HeldDeleted(temp) > 0; ++wait)
      usleep(10000);
    EXPECT_EQ(HeldDeleted(target), 0);
    EXPECT_EQ(HeldDeleted(temp), 0);
  }
}

}  // namespace
}  // namespace tavrel

// One running Tavrel per settings folder: the lock, its socket and the request to show the main
// window, between threads of the test and processes it forks.
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavrel-lock-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/runtime");
    std::filesystem::permissions(dir_ + "/runtime", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (dir_ + "/runtime").c_str(), 1);
    config_ = dir_ + "/config/tavrel";
    std::filesystem::create_directories(config_);
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(dir_);
  }
  std::string runtime() const { return dir_ + "/runtime/tavrel"; }
  std::string lockPath() const { return runtime() + "/instance-" + SettingsFolderId(config_) + ".lock"; }
  // Whether a lock file lies in the folder.
  static bool HoldsALock(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
      if (entry.path().filename().string().ends_with(".lock")) return true;
    return false;
  }
  // Answers requests from a thread, as the running copy's event loop would, until destroyed.
  struct Answering {
    explicit Answering(InstanceLock& lock)
        : loop([this, &lock] {
            while (!stop) {
              if (lock.TakeShowRequests()) ++shown;
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
          }) {}
    ~Answering() {
      stop = true;
      loop.join();
    }
    std::atomic<int> shown{0};
    std::atomic<bool> stop{false};
    std::thread loop;
  };
  std::string dir_, config_;
};

// A connection to the running copy's socket file, sending nothing yet.
int ConnectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(InstanceLockTest, TheSecondCopyAsksTheFirstToShowItsWindow) {
  auto first = InstanceLock::Acquire(config_);
  ASSERT_NE(first, nullptr);
  ASSERT_GE(first->Socket(), 0);
  EXPECT_EQ(InstanceLock::Acquire(config_), nullptr) << "a second copy got the lock";
  EXPECT_FALSE(first->TakeShowRequests()) << "nobody asked yet";

  // The first copy answers from its event loop; here a thread stands in for it.
  std::atomic<int> shown{0};
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop) {
      if (first->TakeShowRequests()) ++shown;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  EXPECT_EQ(AskRunningInstanceToShow(config_, 5000), ShowRequest::Shown);
  EXPECT_EQ(AskRunningInstanceToShow(config_, 5000), ShowRequest::Shown);
  stop = true;
  loop.join();
  EXPECT_GE(shown, 1);  // two requests close together may be taken by one call

  // A busy first copy that does not answer in time.
  EXPECT_EQ(AskRunningInstanceToShow(config_, 300), ShowRequest::NoAnswer);
  EXPECT_TRUE(first->TakeShowRequests()) << "the request waited for the first copy";

  // Another settings folder is another Tavrel.
  const std::string other = dir_ + "/other/tavrel";
  std::filesystem::create_directories(other);
  EXPECT_NE(InstanceLock::Acquire(other), nullptr);
  EXPECT_EQ(AskRunningInstanceToShow(other, 300), ShowRequest::NotRunning);

  first.reset();
  EXPECT_EQ(AskRunningInstanceToShow(config_, 300), ShowRequest::NotRunning);
  EXPECT_NE(InstanceLock::Acquire(config_), nullptr) << "the lock was not given back";
}

TEST_F(InstanceLockTest, ALockHeldByAKilledCopyIsFreeAndItsSocketReplaced) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = InstanceLock::Acquire(config_);
    char byte = lock && lock->Socket() >= 0 ? 1 : 0;
    (void)!write(ready[1], &byte, 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1) << "the child did not get the lock";
  EXPECT_EQ(InstanceLock::Acquire(config_), nullptr);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  auto lock = InstanceLock::Acquire(config_);
  ASSERT_NE(lock, nullptr) << "a killed copy kept the lock";
  ASSERT_GE(lock->Socket(), 0) << "the killed copy's socket file was in the way";
  std::thread answer([&] {
    for (int i = 0; i < 300 && !lock->TakeShowRequests(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  EXPECT_EQ(AskRunningInstanceToShow(config_, 5000), ShowRequest::Shown);
  answer.join();
}

TEST_F(InstanceLockTest, WithoutARuntimeFolderTheSettingsFolderHoldsTheLock) {
  unsetenv("XDG_RUNTIME_DIR");
  auto first = InstanceLock::Acquire(config_);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(InstanceLock::Acquire(config_), nullptr);
  bool inSettings = false;
  for (const auto& entry : std::filesystem::directory_iterator(config_))
    inSettings |= entry.path().filename().string().ends_with(".lock");
  EXPECT_TRUE(inSettings);
}

// Whatever someone planted at the lock file's name goes: the copy is guarded all the same.
TEST_F(InstanceLockTest, SomethingPlantedAtTheLockFilesNameIsReplaced) {
  struct Plant {
    const char* what;
    void (*make)(const std::string& path, const std::string& elsewhere);
  };
  const std::vector<Plant> plants = {
      {"a link to a file", [](const std::string& path, const std::string& elsewhere) {
         std::ofstream(elsewhere) << "theirs";
         ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
       }},
      {"a dangling link", [](const std::string& path, const std::string& elsewhere) {
         ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
       }},
      {"a folder with a file in it", [](const std::string& path, const std::string&) {
         std::filesystem::create_directories(path + "/inside");
       }},
      {"a named pipe", [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       }},
  };
  // The lock file's name, from a first copy in the runtime folder.
  ASSERT_NE(InstanceLock::Acquire(config_), nullptr);
  ASSERT_TRUE(std::filesystem::is_regular_file(lockPath()));
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.what);
    std::filesystem::remove_all(lockPath());
    const std::string elsewhere = dir_ + "/elsewhere";
    std::filesystem::remove_all(elsewhere);
    plant.make(lockPath(), elsewhere);
    auto first = InstanceLock::Acquire(config_);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(lockPath())));
    EXPECT_EQ(InstanceLock::Acquire(config_), nullptr) << "a second copy ran beside the first";
    if (std::filesystem::is_regular_file(elsewhere)) {
      std::string bytes;
      std::getline(std::ifstream(elsewhere), bytes);
      EXPECT_EQ(bytes, "theirs") << "the link's target was touched";
    }
  }
}

// No lock file can be had at all (here the settings folder lies below a file, so that not even
// root makes one): the abstract socket is the lock, and the channel to the running copy.
TEST_F(InstanceLockTest, WithoutAnyLockFileTheAbstractSocketIsTheLock) {
  unsetenv("XDG_RUNTIME_DIR");
  std::ofstream(dir_ + "/file") << "x";
  const std::string nowhere = dir_ + "/file/tavrel";
  auto first = InstanceLock::Acquire(nowhere);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->Guarded());
  ASSERT_GE(first->Socket(), 0);
  EXPECT_EQ(InstanceLock::Acquire(nowhere), nullptr) << "a second copy ran unguarded";
  {
    Answering answering(*first);
    EXPECT_EQ(AskRunningInstanceToShow(nowhere, 5000), ShowRequest::Shown);
  }
  // The abstract name also keeps out a copy that finds its lock file elsewhere.
  EXPECT_EQ(InstanceLock::Acquire(nowhere + "/../tavrel"), nullptr);
  first.reset();
  EXPECT_EQ(AskRunningInstanceToShow(nowhere, 300), ShowRequest::NotRunning);
  EXPECT_NE(InstanceLock::Acquire(nowhere), nullptr) << "the abstract name was not given back";
}

// The same where a read-only settings folder refuses the file (root writes there anyway).
TEST_F(InstanceLockTest, AReadOnlySettingsFolderWithoutARuntimeFolderStillGuards) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::permissions(config_, std::filesystem::perms::owner_read |
                                            std::filesystem::perms::owner_exec);
  auto first = InstanceLock::Acquire(config_);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(HoldsALock(config_));
  EXPECT_EQ(InstanceLock::Acquire(config_), nullptr);
  std::filesystem::permissions(config_, std::filesystem::perms::owner_all);
}

// Another user holding the abstract name (any user can bind one) is passed over, not obeyed.
TEST_F(InstanceLockTest, AnAbstractNameHeldByAnotherUserIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  unsetenv("XDG_RUNTIME_DIR");
  std::ofstream(dir_ + "/file") << "x";
  const std::string nowhere = dir_ + "/file/tavrel";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t squatter = fork();
  ASSERT_GE(squatter, 0);
  if (squatter == 0) {
    // Listens on the folder's first abstract name as the user nobody, and answers everything.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    const std::string name = "tavrel-" + SettingsFolderId(nowhere);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    char byte = bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 8) == 0;
    (void)!write(ready[1], &byte, 1);
    for (;;) {
      const int peer = accept(fd, nullptr, nullptr);
      (void)!write(peer, "ok\n", 3);
      close(peer);
    }
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1) << "the squatter could not bind";
  auto first = InstanceLock::Acquire(nowhere);
  EXPECT_NE(first, nullptr) << "a name of another user's kept Tavrel from running";
  if (first) {
    EXPECT_TRUE(first->Guarded());
    EXPECT_EQ(InstanceLock::Acquire(nowhere), nullptr);
    EXPECT_EQ(AskRunningInstanceToShow(nowhere, 300), ShowRequest::NoAnswer)
        << "the other user's answer was taken for the running copy's";
    EXPECT_TRUE(first->TakeShowRequests()) << "the request did not reach the running copy";
  }
  kill(squatter, SIGKILL);
  waitpid(squatter, nullptr, 0);
}

// The lock goes by which folder it is, not by how its path is spelled.
TEST_F(InstanceLockTest, EverySpellingOfTheSettingsFolderIsTheSameLock) {
  auto first = InstanceLock::Acquire(config_);
  ASSERT_NE(first, nullptr);
  std::filesystem::create_directory_symlink(config_, dir_ + "/linked");
  for (const std::string& spelling : {config_ + "/", config_ + "//", dir_ + "/config/../config/tavrel",
                                      dir_ + "/./config/tavrel/.", dir_ + "/linked"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(InstanceLock::Acquire(spelling), nullptr);
  }
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(InstanceLock::Acquire(config_ + "/"), nullptr) << "without the runtime folder";
}

// A runtime subfolder that is not the user's own with mode 0700 may hold anybody's lock: it is
// not used.
TEST_F(InstanceLockTest, ARuntimeSubfolderThatIsNotPrivateIsNotUsed) {
  struct Folder {
    const char* what;
    void (*make)(const std::string& folder, const std::string& elsewhere);
  };
  const std::vector<Folder> folders = {
      {"open to others", [](const std::string& folder, const std::string&) {
         std::filesystem::create_directory(folder);
         ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
       }},
      {"a link to a private folder", [](const std::string& folder, const std::string& elsewhere) {
         std::filesystem::create_directory(elsewhere);
         ASSERT_EQ(chmod(elsewhere.c_str(), 0700), 0);
         std::filesystem::create_directory_symlink(elsewhere, folder);
       }},
      {"another user's", [](const std::string& folder, const std::string&) {
         std::filesystem::create_directory(folder);
         ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
         if (geteuid() == 0) {
           ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
         }
       }},
  };
  for (const Folder& f : folders) {
    SCOPED_TRACE(f.what);
    if (std::string(f.what) == "another user's" && geteuid() != 0) continue;
    std::filesystem::remove_all(runtime());
    std::filesystem::remove_all(dir_ + "/elsewhere");
    f.make(runtime(), dir_ + "/elsewhere");
    // Someone holds the lock of the settings folder there, through a link or not.
    const std::string planted = std::filesystem::canonical(runtime()).string() + "/instance-" +
                                SettingsFolderId(config_) + ".lock";
    const int held = open(planted.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    auto lock = InstanceLock::Acquire(config_);
    EXPECT_NE(lock, nullptr) << "a lock in a folder others control kept Tavrel from running";
    EXPECT_TRUE(HoldsALock(config_)) << "the lock is not in the settings folder";
    lock.reset();
    close(held);
  }
}

// A client that connects and sends nothing (or a part) holds nobody up, and the requests of
// others still get through; the request it sends later is still answered.
TEST_F(InstanceLockTest, IdleConnectionsNeverHoldUpTheRunningCopy) {
  auto first = InstanceLock::Acquire(config_);
  ASSERT_NE(first, nullptr);
  const std::string socketPath = runtime() + "/instance-" + SettingsFolderId(config_) + ".socket";
  // One after another, as a process that keeps reconnecting makes them; each is taken in.
  std::vector<int> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(ConnectTo(socketPath));
    ASSERT_GE(idle.back(), 0);
    EXPECT_FALSE(first->TakeShowRequests());
  }
  const int late = idle.back();
  ASSERT_EQ(send(late, "sh", 2, MSG_NOSIGNAL), 2) << "the connection was dropped";
  EXPECT_FALSE(first->TakeShowRequests());
  ASSERT_EQ(send(late, "ow\n", 3, MSG_NOSIGNAL), 3) << "the connection was dropped";
  EXPECT_TRUE(first->TakeShowRequests()) << "the request finished later was lost";
  char answer[4] = {};
  EXPECT_EQ(read(late, answer, 3), 3);
  EXPECT_STREQ(answer, "ok\n");
  {
    Answering answering(*first);
    EXPECT_EQ(AskRunningInstanceToShow(config_, 2000), ShowRequest::Shown);
  }
  for (int fd : idle) close(fd);
}

}  // namespace
}  // namespace tavrel

// One running Tavrel per settings folder: the lock, its socket and the request to show the main
// window, between threads of the test and processes it forks.
#include "platform/instance_lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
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
  std::string dir_, config_;
};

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

}  // namespace
}  // namespace tavrel

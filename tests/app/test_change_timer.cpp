// The change timer on its own: the interval of a period, interval 0, re-arming, missed ticks and
// a timer the system does not give.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <climits>
#include <thread>

#include <gtest/gtest.h>

#include "app/change_timer.h"
#include "platform/error.h"
#include "tests/app/app_fixture.h"

namespace tavrel {
namespace {

// Runs the event loop for the given time, or until Done (at most 5 seconds then).
template <typename Condition>
void RunUntil(Condition Done, int milliseconds = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds && !Done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}
void RunFor(int milliseconds) {
  RunUntil([] { return false; }, milliseconds);
}

TEST(ChangeTimerInterval, OfAPeriodAsTypedWithoutOverflow) {
  struct Case {
    int hours, minutes, seconds;
    int interval;
  };
  const std::vector<Case> cases = {
      {0, 0, 30, 30000},
      {1, 30, 0, 5400000},
      {24, 59, 59, 89999000},
      {0, 10, 0, 600000},
      {0, 75, 0, 4500000},  // typed beyond the field's range: taken as typed
      {0, 0, 0, 0},
      {596, 31, 23, 2147483000},  // the last whole second the timer takes
      {596, 31, 24, TChangeTimer::MaxInterval},
      {100000, 0, 0, TChangeTimer::MaxInterval},
      {INT_MAX, INT_MAX, INT_MAX, TChangeTimer::MaxInterval},
      {0, 0, -5, 0},
      {0, -1, 30, 0},
      {1, -59, 0, 60000},  // the sum counts, not each field
      {INT_MIN, INT_MIN, INT_MIN, 0},
      {INT_MIN, INT_MAX, INT_MAX, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TChangeTimer::IntervalFor(c.hours, c.minutes, c.seconds), c.interval)
        << c.hours << ":" << c.minutes << ":" << c.seconds;
  }
}

TEST(ChangeTimer, IntervalZeroIsOnWithoutTicks) {
  TestApp();
  TChangeTimer timer;
  int ticks = 0;
  QObject::connect(&timer, &TChangeTimer::Tick, [&] { ++ticks; });
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_FALSE(timer.Ticking());
  RunFor(60);
  EXPECT_EQ(ticks, 0);
  // Ticking begins as soon as the interval is not 0 any more.
  timer.SetInterval(20);
  EXPECT_TRUE(timer.Ticking());
  RunUntil([&] { return ticks >= 2; });
  EXPECT_GE(ticks, 2);
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Ticking());
  EXPECT_TRUE(timer.Enabled());
  const int before = ticks;
  RunFor(60);
  EXPECT_EQ(ticks, before);
  timer.SetEnabled(false);
  timer.SetInterval(20);
  EXPECT_FALSE(timer.Ticking()) << "an interval does not switch the timer on";
}

TEST(ChangeTimer, OnlyAChangedIntervalRestartsTheCount) {
  TestApp();
  TChangeTimer timer;
  timer.SetInterval(10000);
  timer.SetEnabled(true);
  EXPECT_GT(timer.RemainingTime(), 9900) << "the first tick comes one full interval later";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  timer.SetInterval(10000);
  EXPECT_LT(timer.RemainingTime(), 9800) << "the same interval keeps counting";
  timer.SetInterval(11000);
  EXPECT_GT(timer.RemainingTime(), 10900) << "a new interval counts from now";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  timer.SetInterval(10000);
  EXPECT_GT(timer.RemainingTime(), 9900) << "and so does going back";
  timer.SetEnabled(false);
  EXPECT_EQ(timer.RemainingTime(), -1);
  timer.SetEnabled(true);
  EXPECT_GT(timer.RemainingTime(), 9900) << "switching on starts a fresh count";
}

// A tick whose work takes several intervals leaves at most one tick waiting, not one for each
// interval missed.
TEST(ChangeTimer, MissedTicksDoNotPileUp) {
  TestApp();
  TChangeTimer timer;
  int ticks = 0;
  QObject::connect(&timer, &TChangeTimer::Tick, [&] {
    if (++ticks == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  });
  timer.SetInterval(100);
  timer.SetEnabled(true);
  RunUntil([&] { return ticks > 0; });
  ASSERT_EQ(ticks, 1);
  // Ten intervals were missed; within the next half interval at most the one pending tick comes.
  RunFor(50);
  EXPECT_LE(ticks, 2);
}

// A thread without an event loop has no timers to give: switching on raises the error, and the
// timer then counts as on without ticking until it is switched off.
TEST(ChangeTimer, ATimerTheSystemDoesNotGiveRaisesNotEnoughTimers) {
  TestApp();
  std::string error;
  bool enabled = false, ticking = true, offRaised = true;
  std::thread([&] {
    TChangeTimer timer;
    timer.SetInterval(1000);
    try {
      timer.SetEnabled(true);
    } catch (const TavrelError& e) {
      error = e.what();
    }
    enabled = timer.Enabled();
    ticking = timer.Ticking();
    try {
      timer.SetEnabled(false);
      offRaised = false;
    } catch (const TavrelError&) {
    }
  }).join();
  EXPECT_EQ(error, "Not enough timers available");
  EXPECT_TRUE(enabled);
  EXPECT_FALSE(ticking);
  EXPECT_FALSE(offRaised);
}

}  // namespace
}  // namespace tavrel

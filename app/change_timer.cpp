#include "app/change_timer.h"

#include <algorithm>
#include <cstdint>

#include "platform/error.h"

namespace tavrel {

int TChangeTimer::IntervalFor(int hours, int minutes, int seconds) {
  // 64 bits hold any period of three 32-bit fields.
  const std::int64_t ms = ((std::int64_t(hours) * 60 + minutes) * 60 + seconds) * 1000;
  return static_cast<int>(std::clamp<std::int64_t>(ms, 0, MaxInterval));
}

TChangeTimer::TChangeTimer(QObject* parent) : QObject(parent) {
  // Precise: a coarse timer may be late by 5% of its interval, minutes on a period of hours.
  // A periodic QTimer that falls behind fires once and counts on from then, so at most one tick
  // is ever pending.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &TChangeTimer::Tick);
}

void TChangeTimer::Arm() {
  if (!enabled_ || interval_ == 0) {
    timer_.stop();
    return;
  }
  timer_.start(interval_);
  if (!Ticking()) throw TavrelError("Not enough timers available");
}

void TChangeTimer::SetEnabled(bool enabled) {
  const bool changed = enabled != enabled_;
  enabled_ = enabled;
  // Told also when arming fails: the timer then counts as on.
  struct Tell {
    TChangeTimer* timer;
    bool changed;
    ~Tell() {
      if (changed) emit timer->EnabledChanged();
    }
  } tell{this, changed};
  Arm();
}

void TChangeTimer::SetInterval(int milliseconds) {
  milliseconds = std::clamp(milliseconds, 0, MaxInterval);
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  if (enabled_) Arm();
}

}  // namespace tavrel

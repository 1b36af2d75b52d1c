#include "app/change_timer.h"

#include <QPushButton>

#include <algorithm>
#include <cstdint>

#include "app/error_box.h"
#include "app/main_form.h"
#include "app/spin_edit.h"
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

// ---- The main window's timer handlers ---------------------------------------------------------

void TMainForm::DelayChange() {
  const int minutes = MinutesSpin->Value();
  const int hours = HoursSpin->Value();
  const int seconds = SecondsSpin->Value();
  Timer->SetInterval(TChangeTimer::IntervalFor(hours, minutes, seconds));
}

bool TMainForm::TimerEnabled() const { return Timer->Enabled(); }

void TMainForm::GoButtonClick() {
  if (Timer->Enabled()) {
    GoButton->setText(QStringLiteral("Start Timer"));
    Timer->SetEnabled(false);
  } else {
    GoButton->setText(QStringLiteral("Stop Timer"));
    Timer->SetEnabled(true);
  }
}

void TMainForm::TimerTimer() {
  // While the error box of an earlier tick is open, a tick does nothing: a failing install at a
  // short period would otherwise stack a new box every period.
  if (tickErrorOpen_) return;
  try {
    InstallPreview();
  } catch (const std::exception& error) {
    tickErrorOpen_ = true;
    struct Reopen {
      bool& open;
      ~Reopen() { open = false; }
    } reopen{tickErrorOpen_};
    ShowError(error);
    return;
  }
  SelectNextPaper();
}

}  // namespace tavrel

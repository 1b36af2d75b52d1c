#pragma once
// The change timer: a periodic timer on the user-interface thread that never ticks at interval
// 0, re-arms only when its interval changes, and never lets missed ticks pile up.
#include <QObject>
#include <QTimer>

namespace tavrel {

class TChangeTimer : public QObject {
  Q_OBJECT
 public:
  // The largest interval the timer takes, in milliseconds.
  static constexpr int MaxInterval = 0x7FFFFFFF;

  // The interval of a period of hours, minutes and seconds as typed, in any range: a negative
  // period gives 0 (no ticks), one beyond MaxInterval gives MaxInterval.
  static int IntervalFor(int hours, int minutes, int seconds);

  explicit TChangeTimer(QObject* parent = nullptr);

  bool Enabled() const { return enabled_; }
  int Interval() const { return interval_; }
  // Whether ticks are coming: enabled, a non-zero interval, and the system gave a timer.
  // (A timer the system refused has the ID 0, though QTimer still calls it active.)
  bool Ticking() const { return timer_.timerId() > 0; }
  // Milliseconds to the next tick; -1 when none is coming.
  int RemainingTime() const { return timer_.remainingTime(); }

  // Switches the timer on (the first tick one full interval later) or off. Switching on when the
  // system gives no timer raises "Not enough timers available"; the timer then counts as on
  // without ticking.
  void SetEnabled(bool enabled);
  // A changed interval re-arms a timer that is on: it counts the new interval from now. The same
  // interval changes nothing. Raises as SetEnabled does.
  void SetInterval(int milliseconds);

 signals:
  void Tick();
  // The timer was switched on or off.
  void EnabledChanged();

 private:
  void Arm();

  QTimer timer_;
  bool enabled_ = false;
  int interval_ = 0;
};

}  // namespace tavrel

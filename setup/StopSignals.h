#pragma once

#include <QObject>
#include <atomic>

// SIGTERM, SIGINT and SIGHUP ask the run to stop, as Cancel does. The handler
// only raises a flag and writes the signal's number into a pipe; the pipe wakes
// the event loop, which emits `stopRequested`. One instance at a time.
//
// The handlers stay until the process ends: a stop that comes after the run,
// while the program winds down, is too late to cancel anything and must not
// end a finished run with the signal's status. A signal that was ignored when
// the program started (`nohup`, a script's background job) stays ignored.
class StopSignals : public QObject {
  Q_OBJECT

 public:
  // Catches the signals from now on, before the run's objects exist, so that a
  // stop that comes early is kept for the instance made later. Opens nothing.
  static void catchEarly();

  StopSignals();
  // Forgets a stop that came; the signals stay caught.
  ~StopSignals() override;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // True once one of the signals came.
  bool received() const { return flag(); }
  // Raised by the signal itself, so that work on any thread, the event loop
  // running or not, sees it at once.
  const std::atomic<bool>& flag() const;

 signals:
  void stopRequested();
};

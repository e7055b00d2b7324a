#pragma once

#include <QObject>
#include <atomic>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP ask the run to stop, as Cancel does. The handler
// only raises a flag and writes the signal's number into a pipe; the pipe wakes
// the event loop, which emits `stopRequested`. One instance at a time.
class StopSignals : public QObject {
  Q_OBJECT

 public:
  // Catches the signals from now on, before the run's objects exist, so that a
  // stop that comes early is kept for the instance made later.
  static void catchEarly();

  StopSignals();
  // Gives the signals back their default handling.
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

 private:
  QSocketNotifier* notifier_ = nullptr;
};

#pragma once

#include <functional>
#include <mutex>
#include <thread>

class QEventLoop;

// Work started on a worker thread at once, and waited for later while the
// user-interface thread keeps its event loop turning (windows paint, signals
// are seen). The work must not touch any widget.
class OffUiTask {
 public:
  explicit OffUiTask(std::function<void()> work);
  // Waits for the work, if no one did.
  ~OffUiTask();
  OffUiTask(const OffUiTask&) = delete;
  OffUiTask& operator=(const OffUiTask&) = delete;

  // Returns once the work is done.
  void wait();

 private:
  std::mutex m_lock;
  bool m_done = false;
  QEventLoop* m_waiting = nullptr;
  std::thread m_worker;
};

// Runs `work` on a worker thread while the user-interface thread keeps its
// event loop turning, and returns when the work is done.
void runOffUiThread(const std::function<void()>& work);

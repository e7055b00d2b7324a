/*
 * Runs the work on a worker thread; wait turns a local event loop until the worker, once finished,
 * queues that loop's quit.
 */
#include "OffUiThread.h"

#include <QEventLoop>

OffUiTask::OffUiTask(std::function<void()> work)
    : m_worker([this, work = std::move(work)] {
        work();
        const std::lock_guard guard(m_lock);
        m_done = true;
        if (m_waiting) QMetaObject::invokeMethod(m_waiting, &QEventLoop::quit, Qt::QueuedConnection);
      }) {}

OffUiTask::~OffUiTask() { wait(); }

void OffUiTask::wait() {
  if (!m_worker.joinable()) return;
  QEventLoop loop;
  {
    const std::lock_guard guard(m_lock);
    // Under the lock, either the worker sees this loop and quits it, or it has already finished
    // and no loop runs.
    if (!m_done) m_waiting = &loop;
  }
  if (m_waiting) loop.exec();
  m_waiting = nullptr;
  m_worker.join();
}

void runOffUiThread(const std::function<void()>& work) { OffUiTask(work).wait(); }

#include "StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<bool> stopped{false};
int stopPipe[2] = {-1, -1};
volatile sig_atomic_t writeEnd = -1;

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler raises the flag");

void onStopSignal(int number) {
  const int saved = errno;
  stopped = true;
  const char byte = char(number);
  if (writeEnd >= 0) {
    // A full pipe already holds a stop: nothing is lost.
    const ssize_t written = ::write(writeEnd, &byte, 1);
    static_cast<void>(written);
  }
  errno = saved;
}

void handleWith(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : kStopSignals) ::sigaction(number, &action, nullptr);
}

void drain() {
  char bytes[16];
  while (::read(stopPipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

void StopSignals::catchEarly() {
  if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) == 0) writeEnd = stopPipe[1];
  handleWith(onStopSignal);
}

StopSignals::StopSignals() {
  catchEarly();
  if (stopPipe[0] < 0) return;
  notifier_ = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    drain();
    if (stopped) emit stopRequested();
  });
}

StopSignals::~StopSignals() {
  handleWith(SIG_DFL);
  writeEnd = -1;
  delete notifier_;
  for (int& fd : stopPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  stopped = false;
}

const std::atomic<bool>& StopSignals::flag() const { return stopped; }

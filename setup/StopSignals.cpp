#include "StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<bool> stopped{false};
// The pipe is the process's, opened by the first instance and kept to the end.
int readEnd = -1;
std::atomic<int> writeEnd{-1};

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler raises the flag");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the pipe's end");

void wakeEventLoop(int number) {
  const char byte = char(number);
  if (const int fd = writeEnd; fd >= 0) {
    // A full pipe already holds a stop: nothing is lost.
    const ssize_t written = ::write(fd, &byte, 1);
    static_cast<void>(written);
  }
}

void onStopSignal(int number) {
  const int saved = errno;
  stopped = true;
  wakeEventLoop(number);
  errno = saved;
}

bool ignored(int number) {
  struct sigaction current {};
  return ::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void catchUnlessIgnored(int number) {
  if (ignored(number)) return;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(number, &action, nullptr);
}

// Opened after main has filled closed standard descriptors, so that the pipe
// never takes their numbers.
void openPipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readEnd = ends[0];
  writeEnd = ends[1];
  // A stop that came before the pipe was there still wakes the event loop.
  if (stopped) wakeEventLoop(SIGTERM);
}

void drain() {
  char bytes[16];
  while (::read(readEnd, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

void StopSignals::catchEarly() {
  // The dispositions the program started with are looked at once, before any
  // handler of ours stands; ours are never taken away.
  static const bool caught = [] {
    for (const int number : kStopSignals) catchUnlessIgnored(number);
    return true;
  }();
  static_cast<void>(caught);
}

StopSignals::StopSignals() {
  catchEarly();
  if (readEnd < 0) openPipe();
  if (readEnd < 0) return;
  auto* notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    drain();
    if (stopped) emit stopRequested();
  });
}

StopSignals::~StopSignals() {
  if (readEnd >= 0) drain();
  stopped = false;
}

const std::atomic<bool>& StopSignals::flag() const { return stopped; }

#include "TestPause.h"

#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

// The thread that stops is named for the while, so that a test can send its signal to
// this very thread: it then handles it before it goes on, whichever threads run first.
void TestPause::at(const char* step) {
  static const char* const named = std::getenv("KVT_TEST_PAUSE_AT");
  if (!named || std::strcmp(named, step) != 0) return;
  char name[16] = {};
  ::prctl(PR_GET_NAME, name);
  ::prctl(PR_SET_NAME, kPausedThreadName);
  std::raise(SIGSTOP);
  ::prctl(PR_SET_NAME, name);
}

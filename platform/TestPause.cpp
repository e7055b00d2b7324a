#include "TestPause.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

void TestPause::at(const char* step) {
  static const char* const named = std::getenv("KVT_TEST_PAUSE_AT");
  if (named && std::strcmp(named, step) == 0) std::raise(SIGSTOP);
}

#pragma once

// A seam for the tests that stop, cancel or kill a run at an exact moment:
// where KVT_TEST_PAUSE_AT names a step, the process stops itself (SIGSTOP)
// every time it reaches that step, and goes on when it is continued. Without
// the variable nothing happens. Plain C++: the decompressor pauses with it too.
namespace TestPause {

// Steps: "digest" (each piece of the integrity check), "copy" (each piece of a
// stored entry), "block" (each step the decompressor reports), "place" (each
// entry put in place), "exit" (the run is over and the program about to end).
void at(const char* step);

// The name the stopped thread bears while it stands still.
constexpr const char* kPausedThreadName = "kvt-paused";

}  // namespace TestPause

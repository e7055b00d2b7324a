#pragma once

#include <QStringList>
#include <vector>

// Runs a command, or a pipeline of commands, as whole processes, timed as a
// shell's `time` would time it, with the peak resident memory of each process
// (ru_maxrss from wait4). Each process is forked from this one and, until it
// starts its program, counts what it shares of this process's memory: a
// benchmark that measures memory keeps its own small.
namespace BenchProcess {

struct Run {
  bool ok = false;     // every process started and exited with 0
  double seconds = 0;  // from the first start to the last exit
  long peakKiB = 0;    // the largest peak of the pipeline's processes
};

// `commands` joined by pipes: the first reads nothing, the last one's output is
// dropped, standard error is this process's. A command is a program (looked up
// on PATH when it holds no "/") and its arguments.
Run run(const std::vector<QStringList>& commands);

}  // namespace BenchProcess

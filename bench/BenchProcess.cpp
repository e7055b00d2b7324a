#include "BenchProcess.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace BenchProcess {

namespace {

// Everything a child needs, made before the fork: between fork and exec only
// async-signal-safe calls are allowed.
struct Command {
  QByteArray program;
  std::vector<QByteArray> arguments;
  std::vector<char*> argv;
};

bool prepare(const QStringList& words, Command& command) {
  const QString program =
      words.first().contains('/') ? words.first() : QStandardPaths::findExecutable(words.first());
  if (program.isEmpty()) {
    std::fprintf(stderr, "cannot find the program %s\n", qPrintable(words.first()));
    return false;
  }
  command.program = QFile::encodeName(program);
  for (const QString& word : words) command.arguments.push_back(QFile::encodeName(word));
  for (QByteArray& argument : command.arguments) command.argv.push_back(argument.data());
  command.argv.push_back(nullptr);
  return true;
}

[[noreturn]] void startChild(const Command& command, int in, int out) {
  if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(127);
  ::execv(command.program.constData(), command.argv.data());
  ::_exit(127);
}

// Starts `commands` joined by pipes; the children started, fewer than the commands when one failed.
std::vector<pid_t> start(const std::vector<Command>& commands, int nothing) {
  std::vector<pid_t> children;
  int in = nothing;
  for (size_t i = 0; i < commands.size(); ++i) {
    const bool last = i + 1 == commands.size();
    int pipeEnds[2] = {nothing, nothing};
    if (!last && ::pipe2(pipeEnds, O_CLOEXEC) != 0) break;
    const pid_t child = ::fork();
    if (child == 0) startChild(commands[i], in, last ? nothing : pipeEnds[1]);
    if (in != nothing) ::close(in);
    if (!last) ::close(pipeEnds[1]);
    in = pipeEnds[0];
    if (child < 0) break;
    children.push_back(child);
  }
  if (in != nothing) ::close(in);
  return children;
}

// Waits for `child`; false unless it exited with 0.
bool reap(pid_t child, long& peakKiB) {
  int status = 0;
  rusage usage{};
  pid_t reaped;
  while ((reaped = ::wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  if (reaped != child) return false;
  peakKiB = std::max(peakKiB, usage.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

Run run(const std::vector<QStringList>& commands) {
  std::vector<Command> prepared(commands.size());
  for (size_t i = 0; i < commands.size(); ++i)
    if (!prepare(commands[i], prepared[i])) return {};
  // A child counts this process's heap pages until its program starts: the free ones go back first.
  ::malloc_trim(0);
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing < 0) return {};
  const auto begin = std::chrono::steady_clock::now();
  const std::vector<pid_t> children = start(prepared, nothing);
  Run result;
  result.ok = children.size() == prepared.size();
  for (const pid_t child : children) result.ok = reap(child, result.peakKiB) && result.ok;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  ::close(nothing);
  return result;
}

}  // namespace BenchProcess

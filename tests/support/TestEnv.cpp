/*
 * Builds a fresh sandbox folder for each test process, points the registry, configuration, HOME,
 * XDG and temporary variables into it, and offers helpers that tests use to write, read and
 * compare files and to start child processes. setUp must run before sandbox or freshDir, which
 * read the static sandbox pointer, and before dataPath or supportDir, which read variables it
 * sets. The sandbox stays until that pointer is replaced or destroyed, and its destructor then
 * removes the whole tree through a descriptor of the folder that holds it.
 */
#include "TestEnv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include "FileStamp.h"
#include "FolderWalk.h"
#include "TreeRemoval.h"

namespace {

// The sandbox goes at the end however deep its trees and whatever bytes their names hold, which
// QTemporaryDir's own removal, by paths of text, cannot take.
class Sandbox {
 public:
  // Auto-removal is off so that only the destructor's own tree removal deletes the folder.
  Sandbox() : m_dir(QDir::tempPath() + "/kvt-test-XXXXXX") { m_dir.setAutoRemove(false); }
  ~Sandbox() {
    const QFileInfo sandbox(m_dir.path());
    // QFileInfo::path is the folder holding the sandbox, so the tree is removed by its encoded
    // entry name relative to that opened folder.
    FolderWalk parent(UniqueFd(::open(QFile::encodeName(sandbox.path()).constData(),
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    TreeRemoval::removeTree(parent, {}, QFile::encodeName(sandbox.fileName()).toStdString());
  }
  QString path() const { return m_dir.path(); }

 private:
  QTemporaryDir m_dir;
};

// A function-local static, so a second setUp replaces the pointer and the previous sandbox's
// destructor removes its tree.
std::unique_ptr<Sandbox>& sandboxDir() {
  static std::unique_ptr<Sandbox> dir;
  return dir;
}

// The overwrite flag 1 replaces any value the variable already holds.
void setEnv(const char* name, const QString& value) {
  ::setenv(name, QFile::encodeName(value).constData(), 1);
}

}  // namespace

namespace TestEnv {

void setUp() {
  sandboxDir() = std::make_unique<Sandbox>();
  const QString root = sandboxDir()->path();
  QDir(root).mkpath("registry");
  QDir(root).mkpath("config");
  QDir(root).mkpath("home");
  QDir(root).mkpath("temp");
  setEnv("KVT_REGISTRY_DIR", root + "/registry");
  setEnv("XDG_CONFIG_HOME", root + "/config");
  setEnv("HOME", root + "/home");
  setEnv("TEMP", root + "/temp");
  setEnv("TMPDIR", root + "/temp");
  // Only home itself is made here, so .local/share and .cache below it do not exist until a test
  // or the program creates them.
  setEnv("XDG_DATA_HOME", root + "/home/.local/share");
  setEnv("XDG_CACHE_HOME", root + "/home/.cache");
  setEnv("KVT_SUPPORT_DIR", QStringLiteral(KVT_BUILD_SUPPORT_DIR));
  setEnv("KVT_TEST_DATA", QStringLiteral(KVT_TEST_DATA_DIR));
}

// Needs setUp first, since until then the pointer is empty.
QString sandbox() { return sandboxDir()->path(); }

QString freshDir(const QString& name) {
  QDir root(sandbox());
  root.mkpath(name);
  return root.filePath(name);
}

QString dataPath(const QString& relative) {
  return QDir(qEnvironmentVariable("KVT_TEST_DATA")).filePath(relative);
}

QString supportDir() { return qEnvironmentVariable("KVT_SUPPORT_DIR"); }

QStringList snapshot(const QString& folder) {
  QStringList lines;
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo& info = it.fileInfo();
    const QString path = QDir(folder).relativeFilePath(it.filePath());
    if (info.isSymLink()) {
      // readlink adds no terminating NUL, so the returned length bounds the bytes; a failure
      // returns -1, which is clamped to 0 and gives an empty target.
      char target[4096];
      const ssize_t length = ::readlink(QFile::encodeName(it.filePath()).constData(), target, sizeof target);
      lines << "l " + path + " -> " +
                   QFile::decodeName(QByteArray(target, int(std::max<ssize_t>(0, length))));
    } else if (info.isDir())
      lines << "d " + path;
    else
      lines << "f " + path + " " +
                   QCryptographicHash::hash(readFile(it.filePath()), QCryptographicHash::Md5).toHex();
  }
  // Sorting makes equal trees give equal lists whatever order the iterator visits entries in.
  lines.sort();
  return lines;
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads the same as an empty one.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // A short write counts as a failure too, not only a failed open.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    ADD_FAILURE() << "cannot write " << path.toStdString();
}

void rewriteKeepingTimes(const QString& path, const QByteArray& bytes) {
  const QByteArray native = QFile::encodeName(path);
  struct stat before {};
  if (::stat(native.constData(), &before) != 0) ADD_FAILURE() << "no file " << path.toStdString();
  writeFile(path, bytes);
  // utimensat takes access time first, then modification time; the change time still moves, which
  // is how the rewrite can be told.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  if (::utimensat(AT_FDCWD, native.constData(), times, 0) != 0)
    ADD_FAILURE() << "cannot put the times of " << path.toStdString() << " back";
}

void waitPastLastChange(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    ADD_FAILURE() << "no file " << path.toStdString();
  // Polls each millisecond until mayHideAChange no longer holds for the file's stamp against the
  // current file clock.
  while (mayHideAChange(stampOf(st), fileClockNow()))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

QByteArray recordWhole(const QByteArray& command, const QString& path) {
  QByteArray quoted = QFile::encodeName(path);
  // Each single quote becomes '\'' (close, escaped quote, reopen), so a'b ends up as 'a'\''b'
  // inside the quotes added next.
  quoted.replace('\'', "'\\''");
  const QByteArray target = '\'' + quoted + '\'';
  // For command "echo hi" and path /x this yields: { echo hi; } > '/x'.tmp; mv -f '/x'.tmp '/x'.
  return "{ " + command + "; } > " + target + ".tmp; mv -f " + target + ".tmp " + target + "\n";
}

void makeFifo(const QString& path) {
  if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
    ADD_FAILURE() << "cannot make the FIFO " << path.toStdString();
}

void startSelf(QProcess& process, const QString& test, const QList<QPair<QString, QString>>& variables) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : variables) env.insert(name, value);
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  // The filter makes the restarted program run only the named test.
  process.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + test});
}

void closeStandardDescriptors(QProcess& process, const std::function<void()>& more) {
  // The lambda keeps its own copy of more and runs in the child before exec, so more still sees
  // the inherited standard descriptors.
  process.setChildProcessModifier([more] {
    if (more) more();
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::close(fd);
  });
}

void writeOutputIntoUnreadPipe(QProcess& process, const std::function<void()>& more) {
  process.setChildProcessModifier([more] {
    ::signal(SIGPIPE, SIG_DFL);
    if (more) more();
    int ends[2];
    // With the read end closed, any write to standard output or error hits a pipe with no reader;
    // a failed pipe ends the child with 127.
    if (::pipe(ends) != 0) ::_exit(127);
    ::close(ends[0]);
    ::dup2(ends[1], STDOUT_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
  });
}

}  // namespace TestEnv

/*
 * Gives each test a sandbox of fresh folders and an environment that points the setup programs at
 * them, writes shell scripts that play the installer and prerequisites and record what they were
 * given, and starts setup programs as QProcess children. start() assembles one child-side modifier
 * from the optional file-size and descriptor limits, ignored signals, closed standard descriptors
 * and private tmpfs mount; finish() collects the exit code and standard error; run() is start()
 * followed by finish(). The static helpers poll files and /proc under deadlines, and resume()
 * wakes a program stopped at a pause step. The counter shared by every constructor keeps the
 * folders of successive instances apart.
 */
#include "BootstrapperRun.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "TestEnv.h"
#include "TestPause.h"
#include "VersionBlockWriter.h"

namespace {

// Each run gets folders of its own, also when several tests share a process.
int& runs() {
  // Shared by every BootstrapperRun in the process; the constructor reads it while making its
  // folders and increments it only afterwards, so the first instance gets "run0/…" and the second
  // "run1/…".
  static int count = 0;
  return count;
}

QString freshRunDir(const QString& name) {
  return TestEnv::freshDir(QStringLiteral("run%1/").arg(runs()) + name);
}

// Exit status of a child whose namespace or mount step failed; disksCanBeMounted() treats any
// status other than 0 as failure.
constexpr int kNoDisk = 125;

// True only when the whole text goes out in one write(); a short write counts as failure, since
// the /proc map files take their content in a single write.
bool writeProcFile(const char* path, const char* text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  const bool written = fd >= 0 && ::write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
  if (fd >= 0) ::close(fd);
  return written;
}

// In the started child, before it runs the program: a user namespace that maps
// the user to itself (so no privilege is needed, and files keep their owners)
// and a mount namespace in which `folder` is a new tmpfs. Ends the child when
// the machine refuses.
void mountDisk(const QByteArray& folder, BootstrapperRun::DiskKind kind, uid_t uid, gid_t gid) {
  char uidMap[64], gidMap[64];
  // Each map line reads "inside outside count": for uid 1000 it is "1000 1000 1", mapping just
  // that one id onto itself.
  std::snprintf(uidMap, sizeof uidMap, "%u %u 1\n", unsigned(uid), unsigned(uid));
  std::snprintf(gidMap, sizeof gidMap, "%u %u 1\n", unsigned(gid), unsigned(gid));
  using Kind = BootstrapperRun::DiskKind;
  // ReadOnly and NoPrograms become mount flags; Full and Small mount writable and differ only in
  // the options below, "size=1048576" for Small with kSmallDiskRoom at 1024 * 1024.
  const unsigned long flags = kind == Kind::ReadOnly ? MS_RDONLY : kind == Kind::NoPrograms ? MS_NOEXEC : 0;
  // A tmpfs of one inode has no room for a folder or a file: the disk is full.
  char small[32];
  std::snprintf(small, sizeof small, "size=%lld", static_cast<long long>(BootstrapperRun::kSmallDiskRoom));
  const char* options = kind == Kind::Full ? "nr_inodes=1" : kind == Kind::Small ? small : nullptr;
  // The order is required: setgroups must be denied before an unprivileged gid_map write is
  // accepted, and the mounts need the capabilities of the new user namespace; making "/" private
  // recursively keeps the new tmpfs from propagating out of the child's mount namespace. The &&
  // chain stops at the first step that fails.
  const bool mounted =
      ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeProcFile("/proc/self/setgroups", "deny") &&
      writeProcFile("/proc/self/uid_map", uidMap) && writeProcFile("/proc/self/gid_map", gidMap) &&
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      ::mount("tmpfs", folder.constData(), "tmpfs", flags, options) == 0;
  // _exit, not exit: this runs in the forked child before exec, where exit handlers and stdio
  // buffers copied from the test process must not run or flush.
  if (!mounted) ::_exit(kNoDisk);
}

}  // namespace

BootstrapperRun::BootstrapperRun()
    : system(freshRunDir("system")),
      temp(freshRunDir("tmp")),
      records(freshRunDir("records")),
      work(freshRunDir("work")),
      environment(QProcessEnvironment::systemEnvironment()) {
  environment.insert("KVT_SYSTEM_FOLDER", system);
  environment.insert("TMPDIR", temp);
  // Qt keeps its runtime folder here, as in a desktop session: nothing of it lands in TMPDIR.
  const QString runtime = freshRunDir("runtime");
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  environment.insert("XDG_RUNTIME_DIR", runtime);
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("LANG", "C");
  // LC_ALL and LC_MESSAGES take precedence over LANG, so both are removed for the "C" locale to
  // hold in the messages the tests compare.
  environment.remove("LC_ALL");
  environment.remove("LC_MESSAGES");
  setInstallerExitCode(0);
  ++runs();
}

void BootstrapperRun::addMsiDll(quint16 a, quint16 b, quint16 c, quint16 d) const {
  VersionBlockWriter::writeFile(system + "/msi.dll",
                                VersionBlockWriter::inFile(VersionBlockWriter::block(a, b, c, d)));
}

// A relaunched copy runs the installer after the run that a test waits for has ended: the
// arguments are recorded whole, so a test that finds the record finds all of it.
void BootstrapperRun::setInstallerExitCode(int exitCode) const {
  // The script prints each argument on a line of its own and exits with the given code; the shell
  // keeps only the low 8 bits, so 3010 becomes 194.
  writeFile(system + "/msiexec.exe",
            "#!/bin/sh\n" + TestEnv::recordWhole("printf '%s\\n' \"$@\"", records + "/msiexec.args") +
                "exit " + QByteArray::number(exitCode) + "\n",
            true);
}

// The waiting scripts give up by themselves after a minute.
void BootstrapperRun::setInstallerWaitingFor(const QString& release, int exitCode) const {
  // The first arg() fills %1 and %2 with the records folder and `release`, the second %3 with the
  // exit code; "%s" and "%a" hold no digit and stay for printf and stat. "$2" is the argument
  // after "/i", the package path, and the loop polls every 0.1 s up to 600 times, about 60 s.
  writeFile(system + "/msiexec.exe",
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/msiexec.args'\n"
                           "echo $(md5sum < \"$2\" | cut -c1-32) $(stat -c %a \"$(dirname \"$2\")\") "
                           ">> '%1/installs'\n"
                           "touch '%1/installing'\n"
                           "n=0; while [ ! -e '%2' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done\n"
                           "exit %3\n")
                .arg(records, release)
                .arg(exitCode)
                .toUtf8(),
            true);
}

QString BootstrapperRun::waitingScript(const QString& name, const QString& record,
                                       const QString& release) const {
  const QString path = work + "/" + name;
  writeFile(path,
            QStringLiteral("#!/bin/sh\ntouch '%1/%2.started'\n"
                           "n=0; while [ ! -e '%3' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done\n")
                .arg(records, record, release)
                .toUtf8(),
            true);
  return path;
}

QString BootstrapperRun::recordingScript(const QString& name, const QString& record) const {
  const QString path = work + "/" + name;
  // A missing registry file still leaves an empty "<record>.reg", its error hidden.
  writeFile(path,
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/%2'\n"
                           "cat \"$KVT_REGISTRY_DIR/HKEY_CURRENT_USER.reg\" > '%1/%2.reg' 2>/dev/null\n")
                .arg(records, record)
                .toUtf8(),
            true);
  return path;
}

bool BootstrapperRun::build(const QString& output, const QStringList& items) const {
  QProcess builder;
  if (standardDescriptorsClosed) TestEnv::closeStandardDescriptors(builder);
  builder.start(KVT_PAYLOAD_BUILDER, QStringList{"--out", output} + items);
  return builder.waitForFinished(60000) && builder.exitStatus() == QProcess::NormalExit &&
         builder.exitCode() == 0;
}

bool BootstrapperRun::run(const QString& program, const QStringList& args) {
  const std::unique_ptr<QProcess> setup = start(program, args);
  return finish(*setup);
}

std::unique_ptr<QProcess> BootstrapperRun::start(const QString& program, const QStringList& args) const {
  auto setup = std::make_unique<QProcess>();
  QProcessEnvironment programEnvironment = environment;
  if (!pauseAt.isEmpty()) programEnvironment.insert("KVT_TEST_PAUSE_AT", pauseAt);
  setup->setProcessEnvironment(programEnvironment);
  setup->setWorkingDirectory(work);
  std::function<void()> limits;
  if (fileSizeLimit > 0 || descriptorLimit > 0 || !disk.isEmpty()) {
    limits = [size = rlim_t(fileSizeLimit), descriptors = rlim_t(descriptorLimit),
              folder = QFile::encodeName(disk), kind = diskKind, uid = ::getuid(), gid = ::getgid()] {
      // The disk comes first, so the /proc files mountDisk opens are not counted against a low
      // descriptor limit set below.
      if (!folder.isEmpty()) mountDisk(folder, kind, uid, gid);
      if (size > 0) {
        // A write past the limit fails with EFBIG, as on a full disk, instead of ending the program.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{size, size};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (descriptors > 0) {
        const rlimit limit{descriptors, descriptors};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
    };
  }
  if (!ignoredSignals.empty()) {
    // Wraps any modifier built above; ignored dispositions survive exec, so the program starts
    // with these signals ignored and the limits still apply.
    limits = [more = limits, ignored = ignoredSignals] {
      for (const int number : ignored) std::signal(number, SIG_IGN);
      if (more) more();
    };
  }
  // closeStandardDescriptors takes the modifier so both run in the child; otherwise a modifier is
  // set only when there is one.
  if (standardDescriptorsClosed)
    TestEnv::closeStandardDescriptors(*setup, limits);
  else if (limits)
    setup->setChildProcessModifier(limits);
  setup->start(program, args);
  setup->waitForStarted();
  return setup;
}

bool BootstrapperRun::disksCanBeMounted() {
  const QString folder = TestEnv::freshDir("disk-probe");
  QProcess probe;
  // Only the read-only mount step runs in the child of /bin/true, which exits 0 only when every
  // namespace and mount step succeeded, since mountDisk ends it with kNoDisk otherwise.
  probe.setChildProcessModifier(
      [path = QFile::encodeName(folder)] { mountDisk(path, DiskKind::ReadOnly, ::getuid(), ::getgid()); });
  probe.start("/bin/true", {});
  return probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

bool BootstrapperRun::finish(QProcess& setup) {
  const bool ended = setup.state() == QProcess::NotRunning || setup.waitForFinished(90000);
  if (!ended) {
    // An overrunning program is killed and reaped, so its status and output can still be read
    // below; a crash or this kill gives exitCode -1.
    setup.kill();
    setup.waitForFinished();
  }
  exitCode = setup.exitStatus() == QProcess::NormalExit ? setup.exitCode() : -1;
  standardError = QString::fromUtf8(setup.readAllStandardError());
  return ended;
}

QString BootstrapperRun::readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void BootstrapperRun::writeFile(const QString& path, const QByteArray& data, bool executable) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(data);
  file.close();
  if (executable) file.setPermissions(file.permissions() | QFile::ExeOwner);
}

bool BootstrapperRun::waitFor(const QString& path, bool gone) {
  return eventually([&] { return QFileInfo::exists(path) != gone; });
}

bool BootstrapperRun::eventually(const std::function<bool()>& done) {
  // Polls every 20 ms for up to 20 s, and checks once more after the deadline so a condition that
  // holds just as time runs out still counts.
  const QDeadlineTimer deadline(20000);
  while (!done() && !deadline.hasExpired()) QThread::msleep(20);
  return done();
}

// The state letter of /proc/<pid>/stat follows the command's name in parentheses.
bool BootstrapperRun::waitUntilPaused(const QProcess& setup) {
  // The stat file reads "pid (comm) S …"; the last ')' is searched because the name itself may
  // hold ')' or blanks, and +2 skips ") " to the state letter.
  const QString stat = QStringLiteral("/proc/%1/stat").arg(setup.processId());
  const QDeadlineTimer deadline(60000);
  while (!deadline.hasExpired() && setup.state() == QProcess::Running) {
    const QString fields = readFile(stat);
    const QString state = fields.mid(fields.lastIndexOf(')') + 2, 1);
    if (state == "T" || state == "t") return true;
    // An empty state means the stat file could not be read, so the process is gone; "Z" is a
    // zombie that has already ended.
    if (state.isEmpty() || state == "Z") return false;
    QThread::msleep(5);
  }
  return false;
}

void BootstrapperRun::resume(const QProcess& setup, int number) {
  const pid_t pid = pid_t(setup.processId());
  bool sent = number == 0;
  const QString tasks = QStringLiteral("/proc/%1/task/").arg(pid);
  // Only the first thread whose name matches gets the signal, by tgkill; when none matches or
  // tgkill fails, the process as a whole gets it below, and SIGCONT goes last so the signal is
  // already pending when the program goes on.
  for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (!sent && readFile(tasks + task + "/comm").trimmed() == TestPause::kPausedThreadName)
      sent = ::syscall(SYS_tgkill, pid, task.toInt(), number) == 0;
  if (!sent) ::kill(pid, number);
  ::kill(pid, SIGCONT);
}

bool BootstrapperRun::runValueRecorded(const QString& record, const QString& program) const {
  return readFile(records + "/" + record + ".reg").contains('"' + program + "\"=");
}

bool BootstrapperRun::runValuePresent(const QString& program) const {
  // The folder comes from this test process's own environment, the same value `environment` copied
  // at construction for the programs.
  return readFile(qEnvironmentVariable("KVT_REGISTRY_DIR") + "/HKEY_CURRENT_USER.reg")
      .contains('"' + program + "\"=");
}

// Runs built setup programs (the real KVTsetup with a payload) as
// "/extract:<dir>" against the tools that do the same work. Every figure is a
// whole process, start-up included, with its peak resident memory (a
// pipeline's: its largest process's). The sides run in interleaved rounds,
// each round with another side first, so that a busy machine weighs on all
// alike; the median counts. Everything lies on a tmpfs when the machine has one
// (/dev/shm), so that the disk's write-back does not decide.
//   - one large stored entry, against cp of the same file (target 0.95);
//   - the digest of that setup checked by a run as "/deletelzma", which has no
//     block to delete, against md5sum of the same file (target 0.80);
//   - the same entry extracted into a new folder by a setup that checks its
//     digest first, against md5sum of that setup (target 0.91: at most 1.1
//     times md5sum's time);
//   - a compressed block of installer-like files (MixedContent), against
//     xz -T0 -dc | tar -x and xz -dc | tar -x of the very same block bytes
//     (targets 0.80 and 3.00; the setup's peak at most 256 MiB);
//   - a compressed block of an installer's tree of small files (texts, scripts,
//     pieces of libraries; about 4 KiB on average) extracted into a new folder,
//     against xz -dc | tar -x into a new folder (target 1.00);
//   - the same files stored, extracted into a new folder, against cp -r of
//     their tree (target 0.90).
// Speeds are reported, not asserted: the bench fails only when a run fails or
// leaves other files than the payload holds.
//
//   bench_payload [MiB in the entry, default 1024] [small files, default 10000]
//                 [rounds, default 20] [MiB in the mixed block, default 384]

#include <sys/vfs.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "BenchMeasure.h"
#include "BenchProcess.h"
#include "BenchSandbox.h"
#include "CPayloadArchive.h"
#include "MixedContent.h"

using BenchMeasure::kMiB;

namespace {

constexpr long kTmpfsMagic = 0x01021994;
constexpr long kSetupPeakLimitKiB = 256 * 1024;

// Bytes that do not repeat, so nothing along the way can shortcut them.
void fill(QByteArray& block, quint64& state) {
  auto* words = reinterpret_cast<quint64*>(block.data());
  for (qsizetype i = 0; i < block.size() / 8; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    words[i] = state;
  }
}

bool writeEntry(const QString& path, qint64 mebibytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray block(kMiB, Qt::Uninitialized);
  quint64 state = 0x9E3779B97F4A7C15ull;
  for (qint64 m = 0; m < mebibytes; ++m) {
    fill(block, state);
    if (file.write(block) != block.size()) return false;
  }
  return true;
}

// A folder of the bench's own on a tmpfs, else in the temporary folder.
QString benchFolder() {
  struct statfs info {};
  const bool tmpfs = ::statfs("/dev/shm", &info) == 0 && info.f_type == kTmpfsMagic;
  return (tmpfs ? QStringLiteral("/dev/shm") : QDir::tempPath()) + "/bench_payload_XXXXXX";
}

bool build(const QStringList& items) {
  if (BenchProcess::run({QStringList{KVT_PAYLOAD_BUILDER} + items}).ok) return true;
  std::printf("KVTpayload could not build the setup\n");
  return false;
}

QStringList setupItems(const QString& out) { return {"--stub", KVT_SETUP_PROGRAM, "--out", out}; }

// The block's members are extracted into its folder.
const QString kBlockFolder = QStringLiteral("pkg/");

QStringList compressedItems() {
  return {"--compressed", "--file", "2:7:KVTdecompress.so=" KVT_DECOMPRESSOR, "--block", "2:pkg\\app.lzma"};
}

// The setup's compressed block as a file of its own: the tools unpack the very same bytes.
bool copyBlock(const QString& setup, const QString& path) {
  CPayloadArchive archive;
  archive.SetArchivePath(setup);
  if (archive.OpenArchive() != PayloadError::Ok || archive.ReadTableOnly() != PayloadError::Ok) return false;
  const auto& entries = archive.entries();
  const auto block = std::find_if(entries.begin(), entries.end(), [](const PayloadEntry& entry) {
    return entry.type == PayloadFormat::Type::CompressedBlock;
  });
  QFile in(setup), out(path);
  if (block == entries.end() || !in.open(QIODevice::ReadOnly) ||
      !in.seek(qint64(block->offset) + archive.displacement()) || !out.open(QIODevice::WriteOnly))
    return false;
  for (qint64 left = block->size; left > 0;) {
    const QByteArray chunk = in.read(std::min(left, kMiB));
    if (chunk.isEmpty() || out.write(chunk) != chunk.size()) return false;
    left -= chunk.size();
  }
  return true;
}

// What a run leaves in its folder: each regular file's path below it, with its size.
using Output = std::map<QString, qint64>;

Output outputOf(const QString& folder) {
  Output output;
  const QDir base(folder);
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    output[base.relativeFilePath(it.filePath())] = it.fileInfo().size();
  }
  return output;
}

// `files` as they lie below `folder` ("a/b/").
Output below(const QString& folder, const Output& files) {
  Output output;
  for (const auto& [path, size] : files) output[folder + path] = size;
  return output;
}

qint64 bytesOf(const Output& output) {
  qint64 bytes = 0;
  for (const auto& [path, size] : output) bytes += size;
  return bytes;
}

// One side of a comparison: a command or pipeline, and what its runs took.
struct Side {
  QString name;
  std::vector<QStringList> commands;
  bool leavesPayload = true;  // else it must leave nothing
  std::vector<double> seconds{};
  long peakKiB = 0;
};

// The setup (the first side) against each tool (the others).
struct Comparison {
  QString what;
  double mebibytes = 0;
  QString target;   // the folder the runs write into, emptied before each
  Output expected;  // what each run that leaves the payload leaves there
  std::vector<Side> sides;
  std::vector<double> targets;  // the least speed against each tool
  long peakLimitKiB = 0;        // the setup's, 0 for none
};

Side extractSide(const QString& setup, const QString& folder) {
  return {"setup /extract:", {{setup, "/extract:" + folder}}};
}

// The tar archive `xz` writes, unpacked into `target`'s subfolder `folder`, which tar makes.
Side unpackSide(const QString& name, const QStringList& xz, const QString& target, const QString& folder) {
  // libarchive's pax headers name their character set, which GNU tar would warn of for every file.
  return {name,
          {xz, {"tar", "--warning=no-unknown-keyword", "-x", "-C", target, "--one-top-level=" + folder}}};
}

bool runOnce(const Comparison& comparison, Side& side) {
  QDir(comparison.target).removeRecursively();
  if (!QDir().mkpath(comparison.target)) return false;
  const BenchProcess::Run run = BenchProcess::run(side.commands);
  side.seconds.push_back(run.seconds);
  side.peakKiB = std::max(side.peakKiB, run.peakKiB);
  if (!run.ok) {
    std::printf("%s failed\n", qPrintable(side.name));
    return false;
  }
  const Output wanted = side.leavesPayload ? comparison.expected : Output{};
  const Output output = outputOf(comparison.target);
  if (output == wanted) return true;
  const auto [left, expected] = std::mismatch(output.begin(), output.end(), wanted.begin(), wanted.end());
  const QString first = left != output.end() ? left->first : expected->first;
  std::printf("%s left %zu files of %lld bytes, not %zu of %lld; the first that differs: %s\n",
              qPrintable(side.name), output.size(), bytesOf(output), wanted.size(), bytesOf(wanted),
              qPrintable(first));
  return false;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(const Comparison& comparison) {
  const Side& setup = comparison.sides.front();
  std::printf("%s, %.1f MiB, median of %zu interleaved rounds:\n", qPrintable(comparison.what),
              comparison.mebibytes, setup.seconds.size());
  for (const Side& side : comparison.sides) {
    const double seconds = median(side.seconds);
    std::printf("  %-22s %8.3f s %9.1f MiB/s   peak %7.1f MiB", qPrintable(side.name), seconds,
                comparison.mebibytes / seconds, side.peakKiB / 1024.0);
    if (&side == &setup && comparison.peakLimitKiB > 0)
      std::printf(" (target at most %ld MiB)", comparison.peakLimitKiB / 1024);
    std::printf("\n");
  }
  for (size_t tool = 1; tool < comparison.sides.size(); ++tool) {
    const Side& other = comparison.sides[tool];
    std::vector<double> ratios;
    for (size_t round = 0; round < setup.seconds.size(); ++round)
      ratios.push_back(other.seconds[round] / setup.seconds[round]);
    std::printf("  speed against %s: %.2f (rounds %.2f to %.2f; target at least %.2f)\n",
                qPrintable(other.name), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), comparison.targets[tool - 1]);
  }
  // A full run takes minutes: each figure shows as soon as it is known.
  std::fflush(stdout);
}

// Runs every side `rounds` times, each round starting with the next side; false when a run failed.
bool compare(Comparison comparison, int rounds) {
  bool ok = true;
  const size_t sides = comparison.sides.size();
  for (int round = 0; round < rounds; ++round)
    for (size_t turn = 0; turn < sides; ++turn)
      ok = runOnce(comparison, comparison.sides[(size_t(round) + turn) % sides]) && ok;
  QDir(comparison.target).removeRecursively();
  report(comparison);
  return ok;
}

// One large stored entry against cp; then, against md5sum of the same setup, its digest check alone and
// before the entry is extracted into a new folder.
bool benchLargeEntry(const QString& root, qint64 mebibytes, int rounds) {
  const QString entry = root + "entry.bin";
  const QString setup = root + "large-setup";
  const QString checked = root + "checked-setup";
  const QStringList file{"--file", "1:0:entry.bin=" + entry};
  if (!writeEntry(entry, mebibytes) || !build(setupItems(setup) + file) ||
      !build(setupItems(checked) + file + QStringList{"--md5"}))
    return false;
  const QString target = root + "out";
  const Output entryOutput{{"entry.bin", mebibytes * kMiB}};
  const double checkedMebibytes = double(QFile(checked).size()) / kMiB;
  const Side md5sum{"md5sum", {{"md5sum", checked}}, false};
  const Comparison copy{"1 large stored entry",
                        double(mebibytes),
                        target,
                        entryOutput,
                        {extractSide(setup, target), {"cp", {{"cp", entry, target + "/entry.bin"}}}},
                        {0.95}};
  const Comparison digest{"MD5 of the setup",
                          checkedMebibytes,
                          target,
                          {},
                          {{"setup /deletelzma", {{checked, "/deletelzma"}}, false}, md5sum},
                          {0.80}};
  const Comparison checkedCopy{"1 large stored entry into a new folder, the setup's MD5 checked first",
                               checkedMebibytes,
                               target,
                               below("files/", entryOutput),
                               {extractSide(checked, target + "/files"), md5sum},
                               {0.91}};
  const bool copied = compare(copy, rounds);
  const bool digested = compare(digest, rounds);
  return compare(checkedCopy, rounds) && copied && digested;
}

// A compressed block of installer-like files against xz on all cores and on one, each piped to tar.
bool benchMixedBlock(const QString& root, qint64 mebibytes, int rounds) {
  const std::vector<MixedContent::Member> members = MixedContent::collect(mebibytes * kMiB, root);
  if (members.empty()) {
    std::printf("could not gather installer-like files\n");
    return false;
  }
  const QString setup = root + "mixed-setup";
  const QString block = root + "mixed.tar.xz";
  QStringList items = setupItems(setup) + compressedItems();
  Output expected;
  for (const MixedContent::Member& member : members) {
    items << "--member" << member.stored + "=" + member.source;
    expected[kBlockFolder + member.stored] = QFileInfo(member.source).size();
  }
  if (!build(items) || !copyBlock(setup, block)) return false;
  const QString target = root + "out";
  return compare({QString("a compressed block of %1 installer-like files").arg(members.size()),
                  double(mebibytes),
                  target,
                  expected,
                  {extractSide(setup, target),
                   unpackSide("xz -T0 -dc | tar -x", {"xz", "-T0", "-dc", block}, target, kBlockFolder),
                   unpackSide("xz -dc | tar -x", {"xz", "-dc", block}, target, kBlockFolder)},
                  {0.80, 3.00},
                  kSetupPeakLimitKiB},
                 rounds);
}

// An installer's tree of `count` small files, extracted into a new folder: from a compressed block
// against xz -dc | tar -x, then stored against cp -r.
bool benchSmallFiles(const QString& root, int count, int rounds) {
  const QString files = root + "files/";
  const QString packed = root + "packed-setup";
  const QString stored = root + "stored-setup";
  const QString block = root + "packed.tar.xz";
  const std::vector<QString> paths = MixedContent::writeSmallFiles(count, files);
  if (paths.empty()) {
    std::printf("could not write installer-like small files\n");
    return false;
  }
  QStringList packedItems = setupItems(packed) + compressedItems();
  QStringList storedItems = setupItems(stored);
  for (const QString& path : paths) {
    packedItems << "--member" << path + "=" + files + path;
    storedItems << "--file"
                << "1:4:" + QString(path).replace('/', '\\') + "=" + files + path;
  }
  if (!build(packedItems) || !build(storedItems) || !copyBlock(packed, block)) return false;
  const Output source = outputOf(files);
  const QString target = root + "out";
  const QString made = target + "/files";
  const double mebibytes = double(bytesOf(source)) / kMiB;
  const bool unpacked =
      compare({QString("a compressed block of %1 small installer-like files, into a new folder").arg(count),
               mebibytes,
               target,
               below("files/" + kBlockFolder, source),
               {extractSide(packed, made),
                unpackSide("xz -dc | tar -x", {"xz", "-dc", block}, target, "files/" + kBlockFolder)},
               {1.00}},
              rounds);
  return compare({QString("%1 small installer-like files stored, into a new folder").arg(count),
                  mebibytes,
                  target,
                  below("files/", source),
                  {extractSide(stored, made), {"cp -r", {{"cp", "-r", files, made}}}},
                  {0.90}},
                 rounds) &&
         unpacked;
}

}  // namespace

int main(int argc, char** argv) {
  const BenchSandbox sandbox;
  if (!sandbox.isValid()) return 1;
  // The setups run headless, with a runtime folder of their own, as in a desktop session.
  const QTemporaryDir runtime;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  QCoreApplication app(argc, argv);
  const qint64 entryMebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
  const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
  const qint64 blockMebibytes = argc > 4 ? std::atoll(argv[4]) : 384;
  if (entryMebibytes < 1 || files < 1 || blockMebibytes < 1) {
    std::fprintf(stderr, "usage: bench_payload [entry MiB] [small files] [rounds] [mixed block MiB]\n");
    return 2;
  }
  // A process forked from the bench counts the bench's own pages until its program starts.
  std::printf("the floor of every peak below, a forked process that runs true: %.1f MiB\n",
              BenchProcess::run({{"true"}}).peakKiB / 1024.0);
  bool ok = true;
  // One part's files at a time: a tmpfs holds them in memory.
  {
    const QTemporaryDir large(benchFolder());
    ok = benchLargeEntry(large.path() + "/", entryMebibytes, rounds);
  }
  {
    const QTemporaryDir mixed(benchFolder());
    ok = benchMixedBlock(mixed.path() + "/", blockMebibytes, rounds) && ok;
  }
  {
    const QTemporaryDir small(benchFolder());
    ok = benchSmallFiles(small.path() + "/", files, rounds) && ok;
  }
  std::printf("%s\n", ok ? "every run complete" : "FAILED");
  return ok ? 0 : 1;
}

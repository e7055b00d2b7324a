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
//   - a compressed block of installer-like files (MixedContent), against
//     xz -T0 -dc | tar -x and xz -dc | tar -x of the very same block bytes
//     (targets 0.80 and 3.00; the setup's peak at most 256 MiB);
//   - a compressed block of many files of 4 KiB, against xz -dc | tar -x (1.00);
//   - the same files stored, against cp -r (target 0.90).
// Speeds are reported, not asserted: the bench fails only when a run fails or
// leaves other files than the payload holds.
//
//   bench_payload [MiB in the entry, default 1024] [files of 4 KiB, default 10000]
//                 [rounds, default 20] [MiB in the mixed block, default 384]

#include <sys/vfs.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "BenchMeasure.h"
#include "BenchProcess.h"
#include "BenchSandbox.h"
#include "CPayloadArchive.h"
#include "MixedContent.h"

using BenchMeasure::kMiB;

namespace {

constexpr qint64 kSmallFile = 4096;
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

// `count` files of 4 KiB in `folder`, by name.
bool writeSmallFiles(const QString& folder, int count, QStringList& names) {
  if (!QDir().mkpath(folder)) return false;
  QByteArray block(kSmallFile, Qt::Uninitialized);
  quint64 state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < count; ++i) {
    const QString name = QStringLiteral("f%1.bin").arg(i, 5, 10, QChar('0'));
    QFile file(folder + name);
    fill(block, state);
    if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size()) return false;
    names << name;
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

// What a run leaves in its folder: regular files and their bytes.
struct Output {
  qint64 files = 0;
  qint64 bytes = 0;
  bool operator==(const Output&) const = default;
};

Output outputOf(const QString& folder) {
  Output output;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++output.files;
    output.bytes += it.fileInfo().size();
  }
  return output;
}

// One side of a comparison: a command or pipeline, and what its runs took.
struct Side {
  QString name;
  std::vector<QStringList> commands;
  std::vector<double> seconds{};
  long peakKiB = 0;
};

// The setup (the first side) against each tool (the others).
struct Comparison {
  QString what;
  double mebibytes = 0;
  QString target;                  // the folder the runs write into, emptied before each
  std::optional<Output> expected;  // what each run leaves there
  std::vector<Side> sides;
  std::vector<double> targets;  // the least speed against each tool
  long peakLimitKiB = 0;        // the setup's, 0 for none
};

Side extractSide(const QString& setup, const QString& target) {
  return {"setup /extract:", {{setup, "/extract:" + target}}};
}

Side unpackSide(const QString& name, const QStringList& xz, const QString& target) {
  // libarchive's pax headers name their character set, which GNU tar would warn of for every file.
  return {name, {xz, {"tar", "--warning=no-unknown-keyword", "-x", "-C", target}}};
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
  if (!comparison.expected) return true;
  const Output output = outputOf(comparison.target);
  if (output == *comparison.expected) return true;
  std::printf("%s left %lld files of %lld bytes, not %lld of %lld\n", qPrintable(side.name), output.files,
              output.bytes, comparison.expected->files, comparison.expected->bytes);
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

// One large stored entry against cp, then the digest check of the same setup against md5sum.
bool benchLargeEntry(const QString& root, qint64 mebibytes, int rounds) {
  const QString entry = root + "entry.bin";
  const QString setup = root + "large-setup";
  const QString checked = root + "checked-setup";
  const QStringList file{"--file", "1:0:entry.bin=" + entry};
  if (!writeEntry(entry, mebibytes) || !build(setupItems(setup) + file) ||
      !build(setupItems(checked) + file + QStringList{"--md5"}))
    return false;
  const QString target = root + "out";
  const Comparison copy{"1 large stored entry",
                        double(mebibytes),
                        target,
                        Output{1, mebibytes * kMiB},
                        {extractSide(setup, target), {"cp", {{"cp", entry, target + "/entry.bin"}}}},
                        {0.95}};
  const Comparison digest{
      "MD5 of the setup",
      double(QFile(checked).size()) / kMiB,
      target,
      std::nullopt,
      {{"setup /deletelzma", {{checked, "/deletelzma"}}}, {"md5sum", {{"md5sum", checked}}}},
      {0.80}};
  const bool copied = compare(copy, rounds);
  return compare(digest, rounds) && copied;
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
  for (const MixedContent::Member& member : members)
    items << "--member" << member.stored + "=" + member.source;
  if (!build(items) || !copyBlock(setup, block)) return false;
  const QString target = root + "out";
  return compare(
      {QString("a compressed block of %1 installer-like files").arg(members.size()),
       double(mebibytes),
       target,
       Output{qint64(members.size()), mebibytes * kMiB},
       {extractSide(setup, target), unpackSide("xz -T0 -dc | tar -x", {"xz", "-T0", "-dc", block}, target),
        unpackSide("xz -dc | tar -x", {"xz", "-dc", block}, target)},
       {0.80, 3.00},
       kSetupPeakLimitKiB},
      rounds);
}

// `count` files of 4 KiB, in a compressed block against xz -dc | tar -x, then stored against cp -r.
bool benchSmallFiles(const QString& root, int count, int rounds) {
  const QString files = root + "files/";
  const QString packed = root + "packed-setup";
  const QString stored = root + "stored-setup";
  const QString block = root + "packed.tar.xz";
  QStringList names;
  if (!writeSmallFiles(files, count, names)) return false;
  QStringList packedItems = setupItems(packed) + compressedItems();
  QStringList storedItems = setupItems(stored);
  for (const QString& name : names) {
    packedItems << "--member" << name + "=" + files + name;
    storedItems << "--file"
                << "1:4:" + name + "=" + files + name;
  }
  if (!build(packedItems) || !build(storedItems) || !copyBlock(packed, block)) return false;
  const QString target = root + "out";
  const double mebibytes = double(count) * kSmallFile / kMiB;
  const Output expected{count, count * kSmallFile};
  const bool unpacked =
      compare({QString("a compressed block of %1 files of 4 KiB").arg(count),
               mebibytes,
               target,
               expected,
               {extractSide(packed, target), unpackSide("xz -dc | tar -x", {"xz", "-dc", block}, target)},
               {1.00}},
              rounds);
  return compare({QString("%1 stored files of 4 KiB").arg(count),
                  mebibytes,
                  target,
                  expected,
                  {extractSide(stored, target), {"cp -r", {{"cp", "-r", files, target + "/files"}}}},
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
    std::fprintf(stderr, "usage: bench_payload [entry MiB] [files of 4 KiB] [rounds] [mixed block MiB]\n");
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

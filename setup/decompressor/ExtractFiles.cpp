// The decompressor the setup program carries in a compressed payload: it
// unpacks an xz-compressed tar block from the archive file into a destination
// folder, and never writes outside it. The block is decoded on every core,
// libarchive reads the tar it holds, and the setup's own writer makes its members.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "BlockWriter.h"
#include "ExtractFilesArgs.h"
#include "FileWrite.h"
#include "MemberPath.h"
#include "XzBlockStream.h"

namespace {

constexpr int kFailed = 1;
constexpr int kStopped = -1;

// What a run of extraction needs at every entry.
struct Extraction {
  archive* in;
  XzBlockStream& reader;
  BlockWriter& writer;
  IExtractProgress* progress;
};

// A member path that never climbs and that the system could name; deeper or
// longer is refused before anything of it is made.
bool isContainedPath(const char* path) {
  return path && MemberPath::staysInside(path) && !MemberPath::hasDotDotPart(path) &&
         MemberPath::normalized(path).size() <= MemberPath::kMaxPathLength;
}

// A link's target may not be absolute nor climb out from the link's folder;
// where it leads through other links is judged once all are made.
bool isContainedTarget(const char* link, const char* target) {
  return target && target[0] != '/' && MemberPath::staysInside(MemberPath::fromLinkFolder(link, target));
}

// A write that failed, told to the setup with the member it was for.
int writeFailed(const Extraction& run, int error, const std::string& member) {
  if (run.progress && error != 0) run.progress->writeFailed(error, member.c_str());
  return kFailed;
}

// A member the writer could not make: it knows why, and where.
int notMade(const Extraction& run) {
  return writeFailed(run, run.writer.failure().error, run.writer.failure().path);
}

// The entry's data, block by block; a block past the data written so far leaves a hole.
int writeData(const Extraction& run, archive_entry* entry, int file) {
  const std::string name = MemberPath::normalized(archive_entry_pathname(entry));
  int64_t written = 0;
  while (true) {
    const void* bytes = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(run.in, &bytes, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return kFailed;
    if (offset != written && ::lseek(file, offset, SEEK_SET) != offset) return writeFailed(run, errno, name);
    if (!writeAll(file, static_cast<const char*>(bytes), int64_t(size))) return writeFailed(run, errno, name);
    written = offset + int64_t(size);
    if (run.progress && run.progress->step(run.reader.position())) return kStopped;
  }
  const int64_t size = archive_entry_size(entry);
  if (written < size && ::ftruncate(file, size) != 0) return writeFailed(run, errno, name);
  if (archive_entry_mtime_is_set(entry)) {
    const timespec times[2] = {{0, UTIME_OMIT},
                               {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
    ::futimens(file, times);
  }
  return 0;
}

int extractEntry(const Extraction& run, archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  if (!isContainedPath(name)) return kFailed;
  const std::vector<std::string> levels = MemberPath::levels(name);
  if (const char* hardlink = archive_entry_hardlink(entry)) {
    if (!isContainedPath(hardlink)) return kFailed;
    return run.writer.makeHardLink(levels, MemberPath::levels(hardlink)) ? 0 : notMade(run);
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      return run.writer.makeFolder(levels) ? 0 : notMade(run);
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      if (!isContainedTarget(name, target)) return kFailed;
      return run.writer.makeLink(levels, target) ? 0 : notMade(run);
    }
    case AE_IFREG: {
      const UniqueFd file = run.writer.makeFile(levels, mode_t(archive_entry_perm(entry) & 0777));
      return file.valid() ? writeData(run, entry, file.get()) : notMade(run);
    }
    default:
      return kFailed;
  }
}

int extractEntries(const Extraction& run) {
  while (true) {
    if (run.progress && run.progress->cancelled()) return kStopped;
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(run.in, &entry);
    if (status == ARCHIVE_EOF) return 0;
    if (status != ARCHIVE_OK) return kFailed;
    if (const int result = extractEntry(run, entry)) return result;
  }
}

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_free)>;

}  // namespace

extern "C" __attribute__((visibility("default"))) int ExtractFiles(ExtractFilesArgs* args) {
  if (!args || args->fileDescriptor < 0) return kFailed;
  BlockWriter writer(UniqueFd(::open(args->destination, O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!writer.valid()) return kFailed;
  XzBlockStream reader(args->fileDescriptor, args->offset, args->size);
  if (args->progress) args->progress->begin(args->size);

  ArchivePtr in(archive_read_new(), &archive_read_free);
  if (!in) return kFailed;
  archive_read_support_format_tar(in.get());
  if (!reader.open(in.get())) return kFailed;
  const Extraction run{in.get(), reader, writer, args->progress};
  int result = extractEntries(run);
  if (result == 0 && !reader.finish()) result = kFailed;
  // Nothing is put in place before the whole block has been read and checked:
  // one that fails or stops leaves the folder as it was.
  if (result != 0) {
    writer.rollback();
    return result;
  }
  return writer.commit() ? 0 : notMade(run);
}

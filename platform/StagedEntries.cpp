#include "StagedEntries.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

constexpr int kNameTries = 1000;

std::atomic<bool> renameFlagsWanted{true};

// A name no entry of the user's is likely to have, new for each call in this process.
std::string temporaryName() {
  static const std::string prefix = ".kvt-" + std::to_string(::getpid()) + "-";
  static std::atomic<unsigned long> counter{0};
  return prefix + std::to_string(counter++);
}

std::string joined(const std::vector<std::string>& levels, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += (i ? "/" : "") + levels[i];
  return path;
}

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> levels;
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    levels.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return levels;
}

bool exists(int folder, const std::string& name, struct stat& st) {
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A free temporary name in `folder`, for file systems whose renames cannot refuse to replace.
std::string freeName(int folder) {
  struct stat st {};
  for (int i = 0; i < kNameTries; ++i)
    if (std::string name = temporaryName(); !exists(folder, name, st) && errno == ENOENT) return name;
  return {};
}

}  // namespace

void StagedEntries::useRenameFlags(bool wanted) { renameFlagsWanted = wanted; }

StagedEntries::StagedEntries(UniqueFd root, LinkInTheWay links)
    : m_walk(std::move(root), this), m_links(links) {}

bool StagedEntries::setAside(int parent, const std::vector<std::string>& levels, const std::string& name) {
  if (m_links != LinkInTheWay::SetAside) return false;
  const std::string aside = freeName(parent);
  if (aside.empty() || ::renameat(parent, name.c_str(), parent, aside.c_str()) != 0) return false;
  m_records.push_back({Kind::SetAside, pathOf(levels, name), aside});
  return true;
}

void StagedEntries::made(const std::vector<std::string>& levels, const std::string& name) {
  m_records.push_back({Kind::Folder, pathOf(levels, name), {}});
}

std::string StagedEntries::pathOf(const std::vector<std::string>& levels, const std::string& name) {
  return levels.empty() ? name : joined(levels, levels.size()) + "/" + name;
}

int StagedEntries::openFolder(const std::vector<std::string>& levels, size_t count) {
  return m_walk.open(levels, count, true);
}

UniqueFd StagedEntries::stageFile(const std::vector<std::string>& levels, mode_t mode) {
  constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd file;
  stageAs(levels, [&](int folder, const std::string& name) {
    file = UniqueFd(::openat(folder, name.c_str(), flags, mode));
    return file.valid();
  });
  return file;
}

bool StagedEntries::stageLink(const std::vector<std::string>& levels, const std::string& target) {
  return stageAs(levels, [&](int folder, const std::string& name) {
    return ::symlinkat(target.c_str(), folder, name.c_str()) == 0;
  });
}

bool StagedEntries::stageHardLink(const std::vector<std::string>& levels, int from, const std::string& name) {
  return stageAs(levels, [&](int folder, const std::string& temporary) {
    return ::linkat(from, name.c_str(), folder, temporary.c_str(), 0) == 0;
  });
}

// Makes the entry under a free temporary name in its folder with `make`.
template <typename Make>
bool StagedEntries::stageAs(const std::vector<std::string>& levels, Make make) {
  if (levels.empty()) return false;
  const int folder = openFolder(levels, levels.size() - 1);
  if (folder < 0) return false;
  for (int i = 0; i < kNameTries; ++i) {
    const std::string temporary = temporaryName();
    if (make(folder, temporary)) {
      record(folder, joined(levels, levels.size()), temporary);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// A later entry for the same place takes it: the earlier one is dropped.
void StagedEntries::record(int folder, const std::string& path, const std::string& temporary) {
  const auto [earlier, isNew] = m_staged.try_emplace(path, m_records.size());
  if (!isNew) {
    Record& dropped = m_records[earlier->second];
    ::unlinkat(folder, dropped.temporary.c_str(), 0);
    dropped.state = State::Dropped;
    earlier->second = m_records.size();
  }
  m_records.push_back({Kind::Entry, path, temporary});
}

const std::string* StagedEntries::stagedName(const std::string& path) const {
  const auto staged = m_staged.find(path);
  return staged == m_staged.end() ? nullptr : &m_records[staged->second].temporary;
}

bool StagedEntries::place() {
  m_staged.clear();
  for (Record& record : m_records)
    if (record.kind == Kind::Entry && record.state == State::Staged && !placeEntry(record)) return false;
  return true;
}

int StagedEntries::folderOf(const std::string& path, std::string& name) {
  const std::vector<std::string> levels = split(path);
  name = levels.back();
  return m_walk.open(levels, levels.size() - 1, false);
}

// Puts the entry at its name in one rename where the file system allows: a new
// name, or an exchange with what stood there, which then lies at the temporary name.
bool StagedEntries::placeEntry(Record& record) {
  std::string name;
  const int folder = folderOf(record.path, name);
  if (folder < 0) return false;
  const char* staged = record.temporary.c_str();
  if (renameFlagsWanted) {
    if (::renameat2(folder, staged, folder, name.c_str(), RENAME_NOREPLACE) == 0) {
      record.state = State::Placed;
      return true;
    }
    if (errno != EEXIST && errno != EINVAL) return false;
  }
  struct stat st {};
  if (!exists(folder, name, st)) {
    if (errno != ENOENT || ::renameat(folder, staged, folder, name.c_str()) != 0) return false;
    record.state = State::Placed;
    return true;
  }
  if (S_ISDIR(st.st_mode)) return false;
  if (renameFlagsWanted && ::renameat2(folder, staged, folder, name.c_str(), RENAME_EXCHANGE) == 0) {
    record.state = State::Exchanged;
    return true;
  }
  return placeBySettingAside(folder, record, name);
}

// Without exchanges: what stands at the name moves to a free name first.
bool StagedEntries::placeBySettingAside(int folder, Record& record, const std::string& name) {
  const std::string aside = freeName(folder);
  if (aside.empty() || ::renameat(folder, name.c_str(), folder, aside.c_str()) != 0) return false;
  if (::renameat(folder, record.temporary.c_str(), folder, name.c_str()) != 0) {
    ::renameat(folder, aside.c_str(), folder, name.c_str());
    return false;
  }
  record.temporary = aside;
  record.state = State::Exchanged;
  return true;
}

void StagedEntries::keep() {
  for (const Record& record : m_records) {
    const bool heldAside = record.kind == Kind::SetAside || record.state == State::Exchanged;
    std::string name;
    const int folder = heldAside ? folderOf(record.path, name) : -1;
    if (folder >= 0) ::unlinkat(folder, record.temporary.c_str(), 0);
  }
  forgetRecords();
}

void StagedEntries::rollback() {
  for (auto record = m_records.rbegin(); record != m_records.rend(); ++record) undo(*record);
  forgetRecords();
}

void StagedEntries::undo(const Record& record) {
  std::string name;
  const int folder = folderOf(record.path, name);
  if (folder < 0) return;
  const char* temporary = record.temporary.c_str();
  switch (record.kind) {
    case Kind::Folder:
      // The walk holds its parent, never the folder itself.
      ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
      return;
    case Kind::SetAside:
      ::renameat(folder, temporary, folder, name.c_str());
      return;
    case Kind::Entry:
      break;
  }
  switch (record.state) {
    case State::Staged:
      ::unlinkat(folder, temporary, 0);
      return;
    case State::Placed:
      ::unlinkat(folder, name.c_str(), 0);
      return;
    case State::Exchanged:
      ::renameat(folder, temporary, folder, name.c_str());
      return;
    case State::Dropped:
      return;
  }
}

void StagedEntries::forgetRecords() {
  m_records.clear();
  m_staged.clear();
}

/*
 * Builds a run's entries in ".new" trees of its own and then moves them into the real folders,
 * undoing every move on rollback. Each stage call goes through stageAs, treeFor and stagedIn.
 * treeFor picks the shallowest folder on the target's file system with fileSystemTop and makes the
 * tree there, so that every later move is one rename. place walks each tree through mergeChildren
 * and merge. These either rename an entry into a free name, or first rename what stands there into
 * the ".old" tree, logging a Record after each success. rollback replays the Records last first
 * and keep drops them; both then remove the trees, and fail keeps only the first error.
 */
#include "StagedEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "TreeRemoval.h"

namespace {

// Each try takes a fresh stem; only EEXIST leads to another try.
constexpr int kNameTries = 1000;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Process-wide; Refused and Missing make renameToFree act as if renameat2 had failed with EINVAL
// or ENOSYS, so the fallback runs.
std::atomic<StagedEntries::RenameFlags> renameFlags{StagedEntries::RenameFlags::Supported};

// ".kvt-<pid>-" and a number new for each call in this process.
std::string temporaryStem() {
  // The pid is read once; the atomic counter gives threads distinct numbers, e.g. pid 4242 yields
  // ".kvt-4242-0", then ".kvt-4242-1".
  static const std::string prefix = ".kvt-" + std::to_string(::getpid()) + "-";
  static std::atomic<unsigned long> counter{0};
  return prefix + std::to_string(counter++);
}

bool lstatAt(int folder, const std::string& name, struct stat& st) {
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Moves `from` to the free name `to`; where the file system cannot refuse to
// replace, the name is looked at first.
bool renameToFree(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
  // Loaded once so the whole call follows one setting.
  const StagedEntries::RenameFlags flags = renameFlags;
  int result = -1;
  if (flags == StagedEntries::RenameFlags::Supported) {
    result = ::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE);
  } else {
    errno = flags == StagedEntries::RenameFlags::Refused ? EINVAL : ENOSYS;
  }
  if (result == 0) return true;
  // Only EINVAL and ENOSYS say the no-replace flag itself is not understood; any other errno,
  // EEXIST included, is the rename's real answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st {};
  // Something at the target is reported as EEXIST, as renameat2 with RENAME_NOREPLACE would report
  // it.
  if (lstatAt(toFolder, to, st)) {
    errno = EEXIST;
    return false;
  }
  // The plain rename runs only when the look found no entry; any other lstat error returns false
  // with that errno.
  return errno == ENOENT && ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0;
}

// A folder of the run's own, `suffix` after a new temporary stem; its name, empty when none could be made.
std::string makeOwnFolder(int parent, const char* suffix) {
  // mkdirat claims the name in one step; 0700 keeps the folder to its owner, and any error but
  // EEXIST ends at once with errno left for the caller.
  for (int i = 0; i < kNameTries; ++i) {
    std::string name = temporaryStem() + suffix;
    if (::mkdirat(parent, name.c_str(), 0700) == 0) return name;
    if (errno != EEXIST) return {};
  }
  return {};
}

// The names a folder holds, but "." and "..".
bool namesIn(int folder, std::vector<std::string>& names) {
  // A new descriptor for "." is opened because closedir closes the one fdopendir takes, while the
  // caller's descriptor belongs to a FolderWalk; it is closed here when fdopendir fails.
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!dir) {
    if (listing >= 0) ::close(listing);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return true;
}

std::string joined(const std::vector<std::string>& levels, size_t from = 0) {
  std::string path;
  // {"a","b","c"} with from 1 gives "b/c".
  for (size_t i = from; i < levels.size(); ++i) path += (i > from ? "/" : "") + levels[i];
  return path;
}

std::vector<std::string> withLast(std::vector<std::string> levels, const std::string& name) {
  levels.push_back(name);
  return levels;
}

// The mount a folder lies on; its device where the kernel does not tell the mount.
uint64_t mountOf(int folder) {
  struct statx info {};
  // 0 when statx fails; STATX_MNT_ID is honoured only when the kernel sets it in stx_mask.
  if (::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &info) != 0) return 0;
  if (info.stx_mask & STATX_MNT_ID) return info.stx_mnt_id;
  // Major number in the upper 32 bits, minor in the lower.
  return (uint64_t(info.stx_dev_major) << 32) | info.stx_dev_minor;
}

bool isDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// ".kvt-<pid>-<n>.new" or ".old" of another process.
bool isLeftover(const std::string& name) {
  static const std::string own = std::to_string(::getpid());
  const std::string prefix = ".kvt-";
  // The shortest name passing this is ".kvt-" plus ".new"; ".kvt-123-7.new" splits into stem
  // "123-7", pid "123" and number "7".
  if (name.size() < prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string suffix = name.substr(name.size() - 4);
  if (suffix != ".new" && suffix != ".old") return false;
  const std::string stem = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  const size_t dash = stem.find('-');
  if (dash == std::string::npos) return false;
  const std::string pid = stem.substr(0, dash);
  // This process's own pid is excluded, so its own live trees are left alone.
  return isDigits(pid) && isDigits(stem.substr(dash + 1)) && pid != own;
}

}  // namespace

void StagedEntries::useRenameFlags(RenameFlags flags) { renameFlags = flags; }

void StagedEntries::removeLeftovers(UniqueFd root) {
  FolderWalk walk(std::move(root));
  // The one empty path stands for the root itself; paths are taken last in, first out.
  std::vector<std::vector<std::string>> pending{{}};
  while (!pending.empty()) {
    const std::vector<std::string> path = std::move(pending.back());
    pending.pop_back();
    const int folder = walk.open(path, false);
    std::vector<std::string> names, leftovers;
    // A folder that cannot be opened or listed is skipped, not failed.
    if (folder < 0 || !namesIn(folder, names)) continue;
    for (const std::string& name : names) {
      struct stat st {};
      // A leftover tree is removed whole and not descended into; other folders are found with
      // lstat, so links are never followed.
      if (isLeftover(name))
        leftovers.push_back(name);
      else if (lstatAt(folder, name, st) && S_ISDIR(st.st_mode))
        pending.push_back(withLast(path, name));
    }
    // Removal runs after the listing, through the same walk that holds the folder.
    for (const std::string& name : leftovers) TreeRemoval::removeTree(walk, path, name);
  }
}

StagedEntries::StagedEntries(UniqueFd root, std::vector<std::string> missing)
    : m_real(std::move(root)), m_missing(std::move(missing)) {}

// After keep or rollback the Records and trees are empty, so this does nothing.
StagedEntries::~StagedEntries() { rollback(); }

// m_missing {"x"} with levels {"a","b"} and count 1 gives {"x","a"}.
std::vector<std::string> StagedEntries::below(const std::vector<std::string>& levels, size_t count) const {
  std::vector<std::string> path = m_missing;
  path.insert(path.end(), levels.begin(), levels.begin() + std::ptrdiff_t(count));
  return path;
}

// The tree is made with the first entry that goes into it, closed to others:
// what it holds is not the folder's yet.
StagedEntries::Tree* StagedEntries::treeFor(const std::vector<std::string>& folder) {
  const std::string key = joined(folder);
  // The cache spares fileSystemTop's per-level opens on every later entry in the same folder.
  if (const auto known = m_treeOf.find(key); known != m_treeOf.end()) return &m_trees[known->second];
  if (!m_real.valid()) {
    fail(EBADF, {});
    return nullptr;
  }
  // These levels exist, since fileSystemTop counts only levels it could open.
  const std::vector<std::string> at(folder.begin(), folder.begin() + std::ptrdiff_t(fileSystemTop(folder)));
  size_t index = 0;
  while (index < m_trees.size() && m_trees[index].at != at) ++index;
  if (index == m_trees.size()) {
    const int parent = m_real.open(at, false);
    const std::string name = parent < 0 ? std::string() : makeOwnFolder(parent, ".new");
    if (name.empty()) {
      fail(errno, at);
      return nullptr;
    }
    // The staged walk is rooted at the new tree, opened without following links; backup stays
    // empty until makeBackup.
    m_trees.push_back({at, name, {}, FolderWalk(UniqueFd(::openat(parent, name.c_str(), kFolderFlags))), {}});
    // The tree stays listed with its name, so removeTrees still takes away the folder just made.
    if (!m_trees.back().staged.valid()) {
      fail(errno, at);
      return nullptr;
    }
  }
  m_treeOf.emplace(key, index);
  return &m_trees[index];
}

// How many levels of `folder` lead to the shallowest folder of the file system
// its deepest existing level lies on: renames do not cross from one to another.
size_t StagedEntries::fileSystemTop(const std::vector<std::string>& folder) {
  // Depth 0 is the root; the walk stops at the first missing level, and top moves to each depth
  // where the mount changes. With {"a","b","c"}, a new mount at "b" and "c" missing, top is 2.
  size_t top = 0;
  uint64_t previous = 0;
  for (size_t depth = 0; depth <= folder.size(); ++depth) {
    const int level = m_real.open(folder, depth, false);
    if (level < 0) break;
    const uint64_t mount = mountOf(level);
    if (depth > 0 && mount != previous) top = depth;
    previous = mount;
  }
  return top;
}

// Named after the tree where that name is free, so that the two are found together.
bool StagedEntries::makeBackup(Tree& tree) {
  if (!tree.backupName.empty()) return true;
  const int parent = m_real.open(tree.at, false);
  if (parent < 0) return false;
  // ".kvt-P-N.new" becomes ".kvt-P-N.old"; when that is taken, a fresh stem is used.
  const std::string paired = tree.name.substr(0, tree.name.size() - 4) + ".old";
  tree.backupName = ::mkdirat(parent, paired.c_str(), 0700) == 0 ? paired : makeOwnFolder(parent, ".old");
  if (tree.backupName.empty()) return false;
  tree.backup = FolderWalk(UniqueFd(::openat(parent, tree.backupName.c_str(), kFolderFlags)));
  return tree.backup.valid();
}

// The staged folder `folder` (below the root) in `tree`, made with the levels it lacks.
int StagedEntries::stagedIn(Tree& tree, const std::vector<std::string>& folder) {
  // Relies on folder starting with tree.at, as treeFor chose it.
  const std::vector<std::string> inside(folder.begin() + std::ptrdiff_t(tree.at.size()), folder.end());
  const int staged = tree.staged.open(inside, true);
  if (staged < 0) fail(errno, folder);
  return staged;
}

int StagedEntries::stagedFolder(const std::vector<std::string>& levels, size_t count) {
  const std::vector<std::string> folder = below(levels, count);
  Tree* tree = treeFor(folder);
  return tree ? stagedIn(*tree, folder) : -1;
}

// Makes the entry at its name in its staged tree with `make`; an earlier entry
// of the run at that name gives way.
template <typename Make>
bool StagedEntries::stageAs(const std::vector<std::string>& levels, Make make) {
  if (levels.empty()) return false;
  std::vector<std::string> path = below(levels, levels.size());
  // The name is split off for staging and put back before fail, so the failure names the entry
  // itself.
  const std::string name = path.back();
  path.pop_back();
  Tree* tree = treeFor(path);
  const int folder = tree ? stagedIn(*tree, path) : -1;
  path.push_back(name);
  if (folder < 0) return false;
  if (make(folder, name)) return true;
  // Only EEXIST retries; unlinkat with flags 0 cannot remove a staged folder, so a folder at the
  // name still fails.
  if (errno == EEXIST && ::unlinkat(folder, name.c_str(), 0) == 0 && make(folder, name)) return true;
  return fail(errno, path);
}

UniqueFd StagedEntries::stageFile(const std::vector<std::string>& levels, mode_t mode) {
  // O_EXCL turns an existing name into EEXIST, which stageAs answers by unlinking it.
  constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd file;
  stageAs(levels, [&](int folder, const std::string& name) {
    file = UniqueFd(::openat(folder, name.c_str(), flags, mode));
    return file.valid();
  });
  // Invalid when staging failed; failure() tells why.
  return file;
}

bool StagedEntries::stageLink(const std::vector<std::string>& levels, const std::string& target) {
  return stageAs(levels, [&](int folder, const std::string& name) {
    return ::symlinkat(target.c_str(), folder, name.c_str()) == 0;
  });
}

// A hard link to the very entry at that name in the tree is that entry already.
bool StagedEntries::stageHardLink(const std::vector<std::string>& levels, int from, const std::string& name) {
  return stageAs(levels, [&](int folder, const std::string& staged) {
    struct stat existing {
    }, linked{};
    // Same device and inode mean the staged name is that entry already; returning true keeps
    // stageAs from unlinking it on linkatʼs EEXIST.
    if (lstatAt(from, name, existing) && lstatAt(folder, staged, linked) &&
        existing.st_dev == linked.st_dev && existing.st_ino == linked.st_ino)
      return true;
    // Flags 0: a link is linked as itself, not followed.
    return ::linkat(from, name.c_str(), folder, staged.c_str(), 0) == 0;
  });
}

void StagedEntries::setAsideLinksBelow(const std::vector<std::string>& levels) {
  // Kept as paths below the root, the form merge's onDisk paths take.
  m_linksAsideBelow.push_back(below(levels, levels.size()));
}

// The tree that already holds what goes into `folder`; null when none does.
StagedEntries::Tree* StagedEntries::existingTreeFor(const std::vector<std::string>& folder) {
  // Same top as treeFor finds, but no tree is made.
  const std::vector<std::string> at(folder.begin(), folder.begin() + std::ptrdiff_t(fileSystemTop(folder)));
  for (Tree& tree : m_trees)
    if (tree.at == at) return &tree;
  return nullptr;
}

int StagedEntries::locate(const std::vector<std::string>& levels) {
  if (levels.empty()) return -1;
  std::vector<std::string> folder = below(levels, levels.size() - 1);
  struct stat st {};
  if (Tree* tree = existingTreeFor(folder)) {
    const std::vector<std::string> inside(folder.begin() + std::ptrdiff_t(tree->at.size()), folder.end());
    const int staged = tree->staged.open(inside, false);
    // The staged entry wins over the folder's own.
    if (staged >= 0 && lstatAt(staged, levels.back(), st)) return staged;
  }
  const int real = m_real.open(folder, false);
  return real >= 0 && lstatAt(real, levels.back(), st) ? real : -1;
}

std::vector<std::string> StagedEntries::stagedLinks(const std::vector<std::string>& levels) {
  std::vector<std::string> links;
  const std::vector<std::string> top = below(levels, levels.size());
  Tree* found = existingTreeFor(top);
  if (!found) return links;
  Tree& tree = *found;
  std::vector<std::vector<std::string>> pending{
      std::vector<std::string>(top.begin() + std::ptrdiff_t(tree.at.size()), top.end())};
  // Links are reported from this depth on: with the start at {"d"}, a link at {"d","e","l"} gives
  // "e/l".
  const size_t depth = pending.back().size();
  while (!pending.empty()) {
    const std::vector<std::string> folderPath = std::move(pending.back());
    pending.pop_back();
    const int folder = tree.staged.open(folderPath, false);
    std::vector<std::string> names;
    if (folder < 0 || !namesIn(folder, names)) continue;
    for (const std::string& name : names) {
      struct stat st {};
      if (!lstatAt(folder, name, st)) continue;
      // lstat keeps links from being followed; they are listed, not walked.
      if (S_ISDIR(st.st_mode)) pending.push_back(withLast(folderPath, name));
      if (S_ISLNK(st.st_mode)) links.push_back(joined(withLast(folderPath, name), depth));
    }
  }
  return links;
}

bool StagedEntries::place(const std::function<bool()>& goOn) {
  for (size_t tree = 0; tree < m_trees.size(); ++tree)
    if (!mergeChildren(tree, {}, goOn)) return false;
  return true;
}

bool StagedEntries::mergeChildren(size_t tree, const std::vector<std::string>& folder,
                                  const std::function<bool()>& goOn) {
  const int staged = m_trees[tree].staged.open(folder, false);
  std::vector<std::string> names;
  if (staged < 0 || !namesIn(staged, names)) return fail(errno, folder);
  for (const std::string& name : names)
    if (!merge(tree, withLast(folder, name), goOn)) return false;
  return true;
}

// One entry of the tree: moved in where its name is free, merged where a folder
// stands for a folder, moved in after what stands there went aside.
bool StagedEntries::merge(size_t tree, const std::vector<std::string>& path,
                          const std::function<bool()>& goOn) {
  // Asked before every entry, folders being merged included.
  if (goOn && !goOn()) return false;
  const Tree& staging = m_trees[tree];
  std::vector<std::string> onDisk = staging.at;
  onDisk.insert(onDisk.end(), path.begin(), path.end());
  // The entry's parent in the staged tree.
  const int staged = m_trees[tree].staged.open(path, path.size() - 1, false);
  struct stat entry {
  }, standing{};
  if (staged < 0 || !lstatAt(staged, path.back(), entry)) return fail(errno, onDisk);
  const int real = realFolderOf(staging, path);
  if (real < 0) return fail(errno, onDisk);
  if (!lstatAt(real, path.back(), standing))
    return errno == ENOENT ? moveIn(tree, path) : fail(errno, onDisk);
  const bool folder = S_ISDIR(entry.st_mode);
  // A folder onto a folder: only its children move, and the staged folder stays in the tree.
  if (folder && S_ISDIR(standing.st_mode)) return mergeChildren(tree, path, goOn);
  if (S_ISDIR(standing.st_mode)) return fail(EISDIR, onDisk);
  // A staged folder may replace only a link, and only below a folder given to setAsideLinksBelow;
  // ELOOP otherwise.
  if (folder && !S_ISLNK(standing.st_mode)) return fail(ENOTDIR, onDisk);
  if (folder && !linkGoesAside(onDisk)) return fail(ELOOP, onDisk);
  // A file onto a file or link: the standing one goes aside first, which frees the name for the
  // no-replace rename.
  return setAside(tree, path) && moveIn(tree, path);
}

bool StagedEntries::linkGoesAside(const std::vector<std::string>& path) const {
  for (const std::vector<std::string>& folder : m_linksAsideBelow)
    if (path.size() > folder.size() && std::equal(folder.begin(), folder.end(), path.begin())) return true;
  return false;
}

// The folder of the root that holds `path` of `tree`.
int StagedEntries::realFolderOf(const Tree& tree, const std::vector<std::string>& path) {
  std::vector<std::string> folder = tree.at;
  folder.insert(folder.end(), path.begin(), path.end() - 1);
  return m_real.open(folder, false);
}

bool StagedEntries::moveIn(size_t tree, const std::vector<std::string>& path) {
  const int staged = m_trees[tree].staged.open(path, path.size() - 1, false);
  const int real = realFolderOf(m_trees[tree], path);
  // renameToFree never overwrites what stands at the name.
  if (staged < 0 || real < 0 || !renameToFree(staged, path.back(), real, path.back())) {
    std::vector<std::string> onDisk = m_trees[tree].at;
    onDisk.insert(onDisk.end(), path.begin(), path.end());
    return fail(errno, onDisk);
  }
  // Logged only after the move succeeded, so rollback undoes only moves that happened.
  m_records.push_back({tree, Move::Placed, path});
  return true;
}

bool StagedEntries::setAside(size_t tree, const std::vector<std::string>& path) {
  Tree& staging = m_trees[tree];
  // Missing levels are made in the ".old" tree, so what goes aside keeps its path there.
  const int aside = makeBackup(staging) ? staging.backup.open(path, path.size() - 1, true) : -1;
  const int real = realFolderOf(staging, path);
  if (aside < 0 || real < 0 || !renameToFree(real, path.back(), aside, path.back())) {
    std::vector<std::string> onDisk = staging.at;
    onDisk.insert(onDisk.end(), path.begin(), path.end());
    return fail(errno, onDisk);
  }
  m_records.push_back({tree, Move::SetAside, path});
  return true;
}

void StagedEntries::keep() {
  // With the Records dropped nothing is undone; the emptied trees and the ".old" one are removed.
  m_records.clear();
  removeTrees();
}

void StagedEntries::rollback() {
  // Last first: a moved-in entry leaves before what it replaced comes back to that name.
  for (auto record = m_records.rbegin(); record != m_records.rend(); ++record) undo(*record);
  m_records.clear();
  removeTrees();
}

// A placed entry goes back into its tree, which goes as a whole; what was set aside comes back.
void StagedEntries::undo(const Record& record) {
  Tree& tree = m_trees[record.tree];
  const std::vector<std::string>& path = record.path;
  const std::string& name = path.back();
  const int real = realFolderOf(tree, path);
  if (real < 0) return;
  if (record.move == Move::Placed) {
    // Levels are made again where needed, since a folder may have moved in whole.
    const int staged = tree.staged.open(path, path.size() - 1, true);
    if (staged >= 0) ::renameat(real, name.c_str(), staged, name.c_str());
    return;
  }
  const int aside = tree.backup.open(path, path.size() - 1, false);
  // renameToFree so nothing that stands at the name now is overwritten.
  if (aside >= 0) renameToFree(aside, name, real, name);
}

void StagedEntries::removeTrees() {
  for (const Tree& tree : m_trees)
    for (const std::string& name : {tree.name, tree.backupName})
      if (!name.empty()) TreeRemoval::removeTree(m_real, tree.at, name);
  // Cleared so a later rollback or the destructor finds nothing to remove.
  m_trees.clear();
  m_treeOf.clear();
}

// Keeps the first failure: the one that tells why.
bool StagedEntries::fail(int error, const std::vector<std::string>& path) {
  // Error 0 means nothing is recorded yet.
  if (m_failure.error == 0) m_failure = {error, joined(path)};
  return false;
}

#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "FolderWalk.h"
#include "UniqueFd.h"

// Entries written below a folder as one whole, as a package manager unpacks:
// every entry is made in a tree of the run's own beside what the folder holds
// (".kvt-<pid>-<n>.new" in the folder, or in its nearest parent that exists;
// entries whose folders lie on another file system mounted below it, in a
// tree of their own in the folder where that one is mounted), under its own
// name there, and nothing takes a name in the folder until all of them are
// written. Then one short pass puts the tree in place: where a
// name is free, what the tree holds there moves in with one rename (a whole new
// folder at once); where a folder stands, the tree's folder merges into it;
// what stood at an entry's name (a file, or where the caller allows it, a link
// where a folder goes) moves aside into ".kvt-<pid>-<n>.old", under the same path. Until the entries are
// kept, everything can be undone: a run that fails or is stopped leaves the
// folder as it found it, and one killed leaves its own files in the ".new"
// tree and the folder's in the ".old" one. Folders are reached as FolderWalk
// reaches them, never through a link. Plain C++: the decompressor stages its
// members with it too.
class StagedEntries {
 public:
  // Where the file system's renames stand on being asked not to replace (a test seam).
  enum class RenameFlags { Supported, Refused, Missing };

  // What could not be staged or placed: the errno, and the path below the root.
  struct Failure {
    int error = 0;
    std::string path;
  };

  // Entries below `root`'s folder `missing`, whose levels do not exist yet: they are staged too.
  explicit StagedEntries(UniqueFd root, std::vector<std::string> missing = {});
  StagedEntries(const StagedEntries&) = delete;
  StagedEntries& operator=(const StagedEntries&) = delete;
  // Undoes what was neither kept nor undone.
  ~StagedEntries();

  static void useRenameFlags(RenameFlags flags);

  // Removes what runs that were killed left below `root`: their ".new" and
  // ".old" trees, whatever the depth; never this process's own.
  static void removeLeftovers(UniqueFd root);

  bool valid() const { return m_real.valid(); }

  // The staged folder of the first `count` of `levels`, made with the levels it
  // lacks; -1 when it cannot be made.
  int stagedFolder(const std::vector<std::string>& levels, size_t count);
  // A new file for the place `levels`, open for writing; invalid when it cannot
  // be made. A later entry for the same place takes it.
  UniqueFd stageFile(const std::vector<std::string>& levels, mode_t mode);
  bool stageLink(const std::vector<std::string>& levels, const std::string& target);
  // One more name of the entry `name` in the open folder `from` (a link as itself).
  bool stageHardLink(const std::vector<std::string>& levels, int from, const std::string& name);

  // A link of the folder's where a folder of the tree goes, below the staged
  // folder `levels`, is set aside as a file in the way of an entry is;
  // elsewhere such a link fails the pass.
  void setAsideLinksBelow(const std::vector<std::string>& levels);

  // The folder holding the last of `levels` as the folder will stand once the
  // tree is placed: the staged tree's where the run made it, else the folder's
  // own; -1 when it lies in neither. Open until the next call.
  int locate(const std::vector<std::string>& levels);
  // The links staged below the staged folder `levels`, as paths relative to it.
  std::vector<std::string> stagedLinks(const std::vector<std::string>& levels);

  // Puts the tree in place; `goOn`, asked before every move, stops the pass
  // when it says no. False when the pass stopped or an entry could not be
  // placed (a folder stands at a file's name, a file where a folder goes):
  // nothing is undone yet, and rollback undoes all.
  bool place(const std::function<bool()>& goOn = {});
  // Drops what the placed entries replaced, and the tree's empty folders.
  void keep();
  // Undoes everything, the last first: what was placed goes, what stood at
  // its name comes back, and the staged tree goes.
  void rollback();

  // The first failure; its error is 0 when none (or the pass was stopped).
  const Failure& failure() const { return m_failure; }

 private:
  enum class Move { Placed, SetAside };
  // The entries that go onto one file system: staged in the folder `at` (below
  // the root), the shallowest of that file system on their paths, where each
  // moves in with a rename; beside them, what they replaced.
  struct Tree {
    std::vector<std::string> at;
    std::string name;        // the staged tree's, ".new"
    std::string backupName;  // ".old": empty until something is set aside
    FolderWalk staged;
    FolderWalk backup;
  };
  struct Record {
    size_t tree;
    Move move;
    std::vector<std::string> path;  // below the tree's folder
  };

  std::vector<std::string> below(const std::vector<std::string>& levels, size_t count) const;
  Tree* treeFor(const std::vector<std::string>& folder);
  Tree* existingTreeFor(const std::vector<std::string>& folder);
  size_t fileSystemTop(const std::vector<std::string>& folder);
  bool makeBackup(Tree& tree);
  int stagedIn(Tree& tree, const std::vector<std::string>& folder);
  template <typename Make>
  bool stageAs(const std::vector<std::string>& levels, Make make);
  bool mergeChildren(size_t tree, const std::vector<std::string>& folder, const std::function<bool()>& goOn);
  bool merge(size_t tree, const std::vector<std::string>& path, const std::function<bool()>& goOn);
  bool linkGoesAside(const std::vector<std::string>& path) const;
  int realFolderOf(const Tree& tree, const std::vector<std::string>& path);
  bool moveIn(size_t tree, const std::vector<std::string>& path);
  bool setAside(size_t tree, const std::vector<std::string>& path);
  void undo(const Record& record);
  void removeTrees();
  bool fail(int error, const std::vector<std::string>& path);

  FolderWalk m_real;
  std::vector<std::string> m_missing;
  std::deque<Tree> m_trees;
  std::unordered_map<std::string, size_t>
      m_treeOf;  // a folder below the root -> the tree its entries go into
  std::vector<Record> m_records;
  std::vector<std::vector<std::string>> m_linksAsideBelow;
  Failure m_failure;
};

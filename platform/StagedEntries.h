#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "FolderWalk.h"
#include "UniqueFd.h"

// Entries written below a root as one whole: each is made under a temporary
// name beside its place, and all are put in place together once every one is
// written. Until they are kept, everything can be undone: what stood at their
// names is held under the temporary names, links in the way of a folder are
// set aside, and the folders made are known. So a run that fails or is stopped
// leaves the folder as it found it, and one that succeeds replaces what stood
// at each name with a new entry (a process still reading the older file keeps
// it whole). Folders are reached as FolderWalk reaches them, never through a
// link. Plain C++: the decompressor stages its members with it too.
class StagedEntries : private FolderWalk::Changes {
 public:
  // What a link standing where a folder goes does to the walk.
  enum class LinkInTheWay { Fails, SetAside };

  explicit StagedEntries(UniqueFd root, LinkInTheWay links = LinkInTheWay::Fails);
  StagedEntries(const StagedEntries&) = delete;
  StagedEntries& operator=(const StagedEntries&) = delete;

  // Whether renames may be asked not to replace, or to exchange (some network file
  // systems refuse both); a test seam, on by default.
  static void useRenameFlags(bool wanted);

  bool valid() const { return m_walk.valid(); }
  // The walk the entries are made through, for reading what lies below the root.
  FolderWalk& walk() { return m_walk; }

  // The folder of the first `count` of `levels`, the missing ones made; -1 when it cannot be had.
  int openFolder(const std::vector<std::string>& levels, size_t count);
  // A new file for the place `levels`, open for writing; invalid when it cannot be made.
  UniqueFd stageFile(const std::vector<std::string>& levels, mode_t mode);
  bool stageLink(const std::vector<std::string>& levels, const std::string& target);
  // One more name of the entry `name` in the open folder `from` (a link as itself).
  bool stageHardLink(const std::vector<std::string>& levels, int from, const std::string& name);

  // The temporary name of the entry staged for `path` ("a/b") and not yet placed; null when none.
  const std::string* stagedName(const std::string& path) const;

  // Puts every staged entry at its name; what stood there stays aside. False when
  // one cannot be placed (a folder stands at its name, or its folder is gone):
  // then nothing is undone yet, and rollback undoes all.
  bool place();
  // Drops what the placed entries replaced and what was set aside: the entries stay.
  void keep();
  // Undoes everything, the last first: the staged and placed entries go, what
  // stood at their names comes back, the folders made go when empty.
  void rollback();

 private:
  enum class Kind { Folder, Entry, SetAside };
  enum class State { Staged, Placed, Exchanged, Dropped };
  struct Record {
    Kind kind;
    std::string path;       // the place, below the root
    std::string temporary;  // beside it: the staged entry, then what it replaced
    State state = State::Staged;
  };

  bool setAside(int parent, const std::vector<std::string>& levels, const std::string& name) override;
  void made(const std::vector<std::string>& levels, const std::string& name) override;
  static std::string pathOf(const std::vector<std::string>& levels, const std::string& name);
  template <typename Make>
  bool stageAs(const std::vector<std::string>& levels, Make make);
  void record(int folder, const std::string& path, const std::string& temporary);
  int folderOf(const std::string& path, std::string& name);
  bool placeEntry(Record& record);
  bool placeBySettingAside(int folder, Record& record, const std::string& name);
  void undo(const Record& record);
  void forgetRecords();

  FolderWalk m_walk;
  LinkInTheWay m_links;
  std::vector<Record> m_records;
  std::unordered_map<std::string, size_t> m_staged;  // path -> its entry record, until placed
};

#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "StagedEntries.h"
#include "UniqueFd.h"

// Makes the members of a compressed block below the folder it is unpacked
// into, as the setup writes its stored entries: every file and link staged in
// a tree of its own, reached level by level without following a link, and all
// put in place together once the whole block is read. Until then nothing the
// folder held is lost: a block that fails or stops leaves it as it was. Links
// are judged as they will stand on disk.
class BlockWriter {
 public:
  explicit BlockWriter(UniqueFd destination);

  bool valid() const { return m_entries.valid(); }

  // Each takes the member's path as levels below the destination.
  bool makeFolder(const std::vector<std::string>& levels);
  UniqueFd makeFile(const std::vector<std::string>& levels, mode_t mode);
  bool makeLink(const std::vector<std::string>& levels, const std::string& target);
  // A hard link may not take in what lies outside, nor be a link that leads out.
  bool makeHardLink(const std::vector<std::string>& levels, const std::vector<std::string>& existing);

  // Puts every member in place; false, with all of it undone, when one cannot
  // be placed or a link then leads, as the disk stands, to a place outside.
  bool commit();
  // Undoes everything made so far: what stood there before comes back.
  void rollback() { m_entries.rollback(); }

  // The first write that failed: its errno (0 when none) and the member's path.
  const StagedEntries::Failure& failure() const { return m_entries.failure(); }

 private:
  bool linksStayInside();
  bool staysInside(const std::string& path);

  StagedEntries m_entries;
  std::vector<std::string> m_links;
};

#pragma once

#include <string>
#include <vector>

#include "MemberPath.h"

class StagedEntries;

// Where a path below a block's folder leads once staged entries stand where
// they go: each link on the way is read where the entries will find it (staged
// by the run, or already in the folder). Plain C++: the decompressor and the
// setup judge the block's links alike.
namespace LinkReach {

// Where `path`, relative to the folder `folder` of `entries`, leads; `through`
// gets the link followed last.
MemberPath::Reach reach(StagedEntries& entries, const std::vector<std::string>& folder,
                        const std::string& path, std::string* through = nullptr);

}  // namespace LinkReach

#pragma once
// Paths as the replacement and the lock take them apart.

#include <optional>
#include <string>

namespace files {

// The folder of `path` ("." for a bare name, "/" at the root) and its last component.
std::string DirectoryOf(const std::string& path);
std::string NameOf(const std::string& path);

// The path `path` leads to once the symbolic links of its last component are followed; the path
// itself when it names nothing (so a link that leads nowhere gives where it leads). nullopt,
// errno set, when the way cannot be followed (a loop of links, a folder that cannot be searched).
std::optional<std::string> FollowLinks(std::string path);

}  // namespace files

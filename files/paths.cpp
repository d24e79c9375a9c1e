/*
 * Splits a path into its folder and last component, and follows the symbolic links of that last
 * component until it reaches a non-link or a name that does not exist. A relative link target is
 * joined onto the folder of the link that holds it.
 */
#include "files/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace files {

namespace {

// The longest run of symbolic links followed, as the kernel allows.
constexpr int kMaxLinkHops = 40;

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // "a" gives ".", "/a" gives "/", and "a/b/c" gives "a/b".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> FollowLinks(std::string path) {
  // With hop running from 0 to kMaxLinkHops, there are 41 lstat calls, so at most 40 links are
  // followed before ELOOP.
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      // A missing name ends the walk with that name, so a dangling link yields the path it points
      // to.
      if (errno == ENOENT) return path;
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return path;
    // For a link, st_size is the length of its target; the spare room covers a target that grows
    // between lstat and readlink.
    std::string target(static_cast<std::size_t>(st.st_size) + 256, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    if (target.empty()) {
      errno = ENOENT;
      return std::nullopt;
    }
    // A relative link leads from the link's own folder.
    path = target.front() == '/' || path.find('/') == std::string::npos
               ? target
               : DirectoryOf(path) + "/" + target;
  }
  errno = ELOOP;
  return std::nullopt;
}

}  // namespace files

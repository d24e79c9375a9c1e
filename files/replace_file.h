#pragma once
// The one way every program here replaces a file whole.
//
// The new contents go to a file beside the target that no other user can read while it is
// written: an unnamed file (O_TMPFILE) where the file system has them, else a hidden file
// created 0600. Before it takes the target's name it gets the target's permission bits and, where
// the process may give them, its owner and group; it is synced, renamed over the target, and the
// folder is synced. A reader sees the old file or the new one, never a part, and a kill at any
// moment leaves one of the two.
//
// - A symbolic link stays a link: the file it leads to is replaced. A link to a file that does
//   not exist creates that file (in the folder the link leads to), and the link then leads to it.
// - Only a regular file is replaced: a FIFO, a device or a folder is refused and left as it is.
// - A file whose mode has no write bit at all, or that the process may not write, is refused,
//   even for root (a rename would need only the folder's permission).
// - The new file is a new inode: other hard links to the old file keep the old contents.
// - A new file gets the mode and owner any created file gets (0666 less the umask, default ACLs).
// - Where the folder takes no new file (no write permission on it), the caller chooses: refuse,
//   or rewrite the file itself in place, its room claimed first, so that a full disk leaves it as
//   it was (a crash in the middle of that rewrite can leave a mix).
//
// A writer killed in the moment its new file had a name leaves a hidden file
// ".NAME.~HOST-PID-RANDOM" behind; the next replacement in that folder, by any program using this
// library, removes those whose writer no longer runs on this machine (and the names earlier
// versions of kase and recase left the same way).

#include <sys/stat.h>

#include <span>
#include <string>
#include <string_view>

#include "files/status.h"

namespace files {

class FileLock;

// The system calls that end a replacement, behind one interface so that a caller's tests can make
// them fail. Each behaves as the system call of its name.
class CommitCalls {
 public:
  virtual ~CommitCalls() = default;
  virtual int Sync(int descriptor) const;
  virtual int RenameAt(int folder, const char* from, const char* to) const;
};

// Where the target's folder takes no new file.
enum class ClosedFolder {
  kRefuse,          // the replacement fails with the folder's error
  kRewriteInPlace,  // the target is rewritten in place, when it may be written
};

struct ReplaceOptions {
  ClosedFolder closed_folder = ClosedFolder::kRefuse;
  const CommitCalls* calls = nullptr;  // null: the real system calls
};

class Replacement {
 public:
  // Starts replacing the file `path` leads to. Check ok() (or status()) before writing.
  static Replacement Begin(const std::string& path, const ReplaceOptions& options = {});

  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&& other) noexcept;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  // Without a successful Commit, the new contents go and the target stays as it was.
  ~Replacement();

  bool ok() const { return status_.ok(); }
  // Why Begin, a write or Commit failed.
  const Status& status() const { return status_; }
  // The file being replaced: `path` with its symbolic links followed.
  const std::string& target() const { return target_; }
  bool in_place() const { return in_place_; }
  // The new file, open for reading and writing at any position (pwrite, copy_file_range), for
  // callers that build the contents out of order; -1 when rewriting in place or after a failure.
  int descriptor() const { return in_place_ ? -1 : fd_; }

  // Appends bytes; false (and the status tells why) when a write failed.
  bool Write(std::string_view bytes);
  bool Write(std::span<const uint8_t> bytes) {
    return Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  // Puts the new contents in place. On failure the target is as it was and nothing is left.
  // With `lock`, the lock this process holds for changing the target, the new file is locked
  // before it takes the target's name and `lock` moves to it: the lock stays this process's until
  // it is released, and no other writer gets in between this write and what follows it (a stamp
  // taken of the file just written).
  Status Commit(FileLock* lock = nullptr);

 private:
  Replacement() = default;
  Status Fail(Status status);
  Status CommitInPlace();
  void Discard();

  Status status_;
  std::string target_;
  std::string name_;  // the target's name in its folder
  int folder_ = -1;   // O_PATH descriptor of the target's folder
  int fd_ = -1;
  bool exists_ = false;
  struct stat old_ {};
  bool unnamed_ = false;   // fd_ is an O_TMPFILE file
  bool in_place_ = false;  // fd_ is the target itself
  std::string temporary_;  // the hidden name the new file has while it has one
  std::string pending_;    // the contents of an in-place rewrite, written at Commit
  const CommitCalls* calls_ = nullptr;
};

// Begin, Write and Commit in one call.
Status ReplaceFile(const std::string& path, std::string_view bytes,
                   const ReplaceOptions& options = {});

}  // namespace files

#pragma once
// The hidden names new contents have beside their target for a moment, and the removal of those a
// killed writer left behind.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace files {

// Who gave a hidden name: the machine (a hash of its host name) and the process.
struct NameGiver {
  uint32_t host = 0;
  pid_t pid = 0;
  friend bool operator==(const NameGiver&, const NameGiver&) = default;
};

// This machine's part of the names.
uint32_t ThisHost();

// A fresh hidden name for new contents of the file `name`: ".NAME.~HHHHHHHH-PID-RRRRRRRR" (host
// hash, process, random), with NAME cut so that the whole stays within 255 bytes.
std::string TemporaryNameFor(std::string_view name);

// The giver of a hidden name of that form, or of the forms earlier versions of kase
// (".kase-words-PID-N") and recase (".NAME.recase-PID-N-N") used, which count as this machine's;
// nullopt for any other name.
std::optional<NameGiver> GiverOfTemporaryName(std::string_view name);

// Removes from the folder (a descriptor of it, O_PATH is enough) the regular files under hidden
// names whose giver is a process of this machine that no longer runs. Quietly does nothing where
// the folder cannot be read.
void RemoveStrays(int folder);

}  // namespace files

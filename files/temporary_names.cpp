#include "files/temporary_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace files {

namespace {

constexpr std::string_view kMark = ".~";
// Room for ".", kMark, 8 + 1 + 10 + 1 + 8 characters, within 255 bytes for one name.
constexpr std::size_t kKeptNameLength = 200;

std::optional<uint32_t> Hex8(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

std::optional<long> Decimal(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Splits `text` at its last '-': the part before and the part after.
bool SplitLast(std::string_view text, std::string_view& before, std::string_view& after) {
  const std::size_t dash = text.rfind('-');
  if (dash == std::string_view::npos) return false;
  before = text.substr(0, dash);
  after = text.substr(dash + 1);
  return true;
}

std::optional<pid_t> Pid(std::string_view text) {
  std::optional<long> value = Decimal(text);
  if (!value || *value <= 0 || *value > INT_MAX) return std::nullopt;
  return static_cast<pid_t>(*value);
}

// ".NAME.~HOST-PID-RANDOM"
std::optional<NameGiver> GiverOfCurrentForm(std::string_view name) {
  const std::size_t mark = name.rfind(kMark);
  if (mark == std::string_view::npos || name.front() != '.') return std::nullopt;
  std::string_view rest = name.substr(mark + kMark.size()), host, pid, random;
  if (!SplitLast(rest, rest, random) || !SplitLast(rest, host, pid) || !Hex8(random))
    return std::nullopt;
  std::optional<uint32_t> host_hash = Hex8(host);
  std::optional<pid_t> giver = Pid(pid);
  if (!host_hash || !giver) return std::nullopt;
  return NameGiver{*host_hash, *giver};
}

// ".kase-words-PID-N" and ".NAME.recase-PID-N-N", from before every program used this library.
std::optional<NameGiver> GiverOfEarlierForm(std::string_view name) {
  constexpr std::string_view kKase = ".kase-words-", kRecase = ".recase-";
  std::string_view rest, pid, counter, random;
  if (name.starts_with(kKase)) {
    rest = name.substr(kKase.size());
    if (!SplitLast(rest, pid, counter) || !Decimal(counter)) return std::nullopt;
  } else {
    const std::size_t mark = name.rfind(kRecase);
    if (mark == std::string_view::npos || name.front() != '.') return std::nullopt;
    rest = name.substr(mark + kRecase.size());
    if (!SplitLast(rest, rest, random) || !SplitLast(rest, pid, counter) || !Decimal(random) ||
        !Decimal(counter))
      return std::nullopt;
  }
  std::optional<pid_t> giver = Pid(pid);
  if (!giver) return std::nullopt;
  return NameGiver{ThisHost(), *giver};
}

bool Runs(pid_t pid) {
  return kill(pid, 0) == 0 || errno != ESRCH;
}

}  // namespace

uint32_t ThisHost() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char* c = name; *c != '\0'; ++c) {
    hash ^= static_cast<unsigned char>(*c);
    hash *= 16777619u;
  }
  return hash;
}

std::string TemporaryNameFor(std::string_view name) {
  uint32_t random = 0;
  if (getrandom(&random, sizeof random, 0) != sizeof random)
    random = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&random)) ^
             static_cast<uint32_t>(getpid());
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, "%s%08x-%d-%08x", kMark.data(), ThisHost(),
                static_cast<int>(getpid()), random);
  return "." + std::string(name.substr(0, kKeptNameLength)) + suffix;
}

std::optional<NameGiver> GiverOfTemporaryName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (std::optional<NameGiver> giver = GiverOfCurrentForm(name)) return giver;
  return GiverOfEarlierForm(name);
}

void RemoveStrays(int folder) {
  const int readable = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return;
  DIR* dir = fdopendir(readable);
  if (dir == nullptr) {
    close(readable);
    return;
  }
  const uint32_t host = ThisHost();
  while (dirent* entry = readdir(dir)) {
    std::optional<NameGiver> giver = GiverOfTemporaryName(entry->d_name);
    if (!giver || giver->host != host || Runs(giver->pid)) continue;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

}  // namespace files

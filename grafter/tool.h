#pragma once
// The grafter command: copies the resource block of a source file into a destination file.
//
// The destination is either the complete result or exactly what it was: the result is built in
// a new file beside it, which replaces it only when every read, write and close succeeded.
//
// Exit codes: 0 for success, for a wrong argument count and for files that cannot be opened
// (build scripts rely on these staying 0); 1 when the run stopped without changing anything: a
// source or destination refused, or a failed read or write.

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "grafter/file_io.h"

namespace grafter {

// Splits each argument further at runs of characters up to 20h; empty pieces are dropped.
std::vector<std::string> SplitArguments(std::span<const char* const> arguments);

// Runs the command on the split arguments; writes its lines, each ended by CR LF, to `out`.
// Every read, write, sync, close and rename of a file goes through `io`.
int RunGrafter(std::span<const std::string> arguments, std::ostream& out,
               const FileIo& io = SystemIo());

}  // namespace grafter

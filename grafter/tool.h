#pragma once
// The grafter command: copies the resource block of a source file into a destination file.
//
// Exit codes: 0 for success, for a wrong argument count and for files that cannot be opened
// (build scripts rely on these staying 0); 1 when the run stopped before writing anything (a
// refused source or destination, a failed read of the source); 2 when writing the destination
// failed part-way, so it may hold part of the new block.

#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace grafter {

// Splits each argument further at runs of characters up to 20h; empty pieces are dropped.
std::vector<std::string> SplitArguments(std::span<const char* const> arguments);

// Runs the command on the split arguments; writes its lines, each ended by CR LF, to `out`.
int RunGrafter(std::span<const std::string> arguments, std::ostream& out);

}  // namespace grafter

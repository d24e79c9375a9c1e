#pragma once
// The recase command line: options, settings, the files, the workers and the exit code.
//
//   recase [options] [PATH...]       no PATH: standard input to standard output
//     -w            write each changed file in place (whole or not at all)
//     -l            list the files whose case would change
//     -d            print a unified diff of the changes
//     --check       change nothing; exit 1 when a file would change ("would re-case FILE")
//     -q            no "would re-case" or "skipped" lines
//     -v            on standard error, for each file: the words and KASE.CFG it uses, and how
//                   many spellings it kept, by kind
//     --all         re-case the spellings the program can see too (kept_spellings.h)
//     -j N          work on N files at once (default: the number of cores)
//     --config FILE the class modes from FILE (default: the KASE.CFG nearest each file)
//     --words FILE  the dictionary (default: the words nearest each file)
//     --mode NAME   the compiler mode each file starts in (default: fpc)
//     --stdin-name PATH  standard input stands for the file PATH
//     --cp866       the text is code page 866: upper-case its Cyrillic letters as kase does
//     --color[=WHEN]  colour -d's diff: auto (default: when standard output is a terminal),
//                   always (--color alone) or never
//   recase --learn [-o FILE] [--words FILE] PATH...
//                   write a dictionary learnt from the identifiers of the sources
//
// On a terminal, standard error shows how far a run over files, or --learn, has got: one line
// rewritten in place once the run has lasted half a second (progress_line.h).
//
// Only regular files that hold text (no NUL byte) are re-cased; a file holding a NUL byte is
// named as skipped and left as it is.
// Exit codes: 0 done or nothing to change, 1 --check found a change, 2 an error (each file that
// could not be read or written is named on standard error; the other files are still done).

#include <cstdint>
#include <limits>
#include <span>
#include <string>

namespace recase {

// What the program takes from its surroundings, so tests can run it in-process.
struct ProgramContext {
  int input_fd = 0;
  int output_fd = 1;
  int error_fd = 2;
  std::string path_variable;  // PATH
  std::string own_directory;  // where recase itself lies, with a trailing "/"
  // The user's own folder for words and KASE.CFG, with a trailing "/"; empty when none.
  std::string personal_directory;
  // TERM (empty when unset), and whether NO_COLOR is set to something: --color=auto colours
  // only a terminal that can show colour, for a user who has not asked for none.
  std::string term;
  bool no_color = false;
  unsigned cores = 1;
  // The memory there is (RAM and swap): a file that needs more is an error, not an abort.
  uint64_t memory_bytes = std::numeric_limits<uint64_t>::max();
};

int RunRecase(std::span<const std::string> arguments, const ProgramContext& context);

}  // namespace recase

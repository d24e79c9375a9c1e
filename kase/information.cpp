#include "kase/information.h"

namespace kase {

namespace {

constexpr std::string_view kHelp =
    "usage: kase [SETTING...] [ARGUMENT...]\n"
    "       kase --help | --version\n"
    "Starts the IDE (bp.xxx) on a stand-in PC in this terminal and re-cases each line you edit:\n"
    "reserved words lower case, numbers upper case, identifiers as the dictionary (words) spells\n"
    "them. bp.xxx, KASE.CFG and words are looked for in the current directory, on PATH, in\n"
    "kase's own directory, then in ../lib/casewright from there.\n"
    "\n"
    "Settings (in KASE.CFG one a line; on the command line after -, / or \\):\n"
    "  AUTOSAVE[=SECONDS]  save for you after idle time, at most once a period (default 60)\n"
    "  IDLETIME=SECONDS    how long you must be idle before an auto-save (default 10)\n"
    "  VIDEOSUBST[=MODE]   run the IDE in another text mode when it asks for 80x25\n"
    "                      (default 265, 132x25)\n"
    "  IDENTIFIERS=MODE    the case of a syntax class; the others are WHITESPACE, COMMENTS,\n"
    "                      RESERVEDWORDS, SYMBOLS, STRINGS, NUMBERS and ASSEMBLER. MODE is\n"
    "                      N (leave), L (lower), U (upper), C (capitalise) or D (as the\n"
    "                      dictionary)\n"
    "Other arguments go to the IDE, such as the file to edit.\n"
    "\n"
    "In the IDE: Alt+Ins adds a word to the dictionary, Alt+Del removes one.\n"
    "Exit codes: 0 the IDE ran, 1 no words, 2 words unreadable, 3 no bp.xxx,\n"
    "4 KASE.CFG unreadable, 5 the stand-in PC could not be set up.\n"
    "See kase(1).\n";

}  // namespace

std::optional<std::string> InformationRequested(std::span<const std::string> arguments,
                                                std::string_view version) {
  if (arguments.empty()) return std::nullopt;
  if (arguments.front() == "--help") return std::string(kHelp);
  if (arguments.front() == "--version") return "kase (Casewright) " + std::string(version) + "\n";
  return std::nullopt;
}

}  // namespace kase

// Loads or saves the word file through the dictionary's own code and kase's own file view, for
// timing from outside.
//
//   words_bench load FILE        loads FILE as WORDS and prints the word count
//   words_bench save FILE OUT    loads FILE, then saves the dictionary to OUT as the popup does
//                                (under the lock for word files, replacing OUT whole) and prints
//                                the seconds the save took
#include <chrono>
#include <cstdio>
#include <string>

#include "kase/dictionary/word_file.h"
#include "kase/keyboard/word_popup.h"
#include "kase/platform/dos_file_system.h"

namespace {

using namespace kase;

class StdoutConsole : public Console {
 public:
  void Write(std::string_view bytes) override { fwrite(bytes.data(), 1, bytes.size(), stdout); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: words_bench load FILE | save FILE OUT\n");
    return 2;
  }
  std::string mode = argv[1];
  DosFileSystem files;
  StdoutConsole console;
  WordLists lists;
  // The file is looked up as "words" on a search path made of its own directory.
  LoadWordsResult loaded = LoadWords(files, argv[2], lists, console);
  if (loaded.exit_code != 0) return loaded.exit_code;
  if (mode == "load") {
    ReportWordCount(lists, console);
    return 0;
  }
  if (mode == "save" && argc == 4) {
    auto start = std::chrono::steady_clock::now();
    const LockResult lock = files.LockForChange(argv[3], kWordsLockWait);
    bool ok = lock.status == LockStatus::kHeld && SaveWords(files, argv[3], lists, console);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    printf("%.6f\n", took.count());
    return ok ? 0 : 1;
  }
  fprintf(stderr, "usage: words_bench load FILE | save FILE OUT\n");
  return 2;
}

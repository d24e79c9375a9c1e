#include "recase/recase_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "casing/dictionary/word_file.h"
#include "recase/file_settings.h"
#include "recase/host_files.h"
#include "recase/learn.h"
#include "recase/progress_line.h"
#include "recase/recase_text.h"
#include "recase/settings.h"
#include "recase/source_walk.h"
#include "recase/unified_diff.h"

namespace recase {

namespace {

constexpr int kExitDone = 0;
constexpr int kExitWouldChange = 1;
constexpr int kExitError = 2;

constexpr const char* kStandardInputName = "<standard input>";

// How long --learn waits for the lock on the dictionary it writes, which kase's popup or a
// language server may hold for a moment.
constexpr std::chrono::seconds kLearnLockWait{30};

// How far the workers may get ahead of the file being printed: in files, and in bytes of output
// held back.
constexpr std::size_t kMostFilesAhead = 1024;
constexpr std::size_t kHeldOutputBudget = std::size_t{16} << 20;

// How often a waiting run looks at how far it has got (ProgressLine draws less often).
constexpr std::chrono::milliseconds kProgressPoll{100};

constexpr const char* kUsage =
    "usage: recase [-w] [-l] [-d] [--check] [-q] [-v] [--all] [-j N] [--config FILE]\n"
    "              [--words FILE] [--mode NAME] [--cp866] [--color[=WHEN]] [PATH...]\n"
    "       recase [-l] [-d] [--check] [-q] [-v] [...] --stdin-name PATH\n"
    "       recase --learn [-o FILE] [--words FILE] [--mode NAME] [-j N] PATH...\n"
    "       recase --lsp   (a language server on standard input and output)\n"
    "       recase --help | --version\n"
    "Re-cases Pascal sources by their syntax classes, spelling identifiers as the dictionary\n"
    "does. Without PATH: standard input to standard output.\n"
    "  -w             write each changed file in place\n"
    "  -l             list the files whose case would change\n"
    "  -d             print a unified diff of the changes\n"
    "  --color[=WHEN] colour the diff: auto (the default: when standard output is a terminal\n"
    "                 and NO_COLOR is not set), always (--color alone) or never\n"
    "  --check        change nothing; exit 1 when a file would change (each named on stderr)\n"
    "  -q             quiet: no \"would re-case\" or \"skipped\" lines\n"
    "  -v             name the words and KASE.CFG each file is re-cased with, and tell how\n"
    "                 many spellings it kept, by kind (stderr)\n"
    "  --all          re-case also the spellings the program can see (names that reach the\n"
    "                 linker, unit, type and enumeration names, published members): by default\n"
    "                 they are kept as written\n"
    "  -j N           work on N files at once (default: the number of cores)\n"
    "  --config FILE  class modes from FILE (default: the KASE.CFG nearest each file)\n"
    "  --words FILE   the dictionary (default: the words nearest each file)\n"
    "  --mode NAME    the compiler mode files start in: fpc (default), objfpc, delphi,\n"
    "                 delphiunicode, tp, macpas, iso, extendedpascal\n"
    "  --stdin-name PATH  re-case standard input as the file PATH (its settings, its name)\n"
    "  --cp866        the sources are in code page 866 (default: UTF-8, only ASCII letters "
    "change)\n"
    "  --learn        write a dictionary learnt from the identifiers of the sources\n"
    "  -o FILE        where --learn writes it (default: words)\n"
    "Exit codes: 0 done, 1 --check found a change, 2 an error.\n";

enum class ColourWhen { kAuto, kAlways, kNever };

struct Options {
  bool write = false;
  bool list = false;
  bool diff = false;
  bool check = false;
  bool learn = false;
  bool cp866 = false;
  bool help = false;
  bool quiet = false;
  bool verbose = false;
  bool all = false;
  pascal::CompilerMode mode = pascal::CompilerMode::kFpc;
  ColourWhen colour = ColourWhen::kAuto;
  std::optional<std::string> stdin_name;
  unsigned jobs = 0;  // 0: one per core
  std::optional<std::string> config;
  std::optional<std::string> words;
  std::optional<std::string> learn_output;
  std::vector<std::string> paths;
};

// Writes to a descriptor in large pieces; remembers a failed write.
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {}
  ~Writer() { Flush(); }
  void Write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= (1 << 16)) Flush();
  }
  bool Flush() {
    std::string_view rest = buffer_;
    while (!rest.empty() && ok_) {
      const ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok_ = false;
      if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
    return ok_;
  }

 private:
  int fd_;
  std::string buffer_;
  bool ok_ = true;
};

// Parses the arguments; an error message when they make no sense.
std::optional<std::string> ParseOptions(std::span<const std::string> arguments, Options& options) {
  bool only_paths = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (only_paths || arg.size() < 2 || arg[0] != '-') {
      options.paths.push_back(arg);
      continue;
    }
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0) {
        if (arg[name.size()] == '=') return arg.substr(name.size() + 1);
        if (name.size() == 2) return arg.substr(2);  // -j4, -oFILE
        return std::nullopt;
      }
      if (arg == name && i + 1 < arguments.size()) return arguments[++i];
      return std::nullopt;
    };
    if (arg == "--") {
      only_paths = true;
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "--cp866") {
      options.cp866 = true;
    } else if (arg == "--all") {
      options.all = true;
    } else if (arg == "--learn") {
      options.learn = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--color" || arg.starts_with("--color=")) {
      // The value only after "=": "--color DIR" colours DIR's diff, as other tools read it.
      const std::string_view when =
          arg == "--color" ? "always" : std::string_view(arg).substr(sizeof "--color=" - 1);
      if (when == "auto") {
        options.colour = ColourWhen::kAuto;
      } else if (when == "always") {
        options.colour = ColourWhen::kAlways;
      } else if (when == "never") {
        options.colour = ColourWhen::kNever;
      } else {
        return "--color needs auto, always or never";
      }
    } else if (arg.starts_with("--config")) {
      if (!(options.config = value("--config"))) return "--config needs a file";
    } else if (arg.starts_with("--words")) {
      if (!(options.words = value("--words"))) return "--words needs a file";
    } else if (arg.starts_with("--stdin-name")) {
      if (!(options.stdin_name = value("--stdin-name")) || options.stdin_name->empty())
        return "--stdin-name needs the path standard input stands for";
    } else if (arg.starts_with("--mode")) {
      const std::optional<std::string> name = value("--mode");
      const std::optional<pascal::CompilerMode> mode =
          name ? pascal::CompilerModeNamed(*name) : std::nullopt;
      if (!mode)
        return "--mode needs one of fpc, objfpc, delphi, delphiunicode, tp, macpas, iso, "
               "extendedpascal";
      options.mode = *mode;
    } else if (arg.starts_with("-o")) {
      if (!(options.learn_output = value("-o"))) return "-o needs a file";
    } else if (arg.starts_with("-j")) {
      const std::optional<std::string> n = value("-j");
      char* end = nullptr;
      const unsigned long jobs = n ? std::strtoul(n->c_str(), &end, 10) : 0;
      if (!n || n->empty() || *end != '\0' || jobs < 1 || jobs > 1024)
        return "-j needs a number of files from 1 to 1024";
      options.jobs = static_cast<unsigned>(jobs);
    } else if (arg.find_first_not_of("wldqv", 1) == std::string::npos) {
      for (char c : std::string_view(arg).substr(1)) {
        options.write |= c == 'w';
        options.list |= c == 'l';
        options.diff |= c == 'd';
        options.quiet |= c == 'q';
        options.verbose |= c == 'v';
      }
    } else {
      return "unknown option " + arg;
    }
  }
  if (options.help) return std::nullopt;
  if (options.check && options.write) return "--check changes nothing: it does not go with -w";
  if (options.learn && (options.write || options.list || options.diff || options.check ||
                        options.all || options.stdin_name))
    return "--learn goes only with -o, --words, --mode, -q and -j";
  if (options.learn_output && !options.learn) return "-o goes with --learn";
  if (options.learn && options.paths.empty()) return "--learn needs the sources to learn from";
  if (options.stdin_name && (options.write || !options.paths.empty()))
    return "--stdin-name re-cases standard input: it takes no PATH and no -w";
  if (options.write && options.paths.empty()) return "-w needs files to write";
  return std::nullopt;
}

// True for text: a file that holds a NUL byte is plainly something else (a program, an image,
// UTF-16), and re-casing its letters would break it.
bool IsText(std::string_view bytes) {
  return std::memchr(bytes.data(), '\0', bytes.size()) == nullptr;
}

// A settings file's path as -v shows it: "(none)" where none is used.
std::string Shown(const std::string& path) {
  return path.empty() ? "(none)" : path;
}

class Program {
 public:
  Program(const ProgramContext& context, Options options)
      : context_(context),
        options_(std::move(options)),
        out_(context.output_fd),
        err_(context.error_fd),
        settings_(BaseSettings(options_), context.path_variable, context.own_directory,
                  context.personal_directory),
        output_is_terminal_(isatty(context.output_fd) == 1),
        diff_colour_(DiffColourFor(options_.colour, context, output_is_terminal_)) {
    // Progress only for runs over files: the filter of an editor shows none.
    if (!options_.paths.empty() && isatty(context.error_fd) == 1) {
      clear_on_interrupt_.emplace(context.error_fd);
      progress_.emplace(TerminalProgressLine(context.error_fd));
    }
  }

  int Run() {
    if (options_.learn) return Learn();
    if (options_.config) {
      if (std::string error = settings_.NameConfig(*options_.config); !error.empty()) {
        Error(error);
        return kExitError;
      }
    }
    if (options_.words) {
      if (std::string error = settings_.NameWords(*options_.words); !error.empty()) {
        Error(error);
        return kExitError;
      }
    }
    if (options_.paths.empty()) return RunStandardInput();
    return RunFiles();
  }

 private:
  static RecaseSettings BaseSettings(const Options& options) {
    RecaseSettings base;
    base.code_page = options.cp866 ? CodePage::kCp866 : CodePage::kUtf8;
    base.mode = options.mode;
    base.keep_visible_spellings = !options.all;
    return base;
  }

  static DiffColour DiffColourFor(ColourWhen when, const ProgramContext& context,
                                  bool output_is_terminal) {
    switch (when) {
      case ColourWhen::kAlways:
        return DiffColour::kTerminal;
      case ColourWhen::kNever:
        return DiffColour::kNone;
      case ColourWhen::kAuto:
        break;
    }
    // An unset TERM is taken for a dumb one, as other tools take it.
    const bool dumb = context.term.empty() || context.term == "dumb";
    return output_is_terminal && !dumb && !context.no_color ? DiffColour::kTerminal
                                                            : DiffColour::kNone;
  }

  // Removes the progress line, before anything else is printed on the terminal.
  void ClearProgress() {
    if (progress_) progress_->Clear();
  }

  // Shows how far the run has got, when the progress line is due (`text` is made only then).
  template <typename Text>
  void ShowProgress(Text text) {
    if (progress_ && progress_->Due()) progress_->Show(text());
  }

  // The time since the run started (zero without a progress line).
  std::chrono::steady_clock::duration Elapsed() const {
    return progress_ ? progress_->Elapsed() : std::chrono::steady_clock::duration{};
  }

  // "12 s" since `since` (an Elapsed()).
  std::string SecondsSince(std::chrono::steady_clock::duration since) const {
    return std::to_string(
               std::chrono::duration_cast<std::chrono::seconds>(Elapsed() - since).count()) +
           " s";
  }

  // "12.3 MB".
  static std::string Megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
  }

  // Runs `work`, showing `text()` meanwhile: on a thread of its own when there is a progress
  // line, so that this one keeps the line up to date.
  void WhileShowing(const std::function<std::string()>& text, const std::function<void()>& work) {
    if (!progress_) return work();
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread thread;
    try {
      thread = std::thread([&] {
        work();
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_one();
      });
    } catch (const std::system_error&) {
      return work();  // no thread to spare: no progress, the work all the same
    }
    std::unique_lock lock(mutex);
    while (!ended.wait_for(lock, kProgressPoll, [&] { return done; })) {
      lock.unlock();
      ShowProgress(text);
      lock.lock();
    }
    lock.unlock();
    thread.join();
  }

  void Error(std::string_view message) {
    ClearProgress();
    err_.Write("recase: ");
    err_.Write(message);
    err_.Write("\n");
    err_.Flush();
  }

  unsigned Jobs(std::size_t files) const {
    const unsigned jobs = options_.jobs != 0 ? options_.jobs : std::max(1u, context_.cores);
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(jobs, files)));
  }

  // The most bytes one file may have: it is held twice, as read and re-cased.
  uint64_t MostBytesPerFile() const { return context_.memory_bytes / 2; }

  // One text to re-case: a file, or standard input under a name.
  struct Job {
    std::string name;
    bool standard_input = false;
    FileSettings settings;
  };

  struct FileResult {
    bool done = false;
    bool changed = false;
    std::string error;
    std::string output;   // for standard output
    std::string notices;  // for standard error, whole lines
  };

  // "recase: FILE: kept 3 spellings (type names 1, enumeration elements 2)".
  static std::string KeptNote(std::string_view name, const KeptCounts& kept) {
    std::size_t total = 0;
    std::string kinds;
    for (std::size_t k = 0; k < kKeptKinds; ++k) {
      if (kept[k] == 0) continue;
      total += kept[k];
      if (!kinds.empty()) kinds += ", ";
      kinds += std::string(KeptKindName(static_cast<KeptKind>(k))) + " " + std::to_string(kept[k]);
    }
    std::string note = "recase: " + std::string(name) + ": kept " + std::to_string(total) +
                       (total == 1 ? " spelling" : " spellings");
    if (!kinds.empty()) note += " (" + kinds + ")";
    return note + "\n";
  }

  // The recasers of one worker, one for each set of settings met.
  using Recasers = std::map<const RecaseSettings*, std::unique_ptr<TextRecaser>>;

  // Works on one text: read, re-case, and what the options ask for.
  void WorkOn(const Job& job, Recasers& recasers, FileResult& result) {
    if (options_.verbose)
      result.notices += "recase: " + job.name + ": words " + Shown(job.settings.words_path) +
                        ", KASE.CFG " + Shown(job.settings.config_path) + "\n";
    if (job.settings.settings == nullptr) {
      result.error = job.name + ": " + job.settings.error;
      return;
    }
    ReadResult read = job.standard_input ? ReadAll(context_.input_fd, MostBytesPerFile())
                                         : ReadWholeFile(job.name, MostBytesPerFile());
    if (!read.error.empty()) {
      result.error = job.name + ": " + read.error;
      return;
    }
    bytes_done_ += read.bytes.size();
    const bool plain = !options_.write && !options_.list && !options_.diff && !options_.check;
    if (!IsText(read.bytes)) {
      if (!options_.quiet)
        result.notices += "recase: " + job.name + ": skipped: not text (it holds a NUL byte)\n";
      if (plain) result.output = std::move(read.bytes);
      return;
    }
    try {
      std::unique_ptr<TextRecaser>& recaser = recasers[job.settings.settings];
      if (recaser == nullptr) recaser = std::make_unique<TextRecaser>(*job.settings.settings);
      KeptCounts kept;
      std::string recased = recaser->Recase(read.bytes, &kept);
      if (options_.verbose) result.notices += KeptNote(job.name, kept);
      result.changed = recased != read.bytes;
      if (result.changed) {
        if (options_.write) {
          std::string error = ReplaceFileContents(job.name, recased, read.identity);
          if (!error.empty()) result.error = job.name + ": " + error;
        }
        if (options_.list) result.output += job.name + "\n";
        if (options_.diff)
          result.output += UnifiedDiff(job.name, read.bytes, recased, diff_colour_);
        if (options_.check && !options_.quiet && !options_.list)
          result.notices += "would re-case " + job.name + "\n";
      }
      if (plain) result.output = std::move(recased);
    } catch (const std::bad_alloc&) {
      result.output.clear();
      result.error = job.name + ": too large for the memory there is";
    }
  }

  // Prints what one text gave, in its turn; false when it failed.
  bool Print(FileResult& result) {
    if (!result.notices.empty() || !result.error.empty() ||
        (!result.output.empty() && output_is_terminal_))
      ClearProgress();
    out_.Write(result.output);
    if (!result.notices.empty() || !result.error.empty()) out_.Flush();
    if (!result.notices.empty()) {
      err_.Write(result.notices);
      err_.Flush();
    }
    if (result.error.empty()) return true;
    Error(result.error);
    return false;
  }

  int RunStandardInput() {
    Job job;
    job.standard_input = true;
    std::string folder;
    if (options_.stdin_name) {
      job.name = *options_.stdin_name;
      folder = FolderOfFile(job.name);
    } else {
      // The filter's settings are found from the current directory.
      job.name = kStandardInputName;
      std::error_code error;
      folder = std::filesystem::current_path(error).string();
    }
    job.settings = settings_.ForFolder(folder);
    Recasers recasers;
    FileResult result;
    WorkOn(job, recasers, result);
    bool failed = !Print(result);
    if (!out_.Flush()) failed = true;
    if (failed) return kExitError;
    return options_.check && result.changed ? kExitWouldChange : kExitDone;
  }

  int RunFiles() {
    SourceList sources = CollectSources(options_.paths);
    bool failed = false;
    for (const std::string& error : sources.errors) {
      Error(error);
      failed = true;
    }
    // Each file's settings, found (and read) here, once for each folder and settings file.
    std::vector<Job> jobs(sources.files.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      jobs[i].name = std::move(sources.files[i]);
      jobs[i].settings = settings_.ForFolder(FolderOfFile(jobs[i].name));
    }
    const unsigned workers = Jobs(jobs.size());
    // Results wait for their turn to be printed. Workers may run ahead of the printing (one
    // long file must not hold the others up) while the output held back stays within a budget,
    // so memory follows the largest file, not the tree.
    std::vector<FileResult> results(jobs.size());
    std::mutex mutex;
    std::condition_variable ready;
    std::size_t next = 0;     // the next file to hand to a worker
    std::size_t printed = 0;  // files printed so far
    std::size_t held = 0;     // bytes of output done but not yet printed

    auto worker = [&] {
      Recasers recasers;
      std::unique_lock lock(mutex);
      for (;;) {
        ready.wait(lock, [&] {
          return next >= jobs.size() || next == printed ||
                 (next < printed + kMostFilesAhead && held < kHeldOutputBudget);
        });
        if (next >= jobs.size()) return;
        const std::size_t index = next++;
        lock.unlock();
        FileResult result;
        WorkOn(jobs[index], recasers, result);
        lock.lock();
        result.done = true;
        held += result.output.size();
        results[index] = std::move(result);
        ++files_done_;
        ready.notify_all();
      }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers && !jobs.empty(); ++i)
      threads.emplace_back(worker);

    bool any_changed = false;
    auto progress_text = [&] {
      return "recase: " + std::to_string(files_done_) + "/" + std::to_string(jobs.size()) +
             " files, " + Megabytes(bytes_done_);
    };
    {
      std::unique_lock lock(mutex);
      while (printed < jobs.size()) {
        // Drawn while waiting and while printing (which may go on without a pause), never
        // holding up the workers.
        if (!ready.wait_for(lock, kProgressPoll, [&] { return results[printed].done; })) {
          lock.unlock();
          ShowProgress(progress_text);
          lock.lock();
          continue;
        }
        FileResult result = std::move(results[printed]);
        results[printed] = FileResult{};
        held -= result.output.size();
        ++printed;
        ready.notify_all();
        lock.unlock();
        any_changed |= result.changed;
        if (!Print(result)) failed = true;
        ShowProgress(progress_text);
        lock.lock();
      }
    }
    for (std::thread& thread : threads)
      thread.join();
    ClearProgress();
    if (!out_.Flush()) failed = true;
    if (failed) return kExitError;
    return options_.check && any_changed ? kExitWouldChange : kExitDone;
  }

  // Learns a dictionary from every source, or writes nothing: a source that cannot be read
  // would leave its words out, and the file written would lose them.
  int Learn() {
    const std::string output = options_.learn_output.value_or("words");
    auto not_written = [&](std::string_view why) {
      Error(output + " not written" + std::string(why));
      return kExitError;
    };
    constexpr std::string_view kEverySource = ": every source must be read to learn from them";
    kase::WordLists base;
    HostFileSystem files;
    // Merging into the dictionary that is written: changes others make to it while the sources
    // are learnt are brought in at the end.
    std::optional<kase::FileStamp> base_stamp;
    bool merging = false;
    if (options_.words) {
      base_stamp = files.Stamp(*options_.words);  // before the read: a change meanwhile shows
      const std::optional<kase::FileStamp> output_stamp = files.Stamp(output);
      merging = base_stamp && output_stamp && base_stamp->device == output_stamp->device &&
                base_stamp->inode == output_stamp->inode;
      if (std::string error = LoadDictionary(*options_.words, base); !error.empty()) {
        Error(*options_.words + ": " + error);
        return not_written("");
      }
    }
    SourceList sources = CollectSources(options_.paths);
    for (const std::string& error : sources.errors)
      Error(error);
    if (!sources.errors.empty()) return not_written(kEverySource);
    if (sources.files.empty()) {
      Error("no Pascal sources to learn from; " + output + " not written");
      return kExitError;
    }
    const unsigned jobs = Jobs(sources.files.size());
    std::vector<WordLearner> learners(jobs, WordLearner(options_.mode));
    struct Outcome {
      std::string error;
      bool skipped = false;
    };
    std::vector<Outcome> outcomes(sources.files.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> files_read{0};
    std::atomic<uint64_t> bytes_read{0};
    auto reading_text = [&] {
      return "recase --learn: " + std::to_string(files_read) + "/" +
             std::to_string(sources.files.size()) + " files read, " + Megabytes(bytes_read);
    };
    WhileShowing(reading_text, [&] {
      std::vector<std::thread> threads;
      for (unsigned t = 0; t < jobs; ++t) {
        threads.emplace_back([&, t] {
          for (std::size_t i; (i = next++) < sources.files.size();) {
            ReadResult read = ReadWholeFile(sources.files[i], MostBytesPerFile());
            if (!read.error.empty()) {
              outcomes[i].error = sources.files[i] + ": " + read.error;
            } else if (!IsText(read.bytes)) {
              outcomes[i].skipped = true;
            } else {
              learners[t].AddSource(read.bytes);
            }
            bytes_read += read.bytes.size();
            ++files_read;
          }
        });
      }
      for (std::thread& thread : threads)
        thread.join();
    });
    bool failed = false;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (!outcomes[i].error.empty()) {
        Error(outcomes[i].error);
        failed = true;
      } else if (outcomes[i].skipped && !options_.quiet) {
        Error(sources.files[i] + ": skipped: not text (it holds a NUL byte)");
      }
    }
    if (failed) return not_written(kEverySource);
    kase::WordLists learnt;
    bool built = false;
    const auto choosing_since = Elapsed();
    auto choosing_text = [&] {
      return "recase --learn: " + std::to_string(files_read) + " files read, choosing the words, " +
             SecondsSince(choosing_since);
    };
    WhileShowing(choosing_text, [&] {
      for (unsigned t = 1; t < jobs; ++t)
        learners[0].Merge(std::move(learners[t]));
      built =
          std::move(learners[0]).BuildDictionary(options_.words ? &base : nullptr, learnt, jobs);
    });
    if (!built) {
      Error("out of memory; " + output + " not written");
      return kExitError;
    }
    // Every changer of a word file holds its lock from before it reads until after it writes.
    kase::LockResult lock;
    const auto waiting_since = Elapsed();
    WhileShowing(
        [&] {
          return "recase --learn: waiting for the lock on " + output + ", " +
                 SecondsSince(waiting_since);
        },
        [&] { lock = files.LockForChange(output, kLearnLockWait); });
    if (lock.status == kase::LockStatus::kBusy) {
      Error(output + ": another program (kase, a language server) held its lock for " +
            std::to_string(kLearnLockWait.count()) + " seconds; not written");
      return kExitError;
    }
    if (merging && files.Stamp(output) != base_stamp) {
      kase::WordLists now;
      if (std::string error = LoadDictionary(output, now); !error.empty()) {
        Error(output + ": changed while the sources were learnt, and cannot be read (" + error +
              "); not written");
        return kExitError;
      }
      if (!ApplyChangesMadeMeanwhile(base, now, learnt)) {
        Error("out of memory");
        return kExitError;
      }
    }
    if (!kase::WriteWords(files, output, learnt)) {
      Error(output + ": cannot be written");
      return kExitError;
    }
    ClearProgress();
    out_.Write("Words: " + std::to_string(learnt.TotalWords()) + "\n");
    return out_.Flush() ? kExitDone : kExitError;
  }

  const ProgramContext& context_;
  const Options options_;
  Writer out_;
  Writer err_;
  SettingsForFiles settings_;
  const bool output_is_terminal_;
  const DiffColour diff_colour_;
  // The line is cleared (destroyed) before the signals stop clearing it.
  std::optional<ClearLineOnInterrupt> clear_on_interrupt_;
  std::optional<ProgressLine> progress_;
  std::atomic<std::size_t> files_done_{0};
  std::atomic<uint64_t> bytes_done_{0};
};

}  // namespace

int RunRecase(std::span<const std::string> arguments, const ProgramContext& context) {
  Options options;
  if (std::optional<std::string> error = ParseOptions(arguments, options)) {
    Writer err(context.error_fd);
    err.Write("recase: " + *error + "\n" + kUsage);
    return kExitError;
  }
  if (options.help) {
    Writer out(context.output_fd);
    out.Write(kUsage);
    return kExitDone;
  }
  return Program(context, std::move(options)).Run();
}

}  // namespace recase

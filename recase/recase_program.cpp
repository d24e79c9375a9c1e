#include "recase/recase_program.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "casing/dictionary/word_file.h"
#include "recase/host_files.h"
#include "recase/learn.h"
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

// How far the workers may get ahead of the file being printed: in files, and in bytes of output
// held back.
constexpr std::size_t kMostFilesAhead = 1024;
constexpr std::size_t kHeldOutputBudget = std::size_t{16} << 20;

constexpr const char* kUsage =
    "usage: recase [-w] [-l] [-d] [--check] [-v] [--all] [-j N] [--config FILE] [--words FILE]\n"
    "              [--cp866] [PATH...]\n"
    "       recase --learn [-o FILE] [--words FILE] [-j N] PATH...\n"
    "       recase --lsp   (a language server on standard input and output)\n"
    "       recase --help | --version\n"
    "Re-cases Pascal sources by their syntax classes, spelling identifiers as the dictionary\n"
    "does. Without PATH: standard input to standard output.\n"
    "  -w             write each changed file in place\n"
    "  -l             list the files whose case would change\n"
    "  -d             print a unified diff of the changes\n"
    "  --check        change nothing; exit 1 when a file would change\n"
    "  -v             tell on standard error how many spellings each file kept, by kind\n"
    "  --all          re-case also the spellings the program can see (names that reach the\n"
    "                 linker, unit, type and enumeration names, published members): by default\n"
    "                 they are kept as written\n"
    "  -j N           work on N files at once (default: the number of cores)\n"
    "  --config FILE  class modes from FILE (default: KASE.CFG, found as kase finds it)\n"
    "  --words FILE   the dictionary (default: words, found as kase finds it)\n"
    "  --cp866        the sources are in code page 866 (default: UTF-8, only ASCII letters "
    "change)\n"
    "  --learn        write a dictionary learnt from the identifiers of the sources\n"
    "  -o FILE        where --learn writes it (default: words)\n"
    "Exit codes: 0 done, 1 --check found a change, 2 an error.\n";

struct Options {
  bool write = false;
  bool list = false;
  bool diff = false;
  bool check = false;
  bool learn = false;
  bool cp866 = false;
  bool help = false;
  bool verbose = false;
  bool all = false;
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
    } else if (arg.starts_with("--config")) {
      if (!(options.config = value("--config"))) return "--config needs a file";
    } else if (arg.starts_with("--words")) {
      if (!(options.words = value("--words"))) return "--words needs a file";
    } else if (arg.starts_with("-o")) {
      if (!(options.learn_output = value("-o"))) return "-o needs a file";
    } else if (arg.starts_with("-j")) {
      const std::optional<std::string> n = value("-j");
      char* end = nullptr;
      const unsigned long jobs = n ? std::strtoul(n->c_str(), &end, 10) : 0;
      if (!n || n->empty() || *end != '\0' || jobs < 1 || jobs > 1024)
        return "-j needs a number of files from 1 to 1024";
      options.jobs = static_cast<unsigned>(jobs);
    } else if (arg.find_first_not_of("wldv", 1) == std::string::npos) {
      for (char c : std::string_view(arg).substr(1)) {
        options.write |= c == 'w';
        options.list |= c == 'l';
        options.diff |= c == 'd';
        options.verbose |= c == 'v';
      }
    } else {
      return "unknown option " + arg;
    }
  }
  if (options.help) return std::nullopt;
  if (options.check && options.write) return "--check changes nothing: it does not go with -w";
  if (options.learn &&
      (options.write || options.list || options.diff || options.check || options.all))
    return "--learn goes only with -o, --words and -j";
  if (options.learn_output && !options.learn) return "-o goes with --learn";
  if (options.learn && options.paths.empty()) return "--learn needs the sources to learn from";
  if (options.write && options.paths.empty()) return "-w needs files to write";
  return std::nullopt;
}

class Program {
 public:
  Program(const ProgramContext& context, Options options)
      : context_(context),
        options_(std::move(options)),
        out_(context.output_fd),
        err_(context.error_fd) {}

  int Run() {
    if (options_.learn) return Learn();
    if (!LoadSettings()) return kExitError;
    if (options_.paths.empty()) return RunStandardInput();
    return RunFiles();
  }

 private:
  void Error(std::string_view message) {
    err_.Write("recase: ");
    err_.Write(message);
    err_.Write("\n");
    err_.Flush();
  }

  unsigned Jobs(std::size_t files) const {
    const unsigned jobs = options_.jobs != 0 ? options_.jobs : std::max(1u, context_.cores);
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(jobs, files)));
  }

  bool LoadSettings() {
    settings_.code_page = options_.cp866 ? CodePage::kCp866 : CodePage::kUtf8;
    settings_.keep_visible_spellings = !options_.all;
    std::optional<std::string> config = options_.config;
    if (!config)
      config = FindSettingsFile("KASE.CFG", context_.path_variable, context_.own_directory);
    if (config) {
      if (std::string error = LoadClassModes(*config, settings_.class_modes); !error.empty()) {
        Error(*config + ": " + error);
        return false;
      }
    }
    const bool needs_words =
        std::any_of(settings_.class_modes.begin() + 1, settings_.class_modes.end(),
                    [](kase::CaseMode mode) { return mode == kase::CaseMode::kDictionary; });
    std::optional<std::string> words = options_.words;
    if (!words && needs_words)
      words = FindSettingsFile("words", context_.path_variable, context_.own_directory);
    if (!words) {
      if (!needs_words) return true;
      Error(
          "no dictionary: \"words\" is not in the current directory, on PATH or beside recase "
          "(name one with --words FILE)");
      return false;
    }
    if (std::string error = LoadDictionary(*words, words_); !error.empty()) {
      Error(*words + ": " + error);
      return false;
    }
    settings_.words = &words_;
    return true;
  }

  int RunStandardInput() {
    std::string text;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(context_.input_fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        Error(std::string(kStandardInputName) + ": " + std::strerror(errno));
        return kExitError;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    KeptCounts kept;
    const std::string recased = TextRecaser(settings_).Recase(text, &kept);
    const bool changed = recased != text;
    if (options_.verbose) err_.Write(KeptNote(kStandardInputName, kept));
    if (options_.list && changed) out_.Write(std::string(kStandardInputName) + "\n");
    if (options_.diff) out_.Write(UnifiedDiff(kStandardInputName, text, recased));
    if (!options_.list && !options_.diff && !options_.check) out_.Write(recased);
    if (!out_.Flush()) return kExitError;
    return options_.check && changed ? kExitWouldChange : kExitDone;
  }

  struct FileResult {
    bool done = false;
    bool changed = false;
    std::string error;
    std::string output;
    std::string note;  // for standard error, with -v
  };

  // "FILE: kept 3 spellings (type names 1, enumeration elements 2)".
  static std::string KeptNote(std::string_view name, const KeptCounts& kept) {
    std::size_t total = 0;
    std::string kinds;
    for (std::size_t k = 0; k < kKeptKinds; ++k) {
      if (kept[k] == 0) continue;
      total += kept[k];
      if (!kinds.empty()) kinds += ", ";
      kinds += std::string(KeptKindName(static_cast<KeptKind>(k))) + " " + std::to_string(kept[k]);
    }
    std::string note = std::string(name) + ": kept " + std::to_string(total) +
                       (total == 1 ? " spelling" : " spellings");
    if (!kinds.empty()) note += " (" + kinds + ")";
    return note + "\n";
  }

  // Works on one file: read, re-case, and what the options ask for.
  void WorkOn(const std::string& path, TextRecaser& recaser, FileResult& result) {
    ReadResult read = ReadWholeFile(path);
    if (!read.error.empty()) {
      result.error = path + ": " + read.error;
      return;
    }
    bytes_done_ += read.bytes.size();
    KeptCounts kept;
    std::string recased = recaser.Recase(read.bytes, &kept);
    if (options_.verbose) result.note = KeptNote(path, kept);
    result.changed = recased != read.bytes;
    if (result.changed) {
      if (options_.write) {
        std::string error = ReplaceFileContents(path, recased, read.identity);
        if (!error.empty()) result.error = path + ": " + error;
      }
      if (options_.list) result.output += path + "\n";
      if (options_.diff) result.output += UnifiedDiff(path, read.bytes, recased);
    }
    if (!options_.write && !options_.list && !options_.diff && !options_.check)
      result.output = std::move(recased);
  }

  int RunFiles() {
    SourceList sources = CollectSources(options_.paths);
    bool failed = false;
    for (const std::string& error : sources.errors) {
      Error(error);
      failed = true;
    }
    const std::vector<std::string>& files = sources.files;
    const unsigned jobs = Jobs(files.size());
    // Results wait for their turn to be printed. Workers may run ahead of the printing (one
    // long file must not hold the others up) while the output held back stays within a budget,
    // so memory follows the largest file, not the tree.
    std::vector<FileResult> results(files.size());
    std::mutex mutex;
    std::condition_variable ready;
    std::size_t next = 0;     // the next file to hand to a worker
    std::size_t printed = 0;  // files printed so far
    std::size_t held = 0;     // bytes of output done but not yet printed

    auto worker = [&] {
      TextRecaser recaser(settings_);
      std::unique_lock lock(mutex);
      for (;;) {
        ready.wait(lock, [&] {
          return next >= files.size() || next == printed ||
                 (next < printed + kMostFilesAhead && held < kHeldOutputBudget);
        });
        if (next >= files.size()) return;
        const std::size_t index = next++;
        lock.unlock();
        FileResult result;
        WorkOn(files[index], recaser, result);
        lock.lock();
        result.done = true;
        held += result.output.size();
        results[index] = std::move(result);
        ++files_done_;
        ready.notify_all();
      }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < jobs && !files.empty(); ++i)
      threads.emplace_back(worker);

    bool any_changed = false;
    Progress progress(context_.error_fd, files.size());
    {
      std::unique_lock lock(mutex);
      while (printed < files.size()) {
        if (!ready.wait_for(lock, std::chrono::milliseconds(100),
                            [&] { return results[printed].done; })) {
          progress.Show(files_done_, bytes_done_);
          continue;
        }
        FileResult result = std::move(results[printed]);
        results[printed] = FileResult{};
        held -= result.output.size();
        ++printed;
        ready.notify_all();
        lock.unlock();
        progress.Clear();
        any_changed |= result.changed;
        out_.Write(result.output);
        if (!result.note.empty()) {
          out_.Flush();
          err_.Write(result.note);
          err_.Flush();
        }
        if (!result.error.empty()) {
          out_.Flush();
          Error(result.error);
          failed = true;
        }
        lock.lock();
      }
    }
    for (std::thread& thread : threads)
      thread.join();
    progress.Clear();
    if (!out_.Flush()) failed = true;
    if (failed) return kExitError;
    return options_.check && any_changed ? kExitWouldChange : kExitDone;
  }

  int Learn() {
    kase::WordLists base;
    if (options_.words) {
      if (std::string error = LoadDictionary(*options_.words, base); !error.empty()) {
        Error(*options_.words + ": " + error);
        return kExitError;
      }
    }
    SourceList sources = CollectSources(options_.paths);
    bool failed = false;
    for (const std::string& error : sources.errors) {
      Error(error);
      failed = true;
    }
    const unsigned jobs = Jobs(sources.files.size());
    std::vector<WordLearner> learners(jobs);
    std::vector<std::vector<std::string>> errors(jobs);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t i; (i = next++) < sources.files.size();) {
          ReadResult read = ReadWholeFile(sources.files[i]);
          if (!read.error.empty()) {
            errors[t].push_back(sources.files[i] + ": " + read.error);
            continue;
          }
          learners[t].AddSource(read.bytes);
        }
      });
    }
    for (std::thread& thread : threads)
      thread.join();
    for (unsigned t = 0; t < jobs; ++t) {
      for (const std::string& error : errors[t]) {
        Error(error);
        failed = true;
      }
      if (t > 0) learners[0].Merge(learners[t]);
    }
    kase::WordLists learnt;
    if (!learners[0].BuildDictionary(options_.words ? &base : nullptr, learnt, jobs)) {
      Error("out of memory");
      return kExitError;
    }
    const std::string output = options_.learn_output.value_or("words");
    HostFileSystem files;
    if (!kase::WriteWords(files, output, learnt)) {
      Error(output + ": cannot be written");
      return kExitError;
    }
    out_.Write("Words: " + std::to_string(learnt.TotalWords()) + "\n");
    if (!out_.Flush()) failed = true;
    return failed ? kExitError : kExitDone;
  }

  // "files done / total, MB/s" on standard error, only when it is a terminal and the run lasts.
  class Progress {
   public:
    Progress(int fd, std::size_t total)
        : fd_(fd),
          total_(total),
          terminal_(total > 1 && isatty(fd) == 1),
          start_(std::chrono::steady_clock::now()) {}
    void Show(std::size_t done, uint64_t bytes) {
      if (!terminal_) return;
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      if (seconds < 0.5) return;
      char line[128];
      const int n = std::snprintf(line, sizeof line, "\rrecase: %zu/%zu files, %.1f MB/s\x1b[K",
                                  done, total_, static_cast<double>(bytes) / 1e6 / seconds);
      shown_ = ::write(fd_, line, static_cast<std::size_t>(n)) > 0 || shown_;
    }
    void Clear() {
      if (!shown_) return;
      shown_ = ::write(fd_, "\r\x1b[K", 4) != 4;
    }

   private:
    int fd_;
    std::size_t total_;
    bool terminal_;
    std::chrono::steady_clock::time_point start_;
    bool shown_ = false;
  };

  const ProgramContext& context_;
  const Options options_;
  Writer out_;
  Writer err_;
  RecaseSettings settings_;
  kase::WordLists words_;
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

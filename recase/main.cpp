// recase: re-cases Pascal sources with the case engine kase uses, for trees, scripts, editors and
// CI.

#include <sys/sysinfo.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "casing/search_path.h"
#include "recase/lsp/recase_engine_adapter.h"
#include "recase/lsp/server_loop.h"
#include "recase/recase_program.h"
#include "recase/settings.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && arguments.front() == "--version") {
    std::printf("recase (Casewright) %s\n", CASEWRIGHT_VERSION);
    return 0;
  }
  recase::ProgramContext context;
  const char* path = std::getenv("PATH");
  context.path_variable = path == nullptr ? "" : path;
  context.own_directory = recase::OwnDirectory();
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  context.personal_directory = kase::PersonalDataFolder(config_home == nullptr ? "" : config_home,
                                                        home == nullptr ? "" : home);
  const char* term = std::getenv("TERM");
  context.term = term == nullptr ? "" : term;
  const char* no_color = std::getenv("NO_COLOR");
  context.no_color = no_color != nullptr && no_color[0] != '\0';
  context.cores = std::max(1u, std::thread::hardware_concurrency());
  if (struct sysinfo info; sysinfo(&info) == 0)
    context.memory_bytes = (static_cast<uint64_t>(info.totalram) + info.totalswap) * info.mem_unit;
  if (!arguments.empty() && arguments.front() == "--lsp") {
    // The language server: the settings are found for each document and the client's
    // workspace, not taken from the command line.
    if (arguments.size() > 1) {
      std::fprintf(stderr, "recase: --lsp takes no other arguments\n");
      return 2;
    }
    recase::lsp::RecaseEngineFactory factory(context.path_variable, context.own_directory,
                                             context.personal_directory);
    return recase::lsp::ServeLanguageProtocolOnStdio(factory);
  }
  return recase::RunRecase(arguments, context);
}

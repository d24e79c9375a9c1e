// recase: re-cases Pascal sources with kase's engine, for trees, scripts, editors and CI.

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "recase/recase_program.h"
#include "recase/settings.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  recase::ProgramContext context;
  const char* path = std::getenv("PATH");
  context.path_variable = path == nullptr ? "" : path;
  context.own_directory = recase::OwnDirectory();
  context.cores = std::max(1u, std::thread::hardware_concurrency());
  return recase::RunRecase(arguments, context);
}

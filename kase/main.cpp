// kase: starts the IDE on the stand-in PC and keeps the case of its Pascal source consistent.
#include <string>
#include <vector>

#include "kase/launcher/configuration.h"
#include "kase/platform/platforms.h"

int main(int argc, char** argv) {
  std::vector<std::string> argv_words(argv + 1, argv + argc);
  std::vector<std::string> arguments = kase::SplitArguments(argv_words);
  return kase::RunKase(arguments);
}

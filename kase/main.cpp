// kase: starts the IDE on the stand-in PC and keeps the case of its Pascal source consistent.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kase/information.h"
#include "kase/launcher/configuration.h"
#include "kase/platform/platforms.h"

int main(int argc, char** argv) {
  std::vector<std::string> argv_words(argv + 1, argv + argc);
  if (std::optional<std::string> answer =
          kase::InformationRequested(argv_words, CASEWRIGHT_VERSION)) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
  std::vector<std::string> arguments = kase::SplitArguments(argv_words);
  return kase::RunKase(arguments);
}

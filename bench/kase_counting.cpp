// kase as it is, with one addition for the paste benchmark: after the IDE has run it prints on
// standard error how many requests its machine served. The kase program itself prints nothing
// of the kind, and guests never see the count.
#include <cstdio>
#include <string>
#include <vector>

#include "kase/launcher/configuration.h"
#include "kase/platform/platforms.h"

int main(int argc, char** argv) {
  std::vector<std::string> argv_words(argv + 1, argv + argc);
  std::vector<std::string> arguments = kase::SplitArguments(argv_words);
  return kase::RunKase(arguments, [](const machine::Machine& machine) {
    std::fprintf(stderr, "requests: %llu\n",
                 static_cast<unsigned long long>(machine.requests_served()));
  });
}

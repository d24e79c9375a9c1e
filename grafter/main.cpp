#include <iostream>
#include <span>

#include "grafter/tool.h"

int main(int argc, char** argv) {
  const auto arguments = grafter::SplitArguments(std::span<const char* const>(argv + 1, argc - 1));
  return grafter::RunGrafter(arguments, std::cout);
}

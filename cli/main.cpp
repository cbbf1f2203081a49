// orbtallix: the modules' operations from a shell (see cli/program.cpp).
#include <string>
#include <vector>

#include "cli/commands.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return orb::cli::Main(args);
}

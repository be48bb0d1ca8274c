// The desktop program: everything happens in the shell's run().
#include "shell/run.hpp"

int main(int argc, char** argv) { return lorvane::shell::run(argc, argv); }

// Prints what the program would take for its own directory.
#include <cstdio>

#include "toolz.h"

int main() { std::printf("%s\n", toolz::AppPath().c_str()); }

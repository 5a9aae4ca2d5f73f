// The one way the terminal side gives up (no terminal to draw on, or the
// terminal gone): the terminal back as the shell had it, one line saying
// why, exit code 2. The program (main.cpp) defines it, since the program
// knows what the run has made and read on the drives.
#pragma once
#include <string>

[[noreturn]] void Fail(const std::string& why);

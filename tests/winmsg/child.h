// Runs this test program again as a child process in a named role, with pipes to its
// standard input and output, so tests exercise real processes.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

struct TCHILD {
    pid_t pid = -1;
    int in = -1;   // write end of the child's stdin
    int out = -1;  // read end of the child's stdout
};

// Starts "<self> --child <role> args..."; stdinFd, when >= 0, becomes the child's stdin.
TCHILD child_start(const std::vector<std::string>& args, int stdinFd = -1);
// Reads one line (without the newline) from the child's stdout; empty at end.
std::string child_read_line(TCHILD& c);
// Closes the pipes and waits; the exit status as waitpid gives it.
int child_wait(TCHILD& c);
// Runs a role when argv asks for one; returns -1 when this is no child.
int child_dispatch(int argc, char** argv);

// Runs this test program again as a child process in a named role, with pipes to its
// standard input and output, so tests exercise real processes.
#pragma once
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/types.h>
#include <vector>

struct TCHILD {
    pid_t pid = -1;
    int in = -1;  // write end of the child's stdin
    int out = -1;  // read end of the child's stdout
};

// Starts "<self> --child <role> args..."; stdinFd, when >= 0, becomes the child's stdin.
TCHILD child_start(const std::vector<std::string>& args, int stdinFd = -1);
// Reads one line (without the newline) from the child's stdout; empty at end.
std::string child_read_line(TCHILD& c);
// Closes the pipes and waits; the exit status as waitpid gives it.
int child_wait(TCHILD& c);
// Runs a role when argv asks for one; returns -1 when this is no child (each test folder
// defines its roles).
int child_dispatch(int argc, char** argv);

inline TCHILD child_start(const std::vector<std::string>& args, int stdinFd) {
    TCHILD c;
    int inPipe[2] = {-1, -1}, outPipe[2];
    if (stdinFd < 0 && pipe2(inPipe, O_CLOEXEC) != 0) return c;
    if (pipe2(outPipe, O_CLOEXEC) != 0) return c;
    std::vector<std::string> all = {"/proc/self/exe", "--child"};
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        dup2(stdinFd >= 0 ? stdinFd : inPipe[0], 0);
        dup2(outPipe[1], 1);
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    if (inPipe[0] >= 0) close(inPipe[0]);
    close(outPipe[1]);
    c.pid = pid;
    c.in = inPipe[1];
    c.out = outPipe[0];
    return c;
}

inline std::string child_read_line(TCHILD& c) {
    std::string line;
    char ch;
    while (read(c.out, &ch, 1) == 1) {
        if (ch == '\n') break;
        line += ch;
    }
    return line;
}

inline int child_wait(TCHILD& c) {
    if (c.in >= 0) close(c.in);
    if (c.out >= 0) close(c.out);
    c.in = c.out = -1;
    int status = 0;
    if (c.pid > 0) waitpid(c.pid, &status, 0);
    c.pid = -1;
    return status;
}

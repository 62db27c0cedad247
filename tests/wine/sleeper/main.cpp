// A process for the process-list tests to find and end: sleeps for the seconds given.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
    int seconds = argc > 1 ? atoi(argv[1]) : 30;
    Sleep((DWORD)seconds * 1000);
    return 0;
}

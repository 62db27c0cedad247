// ampdeck: the companion display for the media player.
#include <cstdio>
#include <cstring>

#include "core/startup.h"
#include "os/console.h"

static void printHelp()
{
    printf("usage: ampdeck [--help]\n\n"
           "Shows the player's pages on the displays listed in orvix.cfg and drives the player,\n"
           "the mixer and its own settings from the keys.\n\n"
           "Files, in the working directory:\n"
           "  orvix.cfg        display devices (read)\n"
           "  winamp.dat       settings (read)\n"
           "  profile.cfg      Config page settings (read; written when the Config page saves)\n"
           "  hitlistN.m3u     hitlist of rating N, 1 to 9 (read and written)\n\n"
           "Console keys: Esc ends; q / w previous / next page; d start page; a / s seek;\n"
           "  p track info; u progress bar; o scrolling title; i invert; g dancing lights;\n"
           "  n reload the player's playlist; m load the hitlist of the current rating;\n"
           "  k / l add / remove the playing track in the hitlist of the current rating;\n"
           "  1 and t: the page's own key (next graph and seek mode on the now-playing page).\n\n"
           "Soft keys (G15, or F1-F4 in the terminal):\n"
           "  1 previous page (Alt: start page; Ctrl: next volume control)\n"
           "  2 next page (Shift: add to hitlist; Ctrl: dancing lights on / off)\n"
           "  3 the page's key \"1\" (Shift: remove from hitlist; Ctrl: end the selected\n"
           "    process on the process list, next font on the playlist)\n"
           "  4 the page's key \"t\"; 1 and 4 together end the program\n"
           "  Shift held with the volume keys on the now-playing page rates the track.\n\n"
           "%s\n"
           "Exit codes: 0 normal end; 2 no display; 3 no semaphore; 4 no state lock;\n"
           "  5 start-up failed; 6 player plug-in not found.\n",
           os_console_key_help());
}

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            printHelp();
            return 0;
        }
        fprintf(stderr, "ampdeck: unknown option %s (try --help)\n", argv[i]);
        return 1;
    }
    return ampdeckRun();
}

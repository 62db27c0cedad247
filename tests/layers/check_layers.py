#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

Layers, lowest first; a folder may include its own headers and those of any layer below.
The programs at the top may include only what their list names.
"""
import os
import re
import sys

LAYERS = ["os", "winmsg", "orvix", "player", "devices", "rss", "state", "winamp", "pages",
          "config", "core"]
PROGRAMS = {
    "plugin": {"os", "winmsg", "player", "plugin"},
    "host": {"os", "winmsg", "player", "plugin", "host"},
    "mpris": {"os", "winmsg", "player", "plugin", "host", "mpris"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')


def allowed(folder):
    if folder in PROGRAMS:
        return PROGRAMS[folder]
    return set(LAYERS[: LAYERS.index(folder) + 1])


def violations(root):
    found = []
    for folder in LAYERS + list(PROGRAMS):
        top = os.path.join(root, folder)
        for dirpath, _, names in os.walk(top):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h", ".c")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and m.group(1) not in allowed(folder):
                            found.append(f"{os.path.relpath(path, root)}:{number}: {folder} "
                                         f"includes {m.group(1)}/, a layer above it")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.getcwd()
    found = violations(root)
    for v in found:
        print(v)
    if found:
        print(f"{len(found)} include(s) against the layer order: " + " <- ".join(LAYERS))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The layer check finds an upward include and accepts downward ones."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import check_layers  # noqa: E402


def tree(files):
    root = tempfile.mkdtemp(prefix="layers-")
    trees.append(root)
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    return root


trees = []  # the folders made, removed when the tests end


def tearDownModule():
    for root in trees:
        shutil.rmtree(root, ignore_errors=True)


class LayerCheck(unittest.TestCase):
    def test_cases(self):
        cases = [
            ({"pages/a.cpp": '#include "state/ttwa.h"\n#include "os/clock.h"\n'}, 0),
            ({"pages/a.cpp": '#include "core/frames.h"\n'}, 1),
            ({"os/posix/x.cpp": '#include "orvix/orvix.h"\n'}, 1),
            ({"plugin/e.cpp": '#include "player/twashare.h"\n'}, 0),
            ({"plugin/e.cpp": '#include "winamp/hitlist.h"\n'}, 1),
            ({"host/m.cpp": '#include "plugin/vis_module.h"\n', "config/c.h": '  #  include "core/x.h"\n'}, 1),
            ({"tests/t.cpp": '#include "core/frames.h"\n'}, 0),
        ]
        for files, expected in cases:
            with self.subTest(files=files):
                self.assertEqual(len(check_layers.violations(tree(files))), expected)

    def test_message_names_file_line_and_layer(self):
        found = check_layers.violations(tree({"devices/d.cpp": "\n#include \"config/x.h\"\n"}))
        self.assertEqual(found, ["devices/d.cpp:2: devices includes config/, a layer above it"])


if __name__ == "__main__":
    unittest.main()

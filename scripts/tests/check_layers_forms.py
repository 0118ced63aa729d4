#!/usr/bin/env python3
"""The layering check on small trees: one that keeps to the layers in every
include form passes; each row adds one include that breaks them and must make
the check fail, naming the file and the header the include reaches.

Usage: check_layers_forms.py CMAKE CHECK_SCRIPT
"""

import os
import subprocess
import sys
import tempfile

# The headers of the fixture tree, one per folder that matters.
HEADERS = [
    "common/Base.h",
    "kestrix/core/Low.h",
    "kestrix/core/net/Client.h",
    "kestrix/feedback/Log.h",
    "kestrix/publish/Run.h",
    "kestrix/mail/Check.h",
    "kestrix/clock/Sync.h",
    "kestrix/config/File.h",
    "kestrix/tracker/Tracker.h",
    "kestrix/app/MainWindow.h",
    "kestrix/tests/fakes/Fake.h",
    "hollerix/engine/Item.h",
    "hollerix/ui/Dialog.h",
    "hollerix/tests/Helper.h",
]

# A clean tree: includes that keep to the layers, in every form.
CLEAN = {
    "common/Base.cpp": ['"Base.h"', "<QString>"],
    "kestrix/core/Low.cpp": ['"Low.h"', '"net/Client.h"', '"core/Low.h"', '"common/Base.h"',
                             '<common/Base.h>', '"../../common/Base.h"', "<QObject>",
                             '"moc_Low.cpp"'],
    "kestrix/core/net/Client.cpp": ['"Client.h"', '"../Low.h"', '"core/Low.h"', '<core/Low.h>'],
    "kestrix/feedback/Log.cpp": ['"../core/Low.h"', '<core/Low.h>', '"kestrix/core/Low.h"',
                                 '"Client.h"'],
    "kestrix/publish/Run.cpp": ['"Run.h"', '"feedback/Log.h"', '<kestrix/feedback/Log.h>',
                                '"../core/net/../Low.h"'],
    "kestrix/tracker/Tracker.cpp": ['"../publish/Run.h"', '<mail/Check.h>', '"kestrix/clock/Sync.h"',
                                    '"config/File.h"'],
    "kestrix/app/MainWindow.cpp": ['"MainWindow.h"', '"../tracker/Tracker.h"', '<tracker/Tracker.h>',
                                   '<QWidget>'],
    "kestrix/tests/tst_all.cpp": ['"app/MainWindow.h"', '"fakes/Fake.h"', '"engine/Item.h"',
                                  '"hollerix/ui/Dialog.h"'],
    "hollerix/engine/Item.cpp": ['"Item.h"', '"common/Base.h"', '<common/Base.h>'],
    "hollerix/ui/Dialog.cpp": ['"../engine/Item.h"', '"engine/Item.h"', '<engine/Item.h>',
                               '"hollerix/engine/Item.h"'],
    "hollerix/tests/tst_ui.cpp": ['"ui/Dialog.h"', '"Helper.h"', '"kestrix/core/Low.h"'],
    "common/tests/tst_base.cpp": ['"kestrix/core/Low.h"', '<engine/Item.h>'],
}

# (name, file, include, header it reaches): each breaks the layers.
BREAKS = [
    # up a layer, in every form
    ("up relative", "kestrix/core/Low.cpp", '"../tracker/Tracker.h"', "kestrix/tracker/Tracker.h"),
    ("up from program root", "kestrix/core/Low.cpp", '"tracker/Tracker.h"', "kestrix/tracker/Tracker.h"),
    ("up angle", "kestrix/core/Low.cpp", "<tracker/Tracker.h>", "kestrix/tracker/Tracker.h"),
    ("up project prefix", "kestrix/core/Low.cpp", '"kestrix/tracker/Tracker.h"', "kestrix/tracker/Tracker.h"),
    ("up angle project prefix", "kestrix/publish/Run.cpp", "<kestrix/app/MainWindow.h>",
     "kestrix/app/MainWindow.h"),
    ("up through a sub folder", "kestrix/core/Low.cpp", '"net/../../tracker/Tracker.h"',
     "kestrix/tracker/Tracker.h"),
    ("up from a nested folder", "kestrix/core/net/Client.cpp", '"../../feedback/Log.h"',
     "kestrix/feedback/Log.h"),
    ("up from a header", "kestrix/feedback/Log.h", '<publish/Run.h>', "kestrix/publish/Run.h"),
    ("up hollerix relative", "hollerix/engine/Item.cpp", '"../ui/Dialog.h"', "hollerix/ui/Dialog.h"),
    ("up hollerix angle", "hollerix/engine/Item.cpp", "<ui/Dialog.h>", "hollerix/ui/Dialog.h"),
    ("up hollerix prefix", "hollerix/engine/Item.cpp", '"hollerix/ui/Dialog.h"', "hollerix/ui/Dialog.h"),
    # a sibling folder of the same layer, in every form
    ("sibling relative", "kestrix/mail/Check.cpp", '"../publish/Run.h"', "kestrix/publish/Run.h"),
    ("sibling from program root", "kestrix/mail/Check.cpp", '"publish/Run.h"', "kestrix/publish/Run.h"),
    ("sibling angle", "kestrix/mail/Check.cpp", "<publish/Run.h>", "kestrix/publish/Run.h"),
    ("sibling project prefix", "kestrix/clock/Sync.cpp", '"kestrix/config/File.h"', "kestrix/config/File.h"),
    ("sibling angle project prefix", "kestrix/config/File.cpp", "<kestrix/mail/Check.h>",
     "kestrix/mail/Check.h"),
    ("sibling through a sub folder", "kestrix/publish/Run.cpp", '"../clock/../mail/Check.h"',
     "kestrix/mail/Check.h"),
    ("sibling from a header", "kestrix/publish/Run.h", '"../../kestrix/clock/Sync.h"',
     "kestrix/clock/Sync.h"),
    # one program including the other
    ("kestrix includes hollerix", "kestrix/app/MainWindow.cpp", '"hollerix/ui/Dialog.h"',
     "hollerix/ui/Dialog.h"),
    ("kestrix includes hollerix angle", "kestrix/core/Low.cpp", "<engine/Item.h>", "hollerix/engine/Item.h"),
    ("kestrix includes hollerix relative", "kestrix/core/Low.cpp", '"../../hollerix/engine/Item.h"',
     "hollerix/engine/Item.h"),
    ("hollerix includes kestrix", "hollerix/ui/Dialog.cpp", '"kestrix/core/Low.h"', "kestrix/core/Low.h"),
    ("hollerix includes kestrix angle", "hollerix/ui/Dialog.cpp", "<core/Low.h>", "kestrix/core/Low.h"),
    ("hollerix includes kestrix relative", "hollerix/engine/Item.cpp", '"../../kestrix/app/MainWindow.h"',
     "kestrix/app/MainWindow.h"),
    # the shared library including either program
    ("common includes kestrix", "common/Base.cpp", '"kestrix/core/Low.h"', "kestrix/core/Low.h"),
    ("common includes kestrix angle", "common/Base.h", "<core/Low.h>", "kestrix/core/Low.h"),
    ("common includes hollerix relative", "common/Base.cpp", '"../hollerix/engine/Item.h"',
     "hollerix/engine/Item.h"),
    ("common includes hollerix angle", "common/Base.cpp", "<engine/Item.h>", "hollerix/engine/Item.h"),
    # code that is not a test including test code
    ("program includes its tests", "kestrix/core/Low.cpp", '"../tests/fakes/Fake.h"',
     "kestrix/tests/fakes/Fake.h"),
    ("hollerix includes its tests", "hollerix/ui/Dialog.cpp", '"tests/Helper.h"', "hollerix/tests/Helper.h"),
]

# A source file in a folder that has no layer breaks them too.
UNLAYERED = "kestrix/extra/Loose.cpp"


def write_tree(root, extra_file=None, extra_include=None):
    files = {path: [] for path in HEADERS}
    for path, includes in CLEAN.items():
        files.setdefault(path, []).extend(includes)
    if extra_file is not None:
        files.setdefault(extra_file, []).append(extra_include)
    for path, includes in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="ascii") as out:
            out.write("#pragma once\n" if path.endswith(".h") else "")
            for include in includes:
                out.write("#include %s\n" % include)


def run_check(cmake, script, root):
    result = subprocess.run([cmake, "-DROOT=" + root, "-P", script],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout


def main():
    cmake, script = sys.argv[1], sys.argv[2]
    failures = []

    with tempfile.TemporaryDirectory() as root:
        write_tree(root)
        code, output = run_check(cmake, script, root)
        if code != 0 or "layers hold" not in output:
            failures.append("clean tree: the check failed (status %d):\n%s" % (code, output))

    for name, path, include, header in BREAKS:
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, path, include)
            code, output = run_check(cmake, script, root)
            said = "%s: #include %s reaches %s" % (path, include, header)
            if code == 0:
                failures.append("%s: %s in %s passed the check" % (name, include, path))
            elif said not in output or "1 include(s) break the layers" not in output:
                failures.append("%s: expected '%s' alone, got:\n%s" % (name, said, output))

    with tempfile.TemporaryDirectory() as root:
        write_tree(root, UNLAYERED, '"../core/Low.h"')
        code, output = run_check(cmake, script, root)
        if code == 0 or "%s: folder 'extra' has no layer" % UNLAYERED not in output:
            failures.append("unlayered folder: expected a failure naming it, got (status %d):\n%s"
                            % (code, output))

    for failure in failures:
        print("FAIL " + failure)
    print("%d of %d trees as expected" % (len(BREAKS) + 2 - len(failures), len(BREAKS) + 2))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The core must build without the toolkit: each distinct compile line of its sources (the
# library and its protocol plug-ins, from the build's compile_commands.json) must compile a
# file that includes GLib and must fail on one that includes GTK.
#   check_layers.py BUILD_DIR SOURCE_DIR
import json
import os
import shlex
import subprocess
import sys
import tempfile

build, source = sys.argv[1], os.path.realpath(sys.argv[2])
core = os.path.join(source, "corvax") + os.sep
with open(os.path.join(build, "compile_commands.json")) as f:
    entries = json.load(f)


def flags(entry):
    """The compile line without its input, output and dependency-file arguments."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-MD", "-MMD") or os.path.realpath(os.path.join(entry["directory"], a)) == \
                os.path.realpath(os.path.join(entry["directory"], entry["file"])):
            continue
        out.append(a)
    return entry["directory"], tuple(out)


lines = {}
for e in entries:
    if os.path.realpath(os.path.join(e["directory"], e["file"])).startswith(core):
        lines.setdefault(flags(e), e["file"])
if not lines:
    print("no compile line of the core in compile_commands.json")
    sys.exit(1)

failed = 0
with tempfile.TemporaryDirectory() as tmp:
    probes = {}
    for name, header in (("glib", "glib.h"), ("gtk", "gtk/gtk.h")):
        probes[name] = os.path.join(tmp, name + ".cpp")
        with open(probes[name], "w") as f:
            f.write("#include <%s>\nint probe;\n" % header)

    def compiles(directory, args, probe):
        r = subprocess.run(list(args) + ["-fsyntax-only", probes[probe]], cwd=directory,
                           capture_output=True, text=True)
        return r.returncode == 0, r.stderr

    for (directory, args), example in sorted(lines.items(), key=lambda kv: kv[1]):
        ok, err = compiles(directory, args, "glib")
        if not ok:
            print("FAIL %s: the core's compile line does not even compile GLib:\n%s" % (example, err))
            failed += 1
            continue
        ok, err = compiles(directory, args, "gtk")
        if ok:
            print("FAIL %s: the core's compile line finds GTK's headers" % example)
            failed += 1
        elif "gtk/gtk.h" not in err:
            print("FAIL %s: the GTK probe failed for another reason:\n%s" % (example, err))
            failed += 1
        else:
            print("ok   %s: GLib yes, GTK no" % example)
sys.exit(1 if failed else 0)

#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks that no folder includes one above it, and that HACKING.md describes every folder.

The floors are HACKING.md's table under "### Floors": each row a floor number and the folders on
it. Every #include of a C or C++ source is resolved to the folder of the tree that holds the
file it names (the first component of its path, else the one file of the tree whose path ends
with it); a folder may include its own files and those of folders on lower floors, never a
folder on its own floor or above. Tests (*_test.cpp, and the host's test_support/) may also
include testsupport/. Every folder that holds sources also has its row in HACKING.md's Layout
table. Prints one line per fault and exits 1 when there is any, 0 otherwise.

    python3 tools/check_layers.py [ROOT]
"""

import os
import re
import subprocess
import sys

SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp|inc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
TEST_HELPERS = "testsupport"


def floors(root):
    """{folder: floor} from HACKING.md's table of floors, and the folders of its Layout table."""
    path = os.path.join(root, "HACKING.md")
    table, layout, section = {}, set(), None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                section = line.strip()
                continue
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if section == "## Layout" and len(cells) >= 2:
                layout.update(re.findall(r"^`([^`/]+)/`$", cells[0]))
            if section != "### Floors" or len(cells) < 2 or not cells[0].isdigit():
                continue
            for name in re.findall(r"`([^`/]+)/`", cells[1]):
                table[name] = int(cells[0])
    if not table:
        sys.exit(f"{path}: no table of floors under \"### Floors\"")
    return table, layout


def tracked_sources(root):
    listed = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"], capture_output=True, text=True)
    if listed.returncode == 0:
        names = listed.stdout.splitlines()
    else:  # not a checkout: every file below the root but the build folders
        names = []
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build", "out"))]
            names += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return sorted(n for n in names if SOURCE.search(n) and "/" in n)


def resolve(include, source, by_suffix, sources):
    """The top folder holding the file `include` names, or None (a system or generated file)."""
    own = os.path.normpath(os.path.join(os.path.dirname(source), include))
    if own in sources:
        return own.split("/")[0]
    first = include.split("/")[0]
    if "/" in include and first in TOP_FOLDERS:
        return first
    folders = {s.split("/")[0] for s in by_suffix.get(os.path.basename(include), [])
               if s == include or s.endswith("/" + include)}
    return folders.pop() if len(folders) == 1 else None


TOP_FOLDERS = set()


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    floor, layout = floors(root)
    sources = tracked_sources(root)
    TOP_FOLDERS.update(s.split("/")[0] for s in sources)
    by_suffix = {}
    for s in sources:
        by_suffix.setdefault(os.path.basename(s), []).append(s)
    faults = [f"{folder}/: holds sources but is on no floor of HACKING.md's table"
              for folder in sorted(TOP_FOLDERS - floor.keys())]
    faults += [f"{folder}/: holds sources but has no row in HACKING.md's Layout table"
               for folder in sorted(TOP_FOLDERS - layout)]
    known = set(sources)
    for source in sources:
        folder = source.split("/")[0]
        if folder not in floor:
            continue
        test = source.endswith("_test.cpp") or "/test_support/" in source
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(m.group(1), source, by_suffix, known)
                if target is None or target == folder or target not in floor:
                    continue
                if test and target == TEST_HELPERS:
                    continue
                if floor[target] >= floor[folder]:
                    faults.append(f"{source}:{number}: includes {m.group(1)} of {target}/ (floor "
                                  f"{floor[target]}), not below {folder}/ (floor {floor[folder]})")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Puts the program's licence tag into the first comment of every source file.

    python3 scripts/spdx.py [--check] [ROOT]

The line "SPDX-License-Identifier: GPL-3.0-or-later" becomes the first line of each
file's first comment: a file that opens with a "//" or "#" comment gets it as that
comment's first line, one that opens with "/*" gets it as the block's first line, and
a file that opens with code gets a one-line comment of its own. A "#!" line (and a
Python coding line) stays first. Source files are the C and C++ files (.c, .h, .cpp,
.hpp, .inc), CMake files (CMakeLists.txt, .cmake), shell scripts (.sh, or any file
whose "#!" line names a shell) and Python files (.py, or a "#!" naming python) that
git knows of (tracked, or new and not ignored); without git, every such file below
ROOT outside build folders. Files that already carry a tag are left as they are.

--check changes nothing: it names every source file without the tag and fails (exit 1)
if there is one. The test command runs it.
"""
import os
import re
import subprocess
import sys

TAG = "SPDX-License-Identifier: GPL-3.0-or-later"
# A file's tag is looked for in its first lines only: it belongs in the first comment.
HEAD_LINES = 12

C_LIKE = (".c", ".h", ".cpp", ".hpp", ".inc")
HASH_COMMENTS = (".sh", ".py", ".cmake")
SHELLS = re.compile(r"^#!.*\b(ba|da|z|k)?sh\b")
PYTHON = re.compile(r"^#!.*\bpython")


def kind_of(path):
    """"c" or "hash" for a source file (the comment style), None for anything else."""
    name = os.path.basename(path)
    if name.endswith(C_LIKE):
        return "c"
    if name == "CMakeLists.txt" or name.endswith(HASH_COMMENTS):
        return "hash"
    if "." in name:
        return None
    try:
        with open(path, "rb") as f:
            first = f.readline(200).decode("utf-8", "replace")
    except OSError:
        return None
    return "hash" if SHELLS.match(first) or PYTHON.match(first) else None


def candidate_files(root):
    try:
        listing = subprocess.run(
            ["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
            check=True, capture_output=True).stdout.decode("utf-8")
        paths = sorted({p for p in listing.split("\0") if p})
    except (OSError, subprocess.CalledProcessError):
        paths = []
        for folder, dirs, files in os.walk(root):
            dirs[:] = sorted(d for d in dirs if d != ".git" and not d.startswith("build"))
            paths += [os.path.relpath(os.path.join(folder, f), root) for f in sorted(files)]
    return [p for p in paths if os.path.isfile(os.path.join(root, p))]


def has_tag(text):
    return any("SPDX-License-Identifier:" in line for line in text.split("\n")[:HEAD_LINES])


def tagged(text, kind):
    """The text with the tag as the first line of its first comment."""
    lines = text.split("\n")
    at = 0  # lines that must stay before the comment: "#!" and a Python coding line
    if lines and lines[0].startswith("#!"):
        at = 1
        if len(lines) > 1 and re.match(r"^#.*coding[:=]", lines[1]):
            at = 2
    if kind == "c":
        first = lines[at] if at < len(lines) else ""
        if first.startswith("/*") and not first.startswith("/**/"):
            rest = first[2:].lstrip("*").strip()
            block = ["/* " + TAG]
            block.append(" * " + rest if rest else " *")
            lines[at:at + 1] = block
        else:
            lines.insert(at, "// " + TAG)
    else:
        lines.insert(at, "# " + TAG)
    return "\n".join(lines)


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    if len(args) > 1 or any(a.startswith("-") for a in args):
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    root = os.path.abspath(args[0]) if args else \
        os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    missing = []
    for path in candidate_files(root):
        full = os.path.join(root, path)
        kind = kind_of(full)
        if kind is None:
            continue
        with open(full, encoding="utf-8", newline="") as f:
            text = f.read()
        if has_tag(text):
            continue
        missing.append(path)
        if not check:
            with open(full, "w", encoding="utf-8", newline="") as f:
                f.write(tagged(text, kind))
    if check:
        for path in missing:
            print(f"{path}: no '{TAG}' line in its first comment", file=sys.stderr)
        if missing:
            print(f"spdx: {len(missing)} source file(s) without the licence tag; "
                  "add it with python3 scripts/spdx.py", file=sys.stderr)
            return 1
        return 0
    print(f"spdx: tagged {len(missing)} file(s)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails (exit 1, naming file:line) on what the layout and naming rules forbid:

- a reserved identifier of ours (`_Capital`, or `__` anywhere) in src/, tools/, tests/,
  bench/, native/ or fuzz/; string literals, comments and the standard's and compilers'
  own names (__FILE__, __attribute__, _Exit, _Atomic, ...) are not ours;
- a quoted include inside src/ that is not rooted at core/ or gui/, or names no file;
- an include from the core into the gui, from the widget kit into anything but the
  kit and the core, or from a screen folder into the shell.

Run from anywhere: python3 scripts/check-names.py
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
DIRS = ["src", "tools", "tests", "bench", "native", "fuzz"]
EXTS = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")

# Names of the language, the C and POSIX libraries and the compilers.
ALLOWED = {
    "_Alignas", "_Alignof", "_Atomic", "_Bool", "_Complex", "_Exit", "_Generic",
    "_Imaginary", "_Noreturn", "_Pragma", "_Static_assert", "_Thread_local",
    "_GNU_SOURCE", "_DEFAULT_SOURCE", "_FILE_OFFSET_BITS", "_LARGEFILE64_SOURCE",
    "_WIN32", "_WIN64", "_MSC_VER", "_IOFBF", "_IOLBF", "_IONBF",
    "__cplusplus", "__func__", "__declspec", "__restrict", "__asm", "__int128",
    "__has_include", "__has_feature", "__has_attribute", "__has_builtin",
    "__has_cpp_attribute", "__has_include_next",
}
ALLOWED_PATTERNS = [
    re.compile(r"^__[A-Za-z0-9_]*[A-Za-z0-9]__$"),  # __FILE__, __attribute__, __linux__
    re.compile(r"^__(builtin|sync|atomic|asan|lsan|tsan|msan|ubsan|sanitizer|cxa)_\w+$"),
    re.compile(r"^_(SC|PC|CS|POSIX|XOPEN|POSIX_C)_\w+$"),
    re.compile(r"^__m(64|128|256|512)[di]?$"),  # the compilers' vector types (immintrin.h)
    re.compile(r"^_MM_[A-Z0-9_]+$"),  # and their helper macros
]


def code_only(text):
    """The text with comments, string and character literals blanked (lines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif (m := re.match(r'(?:u8|u|U|L)?R"([^ ()\\\t\n]{0,16})\(', text[i:])) and \
                (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def allowed(name):
    return name in ALLOWED or any(p.match(name) for p in ALLOWED_PATTERNS)


def files():
    for d in DIRS:
        for root, _dirs, names in os.walk(os.path.join(ROOT, d)):
            for name in sorted(names):
                if name.endswith(EXTS):
                    yield os.path.join(root, name)


def gui_part(rel):
    """'kit', 'shell', a screen folder's name, or None outside src/gui."""
    parts = rel.split("/")
    return parts[2] if len(parts) > 3 and parts[:2] == ["src", "gui"] else None


def main():
    problems = []
    for path in files():
        rel = os.path.relpath(path, ROOT)
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        code = code_only(text)
        for no, line in enumerate(code.split("\n"), 1):
            if re.match(r"\s*#\s*include\b", line):
                continue
            for name in re.findall(r"(?<![\w$])[A-Za-z_]\w*", line):
                if (re.match(r"_[A-Z]", name) or "__" in name) and not allowed(name):
                    problems.append(f"{rel}:{no}: reserved identifier {name}")
        if not rel.startswith("src/"):
            continue
        part = gui_part(rel)
        for no, line in enumerate(text.split("\n"), 1):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not m:
                continue
            inc = m.group(1)
            if not inc.startswith(("core/", "gui/")):
                problems.append(f'{rel}:{no}: include "{inc}" is not rooted at core/ or gui/')
                continue
            if not os.path.exists(os.path.join(ROOT, "src", inc)):
                problems.append(f'{rel}:{no}: include "{inc}" names no file under src/')
            if rel.startswith("src/core/") and inc.startswith("gui/"):
                problems.append(f'{rel}:{no}: the core includes the gui ("{inc}")')
            if part == "kit" and inc.startswith("gui/") and not inc.startswith("gui/kit/"):
                problems.append(f'{rel}:{no}: the kit includes "{inc}"; it may use only the kit and the core')
            if part not in (None, "shell") and inc.startswith("gui/shell/"):
                problems.append(f'{rel}:{no}: "{inc}" runs up into the shell')
    for p in problems:
        print(p)
    if problems:
        print(f"check-names: {len(problems)} problem(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the notice files of assets/licenses from this machine's Debian packages.

    python3 tools/notices/make_notices.py BUILD/bin [OUT_DIR]

common.txt names every package whose libraries the program (BUILD/bin/ombrel) loads,
plus the libraries it is built with that leave no shared object behind (header-only or
static); native_linux.txt names those of the native library (libkelbrin.so). Each
entry is one licence of one source package: the copyright lines of the package's files
under that licence, then the licence text, taken from the package's
/usr/share/doc/<package>/copyright. Licence texts that Debian keeps in
/usr/share/common-licenses are included with "@NAME" lines; the build copies them
from there beside the notice files. Run it again after a dependency changes and
commit the result.
"""
import os
import re
import subprocess
import sys

COMMON_LICENSES = "/usr/share/common-licenses"
# Libraries the program is built with that ldd cannot see: binary package to read.
BUILT_IN = ["nlohmann-json3-dev", "libqrcodegencpp-dev", "qcoro-qt6-dev"]
# The video library the program plays through, with everything it loads (the FFmpeg
# libraries and their own dependencies), whether or not the program links it itself.
PLAYER = "/usr/lib/x86_64-linux-gnu/libmpv.so.2"
# Short names of the copyright format that stand for a text of common-licenses.
SHORT_NAMES = {
    "apache-2.0": "Apache-2.0", "artistic": "Artistic", "bsd-3-clause": None, "cc0-1.0": "CC0-1.0",
    "gpl-1": "GPL-1", "gpl-2": "GPL-2", "gpl-3": "GPL-3", "lgpl-2": "LGPL-2", "lgpl-2.1": "LGPL-2.1",
    "lgpl-3": "LGPL-3", "mpl-1.1": "MPL-1.1", "mpl-2.0": "MPL-2.0", "gfdl-1.2": "GFDL-1.2",
    "gfdl-1.3": "GFDL-1.3",
}


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def linked_libraries(binary):
    libs = []
    for line in run("ldd", binary).splitlines():
        m = re.search(r"=>\s+(/\S+)", line) or re.match(r"\s*(/\S+)", line)
        if m:
            libs.append(m.group(1))
    return libs


def path_forms(path):
    """The path as ldd gives it and as dpkg may know it (with or without /usr)."""
    forms = {path, os.path.realpath(path)}
    return {f[4:] if f.startswith("/usr/") else "/usr" + f for f in forms} | forms


def owners(paths):
    """Path -> binary package, for every path dpkg knows (one dpkg call for all)."""
    forms = sorted({f for p in paths for f in path_forms(p)})
    result = subprocess.run(["dpkg", "-S", *forms], capture_output=True, text=True)
    owner = {}
    for line in result.stdout.splitlines():
        package, _, path = line.partition(": ")
        owner[path.strip()] = package.split(",")[0].split(":")[0].strip()
    return owner


def sources_of(packages):
    """Binary package -> its source package."""
    listing = run("dpkg-query", "-W", "-f=${Package}\t${source:Package}\n", *sorted(set(packages)))
    return dict(line.split("\t") for line in listing.splitlines() if "\t" in line)


def packages_of(binary, extra_libraries=()):
    """Source package -> a binary package that carries its copyright file, for the
    libraries `binary` loads and `extra_libraries` with what they load."""
    libs = linked_libraries(binary)
    for lib in extra_libraries:
        libs += [lib] + linked_libraries(lib)
    owner = owners(libs)
    packages = []
    for lib in libs:
        package = next((owner[f] for f in sorted(path_forms(lib)) if f in owner), None)
        if package is None:
            raise SystemExit(f"no package owns {lib}")
        packages.append(package)
    return with_sources(packages)


def with_sources(packages):
    """Source package -> the first of `packages` built from it."""
    source = sources_of(packages)
    found = {}
    for package in packages:
        found.setdefault(source[package], package)
    return found


def paragraphs(text):
    """The paragraphs of a machine-readable copyright file as lists of (field, value lines)."""
    result, fields = [], []
    for line in text.splitlines():
        if not line.strip():
            if fields:
                result.append(fields)
            fields = []
        elif line[0] in " \t" and fields:
            fields[-1][1].append("" if line.strip() == "." else line[1:].rstrip())
        elif ":" in line and not line.startswith("#"):
            name, value = line.split(":", 1)
            fields.append((name.strip().lower(), [value.strip()]))
    if fields:
        result.append(fields)
    return [dict((k, v) for k, v in reversed(p)) for p in result]


def common_license(name):
    base = name.strip().rstrip("+").lower()
    base = re.sub(r"\.0$", "", base) if base.startswith(("gpl", "lgpl")) else base
    target = SHORT_NAMES.get(base)
    return target if target and os.path.exists(os.path.join(COMMON_LICENSES, target)) else None


def referenced(text):
    """The common-licenses files a licence paragraph points to, in order."""
    names = []
    for m in re.finditer(r"/usr/share/common-licenses/([A-Za-z0-9.+_-]+)", text):
        name = m.group(1).rstrip(".")
        if os.path.exists(os.path.join(COMMON_LICENSES, name)) and name not in names:
            names.append(name)
    return names


def safe(lines):
    # "@" and "#### " at the start of a line mean something in a notice file.
    return [(" " + l) if l.startswith("@") or l.startswith("#### ") else l for l in lines]


class Notices:
    def license_text(self, name, body, standalone):
        """Lines of the text of licence `name` given its paragraph body."""
        if not body and name in standalone:
            body = standalone[name]
        if body:
            refs = referenced("\n".join(body))
            if refs:
                return ["@" + r for r in refs]
            return safe(body)
        parts = [p for p in re.split(r"\s+(?:or|and)\s+|\s*,\s*", name) if p]
        if len(parts) > 1:
            lines = []
            for part in parts:
                lines += ([""] if lines else []) + self.license_text(part, [], standalone)
            return lines
        common = common_license(name)
        if common:
            return ["@" + common]
        return [f"License: {name}"]

    def entries(self, source, copyright_file):
        with open(copyright_file, "rb") as f:
            raw = f.read()
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:  # a few older files are in Latin-1
            text = raw.decode("latin-1")
        paras = paragraphs(text)
        if not paras or "format" not in paras[0]:
            refs = referenced(text)
            return [(source, safe(text.rstrip().splitlines()) + [""] * bool(refs) + ["@" + r for r in refs])]
        standalone = {p["license"][0]: p["license"][1:] for p in paras if "license" in p and "files" not in p
                      and "format" not in p}
        by_license = {}  # licence name -> (copyright lines, body)
        for p in paras:
            if "license" not in p or ("files" not in p and "format" not in p):
                continue
            files = " ".join(p.get("files", ["*"])).split()
            if files and all(f.startswith("debian/") for f in files):
                continue
            name = p["license"][0]
            lines, body = by_license.setdefault(name, ([], []))
            for line in p.get("copyright", []):
                line = line.strip()
                if not line:
                    continue
                if not re.match(r"(Portions )?Copyright|\([cC]\)|©", line):
                    line = "Copyright " + line
                if line not in lines:
                    lines.append(line)
            if not body and p["license"][1:]:
                body.extend(p["license"][1:])
        result = []
        for name, (lines, body) in by_license.items():
            result.append((source, safe(lines) + [""] + self.license_text(name, body, standalone)))
        return result


def write_notice_file(path, notices, packages):
    out = ["Licence notices of the components named by each entry; written by",
           "tools/notices/make_notices.py from the Debian packages' copyright files.", ""]
    for source in sorted(packages):
        copyright_file = f"/usr/share/doc/{packages[source]}/copyright"
        for name, lines in notices.entries(source, copyright_file):
            out.append(f"#### {name}")
            out.extend(lines)
            out.append("")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    bin_dir = sys.argv[1]
    out_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "../../assets/licenses")
    program = packages_of(os.path.join(bin_dir, "ombrel"), [PLAYER])
    for src, package in with_sources(BUILT_IN).items():
        program.setdefault(src, package)
    native = packages_of(os.path.join(bin_dir, "libkelbrin.so"))
    notices = Notices()
    os.makedirs(out_dir, exist_ok=True)
    for name in os.listdir(out_dir):
        os.remove(os.path.join(out_dir, name))
    write_notice_file(os.path.join(out_dir, "common.txt"), notices, program)
    write_notice_file(os.path.join(out_dir, "native_linux.txt"), notices, native)


if __name__ == "__main__":
    main()

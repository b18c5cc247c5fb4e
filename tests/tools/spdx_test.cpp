// SPDX-License-Identifier: GPL-3.0-or-later
// scripts/spdx.py on trees of its own: what it tags, where the tag goes, and its check.

#include "QtPrinters.h"
#include "TempDir.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel::test;

namespace {

// Runs the tagging script as a separate python3 process on small trees in temporary folders and
// compares files, exit codes and output with what is expected. The first test drives a table of
// files through check, tagging, check and tagging again; the second does its work in a fresh git
// repository. A ScriptRun carries the result of one process, for git as well as for the script.
struct ScriptRun {
    int exitCode;
    QString out;
    QString err;
};

ScriptRun runIn(const QString& folder, const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // A program that cannot start also lands here, as does one that runs past 60 seconds. The exit
    // code -1 matches none of the expected codes, so the test fails with this text at hand.
    if (!process.waitForFinished(60000)) return {-1, {}, "did not finish"};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

ScriptRun spdx(const QString& root, bool check) {
    const QString script = QStringLiteral(OMBREL_SCRIPTS_DIR "/spdx.py");
    QStringList arguments{script};
    if (check) arguments << "--check";
    // The root is passed as an argument and is also the working directory.
    return runIn(root, "python3", arguments << root);
}

const QByteArray kTag = "SPDX-License-Identifier: GPL-3.0-or-later";

// Relative path -> content before, and as the script must leave it.
struct File {
    const char* path;
    QByteArray before;
    // Equal to before for a file the script must leave alone; the first test tells the two groups
    // apart by this.
    QByteArray after;
};

// The tag goes on the first line, except that a "#!" line, and a Python coding line after it, stay
// ahead: the system reads the first only at the very start, and Python accepts the second only in
// the first two lines. A leading C block comment takes the tag inside itself. A script without an
// extension, like .ci/run, is tagged too, while "#!binary" in the fuzz corpus and a .cpp under
// build stay untouched.
std::vector<File> sampleTree() {
    const QByteArray slash = "// " + kTag + "\n";
    const QByteArray hash = "# " + kTag + "\n";
    return {
        {"src/a.cpp", "#include <x>\nint a;\n", slash + "#include <x>\nint a;\n"},
        {"src/b.h", "// What b is.\n#pragma once\n", slash + "// What b is.\n#pragma once\n"},
        {"native/c.c", "/* kelbrin: services.\n *\n * More.\n */\nint c;\n",
         "/* " + kTag + "\n * kelbrin: services.\n *\n * More.\n */\nint c;\n"},
        {"native/d.h", "/* one line */\nint d;\n", "/* " + kTag + "\n * one line */\nint d;\n"},
        {"src/Messages.inc", "X(a, u\"A\")\n", slash + "X(a, u\"A\")\n"},
        {"CMakeLists.txt", "# Builds d.\nadd_library(d d.c)\n",
         hash + "# Builds d.\nadd_library(d d.c)\n"},
        {"cmake/Pack.cmake", "set(X 1)\n", hash + "set(X 1)\n"},
        {"scripts/run.sh", "#!/usr/bin/env bash\n# Runs.\nset -e\n",
         "#!/usr/bin/env bash\n" + hash + "# Runs.\nset -e\n"},
        {"scripts/tool.py", "#!/usr/bin/env python3\n\"\"\"Doc.\"\"\"\n",
         "#!/usr/bin/env python3\n" + hash + "\"\"\"Doc.\"\"\"\n"},
        {"scripts/coded.py", "#!/usr/bin/python3\n# -*- coding: utf-8 -*-\nx = 1\n",
         "#!/usr/bin/python3\n# -*- coding: utf-8 -*-\n" + hash + "x = 1\n"},
        {".ci/run", "#!/bin/sh\nexec true\n", "#!/bin/sh\n" + hash + "exec true\n"},
        // Already tagged, and files that are no source: left alone.
        {"src/e.cpp", slash + "int e;\n", slash + "int e;\n"},
        {"README.md", "# Title\n", "# Title\n"},
        {"assets/x.json", "{}\n", "{}\n"},
        {"fuzz/corpus/seed", "#!binary\x01\x02", "#!binary\x01\x02"},
        {"build/gen.cpp", "int generated;\n", "int generated;\n"},
    };
}

void write(const QString& root, const std::vector<File>& files) {
    for (const File& f : files) {
        const QString path = root + "/" + f.path;
        // Creates the parent folders first, since the paths in the tables are nested.
        QDir().mkpath(QFileInfo(path).path());
        writeFile(path, f.before);
    }
}

TEST(SpdxScript, TagsTheFirstCommentOfEverySourceFileAndChecksThem) {
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/tree";
    const std::vector<File> files = sampleTree();
    write(root, files);

    const ScriptRun before = spdx(root, true);
    EXPECT_EQ(before.exitCode, 1) << before.err.toStdString();
    int named = 0;
    for (const File& f : files) {
        const bool untagged = f.before != f.after;
        // The colon after the path ties the match to a reported file, and comparing with untagged
        // also catches files that are named wrongly.
        EXPECT_EQ(before.err.contains(QString::fromUtf8(f.path) + ": "), untagged) << f.path;
        named += untagged;
    }
    // The number of table rows whose before and after differ. A new sample that needs a tag
    // changes this number and the one in the tagging message below.
    EXPECT_EQ(named, 11);
    for (const File& f : files) // the check writes nothing
        EXPECT_EQ(readFile(root + "/" + f.path), f.before) << f.path;

    const ScriptRun tagging = spdx(root, false);
    EXPECT_EQ(tagging.exitCode, 0) << tagging.err.toStdString();
    EXPECT_EQ(tagging.out.trimmed(), "spdx: tagged 11 file(s)");
    for (const File& f : files)
        EXPECT_EQ(readFile(root + "/" + f.path), f.after) << f.path;

    const ScriptRun after = spdx(root, true);
    EXPECT_EQ(after.exitCode, 0) << after.err.toStdString();
    EXPECT_TRUE(after.err.isEmpty());
    // A second run must find nothing to do; otherwise tags would pile up with each run.
    const ScriptRun again = spdx(root, false);
    EXPECT_EQ(again.out.trimmed(), "spdx: tagged 0 file(s)");
    for (const File& f : files)
        EXPECT_EQ(readFile(root + "/" + f.path), f.after) << f.path;
}

// In a git checkout the files are git's: tracked ones and new ones, not ignored ones.
TEST(SpdxScript, InAGitCheckoutIgnoredFilesAreNotSources) {
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/repo";
    // The after fields stay empty because this test states its expected contents itself further
    // down.
    write(root, {{".gitignore", "out/\n", ""},
                 {"tracked.cpp", "int t;\n", ""},
                 {"new.sh", "#!/bin/bash\necho\n", ""},
                 {"out/made.cpp", "int m;\n", ""}});
    ASSERT_EQ(runIn(root, "git", {"init", "-q"}).exitCode, 0);
    // Being in the index is enough to count as tracked, so no commit is needed. new.sh is left out
    // on purpose, to cover a file git does not know yet but does not ignore.
    ASSERT_EQ(runIn(root, "git", {"add", "tracked.cpp", ".gitignore"}).exitCode, 0);

    const ScriptRun check = spdx(root, true);
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_TRUE(check.err.contains("tracked.cpp: ")) << check.err.toStdString();
    EXPECT_TRUE(check.err.contains("new.sh: ")) << check.err.toStdString();
    EXPECT_FALSE(check.err.contains("made.cpp")) << check.err.toStdString();

    EXPECT_EQ(spdx(root, false).exitCode, 0);
    EXPECT_EQ(readFile(root + "/tracked.cpp"), "// " + kTag + "\nint t;\n");
    EXPECT_EQ(readFile(root + "/new.sh"), "#!/bin/bash\n# " + kTag + "\necho\n");
    EXPECT_EQ(readFile(root + "/out/made.cpp"), "int m;\n");
    // The check passes although out/made.cpp still has no tag, so ignored files do not count in
    // the check either.
    EXPECT_EQ(spdx(root, true).exitCode, 0);
}

} // namespace

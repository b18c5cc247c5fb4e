// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-vaulttool: vault operations from a terminal, for tests, benchmarks and support.
#include "Commands.h"

#include "core/Errors.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <map>

using namespace ombrel::tool;

namespace {

// Picks the subcommand named by the first argument, runs it and turns its outcome into the exit
// status. Commands report trouble by throwing, and main is the one place where those exceptions
// become text on standard error. Status 2 stands for a usage mistake and 1 for another failure;
// otherwise the command's own return value is passed on.
const char* kUsage =
    "usage: ombrel-vaulttool COMMAND [options]\n"
    "  names --password-file F [--salt HEX32]\n"
    "  encrypt --password-file F [--vault NAME] [--format 2 | --format 1 [--chunk-size S] [--aes-chunks N]] IN OUT\n"
    "  decrypt --password-file F [--vault NAME] IN OUT\n"
    "  encrypt-text --password-file F [--vault NAME]   (text on standard input)\n"
    "  decrypt-text --password-file F [--vault NAME]   (text on standard input)\n"
    "  upgrade --data-dir D --password-file F\n"
    "  passwd OLD-PASSWORD-FILE NEW-PASSWORD-FILE DATA-DIR\n"
    "  create --data-dir D --password-file F [--legacy] [--format 1|2] (--from DIR | FILES...)\n"
    "  ls --data-dir D --password-file F [--folder ID]\n"
    "  export --data-dir D --password-file F --to OUT\n"
    "  add VAULT-PASSWORD-FILE DATA-DIR SOURCE... [--into FOLDER-ID] [--remove-originals]\n";

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const std::map<QString, std::function<int(const Args&)>> commands = {
        {"names", namesCommand},
        {"encrypt", encryptCommand},
        {"decrypt", decryptCommand},
        {"encrypt-text", encryptTextCommand},
        {"decrypt-text", decryptTextCommand},
        {"upgrade", upgradeCommand},
        {"passwd", passwdCommand},
        {"create", createCommand},
        {"ls", lsCommand},
        {"export", exportCommand},
        {"add", addCommand},
    };
    QStringList arguments = app.arguments().mid(1);
    // The name is looked up here first, so the at() call below cannot miss.
    if (arguments.isEmpty() || !commands.count(arguments.first())) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString command = arguments.takeFirst();
    try {
        // The two names listed are options without a value; without this, "--legacy a.txt" would
        // take a.txt as its value. Args is built inside the try, so parsing errors are reported
        // too.
        return commands.at(command)(Args(arguments, {"legacy", "remove-originals"}));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        // Must follow the UsageError handler, which this base type would otherwise hide.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app/LogCategories.h"
#include "core/phone/GioPhoneNamespace.h"
#include "core/phone/PhoneFolderOption.h"
#include "core/phone/ShellPhone.h"
#include "gui/kit/WindowChrome.h"
#include "gui/shell/OmbrelApp.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// --version and --help answer on the terminal and end the program before any window
// (or display connection) exists.
bool answeredOnTerminal(int argc, char* argv[]) {
    // Starts at 1 because argv[0] is the program's name. The first match decides, so "--help
    // --version" prints only the help; other arguments are passed over and left to main().
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ombrel %s\n", OMBREL_VERSION);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "Usage: ombrel [--version | --help | --phone-folder PATH]\n"
                "A calculator. Without options it opens its window.\n\n"
                "  --version            print the version and exit\n"
                "  --help               print this help and exit\n"
                "  --phone-folder PATH  look for phones in PATH, whose sub-folders stand for\n"
                "                       phones (also: environment variable %s)\n",
                ombrel::kPhoneFolderVariable);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    if (answeredOnTerminal(argc, argv)) return 0;
    ombrel::keepOnlyOmbrelDiagnostics();
    QApplication app(argc, argv);
    // The desktop entry the window belongs to (its icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ombrel.Ombrel"));
    // Needs the QApplication, which supplies the arguments, and comes before the window so that
    // the phones are already looked for in the given folder when the window starts. Without a
    // folder the namespace is left as it is.
    if (const auto phones = ombrel::phoneFolderFrom(
            QCoreApplication::arguments(), qEnvironmentVariable(ombrel::kPhoneFolderVariable)))
        ombrel::ShellPhone::setNamespace(ombrel::GioPhoneNamespace::folder(*phones));
    int code = 0;
    {
        // The inner scope destroys the window before letGoneScreensEnd() runs and while the
        // QApplication still exists, which widgets need until their end. The exit code is declared
        // outside so that it outlives the scope.
        ombrel::OmbrelWindow window;
        ombrel::startOmbrel(app, window);
        code = app.exec();
    }
    ombrel::letGoneScreensEnd();
    return code;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the program's calculator icon as the PNG files of a hicolor icon theme:
//     ombrel-icons OUT_DIR NAME SIZE...
// makes OUT_DIR/<SIZE>x<SIZE>/apps/NAME.png for each size, drawn by the same code as
// the icon the screens show.
#include "gui/kit/Icons.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: ombrel-icons OUT_DIR NAME SIZE...\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        const QString folder = out + QStringLiteral("/%1x%1/apps").arg(size);
        if (size <= 0 || !QDir().mkpath(folder) ||
            !ombrel::calculatorIcon(size).save(folder + u'/' + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "cannot write the %s icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}

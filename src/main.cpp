#include "app/OmbrelApp.h"
#include "app/WindowChrome.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    ombrel::dropDiagnostics();
    QApplication app(argc, argv);
    ombrel::OmbrelWindow window;
    ombrel::startOmbrel(app, window);
    return app.exec();
}

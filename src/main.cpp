#include "app/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ombrel::MainWindow window;
    window.show();
    return app.exec();
}

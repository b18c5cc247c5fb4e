#include "app/MainWindow.h"

namespace ombrel {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("mainWindow");
    setWindowTitle("Calculator");
    resize(440, 780);
}

} // namespace ombrel

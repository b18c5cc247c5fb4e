#pragma once

#include <QWidget>

namespace ombrel {

// The program's top-level window. For now it only carries the calculator's title.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace ombrel

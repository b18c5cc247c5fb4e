#pragma once

#include <QWidget>

#include <functional>

namespace ombrel {

// What the main frame shows for an open vault until the vault screens are plugged in
// (OmbrelMainFrame::setVaultScreenFactory): the vault window with its title bar and
// the way back to the calculator.
class VaultPlaceholder : public QWidget {
    Q_OBJECT
public:
    VaultPlaceholder(int stateSeq, std::function<void()> logout, QWidget* parent = nullptr);
    int stateSeq() const { return _stateSeq; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    int _stateSeq;
    bool _shaped = false;
};

} // namespace ombrel

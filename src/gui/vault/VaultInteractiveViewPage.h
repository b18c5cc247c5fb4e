#pragma once

#include <QPointer>
#include <QWidget>

namespace ombrel {

// The tile size, shared by the grid page's functions.
struct LocalSharedData {
    qreal itemWidth = 230;
    qreal itemHeight = 230;
    qreal viewWidth = 0;      // the page's width when it was last measured
    QPointer<QWidget> viewKey; // the page's area, measured by onSizeChanged
};
extern LocalSharedData lsd;

// The grid's number of columns for a page width, by the vault's size setting.
int vaultGridColumns(qreal width);
// Measures the page and fits the tile size to it.
void onSizeChanged();

// The vault screen's body: the path row and the grid of the shown folder.
class VaultInteractiveViewPage : public QWidget {
    Q_OBJECT
public:
    explicit VaultInteractiveViewPage(int stateSeq, QWidget* parent = nullptr);

    int stateSeq() const { return _stateSeq; }
    // Redraws the path row and the grid from the shared state.
    void rebuild();

private:
    int _stateSeq;
};

} // namespace ombrel

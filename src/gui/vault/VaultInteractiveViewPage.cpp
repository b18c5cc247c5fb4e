// PLACEHOLDER until the grid lands.
#include "vault/VaultInteractiveViewPage.h"

namespace ombrel {

LocalSharedData lsd;

int vaultGridColumns(qreal) { return 1; }
void onSizeChanged() {}

VaultInteractiveViewPage::VaultInteractiveViewPage(int stateSeq, QWidget* parent)
    : QWidget(parent), _stateSeq(stateSeq) {
    setObjectName(QStringLiteral("vaultGridPage"));
}

void VaultInteractiveViewPage::rebuild() {}

} // namespace ombrel

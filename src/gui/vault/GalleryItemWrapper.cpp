// PLACEHOLDER until the viewer lands.
#include "vault/GalleryItemWrapper.h"

namespace ombrel {

QCoro::Task<void> openGallery(QWidget*, int) { co_return; }

} // namespace ombrel

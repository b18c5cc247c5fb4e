#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

namespace ombrel {

// Opens the viewer over the whole window on the gallery item at `index` of the shown
// folder; resumes once the viewer has closed.
QCoro::Task<void> openGallery(QWidget* context, int index);

} // namespace ombrel

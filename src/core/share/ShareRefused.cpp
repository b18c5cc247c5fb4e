#include "core/share/ShareRefused.h"

namespace ombrel {

ShareRefused::ShareRefused(const QString& reason)
    : OmbrelError("ShareRefused: " + reason), _reason(reason) {}

} // namespace ombrel

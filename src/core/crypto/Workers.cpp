#include "crypto/Workers.h"

#include <QThreadPool>

namespace ombrel {

QThreadPool* derivationPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool; // lives for the whole process
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

} // namespace ombrel

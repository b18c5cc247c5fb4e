// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace ombrel {

// A record-sized byte buffer borrowed from the calling thread's pool and given
// back, wiped, when it goes. Fresh memory costs a page fault per 4 KiB on first
// touch (11-16 µs each on these machines, about 4 ms per MiB), so file jobs that
// go through many files reuse their buffers instead of allocating new ones.
class ScratchBuffer {
public:
    ScratchBuffer();
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    QByteArray& bytes() { return _bytes; }

private:
    QByteArray _bytes;
};

} // namespace ombrel

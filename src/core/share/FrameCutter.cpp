// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/FrameCutter.h"

#include "core/Errors.h"
#include "core/share/ShareProtocol.h"

#include <algorithm>

namespace ombrel {

namespace {

// Splits a byte stream into length-prefixed bodies and builds such frames. `cut` first completes
// the frame left in `_held`, then hands out whole frames straight from the chunk, and keeps the
// unfinished rest for the next call.
constexpr qsizetype kHeader = qsizetype(share::kFrameHeader);

// Needs both header bytes present. Read as unsigned, since a plain char may be negative: 01 02
// gives 1 * 256 + 2 = 258.
qsizetype bodyLength(QByteArrayView header) {
    const auto* p = reinterpret_cast<const unsigned char*>(header.data());
    return qsizetype(p[0]) * 256 + p[1];
}

} // namespace

void FrameCutter::cut(QByteArrayView chunk, const std::function<void(QByteArrayView)>& onFrame) {
    if (!_held.isEmpty()) {
        // The frame started by earlier reads takes what it lacks from this one.
        const auto gather = [&](qsizetype upTo) {
            const qsizetype n = std::min(upTo - _held.size(), chunk.size());
            _held.append(chunk.first(n));
            chunk = chunk.sliced(n);
            return _held.size() == upTo;
        };
        if (_held.size() < kHeader && !gather(kHeader)) return;
        // Reads of 00, then 03 a, then b c: the second completes the header and holds 3 bytes, the
        // third reaches 2 + 3 = 5.
        if (!gather(kHeader + bodyLength(_held))) return;
        onFrame(QByteArrayView(_held).sliced(kHeader));
        // Only after `onFrame`, whose view points into `_held`.
        _held.truncate(0);
    }
    while (chunk.size() >= kHeader) {
        const qsizetype length = bodyLength(chunk);
        if (chunk.size() < kHeader + length) break;
        onFrame(chunk.sliced(kHeader, length));
        chunk = chunk.sliced(kHeader + length);
    }
    _held.append(chunk);
}

void FrameCutter::append(const QByteArray& chunk, const std::function<void(QByteArray)>& onFrame) {
    cut(chunk, [&onFrame](QByteArrayView body) { onFrame(body.toByteArray()); });
}

QByteArray frameOf(QByteArrayView body) {
    if (std::size_t(body.size()) > share::kMaxFrameBody) throw OmbrelError("share frame too long");
    QByteArray frame;
    frame.reserve(kHeader + body.size());
    frame.append(char(body.size() >> 8));
    frame.append(char(body.size() & 0xFF));
    frame.append(body);
    return frame;
}

} // namespace ombrel

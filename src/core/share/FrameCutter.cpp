#include "share/FrameCutter.h"

#include "Errors.h"
#include "share/ShareProtocol.h"

namespace ombrel {

void FrameCutter::append(const QByteArray& chunk, const std::function<void(QByteArray)>& onFrame) {
    // With nothing held, the chunk is shared rather than copied.
    if (pending() == 0)
        _buffer = chunk;
    else
        _buffer.append(chunk);
    while (pending() >= qsizetype(share::kFrameHeader)) {
        const auto* p = reinterpret_cast<const unsigned char*>(_buffer.constData()) + _start;
        const qsizetype length = qsizetype(p[0]) * 256 + p[1];
        if (pending() < length + qsizetype(share::kFrameHeader)) break;
        const qsizetype bodyAt = _start + qsizetype(share::kFrameHeader);
        _start = bodyAt + length;
        onFrame(_buffer.sliced(bodyAt, length));
    }
    // Dropping the consumed bytes once per read keeps cutting linear in the bytes.
    if (_start == _buffer.size()) {
        _buffer.clear();
        _start = 0;
    } else if (_start > 0) {
        _buffer.remove(0, _start);
        _start = 0;
    }
}

QByteArray frameOf(QByteArrayView body) {
    if (std::size_t(body.size()) > share::kMaxFrameBody) throw OmbrelError("share frame too long");
    QByteArray frame;
    frame.reserve(qsizetype(share::kFrameHeader) + body.size());
    frame.append(char(body.size() >> 8));
    frame.append(char(body.size() & 0xFF));
    frame.append(body);
    return frame;
}

} // namespace ombrel

// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes from a share connection: cut into frames however the reads split them, and
// each frame body taken as a response message. The first byte says how many bytes
// of read sizes follow; the rest is the stream.
#include "FuzzSupport.h"

#include "core/Errors.h"
#include "core/share/FrameCutter.h"
#include "core/share/ShareResponse.h"

#include <cstdlib>

using namespace ombrel;

namespace {

QList<QByteArray> framesOf(const QList<QByteArray>& reads, qsizetype& pending) {
    FrameCutter cutter;
    QList<QByteArray> frames;
    for (const QByteArray& read : reads) {
        cutter.append(read, [&frames](QByteArray frame) { frames.append(std::move(frame)); });
        if (cutter.pending() > qsizetype(65535 + 2)) std::abort(); // never more than one frame held
    }
    pending = cutter.pending();
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const QByteArray sizes = input.pieceSizes();
    const QByteArray stream(input.rest()); // a copy: the cutter may share it
    qsizetype wholePending = 0;
    qsizetype splitPending = 0;
    const QList<QByteArray> frames = framesOf({stream}, wholePending);
    if (framesOf(fuzz::piecesOf(stream, sizes), splitPending) != frames ||
        splitPending != wholePending)
        std::abort();
    // The frames are the stream, in order, with the unfinished frame left over.
    qsizetype at = 0;
    for (const QByteArray& frame : frames) {
        if (frameOf(frame) != stream.mid(at, 2 + frame.size())) std::abort();
        at += 2 + frame.size();
        try {
            const ShareResponse response = ShareResponse::decode(frame);
            if (response.payload.size() != frame.size() - ShareResponse::kHeaderSize) std::abort();
            response.vaultSalt();
        } catch (const FormatError&) {
        }
    }
    if (at + wholePending != stream.size()) std::abort();
    return 0;
}

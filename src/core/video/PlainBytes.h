// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace ombrel {

// Decrypted video bytes. The storage is overwritten with zeros when its last holder
// lets go, so no plaintext lingers in freed heap blocks.
using PlainPiece = std::shared_ptr<QByteArray>;

// Takes the bytes over; they are wiped when the last copy of the pointer goes.
PlainPiece makePlainPiece(QByteArray bytes);

// Zeroes the bytes' storage when this array is its only holder (a shared storage is
// wiped by whoever lets go of it last).
void wipeBytes(QByteArray& bytes);

// What a source answers a read with: a view into a piece the source holds; `owner`
// keeps that piece alive while the view is in use, even if the source drops it.
// Empty: no data at that position (the end of the video).
struct VideoBytes {
    PlainPiece owner;
    QByteArrayView bytes;

    bool isEmpty() const { return bytes.isEmpty(); }
    qsizetype size() const { return bytes.size(); }
};

} // namespace ombrel

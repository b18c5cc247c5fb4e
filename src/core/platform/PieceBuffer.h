// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace ombrel {

// Memory for bytes that arrive piece by piece from the phone, such as a whole file.
// Fresh memory costs a page fault per 4 KiB page when it is first written, which at
// network speed costs more than the network itself; these make a piece's pages
// present in one call before its bytes arrive, in 2 MiB pages where the system
// offers them.

// Sets aside address space for `size` bytes in one block so that pieces appended to
// `bytes` never move it; memory is committed only as `makeRoom` asks for it. False,
// with `bytes` unchanged, when the system refuses that much address space.
bool reserveWhole(QByteArray& bytes, qint64 size);

// Room for `size` bytes in all, the pages past the present end up to there made
// present.
void makeRoom(QByteArray& bytes, qint64 size);

} // namespace ombrel

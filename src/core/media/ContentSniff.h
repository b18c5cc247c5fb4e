// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace ombrel {

// What the first bytes of a file say it is. Pictures and media are only candidates
// until a decoder has read them.
enum class ContentGuess { picture, media, pdf, text, other };

// How many leading bytes sniffContent looks at.
inline constexpr qsizetype kSniffBytes = 64 * 1024;

// `head` is the file's start (up to kSniffBytes, all of a shorter file); `name` its
// file name, whose extension only helps the media probes.
ContentGuess sniffContent(const QByteArray& head, const QString& name);

} // namespace ombrel

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/calc/CalcKeys.h"

#include <QString>

#include <optional>

namespace ombrel {

// A key of the computer keyboard, as the field takes it.
struct TypedKey {
    const CalcKey* key = nullptr;
    QString letter; // for letter keys: the character exactly as typed, case kept
};

// The on-screen key that a key event of the computer keyboard acts as, or none when the
// field ignores it. `qtKey` is the event's Qt::Key code and `text` its text, so a screen
// forwards QKeyEvent::key() and QKeyEvent::text() unchanged.
std::optional<TypedKey> keyForTyped(int qtKey, const QString& text);

} // namespace ombrel

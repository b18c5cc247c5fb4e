// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtPrinters.h"

#include "core/store/SafeName.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// Checks that an item name becomes a single harmless path component, and that the last part of a
// path is found with either separator.
TEST(SafeNameTest, NeverAPathOfItsOwn) {
    struct Case {
        QString name, fallback, expected;
    };
    // The fallback is cleaned like the name, and "item" is the last resort when both are unusable.
    // Dots survive inside a longer name.
    const Case cases[] = {
        {"photo.jpg", "id", "photo.jpg"},
        {"a/b", "id", "a_b"},
        {"/etc/passwd", "id", "_etc_passwd"},
        {"..\\..\\x", "id", ".._.._x"},
        {"tab\there", "id", "tab_here"},
        {"...", "id", "..."},
        {"", "id", "id"},
        {".", "id", "id"},
        {"..", "id", "id"},
        {"..", "a/b", "a_b"},
        {"..", "..", "item"},
        {"", "", "item"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safePathComponent(c.name, c.fallback), c.expected) << c.name.toStdString();
}

TEST(SafeNameTest, LastComponentInEitherScheme) {
    // A trailing separator gives an empty result, not the folder's name.
    const std::pair<QString, QString> cases[] = {
        {"C:\\Pictures\\a.jpg", "a.jpg"},
        {"/storage/emulated/0/DCIM/b.png", "b.png"},
        {"C:\\mixed/dir\\c", "c"},
        {"plain.txt", "plain.txt"},
        {"folder/", ""},
        {"", ""},
    };
    for (const auto& [path, last] : cases) EXPECT_EQ(lastPathComponent(path), last) << path.toStdString();
}

} // namespace

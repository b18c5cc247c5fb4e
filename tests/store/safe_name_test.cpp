#include "QtPrinters.h"

#include "store/SafeName.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

TEST(SafeNameTest, NeverAPathOfItsOwn) {
    struct Case {
        QString name, fallback, expected;
    };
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

} // namespace

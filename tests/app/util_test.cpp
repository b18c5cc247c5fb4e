// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtPrinters.h"
#include "TempDir.h"

#include "core/Errors.h"
#include "core/app/Util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// Checks the helpers that turn sizes, times and durations into text, tell file kinds by name, take
// paths apart and count files. Most tests run a table of inputs and expected texts and print the
// input on failure, so the failing row can be found. Only the counting test touches the disk,
// inside a temporary folder that goes away with it.
TEST(UtilTest, FormatFileSize) {
    // The unit and the number of decimals follow the value before rounding. 10239 bytes is 9.999
    // KB, still below 10, so it keeps two decimals and prints 10.00 KB; 1048575 bytes is still
    // below 1 MB and prints 1024 KB.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1152, "1.13 KB"}, // 1.125 rounds half up
        {1536, "1.50 KB"},
        {10 * 1024 - 1, "10.00 KB"},
        {10485760, "10.0 MB"},
        {150 * 1048576LL, "150 MB"},
        {1073741824, "1.00 GB"},
        {1048575, "1024 KB"},
        {5LL << 40, "5.00 TB"},
        {2048LL << 40, "2048 TB"}, // nothing beyond TB
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatFileSize(bytes), text) << bytes;
}

TEST(UtilTest, FormatDateTime) {
    EXPECT_EQ(formatDateTime(ItemTime()), "-");
    // Even the last minutes of year 1 count as no time; year 2 is the first that prints, without
    // padding.
    EXPECT_EQ(formatDateTime(ItemTime::fromFields(1, 12, 31, 23, 59)), "-");
    EXPECT_EQ(formatDateTime(ItemTime::fromFields(2, 1, 1)), "2-01-01 00:00");
    // Seconds are cut off, not rounded: 04:07:59.999 stays 04:07.
    EXPECT_EQ(formatDateTime(ItemTime::fromFields(2024, 3, 5, 4, 7, 59, 999)), "2024-03-05 04:07");
    // The time's own fields, not converted to this computer's zone.
    EXPECT_EQ(formatDateTime(*ItemTime::parse(u"2024-03-05 23:30:00Z")), "2024-03-05 23:30");
}

TEST(UtilTest, DurationToHMS) {
    // The hours part appears from 3600 seconds on and never turns into days, so 360000 seconds
    // gives 100 hours.
    const std::pair<qint64, const char*> cases[] = {
        {0, "00:00"},       {59, "00:59"},      {61, "01:01"},         {3599, "59:59"},
        {3600, "01:00:00"}, {3661, "01:01:01"}, {360000, "100:00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(durationToHMS(seconds), text) << seconds;
}

TEST(UtilTest, NamesAndKinds) {
    EXPECT_TRUE(isImage("PHOTO.JPG"));
    EXPECT_TRUE(isImage("a.jpeg"));
    EXPECT_TRUE(isImage("x/y.Ico"));
    // Only the last extension decides, and a bare "jpg" without a dot is no extension.
    EXPECT_FALSE(isImage("photo.jpg.enc"));
    EXPECT_FALSE(isImage("jpg"));
    EXPECT_TRUE(isVideoFile("clip.MKV"));
    EXPECT_TRUE(isVideoFile("c.mov"));
    EXPECT_FALSE(isVideoFile("c.mp3"));

    // Both kinds of slash separate; a path without one gives an empty name, not the whole text.
    const std::pair<const char*, const char*> names[] = {{"C:\\x\\y.png", "y.png"},
                                                         {"/sdcard/DCIM/a.jpg", "a.jpg"},
                                                         {"y.png", ""},
                                                         {"dir/", ""},
                                                         {"a\\b/c", "c"}};
    for (const auto& [path, name] : names)
        EXPECT_EQ(getFileName(path), name) << path;

    // The dot belongs to the extension, so a lone closing dot gives "." and not an empty text.
    const std::pair<const char*, const char*> exts[] = {
        {"a.tar.gz", ".gz"}, {"noext", ""}, {".hidden", ".hidden"}, {"dot.", "."}};
    for (const auto& [name, ext] : exts)
        EXPECT_EQ(getFileExtName(name), ext) << name;
}

TEST(UtilTest, CountFilesThroughSubFolders) {
    QTemporaryDir tmp;
    QDir().mkpath(tmp.filePath("a/b/c"));
    QDir().mkpath(tmp.filePath("empty"));
    for (const char* f : {"1", ".hidden", "a/2", "a/b/3", "a/b/c/4"})
        test::writeFile(tmp.filePath(f), "x");
    // A link to a folder is not followed (it could loop).
    QFile::link(tmp.filePath("a"), tmp.filePath("a/b/loop"));
    // Hidden files count, while folders and the link add nothing.
    EXPECT_EQ(countFiles(tmp.path()), 5);
    EXPECT_EQ(countFiles(tmp.filePath("empty")), 0);
    // A missing folder is an error, unlike an empty one, which gives 0.
    EXPECT_THROW(countFiles(tmp.filePath("missing")), FileSystemError);
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtPrinters.h"
#include "core/Errors.h"
#include "core/crypto/TextCipher.h"
#include "core/store/EncFileInfo.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// Tests how EncFileInfo decodes the encrypted JSON description of a file and writes it back into a
// row. A record starts as a stub, setPendingInfo() attaches the encrypted text with its key, and
// the first read, a setter or decode() decrypts and parses it. From then on the record counts as
// loaded, even if decoding failed. kFull and kFullFields hold the same description as text and as
// fields, and the decode cases are variations of that pair, run with a key made from text and with
// a data key.
AesKey legacyKey() {
    return std::make_shared<AesEncrypt>(QStringLiteral("1+2=3"));
}
// isDataKey() holds for this key, and texts encrypted with it start with "c3:". legacyKey() covers
// the form without that prefix.
AesKey dataKey() {
    return std::make_shared<AesEncrypt>(AesEncrypt::fromDataKey(SecureBytes(32, 0x5a)));
}

// The descriptive fields of a record, read after its decoding.
struct Fields {
    QString origPath;
    FileType fileType = FileType::na;
    QString createTime = "0000-01-01 00:00:00.000";
    qint64 fileSize = 0;
    int picH = 0, picW = 0;
    QByteArray thumbnail;
    qint64 videoDurationMs = 0;

    // Call this only after the first read: on a pending record the getters would start the
    // decoding, which may throw.
    static Fields of(const EncFileInfo& info) {
        return {info.origPath(),  info.fileType(),       info.createTime().toString(),
                info.fileSize(),  info.picH(),           info.picW(),
                info.thumbnail(), info.videoDurationMs()};
    }
    bool operator==(const Fields&) const = default;
};

// GoogleTest finds this function by its name and argument type and uses it to print both sides of
// a failed comparison. The thumbnail is shown in hex because its bytes need not be printable.
void PrintTo(const Fields& f, std::ostream* os) {
    *os << f.origPath.toStdString() << " " << int(f.fileType) << " " << f.createTime.toStdString()
        << " " << f.fileSize << " " << f.picH << "x" << f.picW
        << " thumb=" << f.thumbnail.toHex().toStdString() << " " << f.videoDurationMs;
}

// The size does not fit into 32 bits, so a narrowing conversion would be noticed. The inDirIdx of
// 3 differs from the positions that the tests put in the row.
const char* kFull =
    R"({"origFileName":"/sdcard/DCIM/a.jpg","fileType":"pic","createTime":"2024-03-05 14:07:09.250",)"
    R"("fileSize":123456789012,"picH":480,"picW":640,"thumbnail":"+/8=","videoDurationMs":1500,"inDirIdx":3})";

// "+/8=" is Base64 for the bytes fb ff and uses both "+" and "/", the two characters in which the
// URL-safe alphabet differs.
const Fields kFullFields{
    "/sdcard/DCIM/a.jpg",      FileType::pic, "2024-03-05 14:07:09.250", 123456789012, 480, 640,
    QByteArray("\xfb\xff", 2), 1500};

struct DecodeCase {
    const char* name;
    QByteArray json;
    bool fails; // the first read of a field throws
    Fields expected;
};

// Replaces one member of kFull, or removes it when given kMissing. The ordered document keeps the
// other members in their places.
QByteArray withMember(const char* member, nlohmann::json value) {
    auto doc = nlohmann::ordered_json::parse(kFull);
    if (value.is_discarded())
        doc.erase(member);
    else
        doc[member] = value;
    return QByteArray::fromStdString(doc.dump());
}

Fields fieldsWith(std::function<void(Fields&)> change) {
    Fields f = kFullFields;
    change(f);
    return f;
}

// A discarded value serves as the marker for removal, which leaves null free as a real value, as
// NameNotText needs. It must be defined before kDecodeCases, because both are initialised at run
// time in order of definition.
const nlohmann::json kMissing = nlohmann::json::value_t::discarded;

// Members are taken over one by one until the first bad one: those before it keep their values,
// that one and those after it keep the defaults. MissingSize therefore still has name, type and
// time, but no dimensions, thumbnail or duration. An unknown file type is no failure and becomes
// na. A time with an offset is converted to UTC, so 14:07 at +02:00 turns into 12:07Z.
const DecodeCase kDecodeCases[] = {
    {"Complete", kFull, false, kFullFields},
    {"UnknownKindIsNa", withMember("fileType", "doc"), false,
     fieldsWith([](Fields& f) { f.fileType = FileType::na; })},
    {"IsoTimeWithOffset", withMember("createTime", "2024-03-05T14:07:09.250+02:00"), false,
     fieldsWith([](Fields& f) { f.createTime = "2024-03-05 12:07:09.250Z"; })},
    {"EmptyThumbnail", withMember("thumbnail", ""), false,
     fieldsWith([](Fields& f) { f.thumbnail.clear(); })},
    {"MissingSize",
     withMember("fileSize", kMissing),
     true,
     {"/sdcard/DCIM/a.jpg", FileType::pic, "2024-03-05 14:07:09.250", 0, 0, 0, {}, 0}},
    {"FractionalSize",
     withMember("fileSize", 1.5),
     true,
     {"/sdcard/DCIM/a.jpg", FileType::pic, "2024-03-05 14:07:09.250", 0, 0, 0, {}, 0}},
    {"ThumbnailNotText", withMember("thumbnail", 5), true,
     fieldsWith([](Fields& f) { f.thumbnail.clear(), f.videoDurationMs = 0; })},
    {"ThumbnailNotBase64", withMember("thumbnail", "#not base64#"), true,
     fieldsWith([](Fields& f) { f.thumbnail.clear(), f.videoDurationMs = 0; })},
    {"MissingDuration", withMember("videoDurationMs", kMissing), true,
     fieldsWith([](Fields& f) { f.videoDurationMs = 0; })},
    {"UnreadableTime",
     withMember("createTime", "yesterday"),
     true,
     {"/sdcard/DCIM/a.jpg", FileType::pic, "0000-01-01 00:00:00.000", 0, 0, 0, {}, 0}},
    {"NameNotText", withMember("origFileName", nullptr), true, {}},
    {"NotAnObject", "[1,2,3]", true, {}},
    {"NotJson", "{\"origFileName\":", true, {}},
};

class DecodeTest : public ::testing::TestWithParam<std::tuple<DecodeCase, bool>> {};

TEST_P(DecodeTest, FieldsAfterFirstRead) {
    const auto& [c, useDataKey] = GetParam();
    const AesKey key = useDataKey ? dataKey() : legacyKey();
    // The row says position 2 while kFull says 3. The last check of this test shows that the row
    // wins.
    EncFileInfo info = EncFileInfo::fromRow({"id", "vault", 2, std::nullopt});
    info.setPendingInfo(encryptText(QString::fromUtf8(c.json), *key).toUtf8(), key);
    EXPECT_FALSE(info.loaded());

    if (c.fails) {
        // Reading any one field decodes the whole description, so a bad thumbnail or duration also
        // throws from fileSize().
        EXPECT_ANY_THROW(info.fileSize());
    } else {
        EXPECT_NO_THROW(info.fileSize());
    }
    // A failed decoding also drops the pending text and marks the record as loaded, so the error
    // is raised once and not on each read.
    EXPECT_TRUE(info.loaded());
    EXPECT_FALSE(info.pendingInfo());
    EXPECT_EQ(Fields::of(info), c.expected); // later reads do not throw again
    EXPECT_EQ(info.inDirIdx, 2);
}

INSTANTIATE_TEST_SUITE_P(Documents, DecodeTest,
                         ::testing::Combine(::testing::ValuesIn(kDecodeCases), ::testing::Bool()),
                         [](const auto& p) {
                             // The 13 documents with two keys give 26 tests, with names such as
                             // "MissingSize_DataKey". GoogleTest requires these names to be
                             // unique.
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "_DataKey" : "_LegacyKey");
                         });

TEST(EncFileInfoTest, StubPendingDecoded) {
    const AesKey key = dataKey();
    EncFileInfo info = EncFileInfo::fromRow({"id", "vault", std::nullopt, std::nullopt});
    // A row without a position gives -1, which keeps it apart from the valid first position 0.
    EXPECT_EQ(info.inDirIdx, -1);
    EXPECT_EQ(info.fileSize(), 0); // a stub has nothing to decode
    EXPECT_FALSE(info.loaded());

    info.setPendingInfo(encryptText(kFull, *key).toUtf8(), key);
    EXPECT_FALSE(info.loaded());
    EXPECT_EQ(info.fileSize(), 123456789012);
    EXPECT_TRUE(info.loaded());

    // A setter on a pending record decodes first, so the description does not
    // overwrite the new value later.
    EncFileInfo renamed = EncFileInfo::fromRow({"id", "vault", 0, std::nullopt});
    renamed.setPendingInfo(encryptText(kFull, *key).toUtf8(), key);
    renamed.setOrigPath("b.jpg");
    EXPECT_EQ(renamed.origPath(), "b.jpg");
    EXPECT_EQ(renamed.picW(), 640);
}

TEST(EncFileInfoTest, WrongKeyFailsTheDecoding) {
    const QByteArray text = encryptText(kFull, *dataKey()).toUtf8();
    const AesKey wrong = std::make_shared<AesEncrypt>(AesEncrypt::fromDataKey(SecureBytes(32, 0x11)));
    EncFileInfo info = EncFileInfo::fromMap(FileInfoRow{"id", "vault", 0, std::nullopt}, wrong);
    EXPECT_FALSE(info.loaded()); // a row without info stays a stub
    info.setPendingInfo(text, wrong);
    EXPECT_THROW(info.decode(), AuthenticationError);
    EXPECT_TRUE(info.loaded());
    EXPECT_TRUE(info.tryDecode()); // nothing left to decode
    EXPECT_EQ(info.origPath(), "");
    // Given a row with info, fromMap() decodes at once, so the error comes from the call itself
    // and not from a later read.
    EXPECT_THROW(EncFileInfo::fromMap({"id", "vault", 0, text}, wrong), AuthenticationError);
}

TEST(EncFileInfoTest, StoredRowHasTheMembersInOrder) {
    for (const AesKey& key : {legacyKey(), dataKey()}) {
        EncFileInfo info =
            EncFileInfo::fromMap({"id", "parent", 7, encryptText(kFull, *key).toUtf8()}, key);
        info.setVideoDurationMs(61000);
        const FileInfoRow row = info.toMap(key);
        EXPECT_EQ(row.fileID, "id");
        EXPECT_EQ(row.parentDir, "parent");
        // toMap() leaves the position column empty and puts the position into the encrypted JSON
        // instead, where it is 7 from the row and not the 3 of kFull.
        EXPECT_FALSE(row.inDirIdx);
        ASSERT_TRUE(row.info);
        EXPECT_EQ(row.info->startsWith("c3:"), key->isDataKey());

        const QByteArray json = decryptTextUtf8(*row.info, *key);
        // The default json type sorts its members by name, which would hide the order that is
        // checked here.
        const auto doc = nlohmann::ordered_json::parse(json.toStdString());
        std::vector<std::string> keys;
        for (const auto& [k, v] : doc.items())
            keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"origFileName", "fileType", "createTime",
                                                  "fileSize", "picH", "picW", "thumbnail",
                                                  "videoDurationMs", "inDirIdx"}));
        EXPECT_EQ(doc["thumbnail"], "+/8=");
        EXPECT_EQ(doc["inDirIdx"], 7);
        EXPECT_EQ(doc["createTime"], "2024-03-05 14:07:09.250");

        const EncFileInfo back = EncFileInfo::fromMap(row, key);
        Fields expected = kFullFields;
        expected.videoDurationMs = 61000;
        EXPECT_EQ(Fields::of(back), expected);
    }
}

TEST(EncFileInfoTest, NoVaultKeyIsAnError) {
    EncFileInfo info;
    // A null key is accepted at this point, and the error appears only when decoding needs the
    // key.
    info.setPendingInfo("c3:AAAA", nullptr);
    EXPECT_THROW(info.decode(), OmbrelError);
    // Writing needs a key too, even for an empty record.
    EXPECT_THROW(EncFileInfo().toMap(nullptr), OmbrelError);
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app/S.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace ombrel {
namespace {

// The placeholders of a template, sorted, with repeats.
QStringList placeholders(const QString& text) {
    // Built once, as the function runs twice for every key. The pattern takes a single digit, so
    // {10} would not be found.
    static const QRegularExpression re(QStringLiteral("\\{\\d\\}"));
    QStringList found;
    for (auto it = re.globalMatch(text); it.hasNext();) found << it.next().captured();
    // A translation may reorder its arguments: "{1} / {0}" and "{0} / {1}" both give {0}, {1},
    // while a dropped or doubled placeholder still makes the lists differ.
    found.sort();
    return found;
}

// The loaded language is state shared by the whole process, so tests that call S::load use this
// fixture, which puts English back even after a failed assertion.
class LanguageChoice : public ::testing::Test {
protected:
    void TearDown() override { S::load(QStringLiteral("en")); }
};

TEST(MessageTables, EnglishTableIsTheBuiltInTextOfEveryKey) {
    const auto english = detail::readMessageTable(QStringLiteral("en"));
    const auto& builtIn = S::builtInMessages();
    // The loop below walks the built-in keys, so a key found only in the table shows up here, as a
    // larger count.
    EXPECT_EQ(english.size(), qsizetype(builtIn.size()));
    for (const auto& [key, text] : builtIn) {
        ASSERT_TRUE(english.contains(key)) << key.toStdString();
        EXPECT_EQ(english.value(key), text) << key.toStdString();
    }
}

TEST(MessageTables, ChineseHasEveryKeyWithTheSameArguments) {
    const auto chinese = detail::readMessageTable(QStringLiteral("zh"));
    const auto english = detail::readMessageTable(QStringLiteral("en"));
    // Two empty tables would have equal counts and give the loop nothing to check, so the test
    // would pass without this.
    ASSERT_FALSE(english.isEmpty());
    EXPECT_EQ(QStringList(chinese.keyBegin(), chinese.keyEnd()).size(), english.size());
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
        ASSERT_TRUE(chinese.contains(it.key())) << it.key().toStdString();
        const QString zh = chinese.value(it.key());
        EXPECT_FALSE(zh.trimmed().isEmpty()) << it.key().toStdString();
        EXPECT_EQ(placeholders(zh), placeholders(it.value())) << it.key().toStdString();
        // A Chinese text that is the English one unchanged was forgotten, except for
        // texts made only of arguments and symbols.
        if (it.value().contains(QRegularExpression(QStringLiteral("[A-Za-z]{3}"))) &&
            !it.key().startsWith(QLatin1String("common_copyright"))) {
            // The condition wants three Latin letters in a row, so a text like "{0} / {1}" may be
            // the same in both languages.
            EXPECT_NE(zh, it.value()) << it.key().toStdString();
        }
    }
}

struct LanguageCase {
    QStringList preferred;
    // The name keeps the region although the texts do not depend on it here: zh_CN and zh_TW
    // expect the same title.
    const char* localeName;
    const char* title;
};

TEST_F(LanguageChoice, PreferredLanguagesChooseTheTable) {
    // The first preference that has a table wins: de is passed over and en-GB is taken before zh.
    // With no match, or an empty list, the result is plain en.
    const LanguageCase cases[] = {
        {{"zh-CN"}, "zh_CN", "计算器"},
        {{"zh-TW"}, "zh_TW", "计算器"},
        {{"zh-Hant-HK"}, "zh_HK", "计算器"},
        {{"zh"}, "zh", "计算器"},
        {{"fr-FR"}, "en", "Calculator"},
        {{"fr-FR", "zh-CN", "en-US"}, "zh_CN", "计算器"},
        {{"de", "en-GB", "zh"}, "en_GB", "Calculator"},
        {{"iw-IL"}, "en", "Calculator"},
        {{}, "en", "Calculator"},
    };
    for (const auto& c : cases) {
        S::load(S::pickSupported(c.preferred));
        EXPECT_EQ(S::currentLocaleName().toStdString(), c.localeName) << c.preferred.join(',').toStdString();
        // The title shows that the texts changed too, not just the reported name.
        EXPECT_EQ(S::calc_title(), QString::fromUtf8(c.title)) << c.preferred.join(',').toStdString();
    }
}

TEST(LocaleNames, CanonicalForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh-tw", "zh_TW"}, {"ZH_cn", "zh_CN"}, {"en", "en"}, {"iw-IL", "he_IL"}, {"zh-Hans", "zh"},
        {"pt-BR", "pt_BR"}, {"es-419", "es_419"},
    };
    // The std::string on the left makes this compare characters; two const char* would be compared
    // as pointers.
    for (const auto& [tag, name] : cases) EXPECT_EQ(S::localeName(QString::fromUtf8(tag)).toStdString(), name) << tag;
}

TEST_F(LanguageChoice, ALanguageWithoutTableFallsBackToTheBuiltInEnglish) {
    EXPECT_FALSE(initializeMessages(QStringLiteral("fr_FR")));
    // Loading directly skips pickSupported, which would turn fr-FR into en. The locale name
    // therefore stays fr_FR while the texts are English.
    S::load(QStringLiteral("fr-FR"));
    EXPECT_EQ(S::currentLocaleName(), QStringLiteral("fr_FR"));
    // The expected text is filled from the built-in template with the same arguments, so each key
    // is checked whatever placeholders it has.
    for (const auto& [key, english] : S::builtInMessages())
        EXPECT_EQ(S::message(english, key,
                             {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
                  detail::fillTemplate(
                      english, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST_F(LanguageChoice, ArgumentsAreFilledInBothLanguages) {
    S::load(QStringLiteral("en-US"));
    EXPECT_EQ(S::calc_copied(QStringLiteral("Infinity")), QStringLiteral("Copied 'Infinity' to your clipboard."));
    EXPECT_EQ(S::data_loc_n(2), QStringLiteral("Folder 2: "));
    EXPECT_EQ(S::vault_del_success(3, 1), QStringLiteral("Successfully deleted 3 file(s) and 1 folder(s). "));
    EXPECT_EQ(S::restore_result(5, 0, 1),
              QStringLiteral("Restored 5 file(s), 0 renamed to avoid overwriting, 1 failed."));
    // An argument that looks like a placeholder stays as it is.
    EXPECT_EQ(S::migration_progress(QStringLiteral("{1}"), 7), QStringLiteral("{1} / 7"));

    S::load(QStringLiteral("zh-TW"));
    EXPECT_EQ(S::calc_copied(QStringLiteral("Infinity")), QString::fromUtf8("复制了‘Infinity’到您的系统剪贴板。"));
    EXPECT_EQ(S::restore_result(5, 0, 1), QString::fromUtf8("已还原5个，其中0个已重命名以避免覆盖，失败1个。"));
    EXPECT_EQ(S::vault_path_items(12), QString::fromUtf8("(共12项)"));
    // The closing space is part of the text, as in the English "Folder 2: ", and is easily lost in
    // a translation.
    EXPECT_TRUE(S::data_loc_n(1).endsWith(QLatin1Char(' ')));
    EXPECT_TRUE(S::vault_del_success(1, 1).endsWith(QLatin1Char(' ')));
    EXPECT_EQ(S::common_version(), QString::fromUtf8("版本 1.5.0, 发布日期 2026/09/23"));
}

// A desktop user right-clicks: the hints that say how to pick items speak of it in
// both languages, and still of the long press that also works.
TEST_F(LanguageChoice, SelectionHintsSpeakOfTheRightClick) {
    // A function rather than a stored list, because the texts are looked up at each call and so
    // follow the language loaded last.
    const auto hints = [] {
        return QStringList{S::vault_to_decrypt_items_hint(), S::vault_to_del_items_hint(),
                           S::viewer_file_hint()};
    };
    S::load(QStringLiteral("en"));
    for (const QString& hint : hints()) {
        // Accepts "right-click" and "right click", but the match is case-sensitive, so a hint with
        // only "Right-click" fails.
        EXPECT_TRUE(hint.contains(QRegularExpression(QStringLiteral("right[- ]click"))))
            << hint.toStdString();
        EXPECT_TRUE(hint.contains(QStringLiteral("long press"))) << hint.toStdString();
    }
    S::load(QStringLiteral("zh_CN"));
    for (const QString& hint : hints()) {
        EXPECT_TRUE(hint.contains(QStringLiteral("右键单击"))) << hint.toStdString();
        EXPECT_TRUE(hint.contains(QStringLiteral("长按"))) << hint.toStdString();
    }
}

} // namespace
} // namespace ombrel

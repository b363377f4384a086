// The stored player preferences over the real preferences file.
#include "services/playback/player_preferences_service.h"
#include "support/async.h"
#include "support/test_environment.h"
#include "toolkit/preferences_store.h"

#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
using P = PlayerPreferencesService;

// Drives the static getters and setters of PlayerPreferencesService and compares them with the raw
// keys in PreferencesStore, so that a default merely read can be told from a value really written.
// The service calls are tasks, which runTask finishes before their result is checked. Some getters
// also write, so the order of reads and store checks matters throughout. SetUp starts a test with
// no preferences file, while the last test puts its own file in place and then fetches the store
// pointer again.
class PlayerPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset, the removal and the fetch keep this order: a store fetched before the file is
        // gone could still hold the previous test's values.
        PreferencesStore::resetForTesting();
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json");
        store = runTask(PreferencesStore::instance());
    }
    PreferencesStore *store = nullptr;
};

TEST_F(PlayerPreferencesTest, AFreshProfileReadsTheDefaultsAndStoresOnlyTheMigrationAndTheTextColour)
{
    // These reads come before the store checks below, because it is the reading that triggers the
    // migration and the stored text colour.
    EXPECT_EQ(runTask(P::getPreferredSubtitleLanguage()), QStringLiteral("forced"));
    EXPECT_EQ(runTask(P::getPreferredAudioLanguage()), QStringLiteral("tr"));
    EXPECT_EQ(runTask(P::getSubtitleSizePercent()), 100);
    EXPECT_EQ(runTask(P::getSubtitleFontFamily()), QStringLiteral("Roboto"));
    EXPECT_EQ(runTask(P::getSubtitleColor()).rgba(), 0xFFFFFFFFu);
    // QColor::rgba() packs alpha first, so 0x8A000000 is black with alpha 138 of 255, a little
    // over half opaque.
    EXPECT_EQ(runTask(P::getSubtitleBackgroundColor()).rgba(), 0x8A000000u);
    EXPECT_EQ(runTask(P::getSubtitleOutlineColor()).rgba(), 0xFF000000u);
    EXPECT_EQ(runTask(P::getSubtitleVerticalPosition()), 100.0);

    // Nothing in this test called a setter, so the three values checked here were written by the
    // getters above.
    EXPECT_EQ(store->getString(P::audioLangKey), QStringLiteral("tr"));
    EXPECT_EQ(store->getBool(P::audioLangMigratedKey), true);
    EXPECT_EQ(store->getString(P::subtitleColorKey), QStringLiteral("ffffffff"));
    // For these keys the default is given without being stored. A getter that began to save its
    // default would fail here, although the value it returns stays right.
    for (const QString &key : {P::subtitleLangKey, P::subtitleSizeKey, P::subtitleFontFamilyKey, P::subtitleBgColorKey,
                               P::subtitleOutlineColorKey, P::subtitleVerticalPosKey})
        EXPECT_FALSE(store->containsKey(key)) << key.toStdString();
}

TEST_F(PlayerPreferencesTest, TheAudioLanguageIsForcedToTurkishOnce)
{
    // Planted directly under the raw key while the migration flag is still absent, this stands for
    // a choice stored before the migration. The first read must replace it with "tr".
    runTask(store->setString(P::audioLangKey, QStringLiteral("en")));
    EXPECT_EQ(runTask(P::getPreferredAudioLanguage()), QStringLiteral("tr"));
    EXPECT_EQ(store->getString(P::audioLangKey), QStringLiteral("tr"));
    runTask(P::setPreferredAudioLanguage(QStringLiteral("en")));
    // Read twice on purpose: with the flag set, a choice of "en" has to survive the getter, and
    // the second read shows that the first did not overwrite it.
    EXPECT_EQ(runTask(P::getPreferredAudioLanguage()), QStringLiteral("en"));
    EXPECT_EQ(runTask(P::getPreferredAudioLanguage()), QStringLiteral("en"));
    // Empty after the migration reads as "tr", and is left as it is.
    runTask(P::setPreferredAudioLanguage(QString()));
    EXPECT_EQ(runTask(P::getPreferredAudioLanguage()), QStringLiteral("tr"));
    // The store is checked as well as the getter, since "tr" from the getter alone could mean that
    // the empty text had been replaced.
    EXPECT_EQ(store->getString(P::audioLangKey), QString());

    // A flag stored as false is no flag.
    runTask(store->setBool(P::audioLangMigratedKey, false));
    runTask(store->setString(P::audioLangKey, QStringLiteral("de")));
    // With the flag false the migration runs again, so "de" is lost to "tr" and the flag turns
    // true once more.
    EXPECT_EQ(runTask(P::getPreferredAudioLanguage()), QStringLiteral("tr"));
    EXPECT_EQ(store->getBool(P::audioLangMigratedKey), true);
}

TEST_F(PlayerPreferencesTest, ValuesAreReturnedAsStored)
{
    runTask(P::setSubtitleSizePercent(150));
    EXPECT_EQ(runTask(P::getSubtitleSizePercent()), 150);
    runTask(P::setPreferredSubtitleLanguage(QString()));
    // An empty text is a stored choice here and must not turn into the default "forced". The audio
    // language differs: there, empty reads as "tr".
    EXPECT_EQ(runTask(P::getPreferredSubtitleLanguage()), QString());
    runTask(P::setSubtitleFontFamily(QString()));
    EXPECT_EQ(runTask(P::getSubtitleFontFamily()), QString());
    runTask(P::setSubtitleVerticalPosition(163.5));
    // A place beyond the default of 100 comes back as it was given, fraction included: neither
    // clamped nor rounded.
    EXPECT_EQ(runTask(P::getSubtitleVerticalPosition()), 163.5);
    runTask(P::setSubtitleBackgroundColor(QColor::fromRgba(0x8A000000u)));
    EXPECT_EQ(store->getString(P::subtitleBgColorKey), QStringLiteral("8a000000"));
    runTask(P::setSubtitleOutlineColor(QColor::fromRgba(0x00000000u)));
    // Fully transparent black keeps its eight digits. Dropping leading zeros would leave a text
    // that no longer shows its alpha.
    EXPECT_EQ(store->getString(P::subtitleOutlineColorKey), QStringLiteral("00000000"));

    // Writes started one after another without waiting keep their order.
    auto a = P::setSubtitleSizePercent(80);
    auto b = P::setSubtitleSizePercent(120);
    auto c = P::setSubtitleSizePercent(90);
    runTask(std::move(a));
    runTask(std::move(b));
    runTask(std::move(c));
    // 90 lies between 80 and 120, so neither the smallest nor the largest value would pass for the
    // last one written.
    EXPECT_EQ(runTask(P::getSubtitleSizePercent()), 90);
}

TEST_F(PlayerPreferencesTest, ColourTexts)
{
    // An empty argb marks a text that must not read as a colour. Eight digits are alpha, red,
    // green and blue, in either letter case and with an optional "#" or "0x". Six digits leave
    // alpha at zero: "ff0000" gives 0x00FF0000, a fully transparent red.
    const struct {
        const char *text;
        std::optional<quint32> argb;
    } cases[] = {
        {"FFFF0000", 0xFFFF0000u},   {"ffff0000", 0xFFFF0000u}, {"#ffff0000", 0xFFFF0000u},
        {"0xffff0000", 0xFFFF0000u}, {"ffffff", 0x00FFFFFFu},   {"ff0000", 0x00FF0000u},
        {"zz000000", std::nullopt},  {"", std::nullopt},        {"ff 00000", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto color = P::_colorFromStorage(QString::fromLatin1(c.text));
        EXPECT_EQ(color.has_value(), c.argb.has_value()) << c.text;
        // Both sides are tested before they are dereferenced, because a failed EXPECT above does
        // not end the loop pass.
        if (color && c.argb) {
            EXPECT_EQ(color->rgba(), *c.argb) << c.text;
        }
    }
    EXPECT_EQ(P::_colorFromStorage(std::nullopt), std::nullopt);
    // The text is padded to eight lower-case digits: 0x0000000F becomes "0000000f", not "f".
    EXPECT_EQ(P::_colorToStorage(QColor::fromRgba(0x0000000Fu)), QStringLiteral("0000000f"));
    EXPECT_EQ(P::_colorToStorage(QColor::fromRgba(0xFFFFEB3Bu)), QStringLiteral("ffffeb3b"));

    // An unreadable text colour is rewritten as white; the other colours only fall back.
    runTask(store->setString(P::subtitleColorKey, QStringLiteral("zz000000")));
    runTask(store->setString(P::subtitleBgColorKey, QStringLiteral("zz000000")));
    EXPECT_EQ(runTask(P::getSubtitleColor()).rgba(), 0xFFFFFFFFu);
    // Holds only after the getter call above, which does the rewriting. The background key below
    // still has its unreadable text after its own getter has run.
    EXPECT_EQ(store->getString(P::subtitleColorKey), QStringLiteral("ffffffff"));
    EXPECT_EQ(runTask(P::getSubtitleBackgroundColor()).rgba(), 0x8A000000u);
    EXPECT_EQ(store->getString(P::subtitleBgColorKey), QStringLiteral("zz000000"));
    runTask(store->setString(P::subtitleColorKey, QStringLiteral("#FFFFEB3B")));
    EXPECT_EQ(runTask(P::getSubtitleColor()).rgba(), 0xFFFFEB3Bu);
}

// Every key with a value of another type (or a colour text that does not read): the default is
// read, the next write works, and the value it replaces is kept under key_unreadable.
TEST_F(PlayerPreferencesTest, UnreadableValuesGiveTheDefaultAndAreKeptWhenWrittenOver)
{
    // A row holds one key with a bad value, a check that the default is read, and a write to
    // replace it. The write is empty where the getter stores a value itself, as for the migration
    // flag and the text colour. A right type can still be unreadable: 1 shifted left by 40 is
    // 1099511627776, too large for a 32-bit size, and must read as 100.
    const struct {
        QString key;
        Json stored;
        std::function<bool()> readsDefault;
        std::function<void()> write;
    } cases[] = {
        {P::subtitleLangKey, 3, [] { return runTask(P::getPreferredSubtitleLanguage()) == "forced"; },
         [] { runTask(P::setPreferredSubtitleLanguage("en")); }},
        {P::audioLangMigratedKey, "yes", [] { return runTask(P::getPreferredAudioLanguage()) == "tr"; }, [] {}},
        {P::subtitleSizeKey, "big", [] { return runTask(P::getSubtitleSizePercent()) == 100; },
         [] { runTask(P::setSubtitleSizePercent(90)); }},
        {P::subtitleSizeKey, Json(std::int64_t(1) << 40), [] { return runTask(P::getSubtitleSizePercent()) == 100; },
         [] { runTask(P::setSubtitleSizePercent(90)); }},
        {P::subtitleFontFamilyKey, false, [] { return runTask(P::getSubtitleFontFamily()) == "Roboto"; },
         [] { runTask(P::setSubtitleFontFamily("Arial")); }},
        {P::subtitleColorKey, Json::array(), [] { return runTask(P::getSubtitleColor()).rgba() == 0xFFFFFFFFu; },
         [] {}}, // the getter writes white back itself
        {P::subtitleColorKey, "zz000000", [] { return runTask(P::getSubtitleColor()).rgba() == 0xFFFFFFFFu; }, [] {}},
        {P::subtitleBgColorKey, 1, [] { return runTask(P::getSubtitleBackgroundColor()).rgba() == 0x8A000000u; },
         [] { runTask(P::setSubtitleBackgroundColor(Qt::red)); }},
        {P::subtitleOutlineColorKey, "kırmızı",
         [] { return runTask(P::getSubtitleOutlineColor()).rgba() == 0xFF000000u; },
         [] { runTask(P::setSubtitleOutlineColor(Qt::red)); }},
        {P::subtitleVerticalPosKey, "x", [] { return runTask(P::getSubtitleVerticalPosition()) == 100.0; },
         [] { runTask(P::setSubtitleVerticalPosition(120.0)); }},
        {P::subtitleVerticalPosKey, nullptr, [] { return runTask(P::getSubtitleVerticalPosition()) == 100.0; },
         [] { runTask(P::setSubtitleVerticalPosition(120.0)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " = " + c.stored.dump());
        // The file holds this single key, so nothing from the previous row can affect the result.
        // The store is fetched again afterwards, as the earlier pointer belongs to the time before
        // the new file.
        TestEnvironment::writePreferencesFile(Json {{c.key.toStdString(), c.stored}});
        store = runTask(PreferencesStore::instance());
        EXPECT_TRUE(c.readsDefault());
        c.write();
        EXPECT_TRUE(store->containsKey(c.key));
        // A text is kept as it is, other types as their JSON text: "big" stays big without quotes,
        // the number 3 becomes "3" and the empty array "[]".
        EXPECT_EQ(store->getString(PreferencesStore::unreadableKey(c.key)),
                  c.stored.is_string() ? QString::fromStdString(c.stored.get<std::string>())
                                       : QString::fromStdString(c.stored.dump()));
    }
    // Stored as an integer, the subtitle place is a fine real number.
    TestEnvironment::writePreferencesFile(Json {{P::subtitleVerticalPosKey.toStdString(), 140}});
    EXPECT_EQ(runTask(P::getSubtitleVerticalPosition()), 140.0);
}

} // namespace

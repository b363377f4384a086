// The player preferences page: its load rules, what it writes when, and its two layouts, over the
// real preferences file with its view built by the navigator offscreen.
#include "screens/player_preferences/player_preferences_screen.h"
#include "services/playback/player_preferences_service.h"
#include "support/async.h"
#include "support/find_item.h"
#include "toolkit/navigator.h"
#include "toolkit/preferences_store.h"
#include "toolkit/toolkit.h"

#include <QFile>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
using P = PlayerPreferencesService;
using S = PlayerPreferencesScreenState;

// Drives the player preferences page through a real navigator and checks its state object against
// what reaches the preferences store. Each test starts with a fresh store and a navigator holding
// only a home route, so depth 1 means the page has closed and depth 2 that it is open. Values
// written to the store before the page opens are what its load reads, and later writes are checked
// only after settle() has let pending work run. A state pointer belongs to one visit: after the
// page closes, the next open() supplies a new one.
class PlayerPreferencesScreenTest : public ::testing::Test {
protected:
    QQmlEngine engine;
    Navigator nav;
    // Not owned here; SetUp fetches it anew for each test after the reset.
    PreferencesStore *store = nullptr;

    void SetUp() override
    {
        // The old instance is dropped and its file deleted before instance() runs, so no value of
        // an earlier test can be loaded. Checks that a key is absent depend on this order.
        PreferencesStore::resetForTesting();
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json");
        store = runTask(PreferencesStore::instance());
        Toolkit::prepareEngine(engine);
        nav.setEngine(&engine);
        nav.setSize(QSizeF(1280, 720));
        nav.push(Route::named(QStringLiteral("home")));
    }
    void TearDown() override
    {
        // Home stays on the stack; only the pages a failed or finished test left open are popped,
        // and settle() lets their remaining work run while the engine and navigator still exist.
        while (nav.depth() > 1)
            nav.pop();
        settle();
    }
    // Opens the page and waits until it has loaded.
    S *open(bool waitForLoad = true)
    {
        Route *route = PlayerPreferencesScreen::route();
        nav.push(route);
        auto *s = qobject_cast<S *>(route->pageState());
        if (waitForLoad) {
            EXPECT_TRUE(waitUntil([&] { return !s->loading(); }));
        }
        return s;
    }
    QQuickItem *item(const char *name) const
    {
        // Searches the current page only, so a name used by a page lower in the stack is not
        // found. Null without a current page.
        return nav.current() ? findInTree(nav.current()->item(), QString::fromLatin1(name)) : nullptr;
    }
    // Waits for the write to finish, so a page opened on the next line already loads the new
    // value.
    void set(const QString &key, const QString &value) { runTask(store->setString(key, value)); }
};

TEST_F(PlayerPreferencesScreenTest, LoadingNormalisesLimitsAndWritesBackOnlyAnUnknownAudioCode)
{
    // Each row holds the stored values, then what the page must show, then the audio code left in
    // the store. A size is limited to 80 to 120: 150 shows as 120 and 50 as 80. An unknown
    // subtitle code falls back to "forced", an unknown audio code to "tr". "eng" shows as "en" yet
    // stays "eng" in the store, because it is known.
    const struct {
        const char *name;
        const char *subtitle;
        const char *audio;
        int size;
        const char *family;
        const char *shownSubtitle;
        const char *shownAudio;
        int shownSize;
        const char *shownFamily;
        const char *storedAudio;
    } cases[] = {
        {"three-letter codes", "tur", "eng", 150, "Arial", "tr", "en", 120, "Arial", "eng"},
        {"unknown codes and family", "xx", "xx", 50, "Papyrus", "forced", "tr", 80, "Roboto", "tr"},
        {"upper case is not normalised", "TUR", "ENG", 100, "Times New Roman", "forced", "tr", 100, "Times New Roman",
         "tr"},
        {"choices as they are", "pt", "ja", 120, "Comic Sans MS", "pt", "ja", 120, "Comic Sans MS", "ja"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before every load, so the expectations hold for a store already marked as migrated.
        runTask(store->setBool(P::audioLangMigratedKey, true));
        set(P::subtitleLangKey, QString::fromLatin1(c.subtitle));
        set(P::audioLangKey, QString::fromLatin1(c.audio));
        runTask(store->setInt(P::subtitleSizeKey, c.size));
        set(P::subtitleFontFamilyKey, QString::fromLatin1(c.family));
        S *s = open();
        EXPECT_EQ(s->subtitleLanguage(), QString::fromLatin1(c.shownSubtitle));
        EXPECT_EQ(s->audioLanguage(), QString::fromLatin1(c.shownAudio));
        EXPECT_EQ(s->sizePercent(), c.shownSize);
        EXPECT_EQ(s->fontFamily(), QString::fromLatin1(c.shownFamily));
        // Nothing but an unknown audio code is written back.
        EXPECT_EQ(store->getString(P::subtitleLangKey), QString::fromLatin1(c.subtitle));
        EXPECT_EQ(store->getString(P::audioLangKey), QString::fromLatin1(c.storedAudio));
        EXPECT_EQ(store->getInt(P::subtitleSizeKey), c.size);
        EXPECT_EQ(store->getString(P::subtitleFontFamilyKey), QString::fromLatin1(c.family));
        // The page has to close before the next row, since the values are read when a page loads.
        nav.pop();
        settle();
    }
    // "eng" is shown as "İngilizce" in the drop-down.
    runTask(store->setBool(P::audioLangMigratedKey, true));
    set(P::audioLangKey, QStringLiteral("eng"));
    S *s = open();
    // value() yields an empty string for an index out of range, so a failed lookup shows up as a
    // mismatch instead of an invalid access.
    EXPECT_EQ(s->audioLanguageLabels().value(s->audioLanguageIndex()), QStringLiteral("İngilizce"));
    EXPECT_EQ(s->subtitleLanguageLabels().size(), 13);
    EXPECT_EQ(s->audioLanguageLabels().size(), 12);
}

TEST_F(PlayerPreferencesScreenTest, AClosedPageDropsItsValuesButStillStoresTurkishForAnUnknownAudioCode)
{
    runTask(store->setBool(P::audioLangMigratedKey, true));
    set(P::audioLangKey, QStringLiteral("xx"));
    // Pushed by hand because open() would wait for the load, and this test needs the page while it
    // is still loading.
    Route *route = PlayerPreferencesScreen::route();
    nav.push(route);
    QPointer<S> s = qobject_cast<S *>(route->pageState());
    EXPECT_TRUE(s->loading());
    ASSERT_TRUE(item("preferencesHeader"));
    EXPECT_FALSE(item("preferencesHeader")->isVisible()); // no way back while loading
    nav.pop();                                            // before the load's turn
    settle();
    // The load carries on after the pop, and its correction from "xx" to "tr" must still reach the
    // store.
    EXPECT_EQ(store->getString(P::audioLangKey), QStringLiteral("tr"));
}

TEST_F(PlayerPreferencesScreenTest, PicksAreWrittenAtOnceTheSizeOnlyByApplyOrReset)
{
    S *s = open();
    ASSERT_TRUE(item("preferencesHeader"));
    EXPECT_TRUE(item("preferencesHeader")->isVisible());
    // Picks go by position in the lists: subtitle entry 1 is stored as "tr" and audio entry 2 as
    // "de", so reordering either list changes what these calls store.
    s->pickSubtitleLanguage(1);
    s->pickAudioLanguage(2);
    s->pickFontFamily(QStringLiteral("Open Sans"));
    // Alpha comes first, both in the number and in the stored text of eight lowercase hex digits.
    s->pickTextColor(QColor::fromRgba(0xFFF44336u));
    s->pickBackgroundColor(QColor::fromRgba(0x00000000u));
    s->moveSizeSlider(117.6);
    settle();
    // The slider's 117.6 is rounded to 118, and the preview scales a base of 40 by it, giving
    // 47.2.
    EXPECT_EQ(s->sizePercent(), 118);
    EXPECT_EQ(s->previewFontSize(), 118 / 100.0 * 40);
    // The picked background has alpha 0, which counts as none.
    EXPECT_FALSE(s->previewHasBackground());
    EXPECT_EQ(store->getString(P::subtitleLangKey), QStringLiteral("tr"));
    EXPECT_EQ(store->getString(P::audioLangKey), QStringLiteral("de"));
    EXPECT_EQ(store->getString(P::subtitleFontFamilyKey), QStringLiteral("Open Sans"));
    EXPECT_EQ(store->getString(P::subtitleColorKey), QStringLiteral("fff44336"));
    EXPECT_EQ(store->getString(P::subtitleBgColorKey), QStringLiteral("00000000"));
    // Asks for the key itself, since reading a value could not tell a size never written from a
    // default.
    EXPECT_FALSE(store->containsKey(P::subtitleSizeKey));
    // The back arrow drops the slider change; the rest stays stored.
    s->back();
    settle();
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_FALSE(store->containsKey(P::subtitleSizeKey));

    // A stored 150 shows as 120, and "Uygula ve Kapat" stores 120 with the loaded outline.
    runTask(store->setInt(P::subtitleSizeKey, 150));
    set(P::subtitleOutlineColorKey, QStringLiteral("00000000"));
    s = open();
    EXPECT_EQ(s->sizePercent(), 120);
    EXPECT_FALSE(s->previewHasOutline());
    EXPECT_EQ(item("sizeLabel")->property("text").toString(), QStringLiteral("120%"));
    s->_applyAndClose();
    settle();
    EXPECT_EQ(nav.depth(), 1);
    // Applying writes the limited size on show, replacing the stored 150; the transparent outline
    // must come back unchanged, not as the opaque default.
    EXPECT_EQ(store->getInt(P::subtitleSizeKey), 120);
    EXPECT_EQ(store->getString(P::subtitleOutlineColorKey), QStringLiteral("00000000"));
    EXPECT_EQ(store->getString(P::subtitleFontFamilyKey), QStringLiteral("Open Sans"));

    // "Sıfırla" writes the five defaults, leaves the languages and stays open.
    s = open();
    // Unlike the slider, a reset is stored without applying, and the preview follows at once: the
    // outline, transparent until now, is visible again at the end.
    s->_resetToDefaults();
    settle();
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_EQ(store->getInt(P::subtitleSizeKey), 100);
    EXPECT_EQ(store->getString(P::subtitleFontFamilyKey), QStringLiteral("Roboto"));
    EXPECT_EQ(store->getString(P::subtitleColorKey), QStringLiteral("ffffffff"));
    EXPECT_EQ(store->getString(P::subtitleBgColorKey), QStringLiteral("8a000000"));
    EXPECT_EQ(store->getString(P::subtitleOutlineColorKey), QStringLiteral("ff000000"));
    EXPECT_EQ(store->getString(P::subtitleLangKey), QStringLiteral("tr"));
    EXPECT_EQ(store->getString(P::audioLangKey), QStringLiteral("de"));
    EXPECT_TRUE(s->previewHasOutline());
}

TEST_F(PlayerPreferencesScreenTest, TwoColumnsFrom900PixelsOn)
{
    // The two widths sit on either side of the switch, so a limit off by one pixel fails one of
    // them.
    for (const int width : {899, 900}) {
        SCOPED_TRACE(width);
        // The size is set before the page is pushed, so each layout is built at its width and not
        // reached by resizing.
        nav.setSize(QSizeF(width, 700));
        open();
        QQuickItem *left = item("subtitleColumn");
        QQuickItem *right = item("previewColumn");
        ASSERT_TRUE(left && right);
        if (width >= 900) {
            // Side by side, the preview keeps a fixed 340 and the page margin is 48; stacked, the
            // margin is 20 and the preview lies below. The strict comparisons also demand a gap
            // between the columns.
            EXPECT_EQ(right->width(), 340);
            EXPECT_EQ(left->x(), 48);
            EXPECT_EQ(right->y(), left->y());
            EXPECT_GT(right->x(), left->x() + left->width());
        } else {
            EXPECT_EQ(left->x(), 20);
            EXPECT_EQ(right->x(), 20);
            EXPECT_GT(right->y(), left->y() + left->height());
        }
        nav.pop();
        settle();
    }
}
} // namespace

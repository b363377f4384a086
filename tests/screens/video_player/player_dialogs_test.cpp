// The player page's track and speed dialogs, the subtitle it draws itself, placing mode and the
// style sheet, over the fake libmpv and the real preferences file.
#include "player_page_fixture.h"
#include "screens/video_player/player_dialogs.h"
#include "services/playback/player_preferences_service.h"
#include "support/qml_scene.h"
#include "toolkit/preferences_store.h"

#include <QFile>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <memory>

namespace {
using V = VideoPlayerScreenState;

// Tests what the player page does around its dialogs. A test opens a page, feeds it by emitting
// the player's streams, calls the page or the state of the route on top, and then compares three
// records: the page's own values, the commands logged by the fake player and the keys in the
// preferences store. The log has to be cleared before the action whose commands are compared.
// Because dialogs and the sheet are routes above the page, dialog() and sheet() answer from the
// current route and are null once it changes. A derived fixture repeats this in a window with real
// clicks and keys.
class PlayerDialogsTest : public PlayerPageTest {
protected:
    void SetUp() override
    {
        PlayerPageTest::SetUp();
        // The old store instance is dropped and its file deleted before the store is asked for
        // again, so values saved by an earlier test cannot show up in containsKey() or
        // getDouble().
        PreferencesStore::resetForTesting();
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json");
        store = runTask(PreferencesStore::instance());
    }
    PreferencesStore *store = nullptr;

    // Language comes before title here, but MpvTrack is filled with the title first. Both are
    // optional strings, so swapping them by mistake would still compile.
    static MpvTrack track(int id, const char *type, std::optional<QString> lang, std::optional<QString> title = {})
    {
        return MpvTrack {id, QString::fromLatin1(type), std::move(title), std::move(lang)};
    }
    // A page with two audio tracks and two subtitle tracks, subtitles off.
    VideoPlayerScreenState *openWithTracks()
    {
        auto *s = open(movie());
        EXPECT_TRUE(started());
        // The lists are built so that position and id differ: the second subtitle has index 1 but
        // id 5. Its missing language and title force the numbered fallback name, while the second
        // audio track has a code but no title.
        emit player()->tracksStream({{track(1, "audio", QStringLiteral("tur"), QStringLiteral("Türkçe")),
                                      track(2, "audio", QStringLiteral("eng"))},
                                     {track(3, "sub", QStringLiteral("tur")), track(5, "sub", std::nullopt)}});
        return s;
    }
    PlayerChoiceDialogState *dialog() const
    {
        // qobject_cast gives null when the top route holds another kind of state, so tests use
        // this both to reach a dialog and to check that none is open.
        return nav.current() ? qobject_cast<PlayerChoiceDialogState *>(nav.current()->pageState()) : nullptr;
    }
    SubtitleStyleSheetState *sheet() const
    {
        return nav.current() ? qobject_cast<SubtitleStyleSheetState *>(nav.current()->pageState()) : nullptr;
    }
    QStringList subtitleCalls() const
    {
        QStringList out;
        for (const QString &a : mpvActions())
            if (a.startsWith(QLatin1String("set sid")) || a.startsWith(QLatin1String("set sub-visibility")))
                out << a;
        return out;
    }
};

TEST(TrackDisplayName, TitleFirstThenCodeThenFallback)
{
    const std::optional<QString> none;
    // The title is trimmed and tried first, the language next, the fallback last. Language codes
    // are matched without regard to case or outer spaces: " ger " gives Almanca. A tag that
    // matches nothing is returned as it came, so " xx " keeps its spaces, while a blank one leads
    // to the fallback.
    const struct {
        std::optional<QString> title;
        std::optional<QString> lang;
        const char *expected;
    } cases[] = {
        {QStringLiteral("  English "), none, "İngilizce"},
        {QStringLiteral("eng"), none, "İngilizce"}, // a title is tried as a code too
        {QStringLiteral("Commentary"), QStringLiteral("eng"), "Commentary"},
        {QStringLiteral(" Yorum "), none, "Yorum"}, // trimmed, case kept
        {QStringLiteral("Forced"), none, "Forced"},
        {QStringLiteral("FORCED"), QStringLiteral("tur"), "Forced"},
        {QStringLiteral("   "), QStringLiteral("tur"), "Türkçe"}, // a blank title tells nothing
        {none, QStringLiteral("ENG"), "İngilizce"},
        {none, QStringLiteral(" ger "), "Almanca"},
        {none, QStringLiteral("pt-BR"), "pt-BR"},
        {none, QStringLiteral(" xx "), " xx "}, // the tag itself, untrimmed
        {none, QStringLiteral("  "), "Ses Parçası 2"},
        {none, none, "Ses Parçası 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.value_or("<none>").toStdString() + " / " + c.lang.value_or("<none>").toStdString());
        EXPECT_EQ(V::_formatTrackDisplayName(c.title, c.lang, QStringLiteral("Ses Parçası 2")),
                  QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(V::languageTableSize(), 77);
    // An unknown code adds an empty string, which is removed below, and two codes with the same
    // name collapse into one entry. The size is 34 only if the 34 codes have 34 different names.
    QSet<QString> names;
    for (const char *code :
         {"tr", "en", "de", "fr", "es", "it", "ar", "ru", "ja", "ko", "zh", "pt", "nl", "pl", "hi", "sv", "no",
          "da", "fi", "el", "he", "th", "vi", "id", "ms", "uk", "ro", "hu", "cs", "sk", "bg", "hr", "sr", "sl"})
        names.insert(V::_languageCodeToTurkishName(QString::fromLatin1(code)).value_or(QString()));
    names.remove(QString());
    EXPECT_EQ(names.size(), 34);
    // ISO 639-2 has two codes for Slovak, slo and slk; slo is easily mistaken for Slovenian, which
    // is slv.
    EXPECT_EQ(V::_languageCodeToTurkishName(QStringLiteral("SLO")), QStringLiteral("Slovakça"));
    EXPECT_EQ(V::_languageCodeToTurkishName(QStringLiteral("slk")), QStringLiteral("Slovakça"));
    // Region tags are not cut down to their language, which is why pt-BR above is shown as it
    // stands.
    EXPECT_EQ(V::_languageCodeToTurkishName(QStringLiteral("tr-TR")), std::nullopt);
}

TEST_F(PlayerDialogsTest, TheSpeedDialogListsSevenRowsMarksTheCurrentOneAndSetsTheSpeed)
{
    auto *s = open(movie());
    ASSERT_TRUE(started());
    s->openPlaybackSpeedSelector();
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->title(), QStringLiteral("Oynatma hızı"));
    EXPECT_EQ(dialog()->dialogWidth(), 280);
    EXPECT_EQ(dialog()->rows(),
              (QStringList {QStringLiteral("0.5×"), QStringLiteral("0.75×"), QStringLiteral("1× (Normal)"),
                            QStringLiteral("1.25×"), QStringLiteral("1.5×"), QStringLiteral("1.75×"),
                            QStringLiteral("2.0×")}));
    EXPECT_EQ(dialog()->currentRow(), 2);
    EXPECT_FALSE(dialog()->offersStyle());
    fake.clearLog();
    // Rows count from 0: 0.5, 0.75, 1, 1.25, 1.5, so row 4 sends 1.5.
    dialog()->choose(4);
    EXPECT_EQ(matching(QStringLiteral("set speed")), QStringList {QStringLiteral("set speed=1.5")});
    EXPECT_EQ(s->playbackSpeed(), 1.5);
    // Closing may take a moment. The result of the wait is not checked because the expectation
    // after it reports a dialog that stayed open.
    waitUntil([&] { return nav.current()->pageState() == s; });
    EXPECT_EQ(nav.current()->pageState(), s); // closed

    s->openPlaybackSpeedSelector();
    EXPECT_EQ(dialog()->currentRow(), 4);
    dialog()->close(); // outside or "Kapat": no change
    settle();
    EXPECT_EQ(s->playbackSpeed(), 1.5);
    EXPECT_FALSE(store->containsKey(QStringLiteral("speed")));
}

TEST_F(PlayerDialogsTest, TrackDialogsShowDisplayNamesAndWarnWhenThereAreNoTracks)
{
    auto *s = open(movie());
    ASSERT_TRUE(started());
    s->openAudioTrackSelector();
    EXPECT_FALSE(dialog());
    EXPECT_EQ(snacks.text(), QStringLiteral("Videoda ses izlemi bulunamadı"));
    EXPECT_EQ(snacks.background().rgba(), 0xFFFF9800u);
    EXPECT_EQ(snacks.current().durationMs, 4000);
    s->openSubtitleSelector();
    EXPECT_FALSE(dialog());
    EXPECT_EQ(snacks.text(), QStringLiteral("Videoda altyazı bulunamadı"));
    nav.pop();
    settle();

    s = openWithTracks();
    s->openAudioTrackSelector();
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->title(), QStringLiteral("Ses Parçası Seçimi"));
    EXPECT_EQ(dialog()->dialogWidth(), 350);
    EXPECT_EQ(dialog()->rows(), (QStringList {QStringLiteral("Türkçe"), QStringLiteral("İngilizce")}));
    EXPECT_EQ(dialog()->currentRow(), 0);
    fake.clearLog();
    dialog()->choose(1);
    EXPECT_EQ(matching(QStringLiteral("set aid")), QStringList {QStringLiteral("set aid=2")});
    EXPECT_EQ(s->selectedAudioIndex(), 1);
    settle();
    // With two audio tracks the valid indexes are 0 and 1; a call on either side of that range
    // must neither send a command nor move the selection.
    s->_changeAudioTrack(2); // out of range
    s->_changeAudioTrack(-1);
    EXPECT_EQ(count(QStringLiteral("set aid=2")), 1);
    EXPECT_EQ(s->selectedAudioIndex(), 1);

    s->openSubtitleSelector();
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->title(), QStringLiteral("Altyazı Seçimi"));
    // The off row pushes the tracks down by one, so a dialog row is the selected index plus 1, and
    // index -1 lands on row 0. The name Altyazı 2 comes from the track's place in the list, not
    // from its id 5.
    EXPECT_EQ(dialog()->rows(),
              (QStringList {QStringLiteral("Altyazı Kapalı"), QStringLiteral("Türkçe"), QStringLiteral("Altyazı 2")}));
    // The Turkish audio matched and no subtitle is forced, so subtitles stay off: row 0.
    EXPECT_EQ(s->selectedSubtitleIndex(), -1);
    EXPECT_EQ(dialog()->currentRow(), 0);
    EXPECT_TRUE(dialog()->offersStyle());
}

TEST_F(PlayerDialogsTest, ChoosingASubtitleHidesLibmpvsOwnAndTheTextFollowsPositionReports)
{
    auto *s = openWithTracks();
    reportSubText("Merhaba dünya");
    fake.clearLog();
    s->openSubtitleSelector();
    dialog()->choose(2); // the second track
    // Row 2 is index 1, whose id is 5. Visibility is switched off because the page draws the text,
    // and libmpv would otherwise draw it a second time.
    EXPECT_EQ(subtitleCalls(), (QStringList {QStringLiteral("set sid=5"), QStringLiteral("set sub-visibility=no")}));
    EXPECT_EQ(s->selectedSubtitleIndex(), 1);
    // Only from the next position report on (none while paused).
    EXPECT_FALSE(s->subtitleBoxVisible());
    emit player()->positionStream(2000);
    EXPECT_EQ(s->currentSubtitleTextOrEmpty(), QStringLiteral("Merhaba dünya"));
    EXPECT_TRUE(s->subtitleBoxVisible());
    // Between cues the text is empty: nothing is drawn, not an empty box.
    reportSubText("");
    emit player()->positionStream(3000);
    // An empty text still counts as having one; the box needs text that is not empty. Turning
    // subtitles off is different: there hasSubtitleText() becomes false.
    EXPECT_TRUE(s->hasSubtitleText());
    EXPECT_FALSE(s->subtitleBoxVisible());
    reportSubText("İkinci");
    emit player()->positionStream(4000);
    settle();

    fake.clearLog();
    s->openSubtitleSelector();
    EXPECT_EQ(dialog()->currentRow(), 2);
    dialog()->choose(0); // "Altyazı Kapalı"
    // Only the page stops drawing: libmpv keeps the track, and draws no subtitle itself.
    EXPECT_EQ(subtitleCalls(), QStringList {});
    EXPECT_EQ(s->selectedSubtitleIndex(), -1);
    EXPECT_FALSE(s->hasSubtitleText()); // at once
    emit player()->positionStream(5000);
    EXPECT_FALSE(s->hasSubtitleText());
    settle();
    s->openSubtitleSelector();
    EXPECT_EQ(dialog()->currentRow(), 0);
    dialog()->close();
    settle();

    fake.clearLog();
    // Two tracks and -1 for off make -1 to 1 the valid range; 2 and -2 are the nearest values
    // outside it.
    s->_changeSubtitleTrack(2);
    s->_changeSubtitleTrack(-2);
    EXPECT_TRUE(subtitleCalls().isEmpty());
}

TEST_F(PlayerDialogsTest, PlacingModeClampsTheDragStoresThePlaceAndEndsByBadgeOrClick)
{
    auto *s = openWithTracks();
    EXPECT_EQ(s->subtitleVerticalPosition(), 100);
    s->dragSubtitle(-50); // not in placing mode
    EXPECT_EQ(s->subtitleVerticalPosition(), 100);

    s->startSubtitlePlacing();
    EXPECT_TRUE(s->subtitleDragMode());
    // A negative drag raises the position: 100 + 30 = 130. The next one would reach 1130 and stops
    // at 500; later, 500 - 2000 stops at 20.
    s->dragSubtitle(-30); // up
    EXPECT_EQ(s->subtitleVerticalPosition(), 130);
    s->dragSubtitle(-1000);
    EXPECT_EQ(s->subtitleVerticalPosition(), 500);
    EXPECT_FALSE(store->containsKey(PlayerPreferencesService::subtitleVerticalPosKey)); // only at the end
    s->endSubtitleDrag();
    waitUntil([&] { return store->getDouble(PlayerPreferencesService::subtitleVerticalPosKey) == 500.0; });
    EXPECT_EQ(store->getDouble(PlayerPreferencesService::subtitleVerticalPosKey), 500.0);
    s->dragSubtitle(2000);
    EXPECT_EQ(s->subtitleVerticalPosition(), 20);
    s->endSubtitleDrag();
    waitUntil([&] { return store->getDouble(PlayerPreferencesService::subtitleVerticalPosKey) == 20.0; });
    EXPECT_EQ(store->getDouble(PlayerPreferencesService::subtitleVerticalPosKey), 20.0);
    EXPECT_TRUE(s->subtitleDragMode()); // a drag does not end it

    s->dragSubtitle(-60);
    // No endSubtitleDrag() comes before this, so applying has to store the place itself: 20 + 60 =
    // 80. The click further down does the same with 80 + 10 = 90.
    s->applySubtitlePlacing(); // "Uygula"
    waitUntil([&] {
        return !s->subtitleDragMode() && store->getDouble(PlayerPreferencesService::subtitleVerticalPosKey) == 80.0;
    });
    EXPECT_FALSE(s->subtitleDragMode());
    EXPECT_EQ(store->getDouble(PlayerPreferencesService::subtitleVerticalPosKey), 80.0);

    // A click on the box ends placing mode too, as its hint says.
    s->startSubtitlePlacing();
    s->dragSubtitle(-10);
    s->subtitleBoxClicked();
    waitUntil([&] {
        return !s->subtitleDragMode() && store->getDouble(PlayerPreferencesService::subtitleVerticalPosKey) == 90.0;
    });
    EXPECT_FALSE(s->subtitleDragMode());
    EXPECT_EQ(store->getDouble(PlayerPreferencesService::subtitleVerticalPosKey), 90.0);
}

TEST_F(PlayerDialogsTest, TheStyleSheetChangesThePageOnlyAndResetReturnsToTheStoredStyle)
{
    auto *s = openWithTracks();
    s->openSubtitleSelector();
    ASSERT_TRUE(dialog());
    Route *subtitleDialog = nav.current();
    dialog()->openStyle();
    ASSERT_TRUE(sheet()); // the subtitle dialog went first
    EXPECT_FALSE(subtitleDialog->isMounted());
    // The three routes are the first one, the page and the sheet; a dialog still present would
    // make four.
    EXPECT_EQ(nav.depth(), 3);
    EXPECT_EQ(sheet()->player(), s);

    fake.clearLog();
    // The size is a percentage of 40: 120 gives 48, and the 90 stored further down gives 36.
    s->setSubtitleSizeFromSheet(120);
    EXPECT_EQ(s->subtitleFontSize(), 48);
    EXPECT_EQ(s->subtitleSizePercent(), 120);
    s->setSubtitleFontFamilyFromSheet(QStringLiteral("Open Sans"));
    s->setSubtitleTextColorFromSheet(QColor::fromRgba(0xFFFFEB3Bu));
    s->setSubtitleBackgroundColorFromSheet(QColor::fromRgba(0x00000000u));
    EXPECT_EQ(s->subtitleFontFamily(), QStringLiteral("Open Sans"));
    EXPECT_EQ(s->subtitleTextColor().rgba(), 0xFFFFEB3Bu);
    EXPECT_EQ(s->subtitleBackgroundColor().rgba(), 0u);
    settle();
    EXPECT_TRUE(matching(QStringLiteral("set sub")).isEmpty()); // nothing sent to libmpv
    for (const QString &key :
         {PlayerPreferencesService::subtitleSizeKey, PlayerPreferencesService::subtitleFontFamilyKey,
          PlayerPreferencesService::subtitleColorKey, PlayerPreferencesService::subtitleBgColorKey})
        EXPECT_FALSE(store->containsKey(key)) << key.toStdString();

    // "Sıfırla" reads the stored style again and puts the subtitle back to 100.
    runTask(PlayerPreferencesService::setSubtitleSizePercent(90));
    runTask(PlayerPreferencesService::setSubtitleFontFamily(QStringLiteral("Papyrus")));
    runTask(PlayerPreferencesService::setSubtitleColor(QColor::fromRgba(0xFF00BCD4u)));
    runTask(PlayerPreferencesService::setSubtitleVerticalPosition(300));
    // The drag below puts the page at 140 while the store holds 300, and neither may survive: the
    // reset brings both to 100.
    s->startSubtitlePlacing();
    s->dragSubtitle(-40);
    s->resetSubtitleStyle();
    ASSERT_TRUE(waitUntil([&] { return s->subtitleVerticalPosition() == 100; }));
    waitUntil([&] {
        return s->subtitleFontSize() == 36 && s->subtitleTextColor().rgba() == 0xFF00BCD4u
               && store->getDouble(PlayerPreferencesService::subtitleVerticalPosKey) == 100.0;
    });
    EXPECT_DOUBLE_EQ(s->subtitleFontSize(), 36);
    EXPECT_EQ(s->subtitleFontFamily(), QStringLiteral("Roboto")); // not offered
    EXPECT_EQ(s->subtitleTextColor().rgba(), 0xFF00BCD4u);
    // No background colour was stored, so the reset gives the default, black at alpha 0x8A, in
    // place of the fully transparent one set from the sheet.
    EXPECT_EQ(s->subtitleBackgroundColor().rgba(), 0x8A000000u);
    EXPECT_EQ(store->getDouble(PlayerPreferencesService::subtitleVerticalPosKey), 100.0);
    EXPECT_TRUE(sheet()); // stays open

    // "Altyazı Konumunu Ayarla" turns placing mode on and closes the sheet.
    s->applySubtitlePlacing();
    // Placing mode was ended just before, so the flag checked next can only come from the sheet.
    sheet()->startPlacing();
    EXPECT_TRUE(s->subtitleDragMode());
    waitUntil([&] { return nav.current()->pageState() == s; });
    EXPECT_EQ(nav.current()->pageState(), s);

    // The next page starts again from the stored style.
    nav.pop();
    settle();
    prefs.subtitleSizePercent = 100;
    prefs.subtitleFontFamily = QStringLiteral("Roboto");
    auto *next = open(movie());
    ASSERT_TRUE(started());
    EXPECT_EQ(next->subtitleFontSize(), 40);
    EXPECT_EQ(next->subtitleFontFamily(), QStringLiteral("Roboto"));
    EXPECT_FALSE(next->subtitleDragMode());
}

TEST_F(PlayerDialogsTest, ADialogLeftOpenGoesWithItsPage)
{
    auto *s = openWithTracks();
    s->openSubtitleSelector();
    QPointer<Route> d = nav.current();
    ASSERT_NE(d->pageState(), s);
    // The page is taken out from under its dialog, so the depth has to fall from 3 to 1, not to 2.
    // The dialog's route may be deleted or just unmounted by then; the QPointer allows both.
    nav.removeRoute(Route::of(s));
    waitUntil([&] { return nav.depth() == 1 && (!d || !d->isMounted()); });
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_TRUE(!d || !d->isMounted());
}
// The page with its dialogs drawn in a window (offscreen), driven by real clicks and keys.
class PlayerDialogKeysTest : public PlayerDialogsTest {
protected:
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    int frames = 0;

    void SetUp() override
    {
        PlayerDialogsTest::SetUp();
        engine = std::make_unique<QQmlEngine>();
        Toolkit::prepareEngine(*engine);
        window = std::make_unique<QQuickWindow>();
        window->resize(1280, 720);
        // The navigator needs its engine, parent item and size before show() pushes a route, or
        // the page's view would have nowhere to be drawn.
        nav.setEngine(engine.get());
        nav.setParentItem(window->contentItem());
        nav.setSize(QSizeF(1280, 720));
        // Using the window as context ends the connection with the window, so the lambda cannot
        // touch the counter through a fixture that is gone.
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [this] { ++frames; });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The base fixture is torn down while the window still exists, then the navigator lets go
        // of the content item before the window is deleted. The engine goes last because the items
        // in the window were made with it.
        PlayerDialogsTest::TearDown();
        nav.setParentItem(nullptr);
        window.reset();
        engine.reset();
    }
    // The page's own view, as the route table opens it.
    VideoPlayerScreenState *show(VideoPlayerArgs args)
    {
        Route *route = VideoPlayerNavigation::route([&] { return VideoPlayerScreenState::page(std::move(args)); });
        nav.push(route);
        state = qobject_cast<VideoPlayerScreenState *>(route->pageState());
        return state;
    }
    QQuickItem *item(const char *name) const
    {
        return qobject_cast<QQuickItem *>(findNamed(window->contentItem(), QString::fromLatin1(name)));
    }
    // Returns false for a missing or hidden item, so a test can stop there. True means the click
    // was sent to the item's centre, not that the item reacted.
    bool click(const char *name)
    {
        QQuickItem *i = item(name);
        if (!i || !i->isVisible())
            return false;
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
        return true;
    }
    // A few frames drawn: whatever waited for the next frame has run.
    bool framesDrawn(int n = 3)
    {
        // The goal counts from the frames already drawn. An idle window draws nothing new, so each
        // poll asks for an update; without it the count could stand still until the time runs out.
        const int until = frames + n;
        return waitUntil(
            [&] {
                window->update();
                return frames >= until;
            },
            3000);
    }
};

// From the subtitle dialog to the style sheet: the closing dialog does not give the keyboard back
// to the page under the sheet. Space, the arrows and F reach the sheet, not the video; once the
// sheet closes they are the page's again.
TEST_F(PlayerDialogKeysTest, KeysUnderTheStyleSheetDoNotReachTheVideo)
{
    auto *s = show(movie());
    ASSERT_TRUE(s);
    ASSERT_TRUE(started());
    emit player()->tracksStream({{track(1, "audio", QStringLiteral("tur"))}, {track(3, "sub", QStringLiteral("tur"))}});
    emit player()->durationStream(1200000);
    // Playing at 60 s of 1200 s, the page has something to do for Space and for both arrows, so a
    // key that leaked through would show up in the log.
    emit player()->positionStream(60000);
    emit player()->playingStream(true);
    ASSERT_TRUE(s->isPlaying());
    ASSERT_TRUE(framesDrawn());
    ASSERT_TRUE(item("keyboardFocus") && item("keyboardFocus")->hasActiveFocus());

    ASSERT_TRUE(click("subtitleButton"));
    ASSERT_TRUE(waitUntil([&] { return dialog() && item("styleSettingsAction"); }, 3000));
    ASSERT_TRUE(framesDrawn());
    fake.clearLog();
    QTest::keyClick(window.get(), Qt::Key_Space); // the dialog's too
    settle();
    EXPECT_TRUE(matching(QStringLiteral("set pause")).isEmpty());
    ASSERT_TRUE(click("styleSettingsAction"));
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }, 3000));
    ASSERT_TRUE(framesDrawn()); // the closed dialog's hook runs after the next frame
    EXPECT_TRUE(item("subtitleStyleSheet")->hasActiveFocus());
    // The window manager's calls are not cleared here, so the number made so far is kept and
    // compared after the keys.
    const int fullScreenCalls = int(wm.calls.filter(QStringLiteral("setFullScreen")).size());
    fake.clearLog();
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Right, Qt::Key_Left, Qt::Key_F}) {
        QTest::keyClick(window.get(), key);
        settle();
    }
    EXPECT_TRUE(sheet()) << "a key closed the sheet";
    EXPECT_TRUE(matching(QStringLiteral("set pause")).isEmpty());
    EXPECT_TRUE(matching(QStringLiteral("cmd seek")).isEmpty());
    EXPECT_EQ(wm.calls.filter(QStringLiteral("setFullScreen")).size(), fullScreenCalls);
    EXPECT_FALSE(s->isFullScreen());

    // Closed, the sheet gives them back.
    sheet()->close();
    ASSERT_TRUE(waitUntil([&] { return nav.current() && nav.current()->pageState() == s; }, 3000));
    ASSERT_TRUE(waitUntil([&] { return item("keyboardFocus")->hasActiveFocus(); }, 3000));
    fake.clearLog();
    // The same key now pauses the video, which shows that the silence before came from the focus
    // and not from a page that ignores keys.
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(matching(QStringLiteral("set pause")), QStringList {QStringLiteral("set pause=yes")});
}
} // namespace

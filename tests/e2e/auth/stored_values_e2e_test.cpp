// The real start-up over a preferences file whose every value has another type than the program
// writes (a hand-edited or foreign file): the login page shows no error, the demo account signs in
// against the reference backend, the home page and the profile work, and no raw value is lost.
#include "support/find_item.h"
#include "support/real_program_test.h"
#include "toolkit/preferences_store.h"

#include <QFile>
#include <QQuickItem>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

Json onDisk(const PreferencesStore *store)
{
    QFile f(store->filePath());
    return f.open(QIODevice::ReadOnly) ? Json::parse(f.readAll().toStdString(), nullptr, false) : Json();
}

const Json kStored = {
    {"user", 5},
    {"guest_user", Json::array({1})},
    {"tsm_device_id", Json::array({1})},
    {"watch_history", Json {{"a", 1}}},
    {"user_watchlist", 7},
    {"player_pref_subtitle_lang", 3},
    {"player_pref_audio_lang", Json::object()},
    {"player_pref_audio_lang_default_migrated", "yes"},
    {"player_pref_subtitle_size", "büyük"},
    {"player_pref_subtitle_font_family", false},
    {"player_pref_subtitle_color", "zz"},
    {"player_pref_subtitle_bg_color", 1},
    {"player_pref_subtitle_outline_color", nullptr},
    {"player_pref_subtitle_vertical_pos", "x"},
};

struct Scenario {
    BackendProcess *backend = nullptr;

    QCoro::Task<void> run()
    {
        CHECK_OR_END(co_await eventually([] { return shownItem(QStringLiteral("loginScreen")) != nullptr; }, 60000),
                     "the login page never came");
        QQuickWindow *window = mainWindow();
        CHECK_OR_END(!findShownItem(window->contentItem(), QStringLiteral("errorBox")),
                     "the login page shows an error");
        CHECK_OR_END(co_await signInThroughForm(*backend), "the demo account did not sign in");
        CHECK_OR_END(co_await eventually(
                         [&] { return findShownItem(window->contentItem(), QStringLiteral("navItem_4")); }, 10000),
                     "no navigation bar");
        clickItem(findShownItem(window->contentItem(), QStringLiteral("navItem_4"))); // the profile tab
        CHECK_OR_END(co_await eventually(
                         [&] {
                             QQuickItem *email = findShownItem(window->contentItem(), QStringLiteral("email"));
                             return email && email->property("text").toString() == backend->options().demoEmail;
                         },
                         10000),
                     "the profile does not show the account");

        PreferencesStore *store = co_await PreferencesStore::instance();
        // Replaced by the sign-in, and kept.
        EXPECT_EQ(store->getString(QStringLiteral("user_unreadable")), QStringLiteral("5"));
        EXPECT_EQ(store->getString(QStringLiteral("tsm_device_id_unreadable")), QStringLiteral("[1]"));
        EXPECT_FALSE(QUuid::fromString(store->getString(QStringLiteral("tsm_device_id")).value_or(QString())).isNull());
        // Not written by this walk: still in place as they were.
        EXPECT_EQ(onDisk(store)["guest_user"], kStored["guest_user"]);
        EXPECT_EQ(onDisk(store)["watch_history"], kStored["watch_history"]);
        EXPECT_EQ(onDisk(store)["user_watchlist"], kStored["user_watchlist"]);
        QCoreApplication::exit(0);
    }
};

class StoredValuesEndToEnd : public RealProgramTest {
protected:
    BackendProcess::Options backendOptions() const override { return {}; } // no media: nothing is played
};

TEST_F(StoredValuesEndToEnd, EveryValueOfAnotherTypeReadsAsMissingAndTheDemoAccountSignsIn)
{
    TestEnvironment::writePreferencesFile(kStored);
    Scenario scenario;
    scenario.backend = backend.get();
    EXPECT_EQ(runScenario([&scenario] { return scenario.run(); }, 240000), 0);
}

} // namespace

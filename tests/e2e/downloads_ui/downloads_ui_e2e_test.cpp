// Downloads end to end in the real program: sign in, open the downloads tab, open a movie page and
// press İNDİR, choose a folder in the desktop portal's chooser, start; the downloads page shows the
// transfer, it is paused and resumed once, the file ends byte-equal to the backend's clip, and
// "Klasörü aç" with nothing to open the folder says so.
#include "app/startup.h"
#include "config/app_config.h"
#include "navigation/video_player_route.h"
#include "platform/file_reveal.h"
#include "providers/app_states.h"
#include "providers/download_provider.h"
#include "services/downloads/download_service.h"
#include "screens/detail/movie_detail_screen.h"
#include "support/backend_process.h"
#include "downloads_walk.h"
#include "support/e2e_scenario.h"
#include "support/fake_file_chooser_portal.h"
#include "toolkit/known_folders.h"
#include "toolkit/preferences_store.h"
#include "toolkit/task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

QByteArray readAllOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Scenario : WindowUser {
    BackendProcess *backend = nullptr;
    QByteArray clip;
    QString chosenFolder;
    FakeFileChooserPortal *portal = nullptr;

    QCoro::Task<void> run()
    {
        const QString signedIn = co_await signInFromTheStart(*this, backend->options());
        CHECK_OR_END(signedIn.isEmpty(), signedIn.toStdString());

        // The downloads tab: nothing downloaded yet.
        CHECK_OR_END(co_await clickWhenShown("navItem_3"), "no downloads entry in the sidebar");
        CHECK_OR_END(co_await eventually([&] { return text("downloadsEmptyText") == "Henüz indirme yok"; }, 15000),
                     "the downloads page did not come up empty");

        // A movie from the "Yeni Filmler" row: its İNDİR opens the dialog over the movie page.
        CHECK_OR_END(co_await clickWhenShown("navItem_0"), "no home entry");
        const QString opened = co_await openTheFirstNewMovie(*this);
        CHECK_OR_END(opened.isEmpty(), opened.toStdString());
        Navigator *root = tesmoraNavigatorKey().currentState();
        auto *movie = qobject_cast<MovieDetailScreenState *>(root->current()->pageState());
        CHECK_OR_END(movie, "the top page is not a movie page");
        const QString title = movie->content().title();
        CHECK_OR_END(movie->content().videoUrl().value_or(QString()).contains("/media/videos/sample-"),
                     "the movie has no direct clip link: " << movie->content().videoUrl().value_or("").toStdString());
        CHECK_OR_END(co_await clickWhenShown("downloadButton"), "no İNDİR button");
        CHECK_OR_END(co_await eventually([&] { return shown("downloadDialog") != nullptr; }, 5000), "no dialog");
        EXPECT_EQ(text("downloadDialogTitle"), title);
        CHECK_OR_END(co_await eventually([&] { return !text("downloadDialogFolder").endsWith("..."); }, 5000),
                     "no default folder");
        // "Seç" asks the desktop's portal (the test's stand-in on the session bus) for a folder.
        const QString proposed = text("downloadDialogFolder");
        CHECK_OR_END(co_await clickWhenShown("downloadDialogPick"), "no Seç");
        CHECK_OR_END(co_await eventually([&] { return portal->calls.size() == 1; }, 10000), "the portal was not asked");
        EXPECT_EQ(portal->calls[0].title, QStringLiteral("İndirme klasörünü seçin"));
        EXPECT_EQ(portal->calls[0].options.value("directory").toBool(), true);
        EXPECT_EQ(portal->calls[0].options.value("modal").toBool(), false);
        EXPECT_EQ(portal->calls[0].options.value("current_folder").toByteArray(),
                  QFile::encodeName(proposed) + QByteArray(1, '\0'));
        EXPECT_TRUE(portal->calls[0].parentWindow.startsWith("x11:")) << portal->calls[0].parentWindow.toStdString();
        portal->respond(0, {QUrl::fromLocalFile(chosenFolder).toString()});
        CHECK_OR_END(co_await eventually([&] { return text("downloadDialogFolder") == chosenFolder; }, 5000),
                     "the chosen folder was not taken");
        CHECK_OR_END(co_await clickWhenShown("downloadDialogStart"), "no start button");
        CHECK_OR_END(co_await eventually([&] { return shown("downloadDialog") == nullptr; }, 10000),
                     "the dialog did not close");
        EXPECT_EQ(root->snackBarHost()->text(), title + QStringLiteral(" indirmeye başladı"));
        auto *downloads
            = qobject_cast<DownloadProvider *>(AppStates::current()->get(QStringLiteral("DownloadProvider")));
        CHECK_OR_END(downloads && downloads->downloads().size() == 1, "no download record");
        const QString target = downloads->downloads().first()->savePath();
        EXPECT_EQ(QFileInfo(target).absolutePath(), chosenFolder);

        // Back on the home shell, the downloads tab.
        CHECK_OR_END(co_await clickWhenShown("backButton"), "no back button");
        CHECK_OR_END(co_await eventually([&] { return shown("movieDetailScreen") == nullptr; }, 10000),
                     "the movie page stayed");
        CHECK_OR_END(co_await clickWhenShown("navItem_3"), "no downloads entry");

        // The card shows the running transfer; pause it on the way.
        CHECK_OR_END(co_await eventually([&] { return text("statusChip") == "İndiriliyor"; }, 10000),
                     "no running card: " << text("statusChip").toStdString());
        EXPECT_TRUE(text("rightText").contains("%  \u2022  ")) << text("rightText").toStdString();
        CHECK_OR_END(co_await clickWhenShown("action_pause", 2000), "no pause button");
        CHECK_OR_END(co_await eventually([&] { return text("statusChip") == "Duraklatıldı"; }, 10000),
                     "not paused: " << text("statusChip").toStdString());
        // Measured once the transfer has stopped writing.
        CHECK_OR_END(co_await eventually([] { return DownloadService::instance()->isIdle(); }, 10000),
                     "the paused transfer went on");
        const qint64 held = QFileInfo(target).size();
        EXPECT_LT(held, clip.size()) << "the transfer ended before the pause";

        CHECK_OR_END(co_await clickWhenShown("action_resume"), "no resume button");
        // Leaving the tab and coming back loads the list anew; the transfer goes on meanwhile.
        CHECK_OR_END(co_await clickWhenShown("navItem_0"), "no home entry");
        CHECK_OR_END(co_await eventually([&] { return shown("downloadsScreen") == nullptr; }, 5000), "still shown");
        CHECK_OR_END(co_await clickWhenShown("navItem_3"), "no downloads entry");
        CHECK_OR_END(co_await eventually([&] { return text("statusChip") == "Tamamlandı"; }, 120000),
                     "not completed: " << text("statusChip").toStdString());
        EXPECT_TRUE(text("rightText").contains(QRegularExpression(R"(^\d\d\.\d\d\.\d{4}  \d\d:\d\d$)")))
            << text("rightText").toStdString();
        EXPECT_EQ(text("sizeText"), QStringLiteral("40.0 MB / 40.0 MB"));
        const QByteArray got = readAllOf(target);
        EXPECT_EQ(got.size(), clip.size());
        EXPECT_TRUE(got == clip) << "the file differs from the backend's clip";

        // "Klasörü aç" with no file manager on the session bus and nothing that opens a folder:
        // the page says so.
        FileReveal::setFolderOpenerForTesting(QStringLiteral("/nonexistent/xdg-open"));
        CHECK_OR_END(co_await clickWhenShown("action_openFolder"), "no open-folder button");
        const QString noFileManager
            = QStringLiteral("Dosya açılırken hata: Exception: Klasörü açabilecek bir dosya yöneticisi bulunamadı");
        EXPECT_TRUE(co_await eventually(
            [&] { return root->snackBarHost()->isShown() && root->snackBarHost()->text() == noFileManager; }, 10000))
            << root->snackBarHost()->text().toStdString();
        FileReveal::setFolderOpenerForTesting({});
        const QString shots = qEnvironmentVariable("TESMORA_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            window->grabWindow().save(shots + "/downloads.png");

        QCoreApplication::exit(0);
    }
};

} // namespace

TEST(DownloadsEndToEnd, DialogStartsADownloadThePageShowsPausesResumesAndCompletes)
{
    QTemporaryDir work;
    Scenario scenario;
    scenario.clip = writeSampleClips(work.path() + "/media", 40 << 20, 11);
    ASSERT_FALSE(scenario.clip.isEmpty());
    scenario.chosenFolder = work.path() + "/chosen";
    QDir().mkpath(scenario.chosenFolder);

    BackendProcess::Options options;
    options.generateMedia = false;
    options.mediaDir = work.path() + "/media";
    // About five seconds for the clip: the page is paused and resumed while the transfer runs,
    // however fast the machine moves bytes.
    options.fileRate = 8 << 20;
    BackendProcess backend(options);
    ASSERT_TRUE(backend.start()) << backend.errorString().toStdString();
    scenario.backend = &backend;

    AppConfig::overrideForTesting(realProgramSettings(backend));
    // The engine fetches with the platform's trust: the test's backend is added there.
    trustOnThePlatform(backend.certPem());
    // A clean start in this test's home: no stored user, no list file; the folder picker answers
    // with the chosen folder.
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json");
    PreferencesStore::resetForTesting();
    QFile::remove(KnownFolders::documents() + QStringLiteral("/downloads.json"));
    // The folder comes from a stand-in of the desktop's file chooser portal on the session bus.
    FakeFileChooserPortal portal;
    ASSERT_TRUE(portal.registered());
    scenario.portal = &portal;

    const int code = runScenarioInRealStartup([&scenario] { return scenario.run(); }, 240000);
    EXPECT_EQ(code, 0);
    AppConfig::resetForTesting();
    EXPECT_EQ(backend.stop(), 0);
}

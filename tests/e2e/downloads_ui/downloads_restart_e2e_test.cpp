// A download that outlives its program, in the real program twice: the first run signs in, starts
// a movie's download from its page and is killed with SIGKILL in the middle of the transfer; the
// second run starts from what the first left (stored user, list file, partial file), shows the
// record paused with its size, and its resume finishes a file byte-equal to the backend's clip.
#include "app/startup.h"
#include "config/app_config.h"
#include "models/download_item.h"
#include "navigation/video_player_route.h"
#include "providers/app_states.h"
#include "providers/download_provider.h"
#include "services/downloads/download_service.h"
#include "support/backend_process.h"
#include "downloads_walk.h"
#include "support/e2e_scenario.h"
#include "toolkit/folder_picker.h"
#include "toolkit/known_folders.h"
#include "toolkit/preferences_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kClipSize = 40 << 20;
constexpr qint64 kKillAfter = 4 << 20; // bytes on disk when the first run is killed

QByteArray readAllOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What both runs share: the backend's address and trust, the chosen folder, the clip.
struct Setting {
    QString baseUrl;
    QByteArray certPem;
    QString chosenFolder;
    QString clipPath;

    void apply() const
    {
        AppConfig::overrideForTesting(realProgramSettings(baseUrl, certPem));
        // The engine fetches with the platform's trust: the test's backend is added there.
        trustOnThePlatform(certPem);
        PreferencesStore::resetForTesting();
    }
};

Setting settingFromEnvironment()
{
    Setting s;
    s.baseUrl = qEnvironmentVariable("TESMORA_RESTART_BASE_URL");
    s.certPem = readAllOf(qEnvironmentVariable("TESMORA_RESTART_CERT"));
    s.chosenFolder = qEnvironmentVariable("TESMORA_RESTART_FOLDER");
    return s;
}

// The first run: sign in, start the first new movie's download into the chosen folder, and die
// by SIGKILL once part of the file is on disk.
QCoro::Task<void> startThenDie(WindowUser &ui, const Setting &setting)
{
    const QString signedIn = co_await signInFromTheStart(ui, BackendProcess::Options {});
    CHECK_OR_END(signedIn.isEmpty(), signedIn.toStdString());
    const QString opened = co_await openTheFirstNewMovie(ui);
    CHECK_OR_END(opened.isEmpty(), opened.toStdString());
    CHECK_OR_END(co_await ui.clickWhenShown("downloadButton"), "no İNDİR button");
    CHECK_OR_END(co_await eventually([&] { return ui.shown("downloadDialog") != nullptr; }, 5000), "no dialog");
    CHECK_OR_END(co_await ui.clickWhenShown("downloadDialogPick"), "no Seç");
    CHECK_OR_END(co_await eventually([&] { return ui.text("downloadDialogFolder") == setting.chosenFolder; }, 5000),
                 "the chosen folder was not taken");
    CHECK_OR_END(co_await ui.clickWhenShown("downloadDialogStart"), "no start button");
    auto *downloads = qobject_cast<DownloadProvider *>(AppStates::current()->get(QStringLiteral("DownloadProvider")));
    CHECK_OR_END(co_await eventually([&] { return downloads && downloads->downloads().size() == 1; }, 10000),
                 "no download record");
    const QString target = downloads->downloads().first()->savePath();
    // Checked at every turn of the event loop: the transfer writes at most a read buffer per turn.
    auto *watch = new QTimer(qApp);
    QObject::connect(watch, &QTimer::timeout, [target] {
        if (QFileInfo(target).size() >= kKillAfter)
            std::raise(SIGKILL);
    });
    watch->start(0);
}

// The second run: the stored user opens the home screen; the downloads tab shows the record
// paused with its size; resume finishes it.
QCoro::Task<void> restartAndResume(WindowUser &ui, const Setting &setting, BackendProcess &backend, QString target,
                                   qint64 held)
{
    CHECK_OR_END(co_await eventually([] { return tesmoraNavigatorKey().currentState() != nullptr; }, 60000),
                 "the application root never came");
    ui.window = mainWindow();
    CHECK_OR_END(ui.window, "no main window");
    CHECK_OR_END(co_await eventually([&] { return ui.shown("homeScreen") != nullptr; }, 60000),
                 "the stored user did not open the home screen");
    CHECK_OR_END(co_await ui.clickWhenShown("navItem_3"), "no downloads entry in the sidebar");
    CHECK_OR_END(co_await eventually([&] { return !ui.text("statusChip").isEmpty(); }, 15000), "no download card");
    EXPECT_EQ(ui.text("statusChip"), QStringLiteral("Duraklatıldı"));
    EXPECT_EQ(ui.text("sizeText"), DownloadItem::_formatBytes(held) + QStringLiteral(" / 40.0 MB"));
    // Nothing transfers until the user resumes.
    EXPECT_TRUE(DownloadService::instance()->isIdle());
    EXPECT_EQ(QFileInfo(target).size(), held);
    const QString shots = qEnvironmentVariable("TESMORA_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        ui.window->grabWindow().save(shots + "/download-restored.png");

    const int logBefore = backend.log().size();
    CHECK_OR_END(co_await ui.clickWhenShown("action_resume"), "no resume button");
    CHECK_OR_END(co_await eventually([&] { return ui.text("statusChip") == "Tamamlandı"; }, 120000),
                 "not completed: " << ui.text("statusChip").toStdString());
    EXPECT_EQ(ui.text("sizeText"), QStringLiteral("40.0 MB / 40.0 MB"));
    const QByteArray got = readAllOf(target);
    EXPECT_EQ(got.size(), kClipSize);
    EXPECT_TRUE(got == readAllOf(setting.clipPath)) << "the file differs from the backend's clip";
    // Continued from the bytes on disk, not fetched again from the start.
    const QByteArray after = backend.log().mid(logBefore);
    EXPECT_TRUE(after.contains("-> 206")) << after.toStdString();
    QCoreApplication::exit(0);
}

} // namespace

// The first run's part: only runs when started by the test below.
TEST(DownloadRestartFirstRun, StartsADownloadAndIsKilled)
{
    if (qEnvironmentVariableIsEmpty("TESMORA_RESTART_BASE_URL"))
        GTEST_SKIP() << "started by DownloadsRestartEndToEnd only";
    const Setting setting = settingFromEnvironment();
    setting.apply();
    FolderPicker::setOverride([folder = setting.chosenFolder](QString) -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(folder);
    });
    WindowUser ui;
    runScenarioInRealStartup([&] { return startThenDie(ui, setting); }, 120000);
    ADD_FAILURE() << "the first run should have been killed";
}

TEST(DownloadsRestartEndToEnd, KilledMidDownloadComesBackPausedWithItsSizeAndResumesByteEqual)
{
    QTemporaryDir work;
    ASSERT_FALSE(writeSampleClips(work.path() + "/media", kClipSize, 23).isEmpty());
    Setting setting;
    setting.chosenFolder = work.path() + "/chosen";
    setting.clipPath = work.path() + "/media/videos/sample-1.mp4";
    QDir().mkpath(setting.chosenFolder);

    BackendProcess::Options options;
    options.generateMedia = false;
    options.mediaDir = work.path() + "/media";
    BackendProcess backend(options);
    ASSERT_TRUE(backend.start()) << backend.errorString().toStdString();
    setting.baseUrl = backend.baseUrl();
    setting.certPem = backend.certPem();

    // A clean home: no stored user, no list file.
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json");
    QFile::remove(KnownFolders::documents() + QStringLiteral("/downloads.json"));

    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TESMORA_RESTART_BASE_URL", setting.baseUrl);
    env.insert("TESMORA_RESTART_CERT", backend.certFile());
    env.insert("TESMORA_RESTART_FOLDER", setting.chosenFolder);
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DownloadRestartFirstRun.*"});
    ASSERT_TRUE(first.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!first.waitForFinished(200) && waited.elapsed() < 180000)
        backend.log(); // keeps the backend's log pipe drained
    ASSERT_EQ(first.state(), QProcess::NotRunning) << "the first run never ended";
    ASSERT_EQ(first.exitStatus(), QProcess::CrashExit) << "exit code " << first.exitCode();

    const QStringList files = QDir(setting.chosenFolder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
    const QString target = setting.chosenFolder + "/" + files.first();
    const qint64 held = QFileInfo(target).size();
    ASSERT_GE(held, kKillAfter);
    ASSERT_LT(held, kClipSize) << "the first run ended the transfer before it was killed";
    const QByteArray list = readAllOf(KnownFolders::documents() + QStringLiteral("/downloads.json"));
    EXPECT_TRUE(list.contains("\"totalSize\":" + QByteArray::number(kClipSize))) << list.toStdString();

    setting.apply();
    WindowUser ui;
    const int code
        = runScenarioInRealStartup([&] { return restartAndResume(ui, setting, backend, target, held); }, 240000);
    EXPECT_EQ(code, 0);
    AppConfig::resetForTesting();
    EXPECT_EQ(backend.stop(), 0);
}

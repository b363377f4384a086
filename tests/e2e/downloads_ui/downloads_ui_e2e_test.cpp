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
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

void collect(QQuickItem *from, const QString &name, QList<QQuickItem *> &out)
{
    if (!from)
        return;
    if (from->objectName() == name)
        out.append(from);
    for (QQuickItem *c : from->childItems())
        collect(c, name, out);
}

QByteArray readAllOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Scenario {
    BackendProcess *backend = nullptr;
    QByteArray clip;
    QString chosenFolder;
    FakeFileChooserPortal *portal = nullptr;
    QQuickWindow *window = nullptr;

    QQuickItem *shown(const QString &name) const
    {
        QList<QQuickItem *> all;
        collect(window->contentItem(), name, all);
        for (QQuickItem *i : all)
            if (i->isVisible())
                return i;
        return nullptr;
    }
    void click(QQuickItem *i) const
    {
        QTest::mouseClick(window, Qt::LeftButton, {},
                          i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    }
    QCoro::Task<bool> clickWhenShown(QString name, int ms = 15000)
    {
        if (!co_await eventually([&] { return shown(name) != nullptr; }, ms))
            co_return false;
        // Clicked where it is drawn: a row or column places a new child when the window next draws.
        if (!co_await nextFrame(window))
            co_return false;
        if (QQuickItem *i = shown(name)) {
            click(i);
            co_return true;
        }
        co_return false;
    }
    void type(const QString &field, const QString &text) const
    {
        auto *input = qvariant_cast<QQuickItem *>(shown(field)->property("input"));
        click(input);
        for (QChar ch : text)
            QTest::keyClick(window, ch.toLatin1());
    }
    QString text(const QString &name) const
    {
        QQuickItem *i = shown(name);
        return i ? i->property("text").toString() : QString();
    }

    QCoro::Task<void> run()
    {
        CHECK_OR_END(co_await eventually([] { return tesmoraNavigatorKey().currentState() != nullptr; }, 60000),
                     "the application root never came");
        window = mainWindow();
        CHECK_OR_END(window, "no main window");
        CHECK_OR_END(co_await eventually([&] { return shown("loginScreen") != nullptr; }, 60000),
                     "the login page never came");
        CHECK_OR_END(co_await eventually(loginPageReady, 10000), "the warm-up layer stayed over the login page");
        CHECK_OR_END(co_await nextFrame(window), "the login page was not drawn");
        type("emailField", backend->options().demoEmail);
        type("passwordField", backend->options().demoPassword);
        CHECK_OR_END(co_await clickWhenShown("loginButton"), "no login button");
        CHECK_OR_END(co_await eventually([&] { return shown("homeScreen") != nullptr; }, 30000), "no home screen");

        // The downloads tab: nothing downloaded yet.
        CHECK_OR_END(co_await clickWhenShown("navItem_3"), "no downloads entry in the sidebar");
        CHECK_OR_END(co_await eventually([&] { return text("downloadsEmptyText") == "Henüz indirme yok"; }, 15000),
                     "the downloads page did not come up empty");

        // A movie from the "Yeni Filmler" row: its İNDİR opens the dialog over the movie page.
        CHECK_OR_END(co_await clickWhenShown("navItem_0"), "no home entry");
        auto firstCard = [&]() -> QQuickItem * {
            QQuickItem *row = shown(QStringLiteral("section_1"));
            if (!row)
                return nullptr;
            QList<QQuickItem *> cards;
            collect(row, QStringLiteral("contentCard"), cards);
            return cards.isEmpty() ? nullptr : cards.first();
        };
        CHECK_OR_END(co_await eventually([&] { return firstCard() != nullptr; }, 30000), "no movie cards");
        // Bring the row on screen: rows above it (new episodes) may push it below the window.
        if (QQuickItem *list = shown(QStringLiteral("homeList"))) {
            auto *content = qvariant_cast<QQuickItem *>(list->property("contentItem"));
            QQuickItem *row = shown(QStringLiteral("section_1"));
            list->setProperty("contentY", row->mapToItem(content, QPointF(0, 0)).y());
        }
        CHECK_OR_END(co_await eventually([&] { return centreInWindow(firstCard()); }, 5000),
                     "the first movie card did not come into the window");
        CHECK_OR_END(co_await nextFrame(window), "the home page was not drawn");
        click(firstCard());
        CHECK_OR_END(co_await eventually([&] { return shown("movieDetailScreen") != nullptr; }, 20000),
                     "the movie page never came");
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
    QDir().mkpath(work.path() + "/media/videos");
    Scenario scenario;
    scenario.clip = QByteArray(40 << 20, Qt::Uninitialized);
    QRandomGenerator gen(11);
    gen.fillRange(reinterpret_cast<quint32 *>(scenario.clip.data()), scenario.clip.size() / 4);
    // The seeded movies link to three sample names: each is the clip.
    for (int n = 1; n <= 3; ++n) {
        QFile f(work.path() + QStringLiteral("/media/videos/sample-%1.mp4").arg(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(scenario.clip);
    }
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

    auto values = AppConfig::builtIn();
    values.apiBaseUrl = backend.baseUrl();
    values.apiKey = options.apiKey;
    values.signingSecret = options.signingSecret;
    values.backendCertificatePem = backend.certPem();
    values.updateSourceUrl = backend.baseUrl() + QStringLiteral("/updates");
    AppConfig::overrideForTesting(values);
    // The engine fetches with the platform's trust: the test's backend is added there.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromData(backend.certPem()));
    QSslConfiguration::setDefaultConfiguration(tls);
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

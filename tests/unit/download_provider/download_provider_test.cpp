// The download state object over an isolated engine and a loopback file host: target paths,
// which published records reach the list (and notify), the error texts of its operations.
#include "download_fixture.h"
#include "providers/download_provider.h"
#include "toolkit/known_folders.h"

#include <QCoreApplication>
#include <QSignalSpy>

namespace {

class ProviderFixture : public DownloadFixture {
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        KnownFolders::setOverride(KnownFolders::Folder::Downloads, [this] { return dir.path() + "/Downloads"; });
        provider = std::make_unique<DownloadProvider>(engine.get());
    }
    void TearDown() override
    {
        provider.reset(); // disposes the engine
        KnownFolders::setOverride(KnownFolders::Folder::Downloads, {});
        KnownFolders::setOverride(KnownFolders::Folder::Documents, {});
        KnownFolders::setOverride(KnownFolders::Folder::Temporary, {});
        DownloadFixture::TearDown();
    }
    bool addTo(const QString &url, const QString &title, std::optional<QString> custom = std::nullopt)
    {
        return runTask(
            provider->addDownload(title, url, QString(), QStringLiteral("movie"), std::nullopt, std::nullopt, custom));
    }
    std::unique_ptr<DownloadProvider> provider;
};

void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

TEST_F(ProviderFixture, TargetPathTakesMillisecondsWhenTheNameExists)
{
    Clock::setNow([] { return QDateTime::fromMSecsSinceEpoch(1741183620000); });
    const QString f = dir.path();
    struct Case {
        QString name;
        bool exists;
        QString expected;
    } cases[] = {
        {"Film.mp4", false, f + "/Film.mp4"},
        {"Film.mp4", true, f + "/Film_1741183620000.mp4"},
        {"Dizi_Bölüm_3.mkv", true, f + "/Dizi_Bölüm_3_1741183620000.mkv"},
        {".mp4", false, f + "/.mp4"},
        {".mp4", true, f + "/_1741183620000.mp4"},
    };
    for (const Case &c : cases) {
        QFile::remove(f + "/" + c.name);
        if (c.exists)
            touch(f + "/" + c.name);
        EXPECT_EQ(DownloadProvider::targetPath(f, c.name), c.expected) << c.name.toStdString();
    }
}

TEST_F(ProviderFixture, AddIntoAChosenFolderFollowsTheNewRecordToCompletion)
{
    const QByteArray data = sampleBytes(300000);
    host.addFile("/v.mp4", data);
    const QString chosen = dir.path() + "/chosen/deeper";
    // A title of Turkish letters only cleans to "", and such a file already exists.
    QDir().mkpath(chosen);
    touch(chosen + "/.mp4");
    QSignalSpy changed(provider.get(), &DownloadProvider::changed);
    ASSERT_TRUE(addTo(host.url("/v.mp4"), QStringLiteral("ĞÜŞİÇÖ"), chosen));
    EXPECT_TRUE(provider->error().isEmpty());
    ASSERT_EQ(provider->downloads().size(), 1);
    const auto rec = provider->downloads().first();
    EXPECT_TRUE(QFileInfo(rec->savePath()).fileName().startsWith("_"));
    EXPECT_TRUE(rec->savePath().startsWith(chosen + "/_"));
    EXPECT_TRUE(rec->savePath().endsWith(".mp4"));
    EXPECT_TRUE(provider->isFollowing(rec->id()));
    // The default folder is made even though another one was chosen.
    EXPECT_TRUE(QFileInfo(dir.path() + "/Downloads/Tesmora/Downloads").isDir());
    ASSERT_TRUE(waitUntil([&] { return provider->completedDownloads().size() == 1; }, 15000));
    EXPECT_EQ(readAllOf(provider->completedDownloads().first()->savePath()), data);
    EXPECT_GE(changed.count(), 2);
}

TEST_F(ProviderFixture, AFolderGivenWithATrailingSeparatorGetsTheFile)
{
    // The root of a drive or "/tmp/" as picked or typed: one separator between folder and name,
    // and the transfer ends with the file there (a doubled one made the engine refuse the path).
    const QByteArray data = sampleBytes(120000);
    host.addFile("/t.mp4", data);
    QDir().mkpath(dir.path() + "/picked");
    const QString unique
        = QString::number(QCoreApplication::applicationPid()) + "_" + QString::number(Clock::nowMsSinceEpoch());
    struct Case {
        QString folder;
        QString expectedFolder;
    } cases[] = {
        {dir.path() + "/picked/", dir.path() + "/picked"},
        {dir.path() + "/picked//", dir.path() + "/picked"},
        {QStringLiteral("/tmp/"), QStringLiteral("/tmp")},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString title = QStringLiteral("Sondaki Ayirici %1 %2").arg(unique).arg(++n);
        ASSERT_TRUE(addTo(host.url("/t.mp4"), title, c.folder)) << c.folder.toStdString();
        EXPECT_TRUE(provider->error().isEmpty()) << provider->error().toStdString();
        const auto rec = provider->downloads().last();
        EXPECT_EQ(QFileInfo(rec->savePath()).absolutePath(), c.expectedFolder) << rec->savePath().toStdString();
        EXPECT_FALSE(rec->savePath().contains("//")) << rec->savePath().toStdString();
        ASSERT_TRUE(waitUntil([&] { return provider->completedDownloads().size() == n; }, 15000))
            << c.folder.toStdString() << " " << provider->error().toStdString();
        EXPECT_EQ(readAllOf(rec->savePath()), data);
        if (c.expectedFolder == QLatin1String("/tmp"))
            QFile::remove(rec->savePath());
    }
}

TEST_F(ProviderFixture, OnlyARecordThatDiffersInStatusSizeOrSpeedIsTakenOver)
{
    host.addFile("/v.mp4", sampleBytes(1000));
    host.faults().headDelayMs = 60000; // stays connecting for the whole test...
    Clock::setTimeScale(1.0);          // ...within the 30 s silence limit
    ASSERT_TRUE(addTo(host.url("/v.mp4"), "Film"));
    const auto listed = provider->downloads().first();
    const QString id = listed->id();
    settle();
    QSignalSpy changed(provider.get(), &DownloadProvider::changed);
    auto publish = [&](DownloadItem::Change change) {
        auto r = std::make_shared<DownloadItem>(listed->copyWith(change));
        engine->getDownloadStream(id)->add(r); // delivered on a later turn
        settle();
        return r;
    };
    // Equal in status, size and speed: nothing, even with another total, end time or message.
    publish({.totalSize = 999, .endTime = IsoDateTime {QDateTime::currentDateTime(), 0}, .errorMessage = "x"});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(provider->downloads().first(), listed);
    struct Case {
        const char *what;
        DownloadItem::Change change;
    } cases[] = {
        {"size", {.downloadedSize = 10}},
        {"speed", {.downloadedSize = 10, .speed = 2.5}},
        {"status", {.downloadedSize = 10, .status = DownloadStatus::paused, .speed = 2.5}},
    };
    for (const Case &c : cases) {
        changed.clear();
        auto r = publish(c.change);
        EXPECT_EQ(changed.count(), 1) << c.what;
        EXPECT_EQ(provider->downloads().first(), r) << c.what;
    }
    runTask(provider->cancelDownload(id));
}

TEST_F(ProviderFixture, ListsByStatusAndRemoval)
{
    host.addFile("/v.mp4", sampleBytes(1000));
    host.faults().headDelayMs = 60000;
    Clock::setTimeScale(1.0); // connecting, within the 30 s silence limit, for the whole test
    ASSERT_TRUE(addTo(host.url("/v.mp4"), "A"));
    ASSERT_TRUE(addTo(host.url("/v.mp4"), "B"));
    ASSERT_TRUE(addTo(host.url("/v.mp4"), "C"));
    const auto all = provider->downloads();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(provider->activeDownloads().size(), 3);
    runTask(provider->pauseDownload(all[0]->id()));
    runTask(provider->cancelDownload(all[1]->id()));
    // Paused and cancelled records are not active.
    ASSERT_EQ(provider->activeDownloads().size(), 1);
    EXPECT_EQ(provider->activeDownloads().first()->id(), all[2]->id());
    EXPECT_EQ(provider->downloads()[0]->status(), DownloadStatus::paused);
    EXPECT_EQ(provider->downloads()[1]->status(), DownloadStatus::cancelled);
    runTask(provider->removeDownload(all[1]->id()));
    EXPECT_EQ(provider->downloads().size(), 2);
    EXPECT_FALSE(provider->isFollowing(all[1]->id()));
    EXPECT_TRUE(provider->error().isEmpty());
}

TEST_F(ProviderFixture, FailuresBecomeTheErrorTextWithOneNotification)
{
    // Cancelling an id that neither the engine nor the list has.
    QSignalSpy changed(provider.get(), &DownloadProvider::changed);
    runTask(provider->cancelDownload("movie_1"));
    EXPECT_EQ(provider->error(), "İndirme iptal edilirken hata: Exception: İndirme bulunamadı: movie_1");
    EXPECT_EQ(changed.count(), 1);

    // No default folder and no fallback either: no record, and the add reports it.
    auto refuse = []() -> QString { throw PlainException("yok"); };
    KnownFolders::setOverride(KnownFolders::Folder::Downloads, refuse);
    KnownFolders::setOverride(KnownFolders::Folder::Documents, refuse);
    KnownFolders::setOverride(KnownFolders::Folder::Temporary, [this] { return dir.path() + "/file-not-folder"; });
    touch(dir.path() + "/file-not-folder");
    changed.clear();
    EXPECT_FALSE(addTo("http://127.0.0.1:1/v.mp4", "Film"));
    EXPECT_TRUE(provider->error().startsWith("İndirme başlatılırken hata: Exception: Klasör oluşturulamadı: "))
        << provider->error().toStdString();
    EXPECT_TRUE(provider->downloads().isEmpty());
    EXPECT_TRUE(engine->downloads().isEmpty());
    EXPECT_EQ(changed.count(), 1);

    provider->clearError();
    EXPECT_TRUE(provider->error().isEmpty());
}

TEST_F(ProviderFixture, LoadShowsTheStoredRecordsAndFollowsThem)
{
    host.addFile("/v.mp4", sampleBytes(1000));
    ASSERT_TRUE(addTo(host.url("/v.mp4"), "A"));
    ASSERT_TRUE(waitUntil([&] { return provider->completedDownloads().size() == 1; }, 15000));
    // A second state object over a fresh engine on the same list file.
    auto engine2 = DownloadService::createIsolated(engine->listFilePath());
    DownloadProvider second(engine2.get());
    QSignalSpy changed(&second, &DownloadProvider::changed);
    runTask(second.loadDownloads());
    EXPECT_EQ(changed.count(), 2); // loading on, loading off with the result
    EXPECT_FALSE(second.isLoading());
    ASSERT_EQ(second.downloads().size(), 1);
    EXPECT_EQ(second.downloads().first()->status(), DownloadStatus::completed);
    EXPECT_TRUE(second.isFollowing(second.downloads().first()->id()));
}

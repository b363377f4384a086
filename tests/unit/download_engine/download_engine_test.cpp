#include "download_fixture.h"

#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "support/https_test_server.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {
constexpr int kSize = 1 << 20; // 1 MiB
}

TEST_F(DownloadFixture, PlainTransferIsByteEqualWithTotalFromContentLength)
{
    const QByteArray data = sampleBytes(kSize);
    host.addFile("/v.mp4", data);
    const QString id = add(host.url("/v.mp4"));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    const auto rec = engine->record(id);
    EXPECT_EQ(readAllOf(rec->savePath()), data);
    EXPECT_EQ(rec->totalSize(), kSize);
    EXPECT_EQ(rec->downloadedSize(), kSize);
    EXPECT_TRUE(rec->endTime());
    ASSERT_EQ(host.requests().size(), 1);
    EXPECT_TRUE(host.requests()[0].range.isEmpty());
    // The body's own bytes, never a compressed form.
    EXPECT_EQ(host.requests()[0].header("Accept-Encoding"), "identity");
    // A transfer shorter than a second publishes its start, its size and its end, no progress.
    spinFor(20);
    for (const auto &r : published[id])
        EXPECT_TRUE(r->status() != DownloadStatus::downloading || r->downloadedSize() == 0);
    EXPECT_EQ(published[id].last()->status(), DownloadStatus::completed);
    EXPECT_NE(listFile().indexOf("\"status\":\"completed\""), -1);
}

TEST_F(DownloadFixture, PauseThenResumeSendsRangeAndEndsByteEqual)
{
    const QByteArray data = sampleBytes(kSize);
    host.addFile("/v.mp4", data);
    host.faults().dripBytes = 32768;
    host.faults().dripIntervalMs = 10;
    const QString id = add(host.url("/v.mp4"));
    const QString path = engine->record(id)->savePath();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(path).size() > 200000; }));
    runTask(engine->pauseDownload(id));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::paused));
    const qint64 held = QFileInfo(path).size();
    EXPECT_GT(held, 0);
    EXPECT_LT(held, kSize);
    EXPECT_NE(listFile().indexOf("\"status\":\"paused\""), -1);

    host.faults().dripBytes = 0;
    runTask(engine->resumeDownload(id));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    EXPECT_EQ(host.requests().last().range, "bytes=" + QByteArray::number(held) + "-");
    EXPECT_EQ(host.requests().last().status, 206);
    EXPECT_EQ(readAllOf(path), data);
    EXPECT_EQ(engine->record(id)->totalSize(), kSize);
}

TEST_F(DownloadFixture, ServerIgnoringRangeIsRewrittenFromTheStart)
{
    // A held partial file and a host that ignores Range; then a cut answered again without a range.
    const QByteArray data = sampleBytes(kSize);
    host.addFile("/v.mp4", data);
    host.faults().honourRange = false;
    host.faults().cutAfter = 300000;
    host.faults().cutTimes = 1;
    QFile partial(folder + "/film.mp4");
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.write(QByteArray(5000, 'x'));
    partial.close();
    const QString id = add(host.url("/v.mp4"));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    EXPECT_EQ(readAllOf(engine->record(id)->savePath()), data);
    ASSERT_EQ(host.requests().size(), 2);
    EXPECT_EQ(host.requests()[0].range, "bytes=5000-");
    EXPECT_EQ(host.requests()[1].range, "bytes=300000-");
    EXPECT_EQ(host.requests()[1].status, 200);
}

TEST_F(DownloadFixture, RefusedThreeTimesFailsWithTheRetryMessageInRealTime)
{
    Clock::setTimeScale(1.0); // the waits themselves are the behaviour here
    host.addFile("/v.mp4", sampleBytes(1000));
    host.faults().errorFirst = 3;
    QElapsedTimer clock;
    clock.start();
    const QString id = add(host.url("/v.mp4"));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::failed, 20000));
    EXPECT_GE(clock.elapsed(), 9500); // two waits of 5 s (coarse timers may fire 5 % early)
    EXPECT_LT(clock.elapsed(), 14000);
    EXPECT_EQ(host.requestCount("/v.mp4"), 3);
    EXPECT_EQ(engine->record(id)->errorMessage(),
              "Exception: Maksimum yeniden deneme sayısına ulaşıldı. Son hata: Exception: HTTP 503: Service Unavailable");
    EXPECT_FALSE(QFile::exists(engine->record(id)->savePath()));
}

TEST_F(DownloadFixture, ConnectionRefusalsAndErrorsAreRetried)
{
    host.addFile("/v.mp4", sampleBytes(kSize));
    host.faults().refuseFirst = 1;
    host.faults().errorFirst = 1;
    const QString id = add(host.url("/v.mp4"));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    EXPECT_EQ(host.requestCount("/v.mp4"), 3);
}

TEST_F(DownloadFixture, BodyCutsAreResumedTwiceAndFailTheThirdTime)
{
    const QByteArray data = sampleBytes(kSize);
    host.addFile("/v.mp4", data);
    host.faults().cutAfter = 200000;
    host.faults().cutTimes = 2;
    const QString ok = add(host.url("/v.mp4"));
    ASSERT_TRUE(waitStatus(ok, DownloadStatus::completed));
    EXPECT_EQ(readAllOf(engine->record(ok)->savePath()), data);
    ASSERT_EQ(host.requests().size(), 3);
    EXPECT_EQ(host.requests()[1].range, "bytes=200000-");
    EXPECT_EQ(host.requests()[2].range, "bytes=400000-");
    EXPECT_EQ(engine->record(ok)->totalSize(), kSize);

    FileHost cutting;
    cutting.addFile("/v.mp4", data);
    cutting.faults().cutAfter = 1000;
    cutting.faults().cutTimes = 3;
    const QString bad = add(cutting.url("/v.mp4"), "other.mp4");
    ASSERT_TRUE(waitStatus(bad, DownloadStatus::failed));
    EXPECT_EQ(cutting.requests().size(), 3);
    const QString message = *engine->record(bad)->errorMessage();
    EXPECT_TRUE(message.startsWith("Exception: Veri akışı maksimum yeniden deneme sayısına ulaştı. Son hata: "))
        << message.toStdString();
    EXPECT_EQ(engine->record(bad)->downloadedSize(), 3000);
}

TEST_F(DownloadFixture, ShortCleanBodyIsResumedAndTotalComesFromContentRange)
{
    // A held partial file, a chunked 206 (no length) that ends cleanly before the total.
    const QByteArray data = sampleBytes(kSize);
    host.addFile("/v.mp4", data);
    host.faults().noContentLength = true;
    host.faults().cutAfter = 100000;
    host.faults().cutTimes = 1;
    host.faults().cutCleanly = true;
    QFile partial(folder + "/film.mp4");
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.write(data.left(4096));
    partial.close();
    const QString id = add(host.url("/v.mp4"));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    EXPECT_EQ(engine->record(id)->totalSize(), kSize); // the whole file, not what was left
    EXPECT_EQ(readAllOf(engine->record(id)->savePath()), data);
    ASSERT_EQ(host.requests().size(), 2);
    EXPECT_EQ(host.requests()[1].range, "bytes=" + QByteArray::number(4096 + 100000) + "-");
}

TEST_F(DownloadFixture, ResumingAWholeFileCompletesOnTheEndRangeAnswer)
{
    const QByteArray data = sampleBytes(5000);
    host.addFile("/v.mp4", data);
    QFile whole(folder + "/film.mp4");
    ASSERT_TRUE(whole.open(QIODevice::WriteOnly));
    whole.write(data);
    whole.close();
    const QString id = add(host.url("/v.mp4"));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    EXPECT_EQ(host.requests().size(), 1);
    EXPECT_EQ(host.requests()[0].status, 416);
    EXPECT_EQ(engine->record(id)->totalSize(), 5000);
    EXPECT_EQ(readAllOf(engine->record(id)->savePath()), data);
}

TEST_F(DownloadFixture, SlowDripPublishesAboutOneRecordASecond)
{
    host.addFile("/v.mp4", sampleBytes(500000));
    host.faults().dripBytes = 1000;
    host.faults().dripIntervalMs = 10; // 100 kB/s: five seconds
    const QString id = add(host.url("/v.mp4"));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed, 15000));
    spinFor(20);
    int progress = 0;
    for (const auto &r : published[id])
        if (r->status() == DownloadStatus::downloading && r->downloadedSize() > 0) {
            ++progress;
            EXPECT_GT(r->speed(), 50000.0);
            EXPECT_LT(r->speed(), 200000.0);
        }
    EXPECT_GE(progress, 4);
    EXPECT_LE(progress, 6);
}

TEST_F(DownloadFixture, CancelWhileConnectingLeavesNoFile)
{
    host.addFile("/v.mp4", sampleBytes(kSize));
    host.faults().headDelayMs = 300;
    const QString id = add(host.url("/v.mp4"));
    spinFor(50);
    runTask(engine->cancelDownload(id));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::cancelled));
    spinFor(400);
    EXPECT_EQ(status(id), DownloadStatus::cancelled);
    EXPECT_FALSE(QFile::exists(engine->record(id)->savePath()));
    EXPECT_NE(listFile().indexOf("\"status\":\"cancelled\""), -1);
}

TEST_F(DownloadFixture, CancelMidTransferDeletesTheFile)
{
    host.addFile("/v.mp4", sampleBytes(kSize));
    host.faults().dripBytes = 16384;
    host.faults().dripIntervalMs = 10;
    const QString id = add(host.url("/v.mp4"));
    const QString path = engine->record(id)->savePath();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(path).size() > 50000; }));
    runTask(engine->cancelDownload(id));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::cancelled));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_GT(engine->record(id)->downloadedSize(), 0);
}

TEST_F(DownloadFixture, RemoveDuringATransferNeverComesBack)
{
    host.addFile("/v.mp4", sampleBytes(kSize));
    host.faults().dripBytes = 16384;
    host.faults().dripIntervalMs = 10;
    const QString id = add(host.url("/v.mp4"));
    const QString path = engine->record(id)->savePath();
    bool ended = false;
    QObject::connect(engine->getDownloadStream(id), &DownloadUpdateStream::done, [&] { ended = true; });
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(path).size() > 50000; }));
    runTask(engine->removeDownload(id));
    ASSERT_TRUE(waitUntil([&] { return engine->isIdle(); }));
    spinFor(100);
    EXPECT_FALSE(engine->record(id));
    EXPECT_TRUE(engine->downloads().isEmpty());
    EXPECT_EQ(listFile(), "[]");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(ended);
}

TEST_F(DownloadFixture, PauseAndImmediateResumeKeepOneConnection)
{
    const QByteArray data = sampleBytes(kSize);
    host.addFile("/v.mp4", data);
    host.faults().dripBytes = 32768;
    host.faults().dripIntervalMs = 10;
    const QString id = add(host.url("/v.mp4"));
    const QString path = engine->record(id)->savePath();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(path).size() > 100000; }));
    runTask(engine->pauseDownload(id));
    runTask(engine->resumeDownload(id));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    EXPECT_EQ(readAllOf(path), data);
    EXPECT_EQ(host.maxOpenConnections(), 1);
    EXPECT_EQ(host.requests().size(), 2);
}

TEST_F(DownloadFixture, PauseAndResumeDuringARetryWaitStartOneTransfer)
{
    // The first answer is a 503, so the transfer sits in its 5 s wait when pause and resume come.
    Clock::setTimeScale(0.1);
    const QByteArray data = sampleBytes(kSize);
    host.addFile("/v.mp4", data);
    host.faults().errorFirst = 1;
    const QString id = add(host.url("/v.mp4"));
    ASSERT_TRUE(waitUntil([&] { return host.requests().size() == 1; }));
    spinFor(50);
    runTask(engine->pauseDownload(id));
    runTask(engine->resumeDownload(id));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    spinFor(700); // past the old wait
    EXPECT_EQ(host.requests().size(), 2);
    EXPECT_EQ(host.maxOpenConnections(), 1);
    EXPECT_EQ(readAllOf(engine->record(id)->savePath()), data);
}

TEST_F(DownloadFixture, PauseWhileConnectingStaysPaused)
{
    host.addFile("/v.mp4", sampleBytes(kSize));
    host.faults().headDelayMs = 300;
    const QString id = add(host.url("/v.mp4"));
    spinFor(50);
    runTask(engine->pauseDownload(id));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::paused));
    spinFor(400);
    EXPECT_EQ(status(id), DownloadStatus::paused);
}

TEST_F(DownloadFixture, OnlyHttpLinksAreFetched)
{
    QFile secret(dir.path() + "/secret.txt");
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    host.addPage("/jump", 302, "text/plain", "", {{"Location", QUrl::fromLocalFile(secret.fileName()).toEncoded()}});
    const QStringList links = {QUrl::fromLocalFile(secret.fileName()).toString(),
                               QStringLiteral("data:text/plain;base64,c2VjcmV0"), host.url("/jump")};
    int i = 0;
    for (const QString &link : links) {
        const QString id = add(link, QStringLiteral("f%1.mp4").arg(i++));
        ASSERT_TRUE(waitStatus(id, DownloadStatus::failed)) << link.toStdString();
        EXPECT_EQ(engine->record(id)->errorMessage(), "Exception: Yalnızca http ve https bağlantıları indirilebilir");
        EXPECT_FALSE(QFile::exists(engine->record(id)->savePath())) << link.toStdString();
    }
    EXPECT_EQ(host.requestCount("/jump"), 1);
}

TEST_F(DownloadFixture, RedirectsToHttpAreFollowed)
{
    const QByteArray data = sampleBytes(5000);
    host.addFile("/v.mp4", data);
    host.addPage("/jump", 302, "text/plain", "", {{"Location", "/v.mp4"}});
    const QString id = add(host.url("/jump"));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed))
        << int(status(id)) << " " << engine->record(id)->errorMessage().value_or("").toStdString() << " "
        << [&] {
               std::string log;
               for (const auto &r : host.requests())
                   log += r.path.toStdString() + ":" + std::to_string(r.status) + " ";
               return log;
           }();
    EXPECT_EQ(readAllOf(engine->record(id)->savePath()), data);
}

TEST_F(DownloadFixture, MediafireLinksAreResolvedAtEveryStart)
{
    auto values = AppConfig::builtIn();
    values.mediafireDomain = QStringLiteral("mediafire.com");
    AppConfig::overrideForTesting(values);
    const QByteArray data = sampleBytes(kSize);
    host.addFile("/direct.mp4", data);
    int resolutions = 0;
    QString resolveTo = host.url("/direct.mp4");
    engine->setResolverForTesting([&](QString page) -> QCoro::Task<std::optional<QString>> {
        ++resolutions;
        EXPECT_TRUE(page.contains("mediafire.com"));
        if (resolveTo.isEmpty())
            co_return std::nullopt;
        co_return std::optional<QString>(resolveTo);
    });
    const QString share = "https://www.mediafire.com/file/abc/film.mp4/file";
    const QString id = add(share);
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    EXPECT_EQ(readAllOf(engine->record(id)->savePath()), data);
    EXPECT_EQ(engine->record(id)->url(), share); // the direct link is never stored
    EXPECT_EQ(listFile().indexOf("direct.mp4"), -1);

    resolveTo.clear();
    const QString none = add(share, "none.mp4");
    ASSERT_TRUE(waitStatus(none, DownloadStatus::failed));
    EXPECT_EQ(engine->record(none)->errorMessage(), "Exception: MediaFire video URL çıkarılamadı");

    resolveTo = "file:///etc/hostname"; // checked again after resolution
    const QString local = add(share, "local.mp4");
    ASSERT_TRUE(waitStatus(local, DownloadStatus::failed));
    EXPECT_EQ(engine->record(local)->errorMessage(), "Exception: Yalnızca http ve https bağlantıları indirilebilir");
    EXPECT_EQ(resolutions, 3);
    AppConfig::resetForTesting();
}

TEST_F(DownloadFixture, FileNames)
{
    struct Case {
        QString title, type;
        std::optional<QString> episode;
        QString name;
    } cases[] = {
        {"Film: Part 2", "movie", std::nullopt, "Film__Part_2.mp4"},
        {"Show - Bölüm 3", "series", QStringLiteral("3"), "Show_-_Blm_3_Bölüm_3.mkv"},
        {"Şğüçö", "movie", std::nullopt, ".mp4"},
        {"a\u00A0b\u3000c", "anime", std::nullopt, "a_b_c.mkv"},
        {"Dizi", "series", QStringLiteral("../../x"), "Dizi_Bölüm___x.mkv"},
        {"Dizi", "series", QStringLiteral("..\\..\\x"), "Dizi_Bölüm___x.mkv"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(engine->generateFileName(c.title, c.type, c.episode), c.name) << c.title.toStdString();
    Clock::setNow([] { return QDateTime::fromMSecsSinceEpoch(1735689600123); });
    const QString longTitle(300, QLatin1Char('a'));
    EXPECT_EQ(engine->generateFileName(longTitle, "movie", std::nullopt),
              QString(150, QLatin1Char('a')) + "_1735689600123.mp4");
    // Every generated name stays in the folder it is joined to.
    const QString name = engine->generateFileName("Dizi", "series", QStringLiteral("../x"));
    EXPECT_TRUE(DownloadService::isPathInsideFolder(folder, folder + "/" + name));
    EXPECT_FALSE(DownloadService::isPathInsideFolder(folder, folder + "/../x.mkv"));
}

TEST_F(DownloadFixture, TargetOutsideItsFolderFailsTheRecord)
{
    host.addFile("/v.mp4", sampleBytes(1000));
    const QString id = add(host.url("/v.mp4"), "../escaped.mp4");
    ASSERT_TRUE(waitStatus(id, DownloadStatus::failed));
    EXPECT_EQ(engine->record(id)->errorMessage(), "Exception: Geçersiz dosya yolu: dosya indirme klasörünün dışında");
    EXPECT_FALSE(QFile::exists(dir.path() + "/Tesmora/escaped.mp4"));
    EXPECT_EQ(host.requests().size(), 0);
}

TEST_F(DownloadFixture, TwoDownloadsNeverShareAnIdOrATargetFile)
{
    Clock::setNow([] { return QDateTime::fromMSecsSinceEpoch(1735689600000); });
    host.addFile("/a.mp4", sampleBytes(3000, 1));
    host.addFile("/b.mp4", sampleBytes(4000, 2));
    const QString a = add(host.url("/a.mp4"));
    const QString b = add(host.url("/b.mp4"));
    EXPECT_NE(a, b);
    EXPECT_EQ(a, "movie_1735689600000");
    EXPECT_NE(engine->record(a)->savePath(), engine->record(b)->savePath());
    ASSERT_TRUE(waitStatus(a, DownloadStatus::completed));
    ASSERT_TRUE(waitStatus(b, DownloadStatus::completed));
    EXPECT_EQ(readAllOf(engine->record(a)->savePath()), sampleBytes(3000, 1));
    EXPECT_EQ(readAllOf(engine->record(b)->savePath()), sampleBytes(4000, 2));
    runTask(engine->removeDownload(a));
    EXPECT_TRUE(QFile::exists(engine->record(b)->savePath()));
}

TEST_F(DownloadFixture, RemoveAndClearCompletedDeleteTheirFiles)
{
    host.addFile("/v.mp4", sampleBytes(2000));
    const QString a = add(host.url("/v.mp4"), "a.mp4");
    const QString b = add(host.url("/v.mp4"), "b.mp4");
    ASSERT_TRUE(waitStatus(a, DownloadStatus::completed));
    ASSERT_TRUE(waitStatus(b, DownloadStatus::completed));
    const QString pathA = engine->record(a)->savePath();
    const QString pathB = engine->record(b)->savePath();
    runTask(engine->clearCompletedDownloads());
    EXPECT_TRUE(engine->downloads().isEmpty());
    EXPECT_FALSE(QFile::exists(pathA));
    EXPECT_FALSE(QFile::exists(pathB));
    EXPECT_EQ(listFile(), "[]");
}

// ---------------------------------------------------------------- the list file

namespace {
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

TEST_F(DownloadFixture, LoadReconcilesAndTheFileMatchesTheGolden)
{
    // The golden list, with its savePaths pointed into this test's folder.
    Clock::setNow([] { return QDateTime(QDate(2025, 6, 1), QTime(12, 0, 0, 250), Qt::LocalTime); });
    QByteArray input = readAllOf(DOWNLOAD_GOLDEN_DIR "/downloads_input.json");
    QByteArray expected = readAllOf(DOWNLOAD_GOLDEN_DIR "/downloads.json");
    ASSERT_FALSE(input.isEmpty());
    input.replace("@FOLDER@", folder.toUtf8());
    expected.replace("@FOLDER@", folder.toUtf8());
    writeFile(engine->listFilePath(), input);
    writeFile(folder + "/Film.mp4", QByteArray(1000, 'a'));     // downloading, complete: becomes completed
    writeFile(folder + "/Dizi_Bölüm_3.mkv", QByteArray(10, 'b')); // downloading, partial: stays
    runTask(engine->loadDownloads());
    ASSERT_EQ(engine->downloads().size(), 5);
    EXPECT_EQ(engine->downloads()[0]->status(), DownloadStatus::completed);
    EXPECT_EQ(engine->downloads()[1]->status(), DownloadStatus::downloading);
    EXPECT_EQ(engine->downloads()[2]->status(), DownloadStatus::pending);
    EXPECT_EQ(listFile(), expected);
}

TEST_F(DownloadFixture, LoadStopsAtAnUnreadableElementAndKeepsWhatItRead)
{
    writeFile(engine->listFilePath(),
              R"([{"id":"movie_1","title":"A","url":"http://h/a","contentType":"movie","savePath":"/x/A.mp4",)"
              R"("status":"paused","startTime":"2025-01-01T00:00:00.000"},7,)"
              R"({"id":"movie_2","title":3},)"
              R"({"id":"movie_3","title":"C","url":"http://h/c","contentType":"movie","savePath":"/x/C.mp4",)"
              R"("startTime":"2025-01-01T00:00:00.000"}])");
    runTask(engine->loadDownloads());
    ASSERT_EQ(engine->downloads().size(), 1);
    EXPECT_EQ(engine->downloads()[0]->id(), "movie_1");
    for (const QByteArray &text : {QByteArray("{}"), QByteArray("not json"), QByteArray()}) {
        auto other = DownloadService::createIsolated(dir.path() + "/other.json");
        writeFile(other->listFilePath(), text);
        runTask(other->loadDownloads());
        EXPECT_TRUE(other->downloads().isEmpty());
    }
}

TEST_F(DownloadFixture, FirstAddBeforeAnyLoadKeepsEarlierRecords)
{
    writeFile(engine->listFilePath(),
              R"([{"id":"movie_1","title":"A","url":"http://h/a","posterUrl":"","contentType":"movie",)"
              R"("episodeNumber":null,"seasonNumber":null,"savePath":"/x/A.mp4","totalSize":5,)"
              R"("downloadedSize":5,"status":"completed","speed":0.0,"startTime":"2025-01-01T00:00:00.000",)"
              R"("endTime":"2025-01-01T00:01:00.000","errorMessage":null}])");
    host.addFile("/v.mp4", sampleBytes(1000));
    const QString id = add(host.url("/v.mp4"));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    const Json list = Json::parse(listFile().toStdString());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], "movie_1");
    EXPECT_EQ(list[1]["id"], id.toStdString());
    runTask(engine->loadDownloads()); // a later load keeps both, in the same order
    ASSERT_EQ(engine->downloads().size(), 2);
    EXPECT_EQ(engine->downloads()[0]->id(), "movie_1");
}

TEST_F(DownloadFixture, CancelOfARestoredDownloadingRecordWritesCancelled)
{
    writeFile(folder + "/A.mp4", QByteArray(10, 'a'));
    writeFile(engine->listFilePath(),
              QByteArray(R"([{"id":"movie_1","title":"A","url":"http://h/a","contentType":"movie","savePath":")") +
                  folder.toUtf8() +
                  R"(/A.mp4","totalSize":100,"downloadedSize":10,"status":"downloading","startTime":"2025-01-01T00:00:00.000"}])");
    runTask(engine->loadDownloads());
    ASSERT_EQ(status("movie_1"), DownloadStatus::downloading);
    runTask(engine->cancelDownload("movie_1"));
    EXPECT_EQ(status("movie_1"), DownloadStatus::cancelled);
    EXPECT_TRUE(engine->record("movie_1")->endTime());
    EXPECT_FALSE(QFile::exists(folder + "/A.mp4"));
    EXPECT_NE(listFile().indexOf("\"status\":\"cancelled\""), -1);
}

TEST_F(DownloadFixture, DisposePausesRunningTransfers)
{
    host.addFile("/v.mp4", sampleBytes(kSize));
    host.faults().dripBytes = 16384;
    host.faults().dripIntervalMs = 10;
    const QString id = add(host.url("/v.mp4"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(engine->record(id)->savePath()).size() > 50000; }));
    engine->dispose();
    ASSERT_TRUE(waitUntil([&] { return engine->isIdle(); }));
    EXPECT_EQ(status(id), DownloadStatus::paused);
    EXPECT_NE(listFile().indexOf("\"status\":\"paused\""), -1);
    EXPECT_TRUE(QFile::exists(engine->record(id)->savePath()));
}

TEST_F(DownloadFixture, ADevelopmentBuildsExtraCertificateOnlyAddsTrust)
{
    // The reference backend's file host, trusted through the one extra certificate.
    HttpsTestServer fileHost;
    const QByteArray data = sampleBytes(kSize);
    HttpsTestServer::Response file;
    file.body = data;
    file.headers = {{"Content-Type", "video/mp4"}};
    fileHost.route("GET", "/clip.mp4", file);
    auto values = AppConfig::builtIn();
    values.devExtraTrustPem = fileHost.identity().certificatePem;
    AppConfig::overrideForTesting(values);

    const QString id = add(fileHost.url("/clip.mp4"));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    EXPECT_EQ(readAllOf(engine->record(id)->savePath()), data);
    // Every other host is still checked against the system's roots.
    const QList<QSslCertificate> trusted = DownloadService::transferTlsConfiguration().caCertificates();
    for (const QSslCertificate &root : CertPinning::systemRoots())
        ASSERT_TRUE(trusted.contains(root)) << root.subjectDisplayName().toStdString();
    EXPECT_TRUE(trusted.contains(fileHost.certificate()));
    AppConfig::resetForTesting();
}

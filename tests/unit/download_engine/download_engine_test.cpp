/*
 * Runs the download engine against local HTTP and HTTPS servers and compares the file on disk, the
 * record, the saved list and the requests the server saw. A test usually serves a file, sets the
 * faults the host should show, adds a download and waits for a status. Retries and resumes are
 * judged by the Range header and the number of requests, since a correct file alone would not
 * reveal a needless restart. Waits are scaled down unless a test sets the time scale itself.
 * Settings shared by the whole process, such as the app configuration and Qt's TLS defaults, are
 * put back by the tests that change them.
 */
#include "download_fixture.h"

#include "config/app_config.h"
#include "support/https_test_server.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSslConfiguration>

namespace {
// Large enough that every cut and stall below falls inside the body; the furthest is at 400,000
// bytes.
constexpr int kSize = 1 << 20; // 1 MiB
}

// The basic case: one request without a Range header, and a total that equals the body's length.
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
    // A record that is downloading with a size above zero would be a progress update, so a fast
    // transfer may show that status only with size 0.
    for (const auto &r : published[id])
        EXPECT_TRUE(r->status() != DownloadStatus::downloading || r->downloadedSize() == 0);
    EXPECT_EQ(published[id].last()->status(), DownloadStatus::completed);
    EXPECT_NE(listFile().indexOf("\"status\":\"completed\""), -1);
}

// The part on disk decides where the transfer goes on: with 200,000 bytes held, the next request
// must ask for "bytes=200000-" and get a 206.
TEST_F(DownloadFixture, PauseThenResumeSendsRangeAndEndsByteEqual)
{
    const QByteArray data = sampleBytes(kSize);
    const QString id = addDripping(data, 32768);
    const QString path = engine->record(id)->savePath();
    ASSERT_TRUE(waitOnDisk(id, 200000));
    runTask(engine->pauseDownload(id));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::paused));
    const qint64 held = QFileInfo(path).size();
    EXPECT_GT(held, 0);
    EXPECT_LT(held, kSize);
    EXPECT_NE(listFile().indexOf("\"status\":\"paused\""), -1);

    // Ends the slow dripping, so the rest arrives quickly.
    host.faults().dripBytes = 0;
    runTask(engine->resumeDownload(id));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    EXPECT_EQ(host.requests().last().range, "bytes=" + QByteArray::number(held) + "-");
    EXPECT_EQ(host.requests().last().status, 206);
    EXPECT_EQ(readAllOf(path), data);
    // The 206 answer covers only the remainder, and that length must not replace the total of the
    // whole file.
    EXPECT_EQ(engine->record(id)->totalSize(), kSize);
}

// The 5000 wrong bytes make a mistaken append visible. The first request asks from 5000 but gets
// the whole file with a 200, so writing starts again at 0. The cut leaves 300,000 bytes, which is
// the next offset; had the body been appended it would be 305,000. The second 200 again rewrites
// everything.
TEST_F(DownloadFixture, ServerIgnoringRangeIsRewrittenFromTheStart)
{
    // A held partial file and a host that ignores Range; then a cut answered again without a range.
    const QByteArray data = sampleBytes(kSize);
    host.addFile("/v.mp4", data);
    host.faults().honourRange = false;
    host.faults().cutAfter = 300000;
    host.faults().cutTimes = 1;
    // This is the name that add uses when none is given, so the engine finds the partial file as
    // its own target.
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

// Three refused attempts have two waits between them and none after the last. That gives about 10
// s, and the upper bound of 14 s rules out a third wait, which would take it to 15 s.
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
    EXPECT_EQ(
        engine->record(id)->errorMessage(),
        "Exception: Maksimum yeniden deneme sayısına ulaşıldı. Son hata: Exception: HTTP 503: Service Unavailable");
    // No attempt got as far as a body, so no empty file may be left behind.
    EXPECT_FALSE(QFile::exists(engine->record(id)->savePath()));
}

// One refused connection, one error answer and one good answer make the three requests.
TEST_F(DownloadFixture, ConnectionRefusalsAndErrorsAreRetried)
{
    host.addFile("/v.mp4", sampleBytes(kSize));
    host.faults().refuseFirst = 1;
    host.faults().errorFirst = 1;
    const QString id = add(host.url("/v.mp4"));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    EXPECT_EQ(host.requestCount("/v.mp4"), 3);
}

// A cut body goes on from the bytes already held. Each answer delivers 200,000 bytes, so the
// offsets are 200,000 and 400,000, and the third answer runs to the end.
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

    // A second host has its own faults and its own request log, so the counts are not mixed with
    // those above.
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
    // Three answers of 1000 bytes each: what arrived still counts after the failure.
    EXPECT_EQ(engine->record(bad)->downloadedSize(), 3000);
}

// The body ends without a connection error and without a stated length, so only the total from
// Content-Range shows that bytes are missing. The first answer starts at 4096 and gives 100,000
// bytes, so the second request starts at 104,096.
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

// The file is already complete, so the engine asks for bytes from 5000 on and gets a 416. That
// counts as finished, with no second request and the file left as it was.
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

// 500,000 bytes at 1000 per 10 ms take five seconds, so about five progress records are expected.
// One more or less is allowed for timers, and the speed may be off by a factor of two from 100,000
// bytes per second.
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

// The cancel comes after 50 ms, before the answer that is held back for 150 ms.
TEST_F(DownloadFixture, CancelWhileConnectingLeavesNoFile)
{
    host.addFile("/v.mp4", sampleBytes(kSize));
    host.faults().headDelayMs = 150; // within the silence limit (300 ms here)
    const QString id = add(host.url("/v.mp4"));
    spinFor(50);
    runTask(engine->cancelDownload(id));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::cancelled));
    // Waits past the moment of the delayed answer, to show that it neither revives the download
    // nor creates a file.
    spinFor(400);
    EXPECT_EQ(status(id), DownloadStatus::cancelled);
    EXPECT_FALSE(QFile::exists(engine->record(id)->savePath()));
    EXPECT_NE(listFile().indexOf("\"status\":\"cancelled\""), -1);
}

// The file is deleted, but the record stays and keeps the byte count it had reached.
TEST_F(DownloadFixture, CancelMidTransferDeletesTheFile)
{
    const QString id = addDripping(sampleBytes(kSize), 16384);
    const QString path = engine->record(id)->savePath();
    ASSERT_TRUE(waitOnDisk(id, 50000));
    runTask(engine->cancelDownload(id));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::cancelled));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_GT(engine->record(id)->downloadedSize(), 0);
}

// Removal takes away the record, the list entry and the file, and ends the update stream.
TEST_F(DownloadFixture, RemoveDuringATransferNeverComesBack)
{
    const QString id = addDripping(sampleBytes(kSize), 16384);
    const QString path = engine->record(id)->savePath();
    bool ended = false;
    // Connected before the removal, since the record is gone afterwards.
    QObject::connect(engine->getDownloadStream(id), &DownloadUpdateStream::done, [&] { ended = true; });
    ASSERT_TRUE(waitOnDisk(id, 50000));
    runTask(engine->removeDownload(id));
    ASSERT_TRUE(waitUntil([&] { return engine->isIdle(); }));
    // Gives a late update of the stopped transfer time to arrive; it must not put the record back
    // into the list.
    spinFor(100);
    EXPECT_FALSE(engine->record(id));
    EXPECT_TRUE(engine->downloads().isEmpty());
    EXPECT_EQ(listFile(), "[]");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(ended);
}

// The resume does not wait for the pause to settle. The old connection must be closed before the
// new one opens, or two transfers would write to the same file; a maximum of one open connection
// shows that order.
TEST_F(DownloadFixture, PauseAndImmediateResumeKeepOneConnection)
{
    const QByteArray data = sampleBytes(kSize);
    const QString id = addDripping(data, 32768);
    const QString path = engine->record(id)->savePath();
    ASSERT_TRUE(waitOnDisk(id, 100000));
    runTask(engine->pauseDownload(id));
    runTask(engine->resumeDownload(id));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    EXPECT_EQ(readAllOf(path), data);
    EXPECT_EQ(host.maxOpenConnections(), 1);
    EXPECT_EQ(host.requests().size(), 2);
}

// At a scale of 0.1 the 5 s wait lasts 500 ms, and the 50 ms spin puts the pause well inside it.
// Resuming must replace the waiting attempt: if the old wait lived on, it would send a third
// request when it ran out.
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

// The answer is still on its way when the pause comes. The 400 ms spin outlasts the 150 ms delay,
// so a late answer would have had time to change the status back.
TEST_F(DownloadFixture, PauseWhileConnectingStaysPaused)
{
    host.addFile("/v.mp4", sampleBytes(kSize));
    host.faults().headDelayMs = 150; // within the silence limit (300 ms here)
    const QString id = add(host.url("/v.mp4"));
    spinFor(50);
    runTask(engine->pauseDownload(id));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::paused));
    spinFor(400);
    EXPECT_EQ(status(id), DownloadStatus::paused);
}

// Qt can open file and data links as well, so the engine checks the scheme itself. The rule holds
// for the link as given and for the target of a redirect.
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
    // A forbidden redirect target is final; a retry would show up as a second request.
    EXPECT_EQ(host.requestCount("/jump"), 1);
}

// The Location is a bare path, so it has to be resolved against the address of the page that sent
// it.
TEST_F(DownloadFixture, RedirectsToHttpAreFollowed)
{
    const QByteArray data = sampleBytes(5000);
    host.addFile("/v.mp4", data);
    host.addPage("/jump", 302, "text/plain", "", {{"Location", "/v.mp4"}});
    const QString id = add(host.url("/jump"));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed))
        << int(status(id)) << " " << engine->record(id)->errorMessage().value_or("").toStdString() << " " << [&] {
               // Only evaluated when the assertion fails: lists each request as path and status,
               // such as "/jump:302".
               std::string log;
               for (const auto &r : host.requests())
                   log += r.path.toStdString() + ":" + std::to_string(r.status) + " ";
               return log;
           }();
    EXPECT_EQ(readAllOf(engine->record(id)->savePath()), data);
}

// The share link stays in the record and the list, while the direct link is looked up again for
// each transfer and used only for it. Three downloads therefore mean three resolutions.
TEST_F(DownloadFixture, MediafireLinksAreResolvedAtEveryStart)
{
    // The engine recognizes these links by the configured domain, so it has to be set before the
    // first download is added.
    auto values = AppConfig::builtIn();
    values.mediafireDomain = QStringLiteral("mediafire.com");
    AppConfig::overrideForTesting(values);
    const QByteArray data = sampleBytes(kSize);
    host.addFile("/direct.mp4", data);
    int resolutions = 0;
    // The resolver captures this by reference, so changing it later changes the answer for the
    // next download.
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

    // Makes the resolver return no link, which is a failure with a message of its own.
    resolveTo.clear();
    const QString none = add(share, "none.mp4");
    ASSERT_TRUE(waitStatus(none, DownloadStatus::failed));
    EXPECT_EQ(engine->record(none)->errorMessage(), "Exception: MediaFire video URL çıkarılamadı");

    resolveTo = "file:///etc/hostname"; // checked again after resolution
    const QString local = add(share, "local.mp4");
    ASSERT_TRUE(waitStatus(local, DownloadStatus::failed));
    EXPECT_EQ(engine->record(local)->errorMessage(), "Exception: Yalnızca http ve https bağlantıları indirilebilir");
    EXPECT_EQ(resolutions, 3);
    // The configuration is shared by the whole process, so the override must not reach later
    // tests.
    AppConfig::resetForTesting();
}

// In a title, the colon and each space become an underscore and letters outside ASCII are dropped,
// so "Bölüm" turns into "Blm"; the label the engine adds itself keeps its letters. In an episode,
// dots go and each slash or backslash becomes an underscore: "../../x" gives "__x". Movies end in
// .mp4, series and anime in .mkv.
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
    // Pinned because a name that is too long is cut to 150 characters and gets the current time in
    // milliseconds appended.
    Clock::setNow([] { return QDateTime::fromMSecsSinceEpoch(1735689600123); });
    const QString longTitle(300, QLatin1Char('a'));
    EXPECT_EQ(engine->generateFileName(longTitle, "movie", std::nullopt),
              QString(150, QLatin1Char('a')) + "_1735689600123.mp4");
    // Every generated name stays in the folder it is joined to.
    const QString name = engine->generateFileName("Dizi", "series", QStringLiteral("../x"));
    EXPECT_TRUE(DownloadService::isPathInsideFolder(folder, folder + "/" + name));
    EXPECT_FALSE(DownloadService::isPathInsideFolder(folder, folder + "/../x.mkv"));
}

// The path is checked before anything is sent, so the host sees no request at all.
TEST_F(DownloadFixture, TargetOutsideItsFolderFailsTheRecord)
{
    host.addFile("/v.mp4", sampleBytes(1000));
    const QString id = add(host.url("/v.mp4"), "../escaped.mp4");
    ASSERT_TRUE(waitStatus(id, DownloadStatus::failed));
    EXPECT_EQ(engine->record(id)->errorMessage(), "Exception: Geçersiz dosya yolu: dosya indirme klasörünün dışında");
    EXPECT_FALSE(QFile::exists(dir.path() + "/Tesmora/escaped.mp4"));
    EXPECT_EQ(host.requests().size(), 0);
}

// Ids are built from the time, and the pinned clock makes both downloads start in the same
// millisecond. The first keeps the plain id; the second must get another id and, although both ask
// for the same default name, another file.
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
    // If both records pointed to one file, removing the first would delete the second one's data.
    runTask(engine->removeDownload(a));
    EXPECT_TRUE(QFile::exists(engine->record(b)->savePath()));
}

// Clearing drops the finished records from the list and deletes their files as well.
TEST_F(DownloadFixture, RemoveAndClearCompletedDeleteTheirFiles)
{
    host.addFile("/v.mp4", sampleBytes(2000));
    const QString a = add(host.url("/v.mp4"), "a.mp4");
    const QString b = add(host.url("/v.mp4"), "b.mp4");
    ASSERT_TRUE(waitStatus(a, DownloadStatus::completed));
    ASSERT_TRUE(waitStatus(b, DownloadStatus::completed));
    // Read before clearing, since the records cannot be asked for their paths afterwards.
    const QString pathA = engine->record(a)->savePath();
    const QString pathB = engine->record(b)->savePath();
    runTask(engine->clearCompletedDownloads());
    EXPECT_TRUE(engine->downloads().isEmpty());
    EXPECT_FALSE(QFile::exists(pathA));
    EXPECT_FALSE(QFile::exists(pathB));
    EXPECT_EQ(listFile(), "[]");
}

// ---------------------------------------------------------------- silence and encodings

// The 30 s silence limit as these tests wait it: long enough that a loaded machine's pause is no
// silence, short enough for a test.
constexpr auto kSilence = std::chrono::milliseconds(1000);
constexpr qint64 kSilenceEarliestMs = 950; // a coarse timer may fire 5 % early

// A body that falls silent is handled like a cut one: after the limit the engine drops the
// connection and goes on from the bytes it has, here at 200,000. The message speaks of 30 seconds
// even though the limit is set to one second.
TEST_F(DownloadFixture, SilentBodyIsAFailedReadAfterThirtySecondsAndTheRetryTakesOver)
{
    engine->setSilenceLimitForTesting(kSilence);
    const QByteArray data = sampleBytes(kSize);
    host.addFile("/v.mp4", data);
    host.faults().stallAfter = 200000;
    host.faults().stallTimes = 1;
    const QString id = add(host.url("/v.mp4"));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    EXPECT_EQ(readAllOf(engine->record(id)->savePath()), data);
    ASSERT_EQ(host.requests().size(), 2);
    EXPECT_EQ(host.requests()[1].range, "bytes=200000-");
    // Not before the silence limit.
    EXPECT_GE(host.requests()[1].atMs - host.requests()[0].atMs, kSilenceEarliestMs);

    // Silent at every read: the third silent read fails the record, each with its own message.
    FileHost stalling;
    stalling.addFile("/v.mp4", data);
    stalling.faults().stallAfter = 100000;
    stalling.faults().stallTimes = 3;
    QElapsedTimer took;
    took.start();
    const QString failing = add(stalling.url("/v.mp4"), "stalled.mp4");
    ASSERT_TRUE(waitStatus(failing, DownloadStatus::failed));
    // Each of the three stalls has to last the full limit, so together they take at least 2850 ms.
    EXPECT_GE(took.elapsed(), 3 * kSilenceEarliestMs);
    EXPECT_EQ(engine->record(failing)->errorMessage(),
              "Exception: Veri akışı maksimum yeniden deneme sayısına ulaştı. Son hata: "
              "Exception: 30 saniye boyunca veri gelmedi");
    // Each answer gave 100,000 more bytes before it fell silent.
    EXPECT_EQ(engine->record(failing)->downloadedSize(), 300000);
    // The bytes of all three answers follow each other without a gap or an overlap.
    EXPECT_EQ(readAllOf(engine->record(failing)->savePath()), data.left(300000));
    EXPECT_EQ(stalling.requests().size(), 3);
}

// A server that accepts the request but sends no answer fails the whole attempt, unlike a body
// that falls silent. It therefore counts toward the connection retries, with their wait in between
// and their own message.
TEST_F(DownloadFixture, ConnectWithoutAnAnswerFailsTheAttemptAfterThirtySeconds)
{
    engine->setSilenceLimitForTesting(kSilence);
    const QByteArray data = sampleBytes(kSize);
    host.addFile("/v.mp4", data);
    host.faults().silentFirst = 1;
    const QString id = add(host.url("/v.mp4"));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    EXPECT_EQ(readAllOf(engine->record(id)->savePath()), data);
    ASSERT_EQ(host.requests().size(), 2);
    // The silence limit, then the 5 s (50 ms) wait between attempts.
    EXPECT_GE(host.requests()[1].atMs - host.requests()[0].atMs, kSilenceEarliestMs + 40);

    FileHost silent;
    silent.addFile("/v.mp4", data);
    silent.faults().silentFirst = 3;
    const QString failing = add(silent.url("/v.mp4"), "silent.mp4");
    ASSERT_TRUE(waitStatus(failing, DownloadStatus::failed));
    EXPECT_EQ(engine->record(failing)->errorMessage(),
              "Exception: Maksimum yeniden deneme sayısına ulaşıldı. Son hata: "
              "Exception: Sunucu 30 saniye içinde yanıt vermedi");
    EXPECT_EQ(silent.requests().size(), 3);
}

// An answer compressed although identity was asked for is refused, never stored as the file.
TEST_F(DownloadFixture, CompressedAnswerIsRefusedInsteadOfStored)
{
    const QByteArray data = sampleBytes(kSize);
    const QByteArray gzipped = qCompress(data); // any compressed bytes: only the header decides
    for (const char *encoding : {"gzip", "br", "deflate"}) {
        SCOPED_TRACE(encoding);
        // One path for each encoding keeps the request counts apart.
        const QByteArray path = QByteArray("/z-") + encoding + ".mp4";
        host.addPage(path, 200, "video/mp4", gzipped, {{"Content-Encoding", encoding}});
        const QString id = add(host.url(QString::fromLatin1(path)), QString::fromLatin1(encoding) + ".mp4");
        ASSERT_TRUE(waitStatus(id, DownloadStatus::failed));
        EXPECT_EQ(
            engine->record(id)->errorMessage(),
            QStringLiteral("Exception: Sunucu dosyayı sıkıştırılmış gönderdi (Content-Encoding: %1)").arg(encoding));
        // The size reads 0 for an empty file and for one that does not exist, so either is
        // accepted here.
        EXPECT_EQ(QFileInfo(engine->record(id)->savePath()).size(), 0);
        EXPECT_EQ(host.requestCount(path), 1) << "not retried: the next answer would be the same";
    }
    // Identity is no encoding.
    host.addPage("/plain.mp4", 200, "video/mp4", data, {{"Content-Encoding", "identity"}});
    const QString plain = add(host.url("/plain.mp4"), "plain.mp4");
    ASSERT_TRUE(waitStatus(plain, DownloadStatus::completed));
    EXPECT_EQ(readAllOf(engine->record(plain)->savePath()), data);
}

// The size is in the list file as soon as the transfer learns it, long before the first save of
// its byte count.
TEST_F(DownloadFixture, TotalSizeIsSavedAsSoonAsItIsKnown)
{
    // The stall after 1000 bytes holds the transfer open, so the list file can be read while the
    // download is certainly still running.
    engine->setSilenceLimitForTesting(kSilence); // the stalled answer then gives way to a retry
    host.addFile("/v.mp4", sampleBytes(kSize));
    host.faults().stallAfter = 1000;
    host.faults().stallTimes = 1;
    const QString id = add(host.url("/v.mp4"));
    ASSERT_TRUE(waitUntil([&] { return engine->record(id)->totalSize() == kSize; }));
    // Read straight after the total appears in the record, without another wait, so the save must
    // already have been made.
    const Json list = Json::parse(listFile().toStdString());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["totalSize"], kSize);
    EXPECT_EQ(list[0]["status"], "downloading");
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
}

// Disposing acts like a pause: the partial file stays and the paused state is saved, so a later
// start can resume. The test waits for idle because dispose returns before the transfers have
// ended.
TEST_F(DownloadFixture, DisposePausesRunningTransfers)
{
    const QString id = addDripping(sampleBytes(kSize), 16384);
    ASSERT_TRUE(waitOnDisk(id, 50000));
    engine->dispose();
    ASSERT_TRUE(waitUntil([&] { return engine->isIdle(); }));
    EXPECT_EQ(status(id), DownloadStatus::paused);
    EXPECT_NE(listFile().indexOf("\"status\":\"paused\""), -1);
    EXPECT_TRUE(QFile::exists(engine->record(id)->savePath()));
}

// The order of the steps matters: refused without trust, accepted once the certificate is added,
// refused again after it is taken back. The extra certificate from the configuration stays set all
// the way, which shows that it does not vouch for other servers.
TEST_F(DownloadFixture, ADevelopmentBuildsExtraCertificateOnlyAddsTrust)
{
    // The reference backend's file host, trusted through the one extra certificate.
    HttpsTestServer fileHost;
    const QByteArray data = sampleBytes(kSize);
    HttpsTestServer::Response file;
    file.body = data;
    file.headers = {{"Content-Type", "video/mp4"}};
    fileHost.route("GET", "/clip.mp4", file);
    // Set before the download is added, because the first transfer already needs this trust.
    auto values = AppConfig::builtIn();
    values.devExtraTrustPem = fileHost.identity().certificatePem;
    AppConfig::overrideForTesting(values);

    const QString id = add(fileHost.url("/clip.mp4"));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    EXPECT_EQ(readAllOf(engine->record(id)->savePath()), data);

    // A certificate a test adds to Qt's default configuration is trusted beside it: a development
    // build (scripts/run names one) runs the download tests of its checkout.
    HttpsTestServer testHost(HttpsTestServer::Identity::selfSigned());
    testHost.route("GET", "/clip.mp4", file);
    // Qt's default TLS configuration belongs to the whole process; this copy is used to restore it
    // below.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    const QString refused = add(testHost.url("/clip.mp4"), "refused.mp4");
    ASSERT_TRUE(waitStatus(refused, DownloadStatus::failed));
    EXPECT_TRUE(engine->record(refused)->errorMessage()->contains("SSL"))
        << engine->record(refused)->errorMessage()->toStdString();
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(testHost.certificate());
    QSslConfiguration::setDefaultConfiguration(trusting);
    const QString added = add(testHost.url("/clip.mp4"), "added.mp4");
    ASSERT_TRUE(waitStatus(added, DownloadStatus::completed));
    EXPECT_EQ(readAllOf(engine->record(added)->savePath()), data);
    QSslConfiguration::setDefaultConfiguration(before);
    // Trust taken back is gone for the next transfer, whatever the earlier one left open.
    const QString again = add(testHost.url("/clip.mp4"), "again.mp4");
    // Fails only if the engine opens a new connection with the current trust, instead of reusing
    // one from the successful download.
    ASSERT_TRUE(waitStatus(again, DownloadStatus::failed));
    EXPECT_TRUE(engine->record(again)->errorMessage()->contains("SSL"))
        << engine->record(again)->errorMessage()->toStdString();
    AppConfig::resetForTesting();
}

// The transfer's own connection keeps what the HTTP client promised: at most five redirect hops,
// never from https down to http, and a certificate nobody trusts refused.
TEST_F(DownloadFixture, RedirectLimitsAndCertificateChecksHold)
{
    const QByteArray data = sampleBytes(5000);
    host.addFile("/v.mp4", data);
    // Makes pages prefix1 to prefixN, each redirecting to the next and the last to the file, and
    // returns the link of the first. With "/five" and 5, the way goes from /five1 to /five5 and
    // then to the file, which is exactly five redirects.
    auto chain = [&](const QByteArray &prefix, int hops) {
        for (int i = 1; i <= hops; ++i) {
            const QByteArray next = i == hops ? QByteArray("/v.mp4") : prefix + QByteArray::number(i + 1);
            host.addPage(prefix + QByteArray::number(i), 302, "text/plain", "", {{"Location", next}});
        }
        return host.url(QString::fromLatin1(prefix + "1"));
    };
    const QString five = add(chain("/five", 5), "five.mp4");
    ASSERT_TRUE(waitStatus(five, DownloadStatus::completed));
    EXPECT_EQ(readAllOf(engine->record(five)->savePath()), data);

    // Taken before the six-hop download, so that an unchanged count proves the file was not
    // reached.
    const int fileRequests = host.requestCount("/v.mp4");
    const QString six = add(chain("/six", 6), "six.mp4");
    ASSERT_TRUE(waitStatus(six, DownloadStatus::failed));
    EXPECT_TRUE(engine->record(six)->errorMessage()->startsWith("Exception: Maksimum yeniden deneme"));
    // Page six is still requested, but its redirect is not followed. Going over the limit is
    // retried like other failures, hence three requests.
    EXPECT_EQ(host.requestCount("/six6"), 3); // each attempt stops at the sixth hop
    EXPECT_EQ(host.requestCount("/v.mp4"), fileRequests);

    HttpsTestServer secure;
    HttpsTestServer::Response down;
    down.status = 302;
    down.headers = {{"Location", host.url("/v.mp4").toLatin1()}};
    secure.route("GET", "/down", down);
    HttpsTestServer::Response file;
    file.body = data;
    secure.route("GET", "/clip.mp4", file);
    const int plainBefore = host.requestCount("/v.mp4");

    // Not trusted: nothing is fetched.
    const QString untrusted = add(secure.url("/clip.mp4"), "untrusted.mp4");
    ASSERT_TRUE(waitStatus(untrusted, DownloadStatus::failed));
    // The TLS handshake fails before any HTTP request is sent, so the server's log stays empty.
    EXPECT_TRUE(secure.requests().isEmpty());
    EXPECT_FALSE(QFile::exists(engine->record(untrusted)->savePath()));

    // From here on the server is trusted, so the next failure can come only from the redirect and
    // not from the certificate.
    auto values = AppConfig::builtIn();
    values.devExtraTrustPem = secure.identity().certificatePem;
    AppConfig::overrideForTesting(values);
    // Down from https to http can never succeed: refused at once, not retried.
    const QString downgraded = add(secure.url("/down"), "down.mp4");
    ASSERT_TRUE(waitStatus(downgraded, DownloadStatus::failed));
    EXPECT_EQ(host.requestCount("/v.mp4"), plainBefore);
    // One request to the secure server means there was no retry, and the unchanged count on the
    // plain host means the redirect was not followed.
    EXPECT_EQ(secure.requests().size(), 1);
    EXPECT_EQ(engine->record(downgraded)->errorMessage(),
              "Exception: Güvenli bağlantıdan güvensiz (http) bağlantıya yönlendirme reddedildi");
    // The same file that was refused above now arrives, so the certificate was the only obstacle.
    const QString trusted = add(secure.url("/clip.mp4"), "trusted.mp4");
    ASSERT_TRUE(waitStatus(trusted, DownloadStatus::completed));
    EXPECT_EQ(readAllOf(engine->record(trusted)->savePath()), data);
    AppConfig::resetForTesting();
}

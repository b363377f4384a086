// The download list file as the engine reads and writes it: the golden file, damaged files,
// records restored after a restart.
#include "download_fixture.h"

#include <QFileInfo>

namespace {
constexpr int kSize = 1 << 20; // 1 MiB

// Creates missing parent folders and replaces an existing file. The bytes are flushed when the
// QFile closes on return, so an engine may read the path right after. A failed open ends only this
// helper, not the calling test.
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
    // Both texts get the same folder, so the comparison below can be byte for byte although the
    // folder belongs to this run.
    input.replace("@FOLDER@", folder.toUtf8());
    expected.replace("@FOLDER@", folder.toUtf8());
    writeFile(engine->listFilePath(), input);
    writeFile(folder + "/Film.mp4", QByteArray(1000, 'a'));       // downloading, complete: becomes completed
    writeFile(folder + "/Dizi_Bölüm_3.mkv", QByteArray(10, 'b')); // downloading, partial: stays
    runTask(engine->loadDownloads());
    ASSERT_EQ(engine->downloads().size(), 5);
    EXPECT_EQ(engine->downloads()[0]->status(), DownloadStatus::completed);
    // Nothing transfers for the two others: they wait paused (the file keeps what was saved).
    EXPECT_EQ(engine->downloads()[1]->status(), DownloadStatus::paused);
    EXPECT_EQ(engine->downloads()[2]->status(), DownloadStatus::paused);
    // Memory and file differ on purpose here: two records are paused in the engine while the file
    // keeps the status they were saved with.
    EXPECT_EQ(listFile(), expected);
    EXPECT_FALSE(QFile::exists(engine->listFilePath() + ".unreadable"));
}

// A damaged list keeps every record that can still be read, and the file as it was beside it;
// the next save (an add) writes those records and the new one, before or after a load alike.
TEST_F(DownloadFixture, DamagedListFilesKeepEveryReadableRecordAndACopy)
{
    // totalSize is pasted in as raw JSON text, so "5" gives a number and "\"abc\"" gives a string,
    // which makes the record unreadable while the JSON around it stays valid.
    auto record = [&](const char *id, const char *totalSize) {
        return QByteArray(R"({"id":")") + id
               + R"(","title":"T","url":"http://h/a","posterUrl":"","contentType":"movie","episodeNumber":null,)"
                 R"("seasonNumber":null,"savePath":")"
               + folder.toUtf8() + "/" + id + R"(.mp4","totalSize":)" + totalSize
               + R"(,"downloadedSize":5,"status":"completed","speed":0.0,"startTime":"2025-01-01T00:00:00.000",)"
                 R"("endTime":"2025-01-01T00:01:00.000","errorMessage":null})";
    };
    const QByteArray first = record("movie_1", "5");
    const QByteArray third = record("movie_THIRD", "5");
    struct Case {
        const char *name;
        QByteArray text;
        QStringList kept;
    };
    // The truncated record breaks off inside its posterUrl key; id, title and url are complete,
    // yet it is dropped. The deep brackets are balanced, so depth alone is the trouble, and a
    // record that follows such an element must still be found. Only elements of a top-level list
    // count, so the record inside an object is not kept.
    const QList<Case> cases = {
        {"garbage", "\x89PNG\r\n not a list {{{ \"", {}},
        {"truncated in the second record", "[" + first + "," + third.left(60), {"movie_1"}},
        {"4 KiB of NUL bytes", QByteArray(4096, '\0'), {}},
        {"nested 200,000 deep", QByteArray(200000, '[') + QByteArray(200000, ']'), {}},
        {"one bad element among good ones",
         "[" + first + "," + record("movie_1", "\"abc\"") + "," + third + "]",
         {"movie_1", "movie_THIRD"}},
        {"elements that are no records", "[" + first + ",7,null,\"x\",[]," + third + "]", {"movie_1", "movie_THIRD"}},
        {"a record nested deep inside",
         "[" + first + "," + QByteArray(100000, '[') + QByteArray(100000, ']') + "," + third + "]",
         {"movie_1", "movie_THIRD"}},
        {"an object, not a list", "{\"a\":" + first + "}", {}},
    };
    host.addFile("/v.mp4", sampleBytes(1000));
    int n = 0;
    // The second pass skips the load, so the add itself has to read the damaged file and set the
    // copy aside before it saves.
    for (bool loadFirst : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (loadFirst ? ", loaded" : ", added to before a load"));
            // The running number gives each round its own list folder and film file, so no copy or
            // download from an earlier round can satisfy a check.
            const QString path = dir.path() + QStringLiteral("/list%1/downloads.json").arg(++n);
            writeFile(path, c.text);
            auto other = DownloadService::createIsolated(path);
            // Reads the live list at each call, so the same lambda serves before and after the
            // add.
            auto ids = [&] {
                QStringList out;
                for (const auto &r : other->downloads())
                    out << r->id();
                return out;
            };
            if (loadFirst) {
                runTask(other->loadDownloads());
                EXPECT_EQ(ids(), c.kept);
                EXPECT_EQ(readAllOf(path + ".unreadable"), c.text);
            }
            const QString id = runTask(other->addDownload("Film", host.url("/v.mp4"), "", "movie", std::nullopt,
                                                          std::nullopt, folder + QStringLiteral("/new%1.mp4").arg(n)));
            // Completed status alone is not enough: the transfer must also have ended before the
            // list file is examined.
            ASSERT_TRUE(waitUntil([&] {
                return other->record(id)->status() == DownloadStatus::completed && !other->isTransferRunning(id);
            }));
            EXPECT_EQ(ids(), c.kept + QStringList {id});
            // Checked again after the save, because the copy must still hold the damaged text and
            // not the newly written list.
            EXPECT_EQ(readAllOf(path + ".unreadable"), c.text);
            // The main file must be valid JSON again, with the kept records first, in their old
            // order, and the new one last.
            const Json list = Json::parse(readAllOf(path).toStdString());
            ASSERT_EQ(list.size(), size_t(c.kept.size() + 1));
            for (int i = 0; i < c.kept.size(); ++i)
                EXPECT_EQ(list[i]["id"], c.kept[i].toStdString());
            other->dispose();
        }
    }
    // Nothing to read is nothing damaged: no copy.
    for (const QByteArray &text : {QByteArray(), QByteArray("[]"), QByteArray(" \n")}) {
        // Numbering continues from the rounds above, so these folders cannot already hold an
        // .unreadable copy.
        const QString path = dir.path() + QStringLiteral("/list%1/downloads.json").arg(++n);
        writeFile(path, text);
        auto other = DownloadService::createIsolated(path);
        runTask(other->loadDownloads());
        EXPECT_TRUE(other->downloads().isEmpty());
        EXPECT_FALSE(QFile::exists(path + ".unreadable"));
    }
}

TEST_F(DownloadFixture, FirstAddBeforeAnyLoadKeepsEarlierRecords)
{
    // The saved record is completed and its path lies outside the test folder; it has to survive
    // an add made without a prior load.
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
    // The earlier record stays first and the added one is appended.
    EXPECT_EQ(list[0]["id"], "movie_1");
    EXPECT_EQ(list[1]["id"], id.toStdString());
    runTask(engine->loadDownloads()); // a later load keeps both, in the same order
    ASSERT_EQ(engine->downloads().size(), 2);
    EXPECT_EQ(engine->downloads()[0]->id(), "movie_1");
    EXPECT_FALSE(QFile::exists(engine->listFilePath() + ".unreadable"));
}

TEST_F(DownloadFixture, CancelOfARestoredDownloadingRecordWritesCancelled)
{
    // 10 of 100 bytes are on disk, so the load finds a partial file and pauses the record instead
    // of completing it.
    writeFile(folder + "/A.mp4", QByteArray(10, 'a'));
    writeFile(
        engine->listFilePath(),
        QByteArray(R"([{"id":"movie_1","title":"A","url":"http://h/a","contentType":"movie","savePath":")")
            + folder.toUtf8()
            + R"(/A.mp4","totalSize":100,"downloadedSize":10,"status":"downloading","startTime":"2025-01-01T00:00:00.000"}])");
    runTask(engine->loadDownloads());
    ASSERT_EQ(status("movie_1"), DownloadStatus::paused);
    // Cancelling works on a record at rest too: it sets the end time, deletes the partial file and
    // saves the list.
    runTask(engine->cancelDownload("movie_1"));
    EXPECT_EQ(status("movie_1"), DownloadStatus::cancelled);
    EXPECT_TRUE(engine->record("movie_1")->endTime());
    EXPECT_FALSE(QFile::exists(folder + "/A.mp4"));
    // The search text has no space after the colon, so it relies on the list being written as
    // compact JSON.
    EXPECT_NE(listFile().indexOf("\"status\":\"cancelled\""), -1);
}

// Records that were downloading or pending when the program ended come back paused, at rest,
// with the bytes their files hold; resume continues each to a byte-equal file.
TEST_F(DownloadFixture, RestoredRunningRecordsComeBackPausedAndResumeToTheEnd)
{
    const QByteArray data = sampleBytes(kSize);
    host.addFile("/v.mp4", data);
    // The file holds more than the 102400 bytes recorded for A below, as when data arrived after
    // the last save.
    writeFile(folder + "/A.mp4", data.left(300000));
    // The id also serves as title and file name, which ties A to A.mp4. A status text other than
    // "pending" becomes downloading.
    auto stored = [&](const char *id, const char *status, qint64 total, qint64 held, double speed) {
        DownloadItem r(id, id, host.url("/v.mp4"), "", "movie", std::nullopt, std::nullopt, folder + "/" + id + ".mp4",
                       total, IsoDateTime {QDateTime::currentDateTime(), 0}, held,
                       status == QByteArray("pending") ? DownloadStatus::pending : DownloadStatus::downloading, speed);
        return r.toJson();
    };
    Json list = Json::array({stored("A", "downloading", kSize, 102400, 24.7e6), stored("B", "pending", 0, 0, 0.0)});
    writeFile(engine->listFilePath(), QByteArray::fromStdString(list.dump()));
    runTask(engine->loadDownloads());
    for (const char *id : {"A", "B"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(status(id), DownloadStatus::paused);
        EXPECT_EQ(engine->record(id)->speed(), 0.0);
        EXPECT_FALSE(engine->isTransferRunning(id));
    }
    // The size of the file wins over the stored count: 300000, not 102400. B has no file and stays
    // at 0.
    EXPECT_EQ(engine->record("A")->downloadedSize(), 300000);
    EXPECT_EQ(engine->record("A")->totalSize(), kSize);
    EXPECT_EQ(engine->record("B")->downloadedSize(), 0);
    // Runs the event loop for a while, so that a restart queued by the load would have time to
    // reach the host.
    spinFor(50);
    EXPECT_TRUE(host.requests().isEmpty()) << "nothing restarts by itself";

    // Both are resumed before either is awaited, so the two transfers may overlap.
    runTask(engine->resumeDownload("A"));
    runTask(engine->resumeDownload("B"));
    ASSERT_TRUE(waitStatus("A", DownloadStatus::completed));
    ASSERT_TRUE(waitStatus("B", DownloadStatus::completed));
    EXPECT_EQ(readAllOf(folder + "/A.mp4"), data);
    EXPECT_EQ(readAllOf(folder + "/B.mp4"), data);
    QByteArrayList ranges;
    for (const auto &r : host.requests())
        ranges << r.range;
    // The requests may arrive in either order, so the range is looked up anywhere in the list. It
    // starts at the bytes held on disk; starting at the stored 102400 would fetch data again that
    // A.mp4 already has.
    EXPECT_TRUE(ranges.contains("bytes=300000-"));
}

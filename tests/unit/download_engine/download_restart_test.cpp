// The engine in a child process is killed with SIGKILL in the middle of a transfer; a new engine
// then loads the list file: the download waits paused with its size, and resume continues it to a
// byte-equal file.
#include "download_fixture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

namespace {
constexpr int kSize = 2 << 20;
}

// The child's part: only runs when started by the test below.
TEST(DownloadRestartChild, RunsUntilKilled)
{
    if (qEnvironmentVariableIsEmpty("TESMORA_DL_CHILD_URL"))
        GTEST_SKIP() << "started by DownloadRestart only";
    auto engine = DownloadService::createIsolated(qEnvironmentVariable("TESMORA_DL_CHILD_LIST"));
    const QString folder = qEnvironmentVariable("TESMORA_DL_CHILD_FOLDER");
    const QString id = runTask(engine->addDownload("Film", qEnvironmentVariable("TESMORA_DL_CHILD_URL"), "", "movie",
                                                   std::nullopt, std::nullopt, folder + "/film.mp4"));
    // No save of its own since the size was learnt: the list holds the record as downloading, with its size.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(folder + "/film.mp4").size() > 300000; }, 20000));
    std::printf("saved %s\n", qPrintable(id));
    std::fflush(stdout);
    spinFor(60000);
}

TEST_F(DownloadFixture, KilledMidTransferResumesToAByteEqualFile)
{
    const QByteArray data = sampleBytes(kSize);
    host.addFile("/v.mp4", data);
    host.faults().dripBytes = 32768;
    host.faults().dripIntervalMs = 10;

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TESMORA_DL_CHILD_URL", host.url("/v.mp4"));
    env.insert("TESMORA_DL_CHILD_LIST", engine->listFilePath());
    env.insert("TESMORA_DL_CHILD_FOLDER", folder);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DownloadRestartChild.*"});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    ASSERT_TRUE(waitUntil(
        [&] {
            out += child.readAllStandardOutput();
            return out.contains("saved ");
        },
        30000))
        << child.readAllStandardError().toStdString();
    const QString id = QString::fromUtf8(out.mid(out.indexOf("saved ") + 6).trimmed());
    spinFor(200); // the transfer goes on past the save
    child.kill(); // SIGKILL: nothing more is written
    ASSERT_TRUE(child.waitForFinished());
    const qint64 held = QFileInfo(folder + "/film.mp4").size();
    ASSERT_GT(held, 300000);
    ASSERT_LT(held, kSize);

    runTask(engine->loadDownloads());
    ASSERT_TRUE(engine->record(id));
    // A partial file is never taken as complete; nothing transfers, so the record is paused.
    EXPECT_EQ(status(id), DownloadStatus::paused);
    EXPECT_EQ(engine->record(id)->totalSize(), kSize);
    EXPECT_EQ(engine->record(id)->downloadedSize(), held);
    EXPECT_EQ(engine->record(id)->speed(), 0.0);
    follow(id);
    host.faults().dripBytes = 0;
    const int before = host.requests().size();
    runTask(engine->resumeDownload(id));
    ASSERT_TRUE(waitStatus(id, DownloadStatus::completed));
    EXPECT_EQ(readAllOf(folder + "/film.mp4"), data);
    ASSERT_EQ(host.requests().size(), before + 1);
    EXPECT_EQ(host.requests().last().range, "bytes=" + QByteArray::number(held) + "-");
}

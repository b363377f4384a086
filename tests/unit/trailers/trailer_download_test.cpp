// TrailerDownloadService against the stub yt-dlp: the argument list, the working folder, where
// yt-dlp is looked for and in which order, and what counts as a stream.
#include "services/trailers/trailer_download_service.h"
#include "support/async.h"
#include "unit/trailers/stub_ytdlp.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh stub folder and an empty path cache. No copy is installed yet, so a test
// chooses where yt-dlp can be found.
class TrailerDownload : public ::testing::Test {
protected:
    StubYtDlp stub;
};

// Compared literally with what the service passes, so a change of the format there has to be
// repeated here.
const QString kFormat = QStringLiteral("bv*[vcodec^=avc1][height<=1080]+ba[acodec^=mp4a]");

// The complete list in its exact order. With -g yt-dlp prints the stream URLs instead of
// downloading, and "--" ends the options, so the query behind it is read as plain input.
QStringList expectedArguments(const QString &q)
{
    return {"--ignore-config", "--no-warnings", "--no-playlist", "-f", kFormat, "-g", "--", q};
}

TEST_F(TrailerDownload, RunsTheFoundProgramWithTheArgumentListInTheApplicationsFolder)
{
    StubYtDlp::install(stub.pathFolder());
    const QString watch = QStringLiteral("https://www.youtube.com/watch?v=tsmm0000001");
    // The answer is tied to the full watch URL. If the padded 11-character id were passed on as it
    // is, the stub would fall back to exit 1 and there would be no stream.
    stub.setControl({{watch, StubYtDlp::answer("https://cdn.test/v.mp4\nhttps://cdn.test/a.m4a\n")}});

    const auto stream = runTask(TrailerDownloadService::downloadTrailer(QStringLiteral("  tsmm0000001 ")));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->videoUrl, "https://cdn.test/v.mp4");
    EXPECT_EQ(stream->audioUrl, "https://cdn.test/a.m4a");

    const QList<StubRun> runs = stub.runs();
    ASSERT_EQ(runs.size(), 2);
    // The probe, by full path, then the run.
    EXPECT_EQ(runs[0].arguments, QStringList {"--version"});
    EXPECT_EQ(runs[1].program, stub.pathFolder() + "/yt-dlp");
    EXPECT_EQ(runs[1].arguments, expectedArguments(watch));
    // Compared with symbolic links resolved, since the temporary or data folder may be reached
    // through one.
    EXPECT_EQ(runs[1].workingFolder, QDir(TrailerDownloadService::workingFolder()).canonicalPath());
    EXPECT_NE(runs[1].workingFolder, QDir::currentPath());
    EXPECT_EQ(TrailerDownloadService::cachedYtDlpPath(), stub.pathFolder() + "/yt-dlp");
}

TEST_F(TrailerDownload, QueriesArriveByteExactAndCannotBeTakenForOptions)
{
    StubYtDlp::install(stub.pathFolder());
    // With no answer listed, each query succeeds through the fallback, so only the arguments
    // decide the test.
    stub.setControl({}, 0, StubYtDlp::answer("https://cdn.test/v.mp4\n"));
    // Quotes, percent signs, command substitutions, separators and double blanks would be changed
    // or split by a shell. The last input looks like an option and contains a video-site name, but
    // must still arrive as the query.
    const QStringList inputs = {
        QStringLiteral("ytsearch1:Film \"Kara & Beyaz\" %PATH% 100%  official trailer"),
        QStringLiteral("ytsearch1:'$(touch x)' `id` ; | ^ official trailer"),
        QStringLiteral("--config-locations=/tmp/youtube.com/x.conf"),
    };
    for (const QString &input : inputs) {
        stub.clearLog();
        ASSERT_TRUE(runTask(TrailerDownloadService::downloadTrailer(input))) << input.toStdString();
        // The probe of the first round is filtered out, so every round counts exactly one run.
        const QList<StubRun> runs = stub.resolveRuns();
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs[0].arguments, expectedArguments(input)) << input.toStdString();
    }
}

TEST_F(TrailerDownload, LookupOrderSearchPathFirstThenBesideTheExecutable)
{
    StubYtDlp::install(stub.pathFolder());
    StubYtDlp::install(stub.besideFolder());
    stub.setControl({}, 0, StubYtDlp::answer("https://cdn.test/v.mp4"));

    // Found on the search path: one probe, the first hit is kept, later runs do not probe again.
    EXPECT_EQ(runTask(TrailerDownloadService::_getYtDlpPath()), stub.pathFolder() + "/yt-dlp");
    // The path was cached by the lookup above, so this adds one run and no probe: two records in
    // all.
    ASSERT_TRUE(runTask(TrailerDownloadService::downloadTrailer(QStringLiteral("ytsearch1:a"))));
    QList<StubRun> runs = stub.runs();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].arguments, QStringList {"--version"});
    EXPECT_EQ(runs[1].program, stub.pathFolder() + "/yt-dlp");

    // A search-path copy that does not answer --version: the one beside the executable, by its
    // full path and without a probe.
    TrailerDownloadService::resetCacheForTesting();
    stub.clearLog();
    // Exit 1 applies to --version in both copies. The copy beside the executable is still
    // accepted, which shows that it is taken without a probe.
    stub.setControl({}, 1, StubYtDlp::answer("https://cdn.test/v.mp4"));
    EXPECT_EQ(runTask(TrailerDownloadService::_getYtDlpPath()), stub.besideFolder() + "/yt-dlp");
    ASSERT_TRUE(runTask(TrailerDownloadService::downloadTrailer(QStringLiteral("ytsearch1:a"))));
    runs = stub.runs();
    // One record is the failed probe on the search path, the other the real run of the copy beside
    // the executable.
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].program, stub.pathFolder() + "/yt-dlp");
    EXPECT_EQ(runs[0].arguments, QStringList {"--version"});
    EXPECT_EQ(runs[1].program, stub.besideFolder() + "/yt-dlp");
    EXPECT_EQ(runs[1].workingFolder, QDir(TrailerDownloadService::workingFolder()).canonicalPath());
}

TEST_F(TrailerDownload, NothingFoundIsNotCachedAndTheCurrentFolderIsNeverSearched)
{
    // A copy in the current folder, reachable only through relative or empty search-path entries.
    const QString oldCwd = QDir::currentPath();
    // With this as the current folder, "." and the empty entry both lead to the stub, so finding
    // it would mean that relative entries are followed.
    ASSERT_TRUE(QDir::setCurrent(stub.pathFolder()));
    StubYtDlp::install(stub.pathFolder());
    stub.setSearchPath({QStringLiteral("."), QString(), QStringLiteral("path"), QStringLiteral("/usr/sbin")});
    // /usr/sbin is the one absolute entry; a real yt-dlp there would be found rightly and spoil
    // the check.
    if (QFileInfo::exists(QStringLiteral("/usr/sbin/yt-dlp")))
        GTEST_SKIP();
    stub.setControl({}, 0, StubYtDlp::answer("https://cdn.test/v.mp4"));
    EXPECT_FALSE(runTask(TrailerDownloadService::downloadTrailer(QStringLiteral("ytsearch1:a"))));
    EXPECT_FALSE(TrailerDownloadService::cachedYtDlpPath());
    // An empty log shows that the copy was not even probed.
    EXPECT_TRUE(stub.runs().isEmpty());
    ASSERT_TRUE(QDir::setCurrent(oldCwd));

    // The next call searches again.
    StubYtDlp::install(stub.besideFolder());
    // The cache is not reset before this call, so success here proves that the earlier miss was
    // not remembered.
    EXPECT_TRUE(runTask(TrailerDownloadService::downloadTrailer(QStringLiteral("ytsearch1:a"))));
    EXPECT_EQ(TrailerDownloadService::cachedYtDlpPath(), stub.besideFolder() + "/yt-dlp");
}

TEST_F(TrailerDownload, OnlyAnHttpFirstLineOfASuccessfulRunIsAStream)
{
    StubYtDlp::install(stub.pathFolder());
    struct Case {
        const char *what;
        QString out;
        int exit;
        // No value means that no stream is expected at all; audio is compared only when there is
        // one.
        std::optional<QString> video;
        std::optional<QString> audio;
    };
    const Case cases[] = {
        {"exit 1 with a URL", "https://cdn.test/v.mp4\n", 1, std::nullopt, std::nullopt},
        {"blank output", "  \n \r\n\n", 0, std::nullopt, std::nullopt},
        {"no output", "", 0, std::nullopt, std::nullopt},
        {"a non-http first line", "ERROR: nope\nhttps://cdn.test/v.mp4\n", 0, std::nullopt, std::nullopt},
        {"ftp is no stream", "ftp://cdn.test/v.mp4\n", 0, std::nullopt, std::nullopt},
        {"blank lines and CRLF around one URL", "\r\n  \r\n https://cdn.test/v.mp4 \r\n", 0,
         QStringLiteral("https://cdn.test/v.mp4"), std::nullopt},
        {"video then audio", "http://cdn.test/v\r\nhttps://cdn.test/a\r\n", 0, QStringLiteral("http://cdn.test/v"),
         QStringLiteral("https://cdn.test/a")},
        {"a second line that is no URL is no audio", "https://cdn.test/v\nnot a url\n", 0,
         QStringLiteral("https://cdn.test/v"), std::nullopt},
    };
    for (const Case &c : cases) {
        // The program path is cached from the first round on, while the control file is read anew
        // for each run.
        stub.setControl({}, 0, StubYtDlp::answer(c.out, c.exit));
        const auto stream = runTask(TrailerDownloadService::downloadTrailer(QStringLiteral("ytsearch1:x")));
        // Has to stop the test on a mismatch, because c.video is dereferenced below whenever there
        // is a stream.
        ASSERT_EQ(stream.has_value(), c.video.has_value()) << c.what;
        if (stream) {
            EXPECT_EQ(stream->videoUrl, *c.video) << c.what;
            EXPECT_EQ(stream->audioUrl, c.audio) << c.what;
        }
    }
    // An empty input runs nothing.
    stub.clearLog();
    EXPECT_FALSE(runTask(TrailerDownloadService::downloadTrailer(QStringLiteral("   "))));
    EXPECT_TRUE(stub.resolveRuns().isEmpty());
}

TEST(TrailerNormalizeUrl, IdsBecomeWatchUrlsAndEverythingElsePasses)
{
    const QString w = TrailerDownloadService::youtubeWatchPrefix();
    // The pairs fix the limits of what counts as an id: 10 to 15 characters after trimming, with
    // no blank inside. 9 and 16 characters pass unchanged, as do URLs and search queries, apart
    // from the outer blanks.
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"   ", ""},
        {" https://youtu.be/abc ", "https://youtu.be/abc"},
        {"http://x", "http://x"},
        {"abcdefghijk", w + "abcdefghijk"},         // 11: a video id
        {" abcdefghij ", w + "abcdefghij"},         // 10 after trimming
        {"abcdefghijklmno", w + "abcdefghijklmno"}, // 15
        {"abcdefghijklmnop", "abcdefghijklmnop"},   // 16
        {"abcdefghi", "abcdefghi"},                 // 9
        {"abcde fghij", "abcde fghij"},             // 11 with a blank
        {"ytsearch1:x official trailer", "ytsearch1:x official trailer"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(TrailerDownloadService::_normalizeUrl(in), out) << in.toStdString();
}

} // namespace

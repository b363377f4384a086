// Answers no honest server sends, through the real engine against a scripted loopback host (plain
// and TLS): whatever the answer, a record is completed only with the whole file, byte for byte.
#include "download_fixture.h"
#include "scripted_host.h"
#include "support/https_test_server.h"

#include <QSslConfiguration>
#include <iostream>
#include <zlib.h>

namespace {

constexpr int kSize = 300000;
constexpr int kHeld = 100000; // what the first answer of a resume case gives before it is cut

const QByteArray &truth()
{
    static const QByteArray bytes = sampleBytes(kSize, 44);
    return bytes;
}

QByteArray gzipped(const QByteArray &data)
{
    z_stream z {};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray chunked(const QByteArray &body, bool last = true)
{
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += 65536) {
        const QByteArray piece = body.mid(at, 65536);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return last ? out + "0\r\n\r\n" : out;
}

QByteArray answer(const QByteArray &statusLine, const QByteArray &headers, const QByteArray &body = {})
{
    return statusLine + "\r\n" + headers + "\r\n" + body;
}

QByteArray length(qsizetype n)
{
    return "Content-Length: " + QByteArray::number(n) + "\r\n";
}

const QByteArray kOk = "HTTP/1.1 200 OK";
const QByteArray k206 = "HTTP/1.1 206 Partial Content";
// The whole file announced, cut after kHeld bytes: the record then knows its size and holds a part.
const QByteArray kCut = answer(kOk, length(kSize), truth().left(kHeld));

QByteArray range(qint64 first, qint64 last, const QByteArray &total)
{
    return "Content-Range: bytes " + QByteArray::number(first) + "-" + QByteArray::number(last) + "/" + total + "\r\n";
}

// NotRun: a case of the other transport only (a cut under TLS means nothing on plain HTTP).
enum class Expect { Whole, NotWhole, NotRun };

struct Case {
    const char *name;
    QList<QByteArray> answers; // to the case's own path, in order (the last one repeats)
    Expect plain;
    Expect tls;
    QByteArray held = {};  // the target file's content before the add
    const char *says = ""; // a failed record's text holds this
};

// The version of the file the host served before it changed (same size, other bytes).
const QByteArray &oldVersion()
{
    static const QByteArray bytes = sampleBytes(kSize, 45);
    return bytes;
}

// What a failed record's text must be: short, one line, no control characters.
constexpr qsizetype kReadableChars = 400;
bool readable(const QString &text)
{
    return text.size() <= kReadableChars
           && std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QList<Case> cases()
{
    const QByteArray &t = truth();
    const QByteArray rest = t.mid(kHeld);
    const QByteArray gz = gzipped(t);
    const auto both = [](const char *name, QList<QByteArray> answers, Expect e, QByteArray held = {}) {
        return Case {name, std::move(answers), e, e, std::move(held)};
    };
    const auto tlsOnly = [](const char *name, QList<QByteArray> answers, Expect e) {
        return Case {name, std::move(answers), Expect::NotRun, e};
    };
    const auto failsSaying = [](const char *name, QList<QByteArray> answers, const char *says) {
        return Case {name, std::move(answers), Expect::NotWhole, Expect::NotWhole, {}, says};
    };
    // The first kHeld bytes of the old version, cut, named by `validator`.
    const auto oldCut = [](const QByteArray &validator, qsizetype size = kSize) {
        return answer(kOk, length(size) + validator + "\r\n", oldVersion().left(kHeld));
    };
    const QByteArray dirtyReason = QByteArray("Bulunamad\xc4\xb1 \x1b[31m\x07").repeated(5600);
    using enum Expect;
    return {
        // Honest controls.
        both("length", {answer(kOk, length(kSize), t)}, Whole),
        both("chunked", {answer(kOk, "Transfer-Encoding: chunked\r\n", chunked(t))}, Whole),
        both("until close", {answer("HTTP/1.0 200 OK", {}, t)}, Whole),
        both("same length twice", {answer(kOk, length(kSize) + length(kSize), t)}, Whole),
        both("identity coding", {answer(kOk, length(kSize) + "Content-Encoding: identity\r\n", t)}, Whole),
        both("interim answers first",
             {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n" + answer(kOk, length(kSize), t)}, Whole),
        both("redirected", {answer("HTTP/1.1 302 Found", "Location: %SELF%/whole\r\n" + length(0))}, Whole),
        both("cut, then resumed", {kCut, answer(k206, range(kHeld, kSize - 1, "300000") + length(rest.size()), rest)},
             Whole),
        both("cut, resumed with an unknown total",
             {kCut, answer(k206, range(kHeld, kSize - 1, "*") + length(rest.size()), rest)}, Whole),
        both("cut, range ignored", {kCut, answer(kOk, length(kSize), t)}, Whole),
        both("whole file already held",
             {answer("HTTP/1.1 416 Range Not Satisfiable", "Content-Range: bytes */300000\r\n" + length(0))}, Whole, t),
        // Chunks frame the body: a length beside them is not its size.
        both("length and chunked", {answer(kOk, length(1000) + "Transfer-Encoding: chunked\r\n", chunked(t))}, Whole),

        // Lengths told two ways.
        both("two lengths, short first", {answer(kOk, length(1000) + length(kSize), t.left(1000))}, NotWhole),
        both("two lengths, short last", {answer(kOk, length(kSize) + length(1000), t.left(1000))}, NotWhole),
        both("length list", {answer(kOk, "Content-Length: 1000, 300000\r\n", t.left(1000))}, NotWhole),
        both("length not a number", {answer(kOk, "Content-Length: 3e5\r\n", t)}, NotWhole),
        // Codings that are not the file's own bytes.
        both("transfer coding gzip", {answer(kOk, "Transfer-Encoding: gzip\r\n", gz)}, NotWhole),
        both("transfer coding gzip, chunked", {answer(kOk, "Transfer-Encoding: gzip, chunked\r\n", chunked(gz))},
             NotWhole),
        both("transfer coding on two lines",
             {answer(kOk, "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", chunked(gz))}, NotWhole),
        both("content coding on a second line",
             {answer(kOk, length(gz.size()) + "Content-Encoding: identity\r\nContent-Encoding: gzip\r\n", gz)},
             NotWhole),
        both("content coding list", {answer(kOk, length(gz.size()) + "Content-Encoding: identity, gzip\r\n", gz)},
             NotWhole),
        // Resume answers that contradict what the record knows.
        both("416 at the held bytes, total known larger",
             {kCut, answer("HTTP/1.1 416 Range Not Satisfiable", "Content-Range: bytes */100000\r\n" + length(0))},
             NotWhole),
        both("206 past its range",
             {kCut, answer(k206, range(kHeld, kSize - 1, "300000"), rest + QByteArray(50000, 'x'))}, NotWhole),
        both("206 total below its start",
             {kCut, answer(k206, range(kHeld, kHeld + 999, "50000") + length(1000), t.mid(kHeld, 1000))}, NotWhole),
        both("206 from elsewhere", {kCut, answer(k206, range(0, kSize - 1, "300000") + length(kSize), t)}, NotWhole),
        both("206 with another total",
             {kCut, answer(k206, range(kHeld, 2 * kSize - 1, "600000") + length(2 * kSize - kHeld),
                           rest + QByteArray(kSize, 'y'))},
             NotWhole),
        both("206 past the known total, total unknown",
             {kCut, answer(k206, range(kHeld, 2 * kSize - 1, "*") + length(2 * kSize - kHeld),
                           rest + QByteArray(kSize, 'y'))},
             NotWhole),
        both("206 whose length is not its range",
             {kCut, answer(k206, range(kHeld, kSize - 1, "300000") + length(1000), rest.left(1000))}, NotWhole),
        both("200 of another length", {kCut, answer(kOk, length(1000), t.left(1000))}, NotWhole),
        both("200 past the known total", {kCut, answer("HTTP/1.0 200 OK", {}, t + QByteArray(5000, 'z'))}, NotWhole),
        // Statuses that carry no file.
        both("204", {answer("HTTP/1.1 204 No Content", {})}, NotWhole),
        both("304", {answer("HTTP/1.1 304 Not Modified", {})}, NotWhole),
        both("302 without a target", {answer("HTTP/1.1 302 Found", length(0))}, NotWhole),
        both("302 with an empty target", {answer("HTTP/1.1 302 Found", "Location: \r\n" + length(0))}, NotWhole),
        // Cut connections.
        both("closed before the head", {QByteArray()}, NotWhole),
        both("closed inside the head", {"HTTP/1.1 200 OK\r\nContent-Len"}, NotWhole),
        both("cut every time", {kCut}, NotWhole),
        both("chunked, cut before the last chunk", {answer(kOk, "Transfer-Encoding: chunked\r\n", chunked(t, false))},
             NotWhole),
        // Chunk framing faults.
        both("chunk size not hex", {answer(kOk, "Transfer-Encoding: chunked\r\n", "zz\r\n" + t)}, NotWhole),
        both("chunk size negative", {answer(kOk, "Transfer-Encoding: chunked\r\n", "-10\r\n" + t)}, NotWhole),
        both("chunk without its line end",
             {answer(kOk, "Transfer-Encoding: chunked\r\n", "10\r\n" + t.left(16) + "XX10\r\n" + t.mid(16, 16))},
             NotWhole),
        both("chunk larger than what follows",
             {answer(kOk, "Transfer-Encoding: chunked\r\n", "100000\r\n" + t.left(5000))}, NotWhole),
        // Redirects.
        both("redirect loop", {answer("HTTP/1.1 302 Found", "Location: %PATH%\r\n" + length(0))}, NotWhole),
        both("redirect to a file", {answer("HTTP/1.1 302 Found", "Location: file:///etc/hostname\r\n" + length(0))},
             NotWhole),
        // The file changed on the host between the cut and the resume: the held bytes are the old
        // version's. A host that ignores If-Range answers the range of the new one.
        both("cut, resumed from a changed file",
             {oldCut("ETag: \"A\""),
              answer(k206, "ETag: \"B\"\r\n" + range(kHeld, kSize - 1, "300000") + length(rest.size()), rest),
              answer(kOk, "ETag: \"B\"\r\n" + length(kSize), t)},
             Whole),
        both("cut, resumed from a changed file, dated",
             {oldCut("Last-Modified: Mon, 01 Jan 2024 10:00:00 GMT"),
              answer(k206,
                     "Last-Modified: Tue, 02 Jan 2024 10:00:00 GMT\r\n" + range(kHeld, kSize - 1, "300000")
                         + length(rest.size()),
                     rest),
              answer(kOk, length(kSize), t)},
             Whole),
        both("cut, resumed from a changed file without its ETag",
             {oldCut("ETag: \"A\""), answer(k206, range(kHeld, kSize - 1, "300000") + length(rest.size()), rest),
              answer(kOk, length(kSize), t)},
             Whole),
        // A host that keeps If-Range sends the new version whole, here of another size.
        both("cut, the changed file sent whole at another size",
             {oldCut("ETag: \"A\"", 400000), answer(kOk, "ETag: \"B\"\r\n" + length(kSize), t)}, Whole),
        // A body framed by the close alone, cut by a TCP close without TLS close_notify.
        tlsOnly("until close, cut under TLS, then resumed",
                {answer("HTTP/1.0 200 OK", {}, t.left(150000)) + "%RAGGED%",
                 answer(k206, range(150000, kSize - 1, "300000") + length(kSize - 150000), t.mid(150000))},
                Whole),
        tlsOnly("until close, cut under TLS every time", {answer("HTTP/1.0 200 OK", {}, t.left(150000)) + "%RAGGED%"},
                NotWhole),
        // Without close_notify too, a body whose end is known otherwise (its range, the size the
        // record holds) is whole once that end has come.
        both("a range to the end with no length, closed without close_notify",
             {kCut, answer(k206, range(kHeld, kSize - 1, "300000"), rest) + "%RAGGED%",
              answer("HTTP/1.1 416 Range Not Satisfiable", "Content-Range: bytes */300000\r\n" + length(0))},
             Whole),
        both("the file of known size to the close, closed without close_notify",
             {kCut, answer("HTTP/1.0 200 OK", {}, t) + "%RAGGED%",
              answer("HTTP/1.1 416 Range Not Satisfiable", "Content-Range: bytes */300000\r\n" + length(0))},
             Whole),
        // Failure texts from the far side, or from libcurl, a user can read.
        failsSaying("404 with a long, dirty reason", {"HTTP/1.1 404 " + dirtyReason + "\r\n" + length(0) + "\r\n"},
                    "HTTP 404: Bulunamad"),
        failsSaying("header line too long",
                    {answer(kOk, "X-Pad: " + QByteArray(200000, 'a') + "\r\n" + length(kSize), t)}, "çok uzun"),
        failsSaying("Location too long",
                    {answer("HTTP/1.1 302 Found", "Location: %SELF%/" + QByteArray(200000, 'a') + "\r\n" + length(0))},
                    "çok uzun"),
        // To the host of the other scheme: up from http is fine, down from https never.
        {"redirect across schemes",
         {answer("HTTP/1.1 301 Moved", "Location: %OTHER%/whole\r\n" + length(0))},
         Whole,
         NotWhole},
    };
}

class HostileAnswers : public DownloadFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(HostileAnswers, OnlyTheWholeFileIsEverCompleted)
{
    const bool tls = GetParam();
    ScriptedHost host(tls);
    ScriptedHost other(!tls);
    host.setOther(other.baseUrl());
    const QByteArray whole = answer(kOk, length(kSize), truth());
    host.script("/whole", {whole});
    other.script("/whole", {whole});
    // The scripted hosts' certificate, added the way a test adds trust.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(HttpsTestServer::Identity::standard().certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);

    int run = 0, wrongComplete = 0, hangs = 0;
    const QList<Case> table = cases();
    for (int i = 0; i < table.size(); ++i) {
        const Case &c = table[i];
        const Expect expected = tls ? c.tls : c.plain;
        if (expected == Expect::NotRun)
            continue;
        SCOPED_TRACE(c.name);
        const QByteArray path = "/c" + QByteArray::number(i);
        QList<QByteArray> answers;
        for (QByteArray a : c.answers)
            answers.append(a.replace("%PATH%", path));
        host.script(path, answers);
        const QString name = QStringLiteral("case%1.mp4").arg(i);
        if (!c.held.isEmpty()) {
            QFile f(folder + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.held);
        }
        const QString id = add(host.url(path), name);
        ++run;
        const bool ended = waitUntil(
            [&] {
                const DownloadStatus s = status(id);
                return !engine->isTransferRunning(id)
                       && (s == DownloadStatus::completed || s == DownloadStatus::failed);
            },
            30000);
        if (!ended) {
            ++hangs;
            ADD_FAILURE() << "no end";
            continue;
        }
        const auto rec = engine->record(id);
        const bool complete = rec->status() == DownloadStatus::completed;
        const bool identical = readAllOf(rec->savePath()) == truth();
        if (complete && (!identical || rec->totalSize() != kSize || rec->downloadedSize() != kSize))
            ++wrongComplete;
        if (expected == Expect::Whole) {
            EXPECT_TRUE(complete) << rec->errorMessage().value_or("").toStdString();
            EXPECT_TRUE(identical);
            EXPECT_EQ(rec->totalSize(), kSize);
        } else {
            EXPECT_FALSE(complete) << "kept as complete: " << QFileInfo(rec->savePath()).size() << " bytes";
            const QString text = rec->errorMessage().value_or(QString());
            EXPECT_TRUE(readable(text)) << text.size() << " characters: " << text.left(200).toStdString();
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << text.left(200).toStdString();
        }
    }
    // Down from https, the http host is never asked.
    if (tls) {
        EXPECT_EQ(other.requestCount("/whole"), 0);
    }
    std::cout << (tls ? "TLS" : "plain") << ": " << run << " cases, " << wrongComplete
              << " wrong files kept as complete, " << hangs << " hangs\n";
    EXPECT_EQ(wrongComplete, 0);
    QSslConfiguration::setDefaultConfiguration(before);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, HostileAnswers, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Tls" : "Plain"; });

// A chunked answer's Content-Length is never the record's size, not even for a moment: a record
// that outlives its program (kill -9) must not look whole at a smaller length.
TEST_F(DownloadFixture, ChunkedAnswersLengthIsNeverTheStoredSize)
{
    ScriptedHost host(false);
    host.script("/v",
                {answer(kOk, length(1000) + "Transfer-Encoding: chunked\r\n", chunked(truth(), false)) + "%HOLD%"});
    const QString id = add(host.url("/v"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(engine->record(id)->savePath()).size() == kSize; }));
    EXPECT_EQ(engine->record(id)->totalSize(), 0);
    EXPECT_EQ(listFile().indexOf("\"totalSize\":1000"), -1);
    // What the next start makes of that list: not a completed record.
    runTask(engine->pauseDownload(id));
    auto next = DownloadService::createIsolated(engine->listFilePath());
    runTask(next->loadDownloads());
    EXPECT_NE(next->record(id)->status(), DownloadStatus::completed);
}

// The version of the bytes held survives a restart: the resume asks for its range only, and a
// host whose file changed meanwhile gets the file fetched again from its start.
TEST_F(DownloadFixture, ResumeAfterARestartContinuesOnlyTheVersionItHolds)
{
    ScriptedHost host(false);
    host.script("/v", {answer(kOk, length(kSize) + "ETag: \"A\"\r\n", oldVersion().left(kHeld)) + "%HOLD%",
                       answer(k206, "ETag: \"B\"\r\n" + range(kHeld, kSize - 1, "300000") + length(kSize - kHeld),
                              truth().mid(kHeld)),
                       answer(kOk, "ETag: \"B\"\r\n" + length(kSize), truth())});
    const QString id = add(host.url("/v"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(engine->record(id)->savePath()).size() == kHeld; }));
    runTask(engine->pauseDownload(id));
    ASSERT_TRUE(waitUntil([&] { return !engine->isTransferRunning(id); }));

    auto next = DownloadService::createIsolated(engine->listFilePath());
    runTask(next->loadDownloads());
    ASSERT_EQ(next->record(id)->status(), DownloadStatus::paused);
    runTask(next->resumeDownload(id));
    const bool ended = waitUntil([&] {
        return !next->isTransferRunning(id)
               && (next->record(id)->status() == DownloadStatus::completed
                   || next->record(id)->status() == DownloadStatus::failed);
    });
    ASSERT_GE(host.requests().size(), 2u);
    EXPECT_EQ(host.requests()[1].range, "bytes=100000-");
    EXPECT_EQ(host.requests()[1].ifRange, "\"A\"");
    ASSERT_TRUE(ended);
    EXPECT_EQ(next->record(id)->status(), DownloadStatus::completed);
    EXPECT_EQ(readAllOf(next->record(id)->savePath()), truth());
    next->dispose();
    waitUntil([&] { return next->isIdle(); });
}

} // namespace

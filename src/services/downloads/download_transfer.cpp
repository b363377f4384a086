// One transfer of a download: the GET with its Range, the answer's checks (status, ranges,
// encoding, redirects), the body written in chunks with progress and saves, the stall limits,
// and the retries.
#include "services/downloads/download_service.h"
#include "services/downloads/download_service_internal.h"
#include "utils/log.h"

#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "services/downloads/download_connection.h"
#include "services/downloads/mediafire_service.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;
using namespace DownloadServiceInternal;

namespace {

const QString kSchemeRefused = QStringLiteral("Yalnızca http ve https bağlantıları indirilebilir");
const QString kBadPath = QStringLiteral("Geçersiz dosya yolu: dosya indirme klasörünün dışında");
constexpr qint64 kReadBuffer = 1 << 20;   // what the socket may hold ahead of the file: keeps memory flat
constexpr qint64 kChunkBytes = 256 << 10; // a chunk read at once when this much has arrived
constexpr int kGatherMs = 10;             // else what arrived within this time of its first bytes
constexpr qint64 kSaveEvery = 102400;

// How long a connection may stay silent: no answer head, or no body data, for this long fails
// the attempt or the read, so the retries take over instead of waiting for ever.
constexpr auto kSilenceLimit = 30s;

// Waits on the event loop until the reply has news (its head, data or its end); false when
// nothing came within the silence limit. The wake-up goes through a timer so that the transfer
// never runs inside one of the reply's own signals.
QCoro::Task<bool> waitForReply(QPointer<DownloadConnection> reply, std::chrono::milliseconds silence)
{
    if (!reply || reply->isFinished() || reply->bytesAvailable() > 0)
        co_return true;
    QTimer wake;
    wake.setSingleShot(true);
    bool news = false;
    auto poke = [&wake, &news] {
        news = true;
        wake.start(0);
    };
    QObject::connect(reply, &DownloadConnection::metaDataChanged, &wake, poke);
    QObject::connect(reply, &DownloadConnection::readyRead, &wake, poke);
    QObject::connect(reply, &DownloadConnection::finished, &wake, poke);
    QObject::connect(reply, &QObject::destroyed, &wake, poke);
    wake.start(silence);
    co_await wake;
    // A late turn of the event loop may run the timer before the news it held back.
    co_return news || !reply || reply->isFinished() || reply->bytesAvailable() > 0;
}

const QString kNoAnswer = QStringLiteral("Sunucu 30 saniye içinde yanıt vermedi");
const QString kSilentBody = QStringLiteral("30 saniye boyunca veri gelmedi");
const QString kEncoded = QStringLiteral("Sunucu dosyayı sıkıştırılmış gönderdi (Content-Encoding: %1)");

// An answer whose body is not the file's own bytes (gzip and the like, though identity was
// asked for) fails the transfer: it is never written as the file.
void refuseEncodedBody(DownloadConnection *reply)
{
    if (!reply || !reply->hasRawHeader("Content-Encoding"))
        return;
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed();
    if (encoding.isEmpty() || encoding.compare("identity", Qt::CaseInsensitive) == 0)
        return;
    throw PlainException(kEncoded.arg(QString::fromLatin1(encoding.left(40))));
}

// Waits until a chunk worth a write has arrived: kChunkBytes, the answer's end, or whatever came
// within kGatherMs of the first bytes. Small chunks cost a file write each, and every chunk
// whose end falls on a multiple of kSaveEvery a save of the whole list: on a fast connection the
// reply would otherwise hand over a few TLS records at a time. False when nothing at all came
// within the silence limit.
QCoro::Task<bool> waitForChunk(QPointer<DownloadConnection> reply, std::chrono::milliseconds silence)
{
    auto ready = [&] { return !reply || reply->isFinished() || reply->bytesAvailable() >= kChunkBytes; };
    if (ready())
        co_return true;
    QTimer wake;
    wake.setSingleShot(true);
    bool gathering = false;
    auto poke = [&] {
        if (ready()) {
            wake.start(0);
        } else if (!gathering && reply->bytesAvailable() > 0) {
            gathering = true;
            wake.start(kGatherMs);
        }
    };
    QObject::connect(reply, &DownloadConnection::readyRead, &wake, poke);
    QObject::connect(reply, &DownloadConnection::finished, &wake, poke);
    QObject::connect(reply, &QObject::destroyed, &wake, [&wake] { wake.start(0); });
    if (reply->bytesAvailable() > 0) {
        gathering = true;
        wake.start(kGatherMs);
    } else {
        wake.start(silence);
    }
    co_await wake;
    co_return !reply || reply->isFinished() || reply->bytesAvailable() > 0;
}

int statusOf(DownloadConnection *reply)
{
    return reply ? reply->statusCode() : 0;
}

// The head of the final answer (redirects are followed before it), or the end of the attempt.
bool headArrived(DownloadConnection *reply)
{
    return !reply || reply->isFinished() || reply->headArrived();
}

// A redirect (followed or not) that points anywhere but http or https.
bool redirectsOutside(DownloadConnection *reply)
{
    if (!reply || statusOf(reply) / 100 != 3 || !reply->hasRawHeader("Location"))
        return false;
    const QUrl target = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
    return !DownloadService::isFetchableUrl(target);
}

// "bytes a-b/T" or "bytes */T".
struct ContentRange {
    qint64 start = -1;
    qint64 total = -1;
};
ContentRange parseContentRange(const QByteArray &value)
{
    ContentRange r;
    static const QRegularExpression re(QStringLiteral(R"(^\s*bytes\s+(?:(\d+)-(\d+)|\*)/(\d+|\*)\s*$)"));
    auto m = re.match(QString::fromLatin1(value));
    if (!m.hasMatch())
        return r;
    if (m.capturedLength(1))
        r.start = m.captured(1).toLongLong();
    if (m.captured(3) != QLatin1String("*"))
        r.total = m.captured(3).toLongLong();
    return r;
}

qint64 contentLength(DownloadConnection *reply)
{
    if (!reply->hasRawHeader("Content-Length"))
        return -1;
    bool ok = false;
    qint64 v = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && v >= 0 ? v : -1;
}

} // namespace

// ---------------------------------------------------------------- transfer state

struct DownloadService::Transfer {
    QString id;
    quint64 generation = 0;
    DownloadItemPtr R;
    qint64 n = 0;
    qint64 lastReportMs = 0;
    qint64 lastReportN = 0;
    QUrl link;
    QPointer<DownloadConnection> reply;
    std::unique_ptr<QFile> file;

    void closeClient(DownloadService &engine)
    {
        if (engine.activeClients.value(id) == reply)
            engine.activeClients.remove(id);
        if (reply) {
            reply->disconnect();
            reply->abort(); // also lets go of a finished answer's socket at once
            reply->deleteLater();
        }
        reply = nullptr;
    }
    void closeFile(DownloadService &engine)
    {
        if (file && engine.openSinks.value(id) == file.get())
            engine.openSinks.remove(id);
        if (file)
            file->close();
        file.reset();
    }
};

// ---------------------------------------------------------------- the transfer

std::chrono::milliseconds DownloadService::silenceLimit() const
{
    return _silenceLimitOverride.value_or(Clock::scaled(kSilenceLimit));
}

bool DownloadService::stopRequested(const Transfer &t) const
{
    return stopFlags.value(t.id, true) || !records.contains(t.id) || _generation.value(t.id) != t.generation;
}

QCoro::Task<DownloadService::StopOutcome> DownloadService::stopCheck(Transfer &t)
{
    if (!stopRequested(t))
        co_return StopOutcome::Continue;
    t.closeFile(*this);
    t.closeClient(*this);
    // Removed, or a newer transfer of the id took over: nothing more is written.
    if (!records.contains(t.id) || _generation.value(t.id) != t.generation)
        co_return StopOutcome::Stopped;
    DownloadItemPtr current = records.value(t.id);
    if (current->status() == DownloadStatus::paused)
        co_return StopOutcome::Stopped;
    replace(t.id, t.R->copyWith(
                      {.downloadedSize = t.n, .status = DownloadStatus::cancelled, .speed = 0.0, .endTime = isoNow()}));
    _notifyListeners(t.id);
    // The file may have been made after the cancel deleted it.
    QFile::remove(t.R->savePath());
    saveNow();
    co_return StopOutcome::Stopped;
}

QCoro::Task<void> DownloadService::failTransfer(Transfer &t, const QString &errorText)
{
    // A pause or cancel that arrived meanwhile wins over the failure.
    if (stopRequested(t)) {
        co_await stopCheck(t);
        co_return;
    }
    replace(t.id, t.R->copyWith({.downloadedSize = t.n,
                                 .status = DownloadStatus::failed,
                                 .speed = 0.0,
                                 .endTime = isoNow(),
                                 .errorMessage = errorText}));
    t.closeFile(*this);
    t.closeClient(*this);
    _notifyListeners(t.id);
    saveNow();
}

QSslConfiguration DownloadService::transferTlsConfiguration()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // A development build also trusts the reference backend's certificate (its file host). A list
    // of trusted certificates replaces the system's roots, so they are listed with it.
    if (const QByteArray pem = AppConfig::devExtraTrustPem(); !pem.isEmpty())
        tls.setCaCertificates(CertPinning::systemRoots() + QSslCertificate::fromData(pem, QSsl::Pem));
    return tls;
}

DownloadConnection *DownloadService::sendGet(Transfer &t, bool withRange)
{
    t.closeClient(*this);
    // Byte counts and ranges must describe the file's own bytes, never a compressed form.
    QList<QPair<QByteArray, QByteArray>> headers {{"Accept-Encoding", "identity"}};
    if (withRange)
        headers.append({"Range", "bytes=" + QByteArray::number(t.n) + "-"});
    // Redirects: at most 5, only to http and https, no https-to-http step.
    auto *reply = new DownloadConnection(t.link, headers, transferTlsConfiguration(), kReadBuffer);
    t.reply = reply;
    activeClients.insert(t.id, reply);
    reply->start();
    return reply;
}

namespace {
// The error of an answer whose head has arrived (or that failed): empty when it is 200 or 206.
QString attemptError(DownloadConnection *reply)
{
    if (!reply)
        return QStringLiteral("Bağlantı kapandı");
    if (reply->headArrived()) {
        const int code = reply->statusCode();
        if (code == 200 || code == 206)
            return {};
        const QString reason = reply->reasonPhrase();
        return PlainException(QStringLiteral("HTTP %1: %2").arg(code).arg(reason)).toString();
    }
    if (reply->hasError())
        return reply->errorString();
    return QStringLiteral("Yanıt alınamadı");
}
} // namespace

QCoro::Task<void> DownloadService::_startDownload(QString id)
{
    if (!records.contains(id))
        co_return;
    Transfer t;
    t.id = id;
    t.generation = _generation.value(id);
    t.R = records.value(id);
    ++_running[id];
    // Whatever way the transfer ends, it lets go of its own client and file.
    struct Running {
        DownloadService *engine;
        Transfer *t;
        ~Running()
        {
            t->closeFile(*engine);
            t->closeClient(*engine);
            if (--engine->_running[t->id] <= 0)
                engine->_running.remove(t->id);
            Q_EMIT engine->transferEnded(t->id);
        }
    } running {this, &t};

    const QFileInfo target(t.R->savePath());
    t.n = target.exists() ? target.size() : 0;
    t.lastReportMs = Clock::nowMsSinceEpoch();
    t.R->setStatus(DownloadStatus::downloading);

    QString failure;
    try {
        _notifyListeners(id);
        if (!plainFilePath(t.R->savePath()))
            throw PlainException(kBadPath);

        QString link = t.R->url();
        if (MediafireService::isMediafireUrl(link)) {
            std::optional<QString> resolved = co_await _resolver(link);
            if (co_await stopCheck(t) == StopOutcome::Stopped)
                co_return;
            if (!resolved)
                throw PlainException(QStringLiteral("MediaFire video URL çıkarılamadı"));
            link = *resolved;
        }
        t.link = QUrl(link);
        if (!isFetchableUrl(t.link))
            throw PlainException(kSchemeRefused);

        // Connecting: at most three attempts, 5 s apart.
        int status = 0;
        for (int attempt = 1;; ++attempt) {
            QPointer<DownloadConnection> reply = sendGet(t, t.n > 0);
            bool silent = false;
            while (reply && !headArrived(reply) && !silent)
                silent = !co_await waitForReply(reply, silenceLimit()) && !headArrived(reply);
            if ((reply && reply->redirectRefused()) || redirectsOutside(reply))
                throw PlainException(kSchemeRefused);
            if (reply && statusOf(reply) == 416 && t.n > 0
                && parseContentRange(reply->rawHeader("Content-Range")).total == t.n) {
                status = 416; // the file is already whole
                break;
            }
            QString error = silent ? PlainException(kNoAnswer).toString() : attemptError(reply);
            if (error.isEmpty() && statusOf(reply) == 206) {
                const ContentRange range = parseContentRange(reply->rawHeader("Content-Range"));
                if (t.n == 0 || range.start != t.n)
                    error = PlainException(QStringLiteral("HTTP 206: beklenmeyen aralık")).toString();
            }
            if (error.isEmpty()) {
                refuseEncodedBody(reply);
                status = statusOf(reply);
                break;
            }
            t.closeClient(*this);
            if (co_await stopCheck(t) == StopOutcome::Stopped)
                co_return;
            if (attempt == 3)
                throw PlainException(QStringLiteral("Maksimum yeniden deneme sayısına ulaşıldı. Son hata: ") + error);
            co_await Clock::delay(5s);
            // A newer transfer of this id (a quick pause and resume) makes this one step aside.
            if (!records.contains(id) || _generation.value(id) != t.generation)
                co_return;
        }

        if (t.n > 0 && status != 206 && status != 416)
            t.n = 0;
        t.lastReportN = t.n;
        if (co_await stopCheck(t) == StopOutcome::Stopped)
            co_return;

        // The total of the whole file: a 206's Content-Range, or the bytes held plus what is left.
        auto learnTotal = [&](int code) {
            if (t.R->totalSize() != 0 || !t.reply)
                return;
            qint64 total = -1;
            const qint64 length = contentLength(t.reply);
            if (code == 206 || code == 416) {
                total = parseContentRange(t.reply->rawHeader("Content-Range")).total;
                if (total < 0 && length >= 0)
                    total = t.n + length;
            } else {
                total = length;
            }
            if (total > 0) {
                t.R->setTotalSize(total);
                _notifyListeners(id);
                // Saved at once: a record that outlives its program (kill, power cut) then still
                // knows its size, so the next start can show it and complete it.
                saveNow();
            }
        };
        learnTotal(status);

        auto openFile = [&]() {
            QDir().mkpath(QFileInfo(t.R->savePath()).absolutePath());
            t.file = std::make_unique<QFile>(t.R->savePath());
            const auto mode
                = t.n == 0 ? (QIODevice::WriteOnly | QIODevice::Truncate) : (QIODevice::WriteOnly | QIODevice::Append);
            if (!t.file->open(mode)) {
                const QString why = t.file->errorString();
                t.file.reset();
                throw PlainException(QStringLiteral("Dosya açılamadı: ") + why);
            }
            openSinks.insert(id, t.file.get());
        };

        if (status != 416) {
            openFile();
            QByteArray chunk(kReadBuffer, Qt::Uninitialized);
            int bodyFailures = 0;
            QString bodyError;
            bool readBody = true;
            for (;;) {
                // Step 8: the body, chunk by chunk, straight into the file.
                bool completed = false;
                bool stopped = false;
                if (readBody) {
                    bodyError.clear();
                    bool gathered = false;
                    for (;;) {
                        DownloadConnection *reply = t.reply;
                        if (!reply) {
                            bodyError = QStringLiteral("Bağlantı kapandı");
                            break;
                        }
                        const qint64 available = reply->bytesAvailable();
                        if (available >= kChunkBytes || (available > 0 && (gathered || reply->isFinished()))) {
                            gathered = false;
                            if (stopRequested(t)) {
                                co_await stopCheck(t);
                                stopped = true;
                                break;
                            }
                            // A chunk is what has arrived (at most what Qt holds ahead), read into
                            // the one buffer of this transfer: one file write each, no allocation.
                            const qint64 got = reply->read(chunk.data(), chunk.size());
                            if (got < 0) {
                                bodyError = reply->errorString();
                                break;
                            }
                            if (!t.file || !t.file->isOpen() || t.file->write(chunk.constData(), got) != got) {
                                bodyError = t.file ? t.file->errorString() : QStringLiteral("Dosya kapalı");
                                break;
                            }
                            t.n += got;
                            const qint64 now = Clock::nowMsSinceEpoch();
                            const qint64 elapsed = now - t.lastReportMs;
                            if (elapsed >= 1000) {
                                const double speed = double(t.n - t.lastReportN) / (double(elapsed) / 1000.0);
                                replace(id, t.R->copyWith({.totalSize = t.R->totalSize(),
                                                           .downloadedSize = t.n,
                                                           .status = DownloadStatus::downloading,
                                                           .speed = speed}));
                                _notifyListeners(id);
                                t.lastReportMs = now;
                                t.lastReportN = t.n;
                            }
                            if (t.n % kSaveEvery == 0)
                                saveNow();
                            continue;
                        }
                        if (reply->isFinished()) {
                            if (reply->hasError()) {
                                bodyError = reply->errorString();
                            } else if (t.R->totalSize() > 0 && t.n < t.R->totalSize()) {
                                // A body that ends short of the known total is not a whole file.
                                bodyError = PlainException(QStringLiteral("Veri akışı erken bitti (%1 / %2 bayt)")
                                                               .arg(t.n)
                                                               .arg(t.R->totalSize()))
                                                .toString();
                            } else {
                                completed = true;
                            }
                            break;
                        }
                        if (!co_await waitForChunk(reply, silenceLimit())) {
                            bodyError = PlainException(kSilentBody).toString();
                            break;
                        }
                        gathered = true;
                    }
                }
                if (stopped)
                    co_return;
                if (completed)
                    break;

                // Step 10: the body failed.
                t.closeFile(*this);
                if (co_await stopCheck(t) == StopOutcome::Stopped)
                    co_return;
                if (++bodyFailures >= 3)
                    throw PlainException(
                        QStringLiteral("Veri akışı maksimum yeniden deneme sayısına ulaştı. Son hata: ") + bodyError);
                QPointer<DownloadConnection> reply = sendGet(t, true);
                bool silent = false;
                while (reply && !headArrived(reply) && !silent)
                    silent = !co_await waitForReply(reply, silenceLimit()) && !headArrived(reply);
                if ((reply && reply->redirectRefused()) || redirectsOutside(reply))
                    throw PlainException(kSchemeRefused);
                QString error = silent ? PlainException(kNoAnswer).toString() : attemptError(reply);
                if (error.isEmpty())
                    refuseEncodedBody(reply);
                const int code = error.isEmpty() ? statusOf(reply) : 0;
                if (code == 206) {
                    const ContentRange range = parseContentRange(reply->rawHeader("Content-Range"));
                    if (range.start != t.n)
                        error = PlainException(QStringLiteral("HTTP 206: beklenmeyen aralık")).toString();
                }
                if (!error.isEmpty()) {
                    // A refused reconnection counts as this round's failure; its body is never written.
                    t.closeClient(*this);
                    bodyError = error;
                    readBody = false;
                    co_await Clock::delay(5s);
                    if (!records.contains(id) || _generation.value(id) != t.generation)
                        co_return;
                    continue;
                }
                if (code == 200) {
                    t.n = 0;
                    t.lastReportN = 0;
                }
                learnTotal(code);
                openFile();
                readBody = true;
                co_await Clock::delay(5s);
                if (!records.contains(id) || _generation.value(id) != t.generation)
                    co_return;
            }
        }

        // Step 9: the body is whole.
        t.closeFile(*this);
        t.closeClient(*this);
        if (co_await stopCheck(t) == StopOutcome::Stopped) // a cancel at the very end wins
            co_return;
        const qint64 total = t.R->totalSize() > 0 ? t.R->totalSize() : t.n;
        replace(id, t.R->copyWith({.totalSize = total,
                                   .downloadedSize = t.n,
                                   .status = DownloadStatus::completed,
                                   .speed = 0.0,
                                   .endTime = isoNow()}));
        _notifyListeners(id);
        saveNow();
        co_return;
    } catch (const std::exception &e) {
        failure = errorText(e);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    co_await failTransfer(t, failure);
}

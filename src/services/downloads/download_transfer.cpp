// One transfer of a download: the GET with its Range, the answer's checks (status, ranges,
// encoding, redirects), the body written in chunks with progress and saves, the stall limits,
// and the retries.
#include "services/downloads/download_service.h"
#include "services/downloads/download_service_internal.h"
#include "utils/log.h"

#include "services/core/curl_multi.h"
#include "services/downloads/download_connection.h"
#include "services/downloads/download_list_reader.h"
#include "services/downloads/mediafire_service.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <unistd.h>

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
const QString kTransferCoded
    = QStringLiteral("Sunucu dosyayı desteklenmeyen bir aktarım kodlamasıyla gönderdi (Transfer-Encoding: %1)");
const QString kLengths = QStringLiteral("Sunucu dosyanın uzunluğunu tutarsız bildirdi (Content-Length: %1)");
const QString kInsecureRedirect
    = QStringLiteral("Güvenli bağlantıdan güvensiz (http) bağlantıya yönlendirme reddedildi");
const QString kBadRange = QStringLiteral("HTTP 206: beklenmeyen aralık");
const QString kBadSize = QStringLiteral("HTTP %1: dosyanın bilinen boyutuyla tutmayan yanıt");
const QString kTooMuch = QStringLiteral("Sunucu istenenden fazla veri gönderdi (%1 bayttan sonra)");
const QString kWrongFile = QStringLiteral("Dosya beklenen boyutta değil (%1 / %2 bayt)");

constexpr qsizetype kReasonChars = 120;  // of a reason phrase kept in a failure text
constexpr qsizetype kFailureChars = 400; // of a failure text stored in the record

// A text from the far side made fit to store and show: control characters replaced, at most
// `max` characters (a cut one ends in "…").
QString readable(QString text, qsizetype max)
{
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    if (text.size() > max) {
        qsizetype cut = max - 1;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text = text.left(cut) + QChar(0x2026);
    }
    return text;
}

QByteArray joined(const QList<QByteArray> &lines)
{
    return lines.join(", ").left(60);
}

// Refusals no retry can change: a body that is not the file's own bytes (a content coding though
// identity was asked for, a transfer coding but chunked), or one whose length is told two ways.
// Every line of each header and every element of its comma lists counts.
void refuseUnreadableBody(DownloadConnection *reply)
{
    if (!reply)
        return;
    const QList<QByteArray> content = reply->headerElements("Content-Encoding");
    for (const QByteArray &coding : content)
        if (coding.compare("identity", Qt::CaseInsensitive) != 0)
            throw PlainException(kEncoded.arg(QString::fromLatin1(joined(reply->rawHeaderLines("Content-Encoding")))));
    const QList<QByteArray> transfer = reply->headerElements("Transfer-Encoding");
    for (const QByteArray &coding : transfer)
        if (coding.compare("chunked", Qt::CaseInsensitive) != 0)
            throw PlainException(
                kTransferCoded.arg(QString::fromLatin1(joined(reply->rawHeaderLines("Transfer-Encoding")))));
    if (!transfer.isEmpty())
        return; // the chunks frame the body; a Content-Length beside them says nothing
    const QList<QByteArray> lengths = reply->headerElements("Content-Length");
    for (const QByteArray &length : lengths) {
        const bool digits = !length.isEmpty()
                            && std::all_of(length.cbegin(), length.cend(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || length != lengths.first())
            throw PlainException(kLengths.arg(QString::fromLatin1(joined(reply->rawHeaderLines("Content-Length")))));
    }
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

// Waits for the final answer's head (or the end of the attempt) for at most the silence limit.
QCoro::Task<void> waitForHead(QPointer<DownloadConnection> reply, std::chrono::milliseconds silence)
{
    bool silent = false;
    while (reply && !headArrived(reply) && !silent)
        silent = !co_await waitForReply(reply, silence) && !headArrived(reply);
}

// Redirects that can never lead to the file end the transfer at once: one to a scheme other than
// http and https, one from https down to http.
void refuseRedirect(DownloadConnection *reply)
{
    if (!reply)
        return;
    if (reply->insecureRedirect())
        throw PlainException(kInsecureRedirect);
    if (reply->redirectRefused())
        throw PlainException(kSchemeRefused);
    // A 3xx not followed (300, 304, ...) that points outside http and https.
    if (reply->statusCode() / 100 == 3 && reply->hasRawHeader("Location")) {
        const QUrl target = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        if (!DownloadService::isFetchableUrl(target))
            throw PlainException(kSchemeRefused);
    }
}

// "bytes a-b/T", "bytes a-b/*" or "bytes */T".
struct ContentRange {
    qint64 start = -1;
    qint64 last = -1;
    qint64 total = -1;
};
ContentRange parseContentRange(const QByteArray &value)
{
    ContentRange r;
    static const QRegularExpression re(QStringLiteral(R"(^\s*bytes\s+(?:(\d{1,18})-(\d{1,18})|\*)/(\d{1,18}|\*)\s*$)"));
    auto m = re.match(QString::fromLatin1(value));
    if (!m.hasMatch())
        return r;
    if (m.capturedLength(1)) {
        r.start = m.captured(1).toLongLong();
        r.last = m.captured(2).toLongLong();
    }
    if (m.captured(3) != QLatin1String("*"))
        r.total = m.captured(3).toLongLong();
    return r;
}

// The body's length as the head states it (checked to be one value); -1 when the body is chunked
// or no length is given.
qint64 contentLength(DownloadConnection *reply)
{
    if (!reply->headerElements("Transfer-Encoding").isEmpty())
        return -1;
    const QList<QByteArray> lengths = reply->headerElements("Content-Length");
    if (lengths.isEmpty())
        return -1;
    bool ok = false;
    const qint64 v = lengths.first().toLongLong(&ok);
    return ok && v >= 0 ? v : -1;
}

// A 200 or 206 judged against what was asked: `held` bytes are on disk (a Range from there was
// sent when `rangeAsked`), `knownTotal` is the record's size (0: unknown). `end` is the byte count
// at which the body must end (-1: not known); `error` refuses the answer for this attempt.
struct Judged {
    qint64 end = -1;
    QString error;
};
Judged judgeAnswer(DownloadConnection *reply, qint64 held, qint64 knownTotal, bool rangeAsked)
{
    Judged j;
    const qint64 length = contentLength(reply);
    if (reply->statusCode() == 200) {
        if (knownTotal > 0 && length >= 0 && length != knownTotal)
            j.error = PlainException(kBadSize.arg(200)).toString();
        j.end = knownTotal > 0 ? knownTotal : length;
        return j;
    }
    const ContentRange range = parseContentRange(reply->rawHeader("Content-Range"));
    const bool ok = rangeAsked && reply->rawHeaderLines("Content-Range").size() == 1 && range.start == held
                    && range.last >= range.start && (range.total < 0 || range.last < range.total)
                    && (knownTotal <= 0 || range.last < knownTotal)
                    && (knownTotal <= 0 || range.total < 0 || range.total == knownTotal)
                    && (length < 0 || length == range.last - range.start + 1);
    if (!ok)
        j.error = PlainException(kBadRange).toString();
    j.end = range.last + 1;
    return j;
}

// A 416 to a Range from `held`: the file is already whole only when what the record knows and
// what the answer names agree that it is `held` bytes long.
bool wholeFileAnswer(DownloadConnection *reply, qint64 held, qint64 knownTotal)
{
    if (!reply || reply->statusCode() != 416 || held <= 0)
        return false;
    const ContentRange range = parseContentRange(reply->rawHeader("Content-Range"));
    if (knownTotal > 0)
        return knownTotal == held && (range.total < 0 || range.total == held);
    return range.total == held;
}

// The version an answer names: its strong ETag, else its Last-Modified date (a weak ETag may not
// be sent back in If-Range). Empty when it names none that can be sent back.
QByteArray validatorOf(DownloadConnection *reply)
{
    if (!reply)
        return {};
    const QList<QByteArray> tags = reply->rawHeaderLines("ETag");
    if (tags.size() == 1 && tags.first().size() >= 2 && tags.first().startsWith('"') && tags.first().endsWith('"')
        && isUsableValidator(tags.first()))
        return tags.first();
    const QList<QByteArray> dates = reply->rawHeaderLines("Last-Modified");
    if (dates.size() == 1 && isUsableValidator(dates.first()))
        return dates.first();
    return {};
}

// Whether a 206 continues the version whose bytes are held. A kept ETag must come back as it was
// (a 206 carries the ETag its 200 would); a kept date must not be contradicted.
bool sameVersion(const QByteArray &kept, DownloadConnection *reply)
{
    if (kept.isEmpty() || !reply)
        return true;
    if (kept.startsWith('"'))
        return reply->rawHeaderLines("ETag") == QList<QByteArray> {kept};
    const QList<QByteArray> dates = reply->rawHeaderLines("Last-Modified");
    return dates.isEmpty() || dates == QList<QByteArray> {kept};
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
    QByteArray validator; // of the answer that began the bytes held; sent as If-Range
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

QCoro::Task<void> DownloadService::failTransfer(Transfer &t, const QString &failure)
{
    const QString errorText = readable(failure, kFailureChars);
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

QList<QByteArray> DownloadService::transferExtraTrust()
{
    return CurlMulti::extraTrust();
}

DownloadConnection *DownloadService::sendGet(Transfer &t, bool withRange)
{
    t.closeClient(*this);
    // Byte counts and ranges must describe the file's own bytes, never a compressed form.
    QList<QPair<QByteArray, QByteArray>> headers {{"Accept-Encoding", "identity"}};
    if (withRange)
        headers.append({"Range", "bytes=" + QByteArray::number(t.n) + "-"});
    // The range only of the version whose bytes are held: a host whose file changed answers 200.
    if (withRange && t.n > 0 && !t.validator.isEmpty())
        headers.append({"If-Range", t.validator});
    // Redirects: at most 5, only to http and https, no https-to-http step.
    auto *reply = new DownloadConnection(t.link, headers, transferExtraTrust(), kReadBuffer);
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
        const QString reason = readable(reply->reasonPhrase(), kReasonChars);
        return PlainException(QStringLiteral("HTTP %1: %2").arg(code).arg(reason)).toString();
    }
    if (reply->hasError())
        return reply->errorString();
    return QStringLiteral("Yanıt alınamadı");
}
} // namespace

struct DownloadService::Answer {
    QString error; // empty: the answer is taken
    int status = 0;
    qint64 bodyEnd = -1; // the byte count at which its body must end (-1: not known)
};

bool DownloadService::keepValidator(Transfer &t, const QByteArray &validator)
{
    const bool changed = t.validator != validator || _validators.value(t.id) != validator;
    t.validator = validator;
    if (validator.isEmpty())
        _validators.remove(t.id);
    else
        _validators.insert(t.id, validator);
    return changed;
}

// The held bytes go, and that is on disk before anything saves the version that replaces them:
// a restart must never find the new version's validator beside the old version's bytes.
void DownloadService::emptyHeldFile(Transfer &t)
{
    QFile f(t.R->savePath());
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadWrite) || !f.resize(0) || ::fsync(f.handle()) != 0)
        throw PlainException(QStringLiteral("Dosya açılamadı: ") + f.errorString());
}

void DownloadService::dropHeldBytes(Transfer &t)
{
    t.closeClient(*this);
    emptyHeldFile(t);
    t.n = 0;
    t.lastReportN = 0;
    t.R->setTotalSize(0); // the size was the old version's
    keepValidator(t, {});
}

// One GET and its head judged: a 200, a 206 that fits the bytes held, or (with `wholeCounts`) a
// 416 saying they are the whole file. A 206 of another version than the bytes held drops them
// and asks again from the start, at once.
QCoro::Task<DownloadService::Answer> DownloadService::ask(Transfer &t, bool withRange, bool wholeCounts)
{
    for (bool afresh = false;; afresh = true) {
        QPointer<DownloadConnection> reply = sendGet(t, withRange);
        co_await waitForHead(reply, silenceLimit());
        const bool silent = !headArrived(reply);
        refuseRedirect(reply);
        if (wholeCounts && wholeFileAnswer(reply, t.n, t.R->totalSize()))
            co_return Answer {{}, 416, -1};
        const bool held = withRange && t.n > 0 && !t.validator.isEmpty();
        // A 200 of another version: its own length is the size, not the one the old version had.
        if (!silent && held && statusOf(reply) == 200 && validatorOf(reply) != t.validator)
            t.R->setTotalSize(0);
        Answer answer;
        answer.error = silent ? PlainException(kNoAnswer).toString() : attemptError(reply);
        if (answer.error.isEmpty()) {
            refuseUnreadableBody(reply);
            const Judged judged = judgeAnswer(reply, t.n, t.R->totalSize(), withRange);
            answer.error = judged.error;
            answer.bodyEnd = judged.end;
        }
        if (!answer.error.isEmpty())
            co_return answer;
        answer.status = statusOf(reply);
        if (answer.status == 206 && held && !afresh && !stopRequested(t) && !sameVersion(t.validator, reply)) {
            // The host's file changed since the bytes held came: they would stitch two versions.
            dropHeldBytes(t);
            withRange = false;
            continue;
        }
        co_return answer;
    }
}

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
    if (t.n > 0)
        t.validator = _validators.value(id);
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
            const StopOutcome afterResolve = co_await stopCheck(t);
            if (afterResolve == StopOutcome::Stopped)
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
        qint64 bodyEnd = -1; // the byte count at which the answer's body must end
        for (int attempt = 1;; ++attempt) {
            const Answer answer = co_await ask(t, t.n > 0, true);
            if (answer.error.isEmpty()) {
                status = answer.status;
                bodyEnd = answer.bodyEnd;
                break;
            }
            const QString error = answer.error;
            t.closeClient(*this);
            const StopOutcome afterAttempt = co_await stopCheck(t);
            if (afterAttempt == StopOutcome::Stopped)
                co_return;
            if (attempt == 3)
                throw PlainException(QStringLiteral("Maksimum yeniden deneme sayısına ulaşıldı. Son hata: ") + error);
            co_await Clock::delay(5s);
            // A newer transfer of this id (a quick pause and resume) makes this one step aside.
            if (!records.contains(id) || _generation.value(id) != t.generation)
                co_return;
        }

        if (t.n > 0 && status != 206 && status != 416) {
            emptyHeldFile(t); // before the new version is kept, and before any stop
            t.n = 0;
        }
        t.lastReportN = t.n;
        // A 200 begins the file: its version is what a later resume must continue.
        const bool newVersion = status == 200 && keepValidator(t, validatorOf(t.reply));
        const StopOutcome afterHead = co_await stopCheck(t);
        if (afterHead == StopOutcome::Stopped)
            co_return;

        // The total of the whole file: a 206's or 416's Content-Range, else the bytes held plus
        // what is left. A chunked answer's Content-Length is no length at all.
        auto learnTotal = [&](int code) {
            if (t.R->totalSize() != 0 || !t.reply)
                return false;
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
                return true;
            }
            return false;
        };
        if (!learnTotal(status) && newVersion)
            saveNow(); // a restart must find the version of the bytes on disk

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
                            qint64 got = reply->read(chunk.data(), chunk.size());
                            if (got < 0) {
                                bodyError = reply->errorString();
                                break;
                            }
                            // Past its range or the file's size the body is not this file: what
                            // fits is kept, the transfer fails.
                            const qint64 limit = bodyEnd >= 0 ? bodyEnd : t.R->totalSize() > 0 ? t.R->totalSize() : -1;
                            const bool tooMuch = limit >= 0 && t.n + got > limit;
                            if (tooMuch)
                                got = limit - t.n;
                            if (!t.file || !t.file->isOpen() || t.file->write(chunk.constData(), got) != got) {
                                bodyError = t.file ? t.file->errorString() : QStringLiteral("Dosya kapalı");
                                break;
                            }
                            t.n += got;
                            if (tooMuch)
                                throw PlainException(kTooMuch.arg(limit));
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
                            const qint64 want = bodyEnd >= 0 ? bodyEnd : t.R->totalSize();
                            // A TLS close without close_notify cuts nothing after a body whose
                            // known end has been reached.
                            const bool wholeAnyway = reply->cutUnderTls() && want > 0 && t.n == want;
                            if (reply->hasError() && !wholeAnyway) {
                                bodyError = reply->errorString();
                            } else if (want > 0 && t.n < want) {
                                // A body that ends short of its range or the known total is not a
                                // whole file.
                                bodyError
                                    = PlainException(
                                          QStringLiteral("Veri akışı erken bitti (%1 / %2 bayt)").arg(t.n).arg(want))
                                          .toString();
                            } else {
                                completed = true;
                            }
                            break;
                        }
                        const bool arrived = co_await waitForChunk(reply, silenceLimit());
                        if (!arrived) {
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
                const StopOutcome afterBodyFailure = co_await stopCheck(t);
                if (afterBodyFailure == StopOutcome::Stopped)
                    co_return;
                if (++bodyFailures >= 3)
                    throw PlainException(
                        QStringLiteral("Veri akışı maksimum yeniden deneme sayısına ulaştı. Son hata: ") + bodyError);
                const Answer answer = co_await ask(t, true, false);
                const QString error = answer.error;
                const int code = answer.status;
                if (error.isEmpty())
                    bodyEnd = answer.bodyEnd;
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
                    emptyHeldFile(t); // before the new version is kept
                    t.n = 0;
                    t.lastReportN = 0;
                }
                const bool again = code == 200 && keepValidator(t, validatorOf(t.reply));
                if (!learnTotal(code) && again)
                    saveNow();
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
        const StopOutcome atEnd = co_await stopCheck(t);
        if (atEnd == StopOutcome::Stopped) // a cancel at the very end wins
            co_return;
        const qint64 total = t.R->totalSize() > 0 ? t.R->totalSize() : t.n;
        // Completed only when the file on disk is the whole file.
        if (const qint64 onDisk = QFileInfo(t.R->savePath()).size(); onDisk != total || t.n != total)
            throw PlainException(kWrongFile.arg(onDisk).arg(total));
        _validators.remove(id); // nothing left to resume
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

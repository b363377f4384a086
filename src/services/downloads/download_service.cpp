#include "services/downloads/download_service.h"
#include "utils/log.h"

#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "services/downloads/download_connection.h"
#include "services/downloads/mediafire_service.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/known_folders.h"
#include "toolkit/task.h"
#include "utils/json_parse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

const QString kSchemeRefused = QStringLiteral("Yalnızca http ve https bağlantıları indirilebilir");
const QString kBadPath = QStringLiteral("Geçersiz dosya yolu: dosya indirme klasörünün dışında");
constexpr qint64 kReadBuffer = 1 << 20; // what the socket may hold ahead of the file: keeps memory flat
constexpr qint64 kChunkBytes = 256 << 10; // a chunk read at once when this much has arrived
constexpr int kGatherMs = 10;             // else what arrived within this time of its first bytes
constexpr qint64 kSaveEvery = 102400;

IsoDateTime isoNow()
{
    qint64 us = Clock::nowMicrosSinceEpoch();
    qint64 ms = us / 1000;
    return IsoDateTime{QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime), int(us - ms * 1000)};
}

// How long a connection may stay silent: no answer head, or no body data, for this long fails
// the attempt or the read, so the retries take over instead of waiting for ever.
constexpr auto kSilenceLimit = 30s;

// Waits on the event loop until the reply has news (its head, data or its end); false when
// nothing came within the silence limit. The wake-up goes through a timer so that the transfer
// never runs inside one of the reply's own signals.
QCoro::Task<bool> waitForReply(QPointer<DownloadConnection> reply)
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
    Clock::start(wake, kSilenceLimit);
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
QCoro::Task<bool> waitForChunk(QPointer<DownloadConnection> reply)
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
        Clock::start(wake, kSilenceLimit);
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

QString cleanPart(const QString &text)
{
    static const QRegularExpression reserved(QStringLiteral(R"([<>:"/\\|?*])"));
    static const QRegularExpression spaces(QStringLiteral(R"(\s+)"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression other(QStringLiteral(R"([^A-Za-z0-9_\-\s])"));
    QString s = text;
    s.replace(reserved, QStringLiteral("_"));
    s.replace(spaces, QStringLiteral("_"));
    s.remove(other);
    return s.trimmed();
}

bool plainFilePath(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // No "..", "." or doubled separators anywhere: the file is where the path says.
    return QDir::cleanPath(path) == path;
}

} // namespace

// ---------------------------------------------------------------- update stream

void DownloadUpdateStream::add(DownloadItemPtr record)
{
    if (_closed)
        return;
    QTimer::singleShot(0, this, [this, record] { Q_EMIT update(record); });
}

void DownloadUpdateStream::close()
{
    if (_closed)
        return;
    _closed = true;
    QTimer::singleShot(0, this, [this] {
        Q_EMIT done();
        deleteLater();
    });
}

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

// ---------------------------------------------------------------- engine

DownloadService *DownloadService::instance()
{
    static DownloadService *engine = new DownloadService();
    return engine;
}

std::unique_ptr<DownloadService> DownloadService::createIsolated(const QString &listFilePath)
{
    std::unique_ptr<DownloadService> engine(new DownloadService());
    engine->_listFilePath = listFilePath;
    return engine;
}

DownloadService::DownloadService()
{
    _resolver = [](QString pageUrl) -> QCoro::Task<std::optional<QString>> {
        co_return co_await MediafireService::extractVideoUrl(pageUrl);
    };
}

DownloadService::~DownloadService()
{
    for (auto &reply : activeClients)
        if (reply)
            reply->abort();
}

QString DownloadService::listFilePath() const
{
    if (!_listFilePath.isEmpty())
        return _listFilePath;
    return KnownFolders::documents() + QLatin1Char('/') + listFileName;
}

bool DownloadService::isFetchableUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool DownloadService::isPathInsideFolder(const QString &folder, const QString &path)
{
    if (!plainFilePath(path))
        return false;
    return QFileInfo(path).absolutePath() == QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

QList<DownloadItemPtr> DownloadService::downloads() const
{
    QList<DownloadItemPtr> out;
    out.reserve(_order.size());
    for (const QString &id : _order)
        out.append(records.value(id));
    return out;
}

DownloadUpdateStream *DownloadService::getDownloadStream(const QString &id)
{
    auto &stream = updateControllers[id];
    if (!stream)
        stream = new DownloadUpdateStream(this);
    return stream;
}

void DownloadService::_notifyListeners(const QString &id)
{
    DownloadItemPtr rec = records.value(id);
    if (!rec)
        return;
    DownloadUpdateStream *stream = getDownloadStream(id);
    if (stream->isClosed())
        return;
    stream->add(rec);
}

bool DownloadService::replace(const QString &id, DownloadItem item)
{
    auto it = records.find(id);
    if (it == records.end())
        return false;
    *it = std::make_shared<DownloadItem>(std::move(item));
    return true;
}

// ---------------------------------------------------------------- list file

namespace {

// The top-level elements of a JSON array text, as slices, found without building any value: a
// truncated or partly broken list still gives every element before and after the damage. False
// when the text is not an array at all, or when it is damaged somewhere (a slice may then not parse).
bool splitArrayElements(const QByteArray &text, std::vector<std::pair<qsizetype, qsizetype>> &out)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    if (n >= 3 && text.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < n && blank(text[i]))
        ++i;
    if (i >= n || text[i] != '[')
        return false;
    ++i;
    bool whole = false;
    qsizetype start = i;
    qint64 depth = 0;
    bool inString = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == ']')) {
            out.emplace_back(start, i - start);
            start = i + 1;
            if (c == ']') {
                whole = true;
                ++i;
                break;
            }
        }
    }
    if (!whole) {
        out.emplace_back(start, n - start); // cut short: the last element is whatever is left
        return false;
    }
    while (i < n && blank(text[i]))
        ++i;
    return i == n;
}

} // namespace

DownloadService::ListFile DownloadService::readListFile() const
{
    ListFile read;
    try {
        QFile f(listFilePath());
        if (!f.exists())
            return read;
        if (!f.open(QIODevice::ReadOnly)) {
            read.whole = false;
            return read;
        }
        const QByteArray bytes = f.readAll();
        if (bytes.trimmed().isEmpty())
            return read;
        // Each element on its own: one that does not read is skipped and the others still count.
        auto take = [&read](const Json &element) {
            if (!element.is_object()) {
                read.whole = false;
                return;
            }
            try {
                read.records.push_back(DownloadItem::fromJson(element));
            } catch (const DownloadRecordError &) {
                read.whole = false;
            }
        };
        Json doc = parseJsonOrDiscarded(bytes.constBegin(), bytes.constEnd());
        if (doc.is_array()) {
            for (const Json &element : doc)
                take(element);
            return read;
        }
        read.whole = false;
        std::vector<std::pair<qsizetype, qsizetype>> slices;
        splitArrayElements(bytes, slices);
        for (const auto &[from, length] : slices) {
            const char *first = bytes.constData() + from;
            Json element = parseJsonOrDiscarded(first, first + length);
            if (!element.is_discarded())
                take(element);
        }
    } catch (...) {
        read.whole = false;
        logIgnoredFailure(lcDownloads, "reading the download list");
    }
    return read;
}

bool DownloadService::keepUnreadableCopy()
{
    // What could not be read stays beside the list before any save replaces it.
    const QString path = listFilePath();
    const QString aside = path + QStringLiteral(".unreadable");
    QFile::remove(aside);
    if (!QFile::copy(path, aside)) {
        qCWarning(lcDownloads) << "download list: could not keep the unreadable file as" << aside;
        return false;
    }
    qCWarning(lcDownloads) << "download list: part of it could not be read; the file is kept as" << aside;
    return true;
}

DownloadService::ListFile DownloadService::readListFileKeepingCopy()
{
    ListFile read = readListFile();
    if (!read.whole)
        _copyPending = !keepUnreadableCopy();
    return read;
}

void DownloadService::mergeListFileOnce()
{
    if (_listFileMerged)
        return;
    _listFileMerged = true;
    // Records stored by earlier runs come first: they were added before anything of this run.
    QStringList earlier;
    for (DownloadItem &item : readListFileKeepingCopy().records) {
        const QString id = item.id();
        if (records.contains(id))
            continue;
        records.insert(id, std::make_shared<DownloadItem>(std::move(item)));
        stopFlags.insert(id, false);
        earlier.append(id);
    }
    _order = earlier + _order;
    for (const QString &id : std::as_const(earlier))
        restoreAfterRestart(id);
}

void DownloadService::saveNow()
{
    mergeListFileOnce();
    // A list that was not read whole is never replaced before a copy of it is kept.
    if (_copyPending) {
        if (!keepUnreadableCopy())
            return;
        _copyPending = false;
    }
    try {
        const QString path = listFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        Json array = Json::array();
        for (const QString &id : std::as_const(_order))
            array.push_back(records.value(id)->toJson());
        const std::string text = array.dump(-1, ' ', false, Json::error_handler_t::replace);
        // Written beside and renamed over, so a crash mid-write never leaves half a list.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(text.data(), qint64(text.size()));
        f.commit();
    } catch (...) {
        logIgnoredFailure(lcDownloads, "writing the download list");
    }
}

QCoro::Task<void> DownloadService::_saveDownloads()
{
    saveNow();
    co_return;
}

QCoro::Task<void> DownloadService::loadDownloads()
{
    _listFileMerged = true;
    QStringList toReconcile;
    // The whole file is read before anything is saved, so a reconciliation's save keeps every record.
    for (DownloadItem &item : readListFileKeepingCopy().records) {
        const QString id = item.id();
        if (activeClients.contains(id) || openSinks.contains(id) || _running.contains(id))
            continue;
        const DownloadStatus status = item.status();
        if (records.contains(id)) {
            records[id] = std::make_shared<DownloadItem>(std::move(item));
        } else {
            records.insert(id, std::make_shared<DownloadItem>(std::move(item)));
            _order.append(id);
        }
        if (!stopFlags.contains(id))
            stopFlags.insert(id, false);
        if (status == DownloadStatus::downloading || status == DownloadStatus::pending)
            toReconcile.append(id);
    }
    for (const QString &id : std::as_const(toReconcile)) {
        co_await _reconcileDownloadStateWithFile(id);
        restoreAfterRestart(id);
    }
}

void DownloadService::restoreAfterRestart(const QString &id)
{
    // Nothing transfers for a record read from the list: one that was pending or downloading when
    // the program ended (and is not complete on disk) waits paused, with the bytes its file holds,
    // so that resume continues it.
    DownloadItemPtr rec = records.value(id);
    if (!rec || _running.contains(id))
        return;
    if (rec->status() != DownloadStatus::downloading && rec->status() != DownloadStatus::pending)
        return;
    if (rec->totalSize() > 0) {
        const QFileInfo fi(rec->savePath());
        if (fi.exists() && fi.size() >= rec->totalSize()) {
            replace(id, rec->copyWith({.downloadedSize = fi.size(), .status = DownloadStatus::completed,
                                       .speed = 0.0, .endTime = isoNow()}));
            _notifyListeners(id);
            return;
        }
    }
    const QFileInfo fi(rec->savePath());
    replace(id, rec->copyWith({.downloadedSize = fi.exists() ? fi.size() : 0, .status = DownloadStatus::paused,
                               .speed = 0.0}));
    _notifyListeners(id);
}

QCoro::Task<void> DownloadService::_reconcileDownloadStateWithFile(QString id)
{
    DownloadItemPtr rec = records.value(id);
    if (!rec || rec->totalSize() <= 0)
        co_return;
    QFileInfo fi(rec->savePath());
    if (!fi.exists() || fi.size() < rec->totalSize())
        co_return;
    replace(id, rec->copyWith({.downloadedSize = fi.size(), .status = DownloadStatus::completed, .speed = 0.0,
                               .endTime = isoNow()}));
    _notifyListeners(id);
    saveNow();
}

// ---------------------------------------------------------------- folders and names

QCoro::Task<QString> DownloadService::getDownloadDirectory()
{
    try {
        QString base;
        try {
            base = KnownFolders::downloads();
        } catch (...) {
            base = KnownFolders::documents();
        }
        if (base.isEmpty())
            throw PlainException(QStringLiteral("Klasör bulunamadı"));
        // The platform's separator: a backslash here would become part of one folder name.
        const QString path = base + QStringLiteral("/Tesmora/Downloads");
        if (!QDir().mkpath(path))
            throw PlainException(QStringLiteral("Klasör oluşturulamadı: ") + path);
        co_return path;
    } catch (...) {
        logIgnoredFailure(lcDownloads, "the download folder");
    }
    const QString path = KnownFolders::temporary() + QStringLiteral("/Tesmora/Downloads");
    if (!QDir().mkpath(path))
        throw PlainException(QStringLiteral("Klasör oluşturulamadı: ") + path);
    co_return path;
}

QString DownloadService::generateFileName(const QString &title, const QString &contentType,
                                          const std::optional<QString> &episodeNumber) const
{
    const QString cleaned = cleanPart(title);
    const QString ext = contentType == QLatin1String("movie") ? QStringLiteral(".mp4") : QStringLiteral(".mkv");
    // The episode number comes from outside too: cleaned the same way, it cannot name another folder.
    QString name = episodeNumber ? cleaned + QStringLiteral("_Bölüm_") + cleanPart(*episodeNumber) + ext : cleaned + ext;
    if (name.size() <= 200)
        return name;
    return cleaned.left(150) + QLatin1Char('_') + QString::number(Clock::nowMsSinceEpoch()) + ext;
}

QString DownloadService::uniqueSavePath(const QString &path) const
{
    auto taken = [this](const QString &p) {
        for (const auto &rec : records)
            if (rec->savePath() == p)
                return true;
        return false;
    };
    if (!taken(path))
        return path;
    const QFileInfo fi(path);
    const QString name = fi.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    const QString folder = path.left(path.size() - name.size());
    const QString stamp = QString::number(Clock::nowMsSinceEpoch());
    QString candidate = folder + stem + QLatin1Char('_') + stamp + ext;
    for (int i = 2; taken(candidate); ++i)
        candidate = folder + stem + QLatin1Char('_') + stamp + QLatin1Char('_') + QString::number(i) + ext;
    return candidate;
}

// ---------------------------------------------------------------- operations

QCoro::Task<QString> DownloadService::addDownload(QString title, QString url, QString posterUrl, QString contentType,
                                                  std::optional<QString> episodeNumber,
                                                  std::optional<QString> seasonNumber, QString savePath)
{
    // The stored list joins the table before this record changes it, so no earlier record is lost.
    mergeListFileOnce();
    qint64 ms = Clock::nowMsSinceEpoch();
    QString id = contentType + QLatin1Char('_') + QString::number(ms);
    while (records.contains(id)) // two adds in one millisecond must not share a slot
        id = contentType + QLatin1Char('_') + QString::number(++ms);
    // Two records never share a target file (removing one would delete the other's file).
    savePath = uniqueSavePath(savePath);
    auto rec = std::make_shared<DownloadItem>(id, title, url, posterUrl, contentType, episodeNumber, seasonNumber,
                                              savePath, 0, isoNow());
    records.insert(id, rec);
    _order.append(id);
    stopFlags[id] = false;
    ++_generation[id];
    _notifyListeners(id);
    co_await _saveDownloads();
    spawn(_startDownload(id));
    co_return id;
}

QCoro::Task<void> DownloadService::pauseDownload(QString id)
{
    DownloadItemPtr rec = records.value(id);
    if (!rec || rec->status() != DownloadStatus::downloading)
        co_return;
    stopFlags[id] = true;
    replace(id, rec->copyWith({.status = DownloadStatus::paused, .speed = 0.0}));
    _notifyListeners(id);
    co_await _saveDownloads();
    co_await _cleanupDownload(id);
}

QCoro::Task<void> DownloadService::resumeDownload(QString id)
{
    DownloadItemPtr rec = records.value(id);
    if (!rec || rec->status() != DownloadStatus::paused)
        co_return;
    stopFlags[id] = false;
    // A transfer of this id that has not ended yet is stale from here on and ends without writing.
    ++_generation[id];
    const quint64 generation = _generation.value(id);
    replace(id, rec->copyWith({.status = DownloadStatus::downloading, .speed = 0.0}));
    _notifyListeners(id);
    // Let a stopped transfer that is still closing its connection end first, so one id never holds
    // two connections. One sitting in a retry wait opens nothing more, so this waits only briefly.
    if (_running.contains(id)) {
        auto alive = QPointer<DownloadService>(this);
        co_await qCoro(this, &DownloadService::transferEnded, std::chrono::milliseconds(200));
        if (!alive)
            co_return;
    }
    DownloadItemPtr now = records.value(id);
    if (!now || now->status() != DownloadStatus::downloading || _generation.value(id) != generation)
        co_return; // paused, cancelled or removed meanwhile
    spawn(_startDownload(id));
}

QCoro::Task<void> DownloadService::cancelDownload(QString id)
{
    DownloadItemPtr rec = records.value(id);
    if (!rec)
        co_return;
    stopFlags[id] = true;
    // Cancelled at once, also while a transfer still waits for its answer; a running transfer
    // writes its record again with the bytes it had when it notices the stop.
    replace(id, rec->copyWith({.status = DownloadStatus::cancelled, .speed = 0.0, .endTime = isoNow()}));
    _notifyListeners(id);
    co_await _cleanupDownload(id);
    QFile::remove(rec->savePath());
    co_await _saveDownloads();
}

QCoro::Task<void> DownloadService::removeDownload(QString id)
{
    DownloadItemPtr rec = records.value(id);
    if (!rec)
        co_return;
    if (rec->status() == DownloadStatus::downloading) {
        co_await cancelDownload(id);
    } else {
        stopFlags[id] = true;
        co_await _cleanupDownload(id);
        QFile::remove(rec->savePath());
    }
    records.remove(id);
    _order.removeAll(id);
    stopFlags.remove(id);
    if (auto stream = updateControllers.take(id))
        stream->close();
    co_await _saveDownloads();
}

QCoro::Task<void> DownloadService::clearCompletedDownloads()
{
    QStringList ids;
    for (const QString &id : std::as_const(_order))
        if (records.value(id)->status() == DownloadStatus::completed)
            ids.append(id);
    for (const QString &id : std::as_const(ids))
        co_await removeDownload(id);
}

void DownloadService::dispose()
{
    bool any = false;
    for (const QString &id : std::as_const(_order)) {
        DownloadItemPtr rec = records.value(id);
        if (rec->status() != DownloadStatus::downloading)
            continue;
        stopFlags[id] = true;
        replace(id, rec->copyWith({.status = DownloadStatus::paused, .speed = 0.0}));
        _notifyListeners(id);
        any = true;
    }
    if (any)
        saveNow();
    for (auto &reply : activeClients)
        if (reply && !reply->isFinished())
            reply->abort();
    for (QFile *file : std::as_const(openSinks))
        file->close();
    for (auto &stream : updateControllers)
        if (stream)
            stream->close();
    activeClients.clear();
    openSinks.clear();
    updateControllers.clear();
}

QCoro::Task<void> DownloadService::_cleanupDownload(QString id)
{
    if (QFile *file = openSinks.take(id))
        file->close();
    if (QPointer<DownloadConnection> reply = activeClients.take(id); reply && !reply->isFinished())
        reply->abort();
    co_return;
}

// ---------------------------------------------------------------- the transfer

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
    replace(t.id, t.R->copyWith({.downloadedSize = t.n, .status = DownloadStatus::cancelled, .speed = 0.0,
                                 .endTime = isoNow()}));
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
    replace(t.id, t.R->copyWith({.downloadedSize = t.n, .status = DownloadStatus::failed, .speed = 0.0,
                                 .endTime = isoNow(), .errorMessage = errorText}));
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
    QList<QPair<QByteArray, QByteArray>> headers{{"Accept-Encoding", "identity"}};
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
    } running{this, &t};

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
                silent = !co_await waitForReply(reply) && !headArrived(reply);
            if ((reply && reply->redirectRefused()) || redirectsOutside(reply))
                throw PlainException(kSchemeRefused);
            if (reply && statusOf(reply) == 416 && t.n > 0 &&
                parseContentRange(reply->rawHeader("Content-Range")).total == t.n) {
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
            const auto mode = t.n == 0 ? (QIODevice::WriteOnly | QIODevice::Truncate)
                                       : (QIODevice::WriteOnly | QIODevice::Append);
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
                                replace(id, t.R->copyWith({.totalSize = t.R->totalSize(), .downloadedSize = t.n,
                                                           .status = DownloadStatus::downloading, .speed = speed}));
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
                        if (!co_await waitForChunk(reply)) {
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
                    throw PlainException(QStringLiteral("Veri akışı maksimum yeniden deneme sayısına ulaştı. Son hata: ") +
                                         bodyError);
                QPointer<DownloadConnection> reply = sendGet(t, true);
                bool silent = false;
                while (reply && !headArrived(reply) && !silent)
                    silent = !co_await waitForReply(reply) && !headArrived(reply);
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
        replace(id, t.R->copyWith({.totalSize = total, .downloadedSize = t.n, .status = DownloadStatus::completed,
                                   .speed = 0.0, .endTime = isoNow()}));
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

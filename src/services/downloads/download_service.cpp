// The download service's records and operations: the shared instance, the records and their
// update streams, the download folder and file names, and add, pause, resume, cancel, remove and
// dispose. The list file is in download_list_file.cpp, the transfer in download_transfer.cpp.
#include "services/downloads/download_service.h"
#include "services/downloads/download_service_internal.h"
#include "utils/log.h"

#include "config/app_config.h"
#include "services/downloads/download_connection.h"
#include "services/downloads/mediafire_service.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/known_folders.h"
#include "toolkit/task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <qcoro/qcorosignal.h>

using namespace std::chrono_literals;

namespace {

// Turns outside text into one part of a file name. Reserved characters and runs of white space
// become underscores first, then whatever is not an ASCII letter, digit, underscore, hyphen or
// space is dropped. "Fast: Part 2" gives "Fast__Part_2", and "../x" gives "_x", since the slash is
// replaced and the dots go. Accented letters go too, so the result can be shorter than the text,
// or empty.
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

} // namespace

namespace DownloadServiceInternal {

// The clock's microseconds are split because QDateTime holds milliseconds: 1700000000123456
// becomes 1700000000123 ms, with the remaining 456 kept beside it.
IsoDateTime isoNow()
{
    qint64 us = Clock::nowMicrosSinceEpoch();
    qint64 ms = us / 1000;
    return IsoDateTime {QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime), int(us - ms * 1000)};
}

bool plainFilePath(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    // A path that ends in a separator has an empty file name, so "/a/b/" is refused here as naming
    // a folder.
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // No "..", "." or doubled separators anywhere: the file is where the path says.
    return QDir::cleanPath(path) == path;
}

} // namespace DownloadServiceInternal

using namespace DownloadServiceInternal;

// ---------------------------------------------------------------- update stream

void DownloadUpdateStream::add(DownloadItemPtr record)
{
    if (_closed)
        return;
    // The lambda holds the record itself, so listeners get the state as it was at this call even
    // if the table has moved on. With the stream as context, nothing is emitted once it has been
    // deleted.
    QTimer::singleShot(0, this, [this, record] { Q_EMIT update(record); });
}

// The end goes through the event loop as updates do, so it is not emitted ahead of them from
// inside this call. The stream deletes itself after done(), so a holder must not keep a plain
// pointer past that signal.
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

// ---------------------------------------------------------------- engine

DownloadService *DownloadService::instance()
{
    // Made on first use and not deleted, so the destructor does not run for the shared engine;
    // dispose() is what stops its transfers.
    static DownloadService *engine = new DownloadService();
    return engine;
}

std::unique_ptr<DownloadService> DownloadService::createIsolated(const QString &listFilePath)
{
    std::unique_ptr<DownloadService> engine(new DownloadService());
    // Setting the path after construction is early enough, because the constructor reads no file:
    // the list is first read by a later merge, load or save.
    engine->_listFilePath = listFilePath;
    return engine;
}

DownloadService::DownloadService()
{
    // The lambda captures nothing and takes the URL by value, so the coroutine's frame owns what
    // it needs while suspended. A capture would live in the lambda object instead and could be
    // gone when it resumes.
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
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// True just for a file directly in the folder: for "/d", "/d/a.mkv" passes and "/d/sub/a.mkv" does
// not. The folder is made absolute and cleaned before comparing, so "/d/" works as well; the path
// must already be in plain form.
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
    // Each id in _order must have a record: saveNow() and others use the looked-up pointer without
    // a null check. Change both containers together, with no suspension between.
    for (const QString &id : _order)
        out.append(records.value(id));
    return out;
}

DownloadUpdateStream *DownloadService::getDownloadStream(const QString &id)
{
    // Creates the stream on first request, even for an id with no record yet. After
    // removeDownload() has taken a stream out, the next call makes a new one.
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

// Puts a new object in the slot rather than changing the old one, so pointers handed out earlier
// keep their old state. An id no longer in the table gives false and is not inserted, so a late
// writer cannot bring back a removed record. Listeners are told separately, by _notifyListeners()
// afterwards.
bool DownloadService::replace(const QString &id, DownloadItem item)
{
    auto it = records.find(id);
    if (it == records.end())
        return false;
    *it = std::make_shared<DownloadItem>(std::move(item));
    return true;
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
        // An empty base would make the path start at the root of the file system. The throw is
        // caught below and leads to the temporary folder.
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
    // Nothing is left to fall back on, so this failure reaches the awaiting caller.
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
    QString name
        = episodeNumber ? cleaned + QStringLiteral("_Bölüm_") + cleanPart(*episodeNumber) + ext : cleaned + ext;
    if (name.size() <= 200)
        return name;
    // The cut name drops the episode number and relies on the time to tell episodes apart. With a
    // 13-digit time it has at most 150 + 1 + 13 + 4 = 168 characters.
    return cleaned.left(150) + QLatin1Char('_') + QString::number(Clock::nowMsSinceEpoch()) + ext;
}

// Compares with the paths of the records, whatever their status, and does not look at the disk. If
// "/d/Dark.mkv" is taken, the result is "/d/Dark_1700000000123.mkv", then the same with "_2", "_3"
// and so on before the extension.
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
    // A dot at position 0 does not start an extension, so a name like ".mkv" is kept whole as the
    // stem.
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
    // The record is on the list before its transfer starts. The transfer is then spawned, not
    // awaited, so the caller gets the id without waiting for the download.
    co_await _saveDownloads();
    spawn(_startDownload(id));
    co_return id;
}

QCoro::Task<void> DownloadService::pauseDownload(QString id)
{
    DownloadItemPtr rec = records.value(id);
    if (!rec || rec->status() != DownloadStatus::downloading)
        co_return;
    // Raised before the connection is dropped: abort() ends the answer with an error, and by then
    // the flag already shows that a stop was asked for. The partial file and its validator stay,
    // for resume to continue from.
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
        // The service may be destroyed during the wait; without this check the lines below would
        // touch freed members.
        auto alive = QPointer<DownloadService>(this);
        co_await qCoro(this, &DownloadService::transferEnded, std::chrono::milliseconds(200));
        if (!alive)
            co_return;
    }
    // The record is looked up again because the wait let other calls run. If this call set
    // generation 6 and a pause and second resume made it 7, the status is downloading again, but
    // the number differs, so just the second call starts a transfer.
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
    // Closes the file and the connection before the file is deleted. The validator describes that
    // partial file, so it goes too, and the save comes last to record both changes.
    co_await _cleanupDownload(id);
    QFile::remove(rec->savePath());
    _validators.remove(id);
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
        // A paused record can still have a transfer that is ending, so the stop is raised here as
        // well.
        stopFlags[id] = true;
        co_await _cleanupDownload(id);
        // Removing a record also deletes its file, including that of a completed download. The
        // local pointer keeps the path readable whatever happens to the table.
        QFile::remove(rec->savePath());
    }
    records.remove(id);
    _order.removeAll(id);
    stopFlags.remove(id);
    _validators.remove(id);
    if (auto stream = updateControllers.take(id))
        stream->close();
    co_await _saveDownloads();
}

QCoro::Task<void> DownloadService::clearCompletedDownloads()
{
    // Ids are gathered first because removeDownload() changes _order, which must not happen while
    // it is being walked.
    QStringList ids;
    for (const QString &id : std::as_const(_order))
        if (records.value(id)->status() == DownloadStatus::completed)
            ids.append(id);
    for (const QString &id : std::as_const(ids))
        co_await removeDownload(id);
}

// Stops everything without suspending, so it can run where no coroutine would be resumed. Running
// records become paused, the status resumeDownload() accepts, and are saved before connections and
// files are closed. The records themselves stay in memory.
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

// Entries are taken out of the tables before being closed, so a second call for the same id finds
// nothing and does nothing. The file is closed but not deleted here.
QCoro::Task<void> DownloadService::_cleanupDownload(QString id)
{
    if (QFile *file = openSinks.take(id))
        file->close();
    if (QPointer<DownloadConnection> reply = activeClients.take(id); reply && !reply->isFinished())
        reply->abort();
    co_return;
}

/*
 * Keeps the page-side copy of the download list in step with the engine. An operation awaits the
 * engine, then takes over the engine's whole list or the one changed record and emits changed();
 * in between, the followed streams feed single records into the same list through
 * _updateDownloadInList. The coroutines that touch members after an await hold a QPointer to the
 * provider and test it first, because the provider can be destroyed while they are suspended.
 * Failures caught here become the error text, behind a prefix that tells which operation failed.
 */
#include "providers/download_provider.h"

#include "services/downloads/download_service.h"
#include "utils/clock.h"
#include "utils/errors.h"

#include <QDir>
#include <QFileInfo>

const QString DownloadProvider::kLoadError = QStringLiteral("İndirmeler yüklenirken hata: ");
const QString DownloadProvider::kAddError = QStringLiteral("İndirme başlatılırken hata: ");
const QString DownloadProvider::kPauseError = QStringLiteral("İndirme duraklatılırken hata: ");
const QString DownloadProvider::kResumeError = QStringLiteral("İndirme devam ettirilirken hata: ");
const QString DownloadProvider::kCancelError = QStringLiteral("İndirme iptal edilirken hata: ");
const QString DownloadProvider::kRemoveError = QStringLiteral("İndirme silinirken hata: ");
const QString DownloadProvider::kClearError = QStringLiteral("Tamamlanan indirmeler temizlenirken hata: ");

DownloadProvider::DownloadProvider(QObject *parent) : DownloadProvider(DownloadService::instance(), parent)
{}

DownloadProvider::DownloadProvider(DownloadService *engine, QObject *parent) : QObject(parent), _downloadService(engine)
{}

DownloadProvider::~DownloadProvider()
{
    dispose();
}

// The result is a snapshot in the order of _downloads: rows added or dropped later do not show up
// in it.
QList<DownloadItemPtr> DownloadProvider::withStatus(DownloadStatus status) const
{
    QList<DownloadItemPtr> out;
    for (const auto &r : _downloads)
        if (r->status() == status)
            out.append(r);
    return out;
}

QList<DownloadItemPtr> DownloadProvider::activeDownloads() const
{
    return withStatus(DownloadStatus::downloading);
}

QList<DownloadItemPtr> DownloadProvider::completedDownloads() const
{
    return withStatus(DownloadStatus::completed);
}

QList<DownloadItemPtr> DownloadProvider::failedDownloads() const
{
    return withStatus(DownloadStatus::failed);
}

// Overwrites an earlier message and notifies, so a caller coming back from an await must have
// found the provider alive before calling.
void DownloadProvider::fail(const QString &prefix, std::exception_ptr error)
{
    _error = prefix + errorText(error);
    Q_EMIT changed();
}

void DownloadProvider::_setLoading(bool loading)
{
    _isLoading = loading;
    Q_EMIT changed();
}

QCoro::Task<void> DownloadProvider::loadDownloads()
{
    auto alive = QPointer<DownloadProvider>(this);
    _setLoading(true);
    try {
        co_await _downloadService->loadDownloads();
        if (!alive)
            co_return;
        _downloads = _downloadService->downloads();
        // Ids that already have a stream are skipped by _listenToDownload, so a second load does
        // not connect twice. std::as_const keeps the range-for from detaching the implicitly
        // shared list.
        for (const auto &r : std::as_const(_downloads))
            _listenToDownload(r->id());
        _error.clear();
    } catch (...) {
        if (!alive)
            co_return;
        _error = kLoadError + errorText(std::current_exception());
    }
    // Reached after success and after a caught failure; this one notification publishes the new
    // list or the error text together with the lowered flag.
    _setLoading(false);
}

QCoro::Task<QString> DownloadProvider::getDownloadDirectory()
{
    co_return co_await _downloadService->getDownloadDirectory();
}

QString DownloadProvider::targetPath(const QString &folder, const QString &name)
{
    // A folder given with a trailing separator (the root, "/tmp/") must not give "//" in the path:
    // the engine refuses a path that is not in its clean form.
    auto join = [&folder](const QString &file) { return QDir::cleanPath(folder + QLatin1Char('/') + file); };
    const QString path = join(name);
    if (!QFileInfo::exists(path))
        return path;
    // The last dot splits the name: a taken "a.b.mp4" gives stem "a.b" and ext ".mp4", so with a
    // clock value of 1000 the result ends in "a.b_1000.mp4". Without a dot the suffix goes at the
    // end.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot >= 0 ? name.left(dot) : name;
    const QString ext = dot >= 0 ? name.mid(dot) : QString();
    return join(stem + QLatin1Char('_') + QString::number(Clock::nowMsSinceEpoch()) + ext);
}

QCoro::Task<bool> DownloadProvider::addDownload(QString title, QString url, QString posterUrl, QString contentType,
                                                std::optional<QString> episodeNumber,
                                                std::optional<QString> seasonNumber, std::optional<QString> customPath)
{
    auto alive = QPointer<DownloadProvider>(this);
    // Cleared without a signal of its own; the changed() sent with the outcome publishes it.
    _error.clear();
    try {
        // Always asked, so the default folder exists even when another one was chosen.
        const QString defaultFolder = co_await _downloadService->getDownloadDirectory();
        if (!alive)
            co_return false;
        const QString name = _downloadService->generateFileName(title, contentType, episodeNumber);
        QString folder = defaultFolder;
        if (customPath) {
            folder = *customPath;
            // mkpath also succeeds for a folder that already exists, so only one that cannot be
            // created throws. The catch below turns that into the error text and a false result.
            if (!QDir().mkpath(folder))
                throw PlainException(QStringLiteral("Klasör oluşturulamadı: ") + folder);
        }
        const QString savePath = targetPath(folder, name);
        // The engine returns the new record's id: the table's last record may be another one by now.
        const QString id = co_await _downloadService->addDownload(title, url, posterUrl, contentType, episodeNumber,
                                                                  seasonNumber, savePath);
        if (!alive)
            co_return false;
        _downloads = _downloadService->downloads();
        _listenToDownload(id);
        Q_EMIT changed();
        co_return true;
    } catch (...) {
        if (alive)
            fail(kAddError, std::current_exception());
    }
    co_return false;
}

QCoro::Task<void> DownloadProvider::pauseDownload(QString id)
{
    auto alive = QPointer<DownloadProvider>(this);
    try {
        co_await _downloadService->pauseDownload(id);
        if (!alive)
            co_return;
        // Throws when neither the engine nor the local list knows the id, so it has to stay inside
        // the try.
        _updateDownloadFromService(id);
    } catch (...) {
        if (alive)
            fail(kPauseError, std::current_exception());
    }
}

QCoro::Task<void> DownloadProvider::resumeDownload(QString id)
{
    auto alive = QPointer<DownloadProvider>(this);
    try {
        co_await _downloadService->resumeDownload(id);
        if (!alive)
            co_return;
        _updateDownloadFromService(id);
    } catch (...) {
        if (alive)
            fail(kResumeError, std::current_exception());
    }
}

QCoro::Task<void> DownloadProvider::cancelDownload(QString id)
{
    auto alive = QPointer<DownloadProvider>(this);
    try {
        co_await _downloadService->cancelDownload(id);
        if (!alive)
            co_return;
        // Only the record is refreshed: unlike removeDownload, the local row and its stream are
        // kept.
        _updateDownloadFromService(id);
    } catch (...) {
        if (alive)
            fail(kCancelError, std::current_exception());
    }
}

QCoro::Task<void> DownloadProvider::removeDownload(QString id)
{
    auto alive = QPointer<DownloadProvider>(this);
    try {
        co_await _downloadService->removeDownload(id);
        if (!alive)
            co_return;
        _downloads = _downloadService->downloads();
        _stopListeningToDownload(id);
        Q_EMIT changed();
    } catch (...) {
        if (alive)
            fail(kRemoveError, std::current_exception());
    }
}

QCoro::Task<void> DownloadProvider::clearCompletedDownloads()
{
    auto alive = QPointer<DownloadProvider>(this);
    try {
        co_await _downloadService->clearCompletedDownloads();
        if (!alive)
            co_return;
        _downloads = _downloadService->downloads();
        Q_EMIT changed();
    } catch (...) {
        if (alive)
            fail(kClearError, std::current_exception());
    }
}

void DownloadProvider::clearError()
{
    _error.clear();
    Q_EMIT changed();
}

// Runs its body once, whether called directly or by the destructor. The streams are disconnected
// before the engine is disposed, so nothing the engine publishes while shutting down reaches this
// object through them. The engine is disposed even when it was handed in through the constructor.
// A stream that was already deleted reads as null in its QPointer and is skipped.
void DownloadProvider::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    for (auto &stream : _downloadStreams)
        if (stream)
            stream->disconnect(this);
    _downloadStreams.clear();
    if (_downloadService)
        _downloadService->dispose();
}

void DownloadProvider::_listenToDownload(const QString &id)
{
    if (_downloadStreams.contains(id) || _disposed)
        return;
    DownloadUpdateStream *stream = _downloadService->getDownloadStream(id);
    _downloadStreams.insert(id, stream);
    // With this as the context object, Qt drops the connection when the provider dies, and
    // disconnect(this) can cut it earlier.
    connect(stream, &DownloadUpdateStream::update, this, [this](DownloadItemPtr r) { _updateDownloadInList(r); });
    // The entry may belong to a newer stream of the same id by the time an old one ends, so it is
    // removed only when it still points to the stream that ended. After that the id can be
    // followed again.
    connect(stream, &DownloadUpdateStream::done, this, [this, id, stream] {
        if (_downloadStreams.value(id) == stream)
            _downloadStreams.remove(id);
    });
}

void DownloadProvider::_stopListeningToDownload(const QString &id)
{
    // A record published just before the removal must not bring the row back.
    if (QPointer<DownloadUpdateStream> stream = _downloadStreams.take(id))
        stream->disconnect(this);
}

// Replaces the row with the same id in place, so its position in the list stays, or appends a
// record whose id is not listed. Notifies only when the list really changed.
void DownloadProvider::_updateDownloadInList(const DownloadItemPtr &record)
{
    if (!record)
        return;
    for (auto &listed : _downloads) {
        if (listed->id() != record->id())
            continue;
        // Only a change of status, size or speed is taken over.
        if (listed->status() == record->status() && listed->downloadedSize() == record->downloadedSize()
            && listed->speed() == record->speed())
            return;
        listed = record;
        Q_EMIT changed();
        return;
    }
    // An unknown id becomes a new row, which is why _stopListeningToDownload has to cut the stream
    // of a removed record.
    _downloads.append(record);
    Q_EMIT changed();
}

void DownloadProvider::_updateDownloadFromService(const QString &id)
{
    // The engine's record comes first because it carries the state after the operation. When only
    // the local row is left, that row is compared with itself in _updateDownloadInList, counts as
    // unchanged and gives no signal.
    DownloadItemPtr found;
    for (const auto &r : _downloadService->downloads())
        if (r->id() == id) {
            found = r;
            break;
        }
    if (!found)
        for (const auto &r : std::as_const(_downloads))
            if (r->id() == id) {
                found = r;
                break;
            }
    if (!found)
        throw PlainException(QStringLiteral("İndirme bulunamadı: ") + id);
    _updateDownloadInList(found);
}

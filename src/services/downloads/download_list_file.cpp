// The download list file (downloads.json): reading it element by element so that a damaged
// file still gives every readable record, keeping an unreadable file aside before any save,
// saving (synced before it replaces the old list), and reconciling restored records with
// their files after a restart.
#include "services/downloads/download_service.h"
#include "services/downloads/download_list_reader.h"
#include "services/downloads/download_service_internal.h"
#include "utils/log.h"

#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/json_parse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace DownloadServiceInternal;

// ---------------------------------------------------------------- list file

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
        DownloadListRead list = readDownloadList(bytes);
        read.records = std::move(list.records);
        read.validators = std::move(list.validators);
        read.whole = list.whole;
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
    ListFile read = readListFileKeepingCopy();
    for (DownloadItem &item : read.records) {
        const QString id = item.id();
        if (records.contains(id))
            continue;
        records.insert(id, std::make_shared<DownloadItem>(std::move(item)));
        stopFlags.insert(id, false);
        earlier.append(id);
    }
    _order = earlier + _order;
    takeValidators(read.validators, earlier);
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
        for (const QString &id : std::as_const(_order)) {
            Json element = records.value(id)->toJson();
            if (const auto v = _validators.constFind(id); v != _validators.cend())
                element[kValidatorKey] = v->toStdString(); // after the record's own members
            array.push_back(std::move(element));
        }
        const std::string text = array.dump(-1, ' ', false, Json::error_handler_t::replace);
        // Written beside, synced and renamed over, as the preferences are: a crash or a power cut
        // leaves the old list or the new one. Done here, not queued: a record the user started
        // must be on disk before a crash can take it (the sync costs about 1.2 ms a save while a
        // transfer writes).
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            qCWarning(lcDownloads) << "download list not saved:" << f.errorString();
            return;
        }
        f.write(text.data(), qint64(text.size()));
        if (!f.commit())
            qCWarning(lcDownloads) << "download list not saved:" << f.errorString();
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
    QStringList taken;
    // The whole file is read before anything is saved, so a reconciliation's save keeps every record.
    ListFile read = readListFileKeepingCopy();
    for (DownloadItem &item : read.records) {
        const QString id = item.id();
        if (activeClients.contains(id) || openSinks.contains(id) || _running.contains(id))
            continue;
        taken.append(id);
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
    takeValidators(read.validators, taken);
    for (const QString &id : std::as_const(toReconcile)) {
        co_await _reconcileDownloadStateWithFile(id);
        restoreAfterRestart(id);
    }
}

void DownloadService::takeValidators(const QHash<QString, QByteArray> &read, const QStringList &ids)
{
    for (const QString &id : ids) {
        if (read.contains(id))
            _validators.insert(id, read.value(id));
        else
            _validators.remove(id);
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
        if (fi.exists() && fi.size() == rec->totalSize()) { // longer than its size: not this file
            replace(id, rec->copyWith({.downloadedSize = fi.size(),
                                       .status = DownloadStatus::completed,
                                       .speed = 0.0,
                                       .endTime = isoNow()}));
            _notifyListeners(id);
            return;
        }
    }
    const QFileInfo fi(rec->savePath());
    replace(id, rec->copyWith(
                    {.downloadedSize = fi.exists() ? fi.size() : 0, .status = DownloadStatus::paused, .speed = 0.0}));
    _notifyListeners(id);
}

QCoro::Task<void> DownloadService::_reconcileDownloadStateWithFile(QString id)
{
    DownloadItemPtr rec = records.value(id);
    if (!rec || rec->totalSize() <= 0)
        co_return;
    QFileInfo fi(rec->savePath());
    if (!fi.exists() || fi.size() != rec->totalSize())
        co_return;
    replace(id,
            rec->copyWith(
                {.downloadedSize = fi.size(), .status = DownloadStatus::completed, .speed = 0.0, .endTime = isoNow()}));
    _notifyListeners(id);
    saveNow();
}

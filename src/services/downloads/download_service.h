#pragma once
#include "models/download_item.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QFile;
class DownloadConnection;

// The update stream of one record: every current listener gets each published record, delivered
// asynchronously; nothing is kept for later listeners. `done` is the end of the stream.
class DownloadUpdateStream : public QObject {
    Q_OBJECT
public:
    explicit DownloadUpdateStream(QObject *parent = nullptr) : QObject(parent) {}
    bool isClosed() const { return _closed; }
    void add(DownloadItemPtr record);
    void close();

Q_SIGNALS:
    void update(DownloadItemPtr record);
    void done();

private:
    bool _closed = false;
};

// The single download engine: the record table and its list file, the transfers (resumable GETs
// written straight into the target files) and the update streams. Everything runs on the UI thread.
class DownloadService : public QObject {
    Q_OBJECT
public:
    static DownloadService *instance();
    // An engine of its own (tests, the kill-and-restart child): list file at the given path.
    static std::unique_ptr<DownloadService> createIsolated(const QString &listFilePath);
    ~DownloadService() override;

    const QString listFileName = QStringLiteral("downloads.json");

    QList<DownloadItemPtr> downloads() const;
    DownloadItemPtr record(const QString &id) const { return records.value(id); }
    QCoro::Task<void> loadDownloads();
    DownloadUpdateStream *getDownloadStream(const QString &id);
    QCoro::Task<QString> getDownloadDirectory();
    QString generateFileName(const QString &title, const QString &contentType,
                             const std::optional<QString> &episodeNumber) const;
    // Waits until the new record is saved; its transfer then runs on its own. Returns the id.
    QCoro::Task<QString> addDownload(QString title, QString url, QString posterUrl, QString contentType,
                                     std::optional<QString> episodeNumber, std::optional<QString> seasonNumber,
                                     QString savePath);
    QCoro::Task<void> pauseDownload(QString id);
    QCoro::Task<void> resumeDownload(QString id);
    QCoro::Task<void> cancelDownload(QString id);
    QCoro::Task<void> removeDownload(QString id);
    QCoro::Task<void> clearCompletedDownloads();
    void dispose();

    QString listFilePath() const;
    // True while a transfer task of the id is running.
    bool isTransferRunning(const QString &id) const { return _running.contains(id); }
    bool isIdle() const { return _running.isEmpty(); }
    // Whether `path` names a file directly inside `folder` (no "..", no other folder).
    static bool isPathInsideFolder(const QString &folder, const QString &path);
    // Only these schemes are ever fetched.
    static bool isFetchableUrl(const QUrl &url);
    // What a transfer trusts beyond the system's roots (DER): what the program's other clients
    // trust (a development build's extra certificate, Qt's default configuration's additions).
    static QList<QByteArray> transferExtraTrust();

    // Test seam: resolves MediaFire share links (default: MediafireService::extractVideoUrl).
    using Resolver = std::function<QCoro::Task<std::optional<QString>>(QString)>;
    void setResolverForTesting(Resolver resolver) { _resolver = std::move(resolver); }
    // Test seam: how long a connection may stay silent, as waited (the test clock's scale does not
    // apply). A scaled clock would also shorten it: a test that only means to shorten the waits
    // between attempts would then see a loaded machine's pause as a silent server.
    void setSilenceLimitForTesting(std::optional<std::chrono::milliseconds> limit) { _silenceLimitOverride = limit; }

Q_SIGNALS:
    // A transfer task of the id has ended (whatever its outcome).
    void transferEnded(const QString &id);

private:
    DownloadService();

    struct Transfer; // the running transfer of one id
    struct Answer;   // the judged head of one GET of a transfer
    enum class StopOutcome { Continue, Stopped };

    QCoro::Task<void> _startDownload(QString id);
    QCoro::Task<void> _reconcileDownloadStateWithFile(QString id);
    QCoro::Task<void> _saveDownloads();
    void _notifyListeners(const QString &id);
    QCoro::Task<void> _cleanupDownload(QString id);

    // Queues a save of the whole table for the list writer's thread.
    void saveNow();
    // How long the waits of a transfer allow a connection to stay silent.
    std::chrono::milliseconds silenceLimit() const;
    // Reads the list file into the table once, before anything changes the table.
    void mergeListFileOnce();
    // The readable records of the list file, in order; `whole` is false when anything in it
    // could not be read (an unreadable element is skipped, the others still count).
    struct ListFile {
        std::vector<DownloadItem> records;
        QHash<QString, QByteArray> validators;
        bool whole = true;
    };
    ListFile readListFile() const;
    // Takes the validators a read of the list file found for the records it put in the table.
    void takeValidators(const QHash<QString, QByteArray> &read, const QStringList &ids);
    // The same, keeping a copy of a file that was not read whole beside it (".unreadable").
    ListFile readListFileKeepingCopy();
    bool keepUnreadableCopy();
    // A record read from the list whose transfer ended with the program: completed when its file
    // is whole, else paused.
    void restoreAfterRestart(const QString &id);
    // Replaces the record of an id that is in the table; does nothing for a removed one.
    bool replace(const QString &id, DownloadItem item);
    bool stopRequested(const Transfer &t) const;
    QCoro::Task<StopOutcome> stopCheck(Transfer &t);
    QCoro::Task<void> failTransfer(Transfer &t, const QString &errorText);
    DownloadConnection *sendGet(Transfer &t, bool withRange);
    QCoro::Task<Answer> ask(Transfer &t, bool withRange, bool wholeCounts);
    bool keepValidator(Transfer &t, const QByteArray &validator);
    void emptyHeldFile(Transfer &t);
    void dropHeldBytes(Transfer &t);
    QString uniqueSavePath(const QString &path) const;

    // Fields.
    QHash<QString, DownloadItemPtr> records;
    QStringList _order; // insertion order of `records`
    QHash<QString, QPointer<DownloadUpdateStream>> updateControllers;
    QHash<QString, QPointer<DownloadConnection>> activeClients;
    QHash<QString, QFile *> openSinks;
    QHash<QString, bool> stopFlags;
    // id -> the validator of the answer that began its partial file (stored beside its record).
    QHash<QString, QByteArray> _validators;

    QString _listFilePath; // empty: the documents folder's list file
    bool _listFileMerged = false;
    bool _copyPending = false;           // a list not read whole whose copy could not be made yet
    QHash<QString, quint64> _generation; // a resume or a pause makes older transfers of the id stale
    QHash<QString, int> _running;        // id -> running transfer tasks
    Resolver _resolver;
    std::optional<std::chrono::milliseconds> _silenceLimitOverride;
};

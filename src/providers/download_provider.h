#pragma once
#include "models/download_item.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

class DownloadService;
class DownloadUpdateStream;

// The download state object: the pages reach the download engine through it. It keeps the
// records the downloads page shows, a loading flag and the last error text, chooses the target
// path of a new download and follows each record's update stream. Every operation turns its own
// failure into the error text instead of raising (getDownloadDirectory excepted). Created at first
// use by the application root.
class DownloadProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the application root")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    explicit DownloadProvider(QObject *parent = nullptr);
    // Over another engine (tests); not owned.
    explicit DownloadProvider(DownloadService *engine, QObject *parent = nullptr);
    ~DownloadProvider() override;

    DownloadService *downloadService() const { return _downloadService; }
    bool isLoading() const { return _isLoading; }
    QString error() const { return _error; }
    const QList<DownloadItemPtr> &downloads() const { return _downloads; }
    QList<DownloadItemPtr> activeDownloads() const; // downloading only
    QList<DownloadItemPtr> completedDownloads() const;
    QList<DownloadItemPtr> failedDownloads() const;
    int followedStreams() const { return int(_downloadStreams.size()); }
    bool isFollowing(const QString &id) const { return _downloadStreams.contains(id); }

    QCoro::Task<void> loadDownloads();
    // The engine's default folder; its failure reaches the caller.
    QCoro::Task<QString> getDownloadDirectory();
    // Registers a download (customPath: the chosen folder, none for the default one). True once the
    // record is saved; false when it could not be registered (the reason is then `error`).
    QCoro::Task<bool> addDownload(QString title, QString url, QString posterUrl, QString contentType,
                                  std::optional<QString> episodeNumber, std::optional<QString> seasonNumber,
                                  std::optional<QString> customPath);
    QCoro::Task<void> pauseDownload(QString id);
    QCoro::Task<void> resumeDownload(QString id);
    QCoro::Task<void> cancelDownload(QString id);
    QCoro::Task<void> removeDownload(QString id);
    QCoro::Task<void> clearCompletedDownloads();
    Q_INVOKABLE void clearError();
    void dispose();

    // The target path of a new download in `folder`: a name that is already taken on disk gets
    // "_<ms>" before its extension.
    static QString targetPath(const QString &folder, const QString &name);

    static const QString kLoadError;
    static const QString kAddError;
    static const QString kPauseError;
    static const QString kResumeError;
    static const QString kCancelError;
    static const QString kRemoveError;
    static const QString kClearError;

Q_SIGNALS:
    void changed();

private:
    void _listenToDownload(const QString &id);
    void _updateDownloadInList(const DownloadItemPtr &record);
    void _setLoading(bool loading);
    void _updateDownloadFromService(const QString &id);
    void _stopListeningToDownload(const QString &id);
    void fail(const QString &prefix, std::exception_ptr error);
    QList<DownloadItemPtr> withStatus(DownloadStatus status) const;

    DownloadService *_downloadService;
    QList<DownloadItemPtr> _downloads;
    bool _isLoading = false;
    QString _error;
    QHash<QString, QPointer<DownloadUpdateStream>> _downloadStreams;
    bool _disposed = false;
};

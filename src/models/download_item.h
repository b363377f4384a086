#pragma once
#include "utils/errors.h"
#include "utils/iso_date.h"
#include "utils/json.h"

#include <QString>
#include <memory>
#include <optional>

// The state of a download. The order is fixed: the downloads page uses the index.
enum class DownloadStatus { pending, downloading, completed, failed, paused, cancelled };

// "paused"
QString downloadStatusName(DownloadStatus status);
// "DownloadStatus.paused"
QString downloadStatusText(DownloadStatus status);

// A stored download record that cannot be read (a missing or mistyped member, a bad time).
class DownloadRecordError : public AppError {
public:
    using AppError::AppError;
};

// One download: what is fetched, where it goes, how far it got and how it ended. Only status and
// totalSize change in place; every other change builds a new record (see the copy helpers below).
class DownloadItem {
public:
    DownloadItem(QString id, QString title, QString url, QString posterUrl, QString contentType,
                 std::optional<QString> episodeNumber, std::optional<QString> seasonNumber, QString savePath,
                 qint64 totalSize, IsoDateTime startTime, qint64 downloadedSize = 0,
                 DownloadStatus status = DownloadStatus::pending, double speed = 0.0,
                 std::optional<IsoDateTime> endTime = {}, std::optional<QString> errorMessage = {});

    // Reads one decoded object of the list file; throws DownloadRecordError.
    static DownloadItem fromJson(const Json &map);
    // The list file's form: members always present, in declaration order.
    Json toJson() const;

    // A copy with the given changes; endTime and errorMessage are carried only when given.
    struct Change {
        std::optional<qint64> totalSize;
        std::optional<qint64> downloadedSize;
        std::optional<DownloadStatus> status;
        std::optional<double> speed;
        std::optional<IsoDateTime> endTime;
        std::optional<QString> errorMessage;
    };
    DownloadItem copyWith(const Change &change) const;

    // Percent of totalSize received; 0 when the total is unknown; not clamped.
    double progress() const;
    QString formattedTotalSize() const { return _formatBytes(_totalSize); }
    QString formattedDownloadedSize() const { return _formatBytes(_downloadedSize); }
    QString formattedSpeed() const;

    // "0 B", "1.5 KB", "1024.0 KB", "1.0 MB"... Halves round away from zero (1280 B is "1.3 KB").
    // Negative counts read as 0; counts of 1024^5 and more stay in TB.
    static QString _formatBytes(qint64 bytes);
    // Lenient: the text form of any value, the part after its last "."; anything unknown is pending.
    static DownloadStatus _downloadStatusFromJson(const Json *value);

    const QString &id() const { return _id; }
    const QString &title() const { return _title; }
    const QString &url() const { return _url; }
    const QString &posterUrl() const { return _posterUrl; }
    const QString &contentType() const { return _contentType; }
    const std::optional<QString> &episodeNumber() const { return _episodeNumber; }
    const std::optional<QString> &seasonNumber() const { return _seasonNumber; }
    const QString &savePath() const { return _savePath; }
    qint64 totalSize() const { return _totalSize; }
    qint64 downloadedSize() const { return _downloadedSize; }
    DownloadStatus status() const { return _status; }
    double speed() const { return _speed; }
    const IsoDateTime &startTime() const { return _startTime; }
    const std::optional<IsoDateTime> &endTime() const { return _endTime; }
    const std::optional<QString> &errorMessage() const { return _errorMessage; }

    // The two in-place changes.
    void setStatus(DownloadStatus status) { _status = status; }
    void setTotalSize(qint64 totalSize) { _totalSize = totalSize; }

private:
    QString _id;
    QString _title;
    QString _url;
    QString _posterUrl;
    QString _contentType;
    std::optional<QString> _episodeNumber;
    std::optional<QString> _seasonNumber;
    QString _savePath;
    qint64 _totalSize;
    qint64 _downloadedSize;
    DownloadStatus _status;
    double _speed;
    IsoDateTime _startTime;
    std::optional<IsoDateTime> _endTime;
    std::optional<QString> _errorMessage;
};

// Records are shared by reference between the engine's table, its update streams and the pages.
using DownloadItemPtr = std::shared_ptr<DownloadItem>;

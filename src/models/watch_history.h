#pragma once
#include "utils/errors.h"
#include "utils/json.h"

#include <QDateTime>
#include <QString>
#include <optional>

// A stored record that does not have the shape this program writes. The stored lists are read
// strictly: one such record makes the whole list read as empty.
class StoredRecordError : public AppError {
public:
    explicit StoredRecordError(const std::string &utf8) : AppError(QString::fromStdString(utf8)) {}
};

// How far the user got in a movie or an episode. Immutable; stored by WatchHistoryService.
class WatchHistory {
public:
    WatchHistory(QString id, QString title, QString posterUrl, QString contentType, qint64 position,
                 qint64 totalDuration, QDateTime lastWatched, std::optional<QString> episodeNumber = {},
                 std::optional<QString> seasonNumber = {}, std::optional<QString> episodeId = {},
                 std::optional<QString> episodeName = {});

    // Strict reader of a stored map; throws StoredRecordError on a value of the wrong kind.
    static WatchHistory fromJson(const Json &map);
    Json toJson() const;

    // A record that serves only to compute the key of a title or an episode.
    static WatchHistory stubForEpisodeKey(const QString &contentType, const QString &id,
                                          std::optional<QString> episodeId = {},
                                          std::optional<QString> episodeNumber = {},
                                          std::optional<QString> seasonNumber = {});

    QString uniqueKey() const;
    // "50 dk kaldı", "1 sa 30 dk kaldı".
    QString remainingTimeFormatted() const;
    // position / totalDuration x 100; 0 when the duration is 0.
    double progressPercent() const;

    const QString &id() const { return _id; }
    const QString &title() const { return _title; }
    const QString &posterUrl() const { return _posterUrl; }
    const QString &contentType() const { return _contentType; }
    qint64 position() const { return _position; }
    qint64 totalDuration() const { return _totalDuration; }
    const QDateTime &lastWatched() const { return _lastWatched; }
    const std::optional<QString> &episodeNumber() const { return _episodeNumber; }
    const std::optional<QString> &seasonNumber() const { return _seasonNumber; }
    const std::optional<QString> &episodeId() const { return _episodeId; }
    const std::optional<QString> &episodeName() const { return _episodeName; }

private:
    QString _id;
    QString _title;
    QString _posterUrl;
    QString _contentType;
    qint64 _position;
    qint64 _totalDuration;
    QDateTime _lastWatched;
    std::optional<QString> _episodeNumber;
    std::optional<QString> _seasonNumber;
    std::optional<QString> _episodeId;
    std::optional<QString> _episodeName;
};

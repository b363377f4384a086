#pragma once
#include "utils/json.h"

#include <QDateTime>
#include <QString>
#include <optional>

// One new-episode row of the backend's latest-episode lists. Read only, never stored.
//
// Fields (C++ name: type): id: qint64 (episode id), seriesId: qint64, seriesName: QString,
// posterPath: QString (as sent, not completed), seasonNumber: qint64, episodeNumber: qint64,
// episodeName: QString, episodeStillPath: optional<QString>, updatedAt: QDateTime (local time).
struct LatestEpisode {
    qint64 id = 0;
    qint64 seriesId = 0;
    QString seriesName;
    QString posterPath;
    qint64 seasonNumber = 0;
    qint64 episodeNumber = 0;
    QString episodeName;
    std::optional<QString> episodeStillPath;
    QDateTime updatedAt;

    // Raises TypeMismatchError when an integer field holds anything but a JSON integer (a text, a
    // real, a boolean) or a text field a non-text. An unreadable date gives Clock::now().
    static LatestEpisode fromJson(const Json &map);

    // "Dizi 2. Sezon 5. Bölüm - Final" (no " - ..." when the episode name is empty).
    QString formattedTitle() const;
    // Age of updatedAt against Clock::now(): "3 gün önce", "2 saat önce", "5 dakika önce", "Yeni".
    QString updateTimeFormatted() const;
};

// The same row for an anime; its reader knows only the anime keys.
struct LatestAnimeEpisode {
    qint64 id = 0;
    qint64 animeId = 0;
    QString animeName;
    QString posterPath;
    qint64 seasonNumber = 0;
    qint64 episodeNumber = 0;
    QString episodeName;
    std::optional<QString> episodeStillPath;
    QDateTime updatedAt;

    static LatestAnimeEpisode fromJson(const Json &map);
    QString formattedTitle() const;
    QString updateTimeFormatted() const;
};

// The server-time rule of these rows: a zone-less time is UTC; the result is local time; anything
// unreadable is Clock::now(). Exposed for tests and for other readers of the same lists.
QDateTime readServerDateTime(const Json *value);
// The age text of a time against Clock::now().
QString ageText(const QDateTime &when);

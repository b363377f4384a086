#pragma once
#include "models/watch_history.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

// The local watch history: at most 20 records, newest first, one JSON array text under
// "watch_history". No operation raises: reads give an empty result; removing and clearing report
// whether the store took the write (false: nothing changed).
class WatchHistoryService {
public:
    static constexpr int maxRecords = 20;
    static constexpr double continueWatchingBelowPercent = 90.0;
    static const QString storageKey;    // "watch_history"
    static const QString unreadableKey; // "watch_history_unreadable"

    // Records keyed by uniqueKey, in the stored order of their first occurrence.
    using ShowMap = std::vector<std::pair<QString, WatchHistory>>;

    static QCoro::Task<QList<WatchHistory>> getWatchHistory();
    static QCoro::Task<void> saveWatchHistory(WatchHistory record);
    static QCoro::Task<QList<WatchHistory>> getContinueWatching();
    static QCoro::Task<std::optional<WatchHistory>> getWatchHistoryById(QString id, QString contentType,
                                                                        std::optional<QString> episodeId = {},
                                                                        std::optional<QString> episodeNumber = {},
                                                                        std::optional<QString> seasonNumber = {});
    static QCoro::Task<ShowMap> getWatchHistoryMapForShow(QString id, QString contentType);
    static QCoro::Task<bool> removeWatchHistory(QString id, QString contentType, std::optional<QString> episodeId = {},
                                                std::optional<QString> episodeNumber = {},
                                                std::optional<QString> seasonNumber = {});
    static QCoro::Task<bool> removeFromHistory(QString id, QString contentType, std::optional<QString> episodeId = {},
                                               std::optional<QString> episodeNumber = {},
                                               std::optional<QString> seasonNumber = {});
    static QCoro::Task<bool> clearWatchHistory();
    static QCoro::Task<bool> clearHistory();

    // Looks a key up in a show map; nullptr when it is not there.
    static const WatchHistory *find(const ShowMap &map, const QString &uniqueKey);
};

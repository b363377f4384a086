#pragma once
#include "models/content.h"
#include "utils/json.h"

#include <QDateTime>
#include <QString>
#include <optional>

// One watchlist entry. Immutable; two entries are equal when their ids are (the content is not compared).
class WatchlistItem {
public:
    WatchlistItem(qint64 id, Content content, QDateTime addedAt, std::optional<QString> note = {});

    // Strict reader of a stored entry; throws (StoredRecordError, TypeMismatchError) on a wrong kind.
    static WatchlistItem fromJson(const Json &map);
    Json toJson() const;

    qint64 id() const { return _id; }
    const Content &content() const { return _content; }
    const QDateTime &addedAt() const { return _addedAt; }
    const std::optional<QString> &note() const { return _note; }

    bool operator==(const WatchlistItem &other) const { return _id == other._id; }

private:
    qint64 _id;
    Content _content;
    QDateTime _addedAt;
    std::optional<QString> _note;
};

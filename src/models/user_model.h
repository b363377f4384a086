#pragma once
#include "utils/errors.h"
#include "utils/json.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// Reading a stored user record failed: a required key is missing or a value has another type.
class UserFormatError : public AppError {
public:
    using AppError::AppError;
};

// The account record kept on this machine (preferences key "user").
class User {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString username MEMBER username)
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt)
    Q_PROPERTY(bool isGuest MEMBER isGuest)

public:
    QString id;
    QString username;
    QString email;
    QString avatarUrl;
    QList<qint64> favorites;
    QList<qint64> watchlist;
    QList<qint64> watchHistory;
    QDateTime createdAt;
    // QDateTime stops at milliseconds; the microseconds within that millisecond (0..999) are kept
    // here so that a stored text round-trips.
    int createdAtMicros = 0;
    bool isGuest = false;

    // Strict: throws UserFormatError for a missing required key or a value of another type.
    static User fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const User &other) const = default;
};
Q_DECLARE_METATYPE(User)

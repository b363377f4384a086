#pragma once
#include "models/user_model.h"
#include "services/core/secure_http.h"
#include "utils/errors.h"
#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// An account answer that could not be read (not JSON, not an object, a value of another type).
class AccountAnswerError : public AppError {
public:
    using AppError::AppError;
};

struct RememberedCredentials {
    QString email;
    QString password;
    bool operator==(const RememberedCredentials &) const = default;
};

// Client of the backend's account endpoints and keeper of the session's local storage: the bearer
// token and the remembered credentials in the encrypted key store, the user record and the device
// id in the preferences store. It has no state of its own, so every instance behaves alike.
// Account failures raise PlainException with a Turkish message; transport and store failures
// propagate unchanged.
class AuthService {
public:
    AuthService() = default;

    QCoro::Task<std::optional<User>> getCurrentUser();
    QCoro::Task<User> login(QString email, QString password);
    QCoro::Task<User> registerUser(QString name, QString email, QString password);
    // The backend sign-out (only with a token, at most 5 s, every failure ignored), then the token
    // and the stored user record are deleted. Each local step is attempted even after a failed
    // one; the first store failure is raised at the end.
    QCoro::Task<void> logout();
    QCoro::Task<void> requestPasswordReset(QString email);
    QCoro::Task<void> resetPasswordWithCode(QString email, QString code, QString newPassword);
    // The account's device sessions as the backend sent them (JSON objects).
    QCoro::Task<QList<Json>> getDevices();
    QCoro::Task<bool> revokeDevice(QString deviceId);
    QCoro::Task<bool> revokeAllOtherDevices();

    QCoro::Task<std::optional<RememberedCredentials>> getRememberedCredentials();
    QCoro::Task<void> saveRememberedCredentials(QString email, QString password);
    QCoro::Task<void> clearRememberedCredentials();

    // The rules for reading answers, shared by the operations above.
    static QString _messageFromHttpResponse(int status, const QString &body);
    static QString _scrapeErrorIdFromBody(const QString &body);
    static std::optional<Json> _tryDecodeMap(const QString &body);
    // The answer's text in the charset its Content-Type names (Latin-1 when none or unknown).
    static QString _decodeBody(const QByteArray &body, const QByteArray &contentType);

    static constexpr std::chrono::milliseconds logoutTimeout {5000};

private:
    static HttpHeaders _baseHeaders();
    static HttpHeaders _authorisedHeaders(const QString &token);
    // A stored user record, or nothing when it is not a JSON object that reads as a User.
    static std::optional<User> _readUser(const QString &text);
    QCoro::Task<QString> _readToken();
    QCoro::Task<void> _saveToken(QString token);
    QCoro::Task<void> _deleteToken();
    QCoro::Task<QString> _getOrCreateDeviceId();
    QCoro::Task<void> _storeUser(const User &user);
};

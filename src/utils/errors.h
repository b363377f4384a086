#pragma once
#include <QString>
#include <exception>
#include <string>

// Errors carry their own user-visible text. A plain exception renders as "Exception: " + message,
// a state error as "Bad state: " + message; any other std::exception renders as its what().
class AppError : public std::exception {
public:
    explicit AppError(QString message) : _message(std::move(message)), _utf8(_message.toStdString()) {}
    const QString &message() const { return _message; }
    virtual QString toString() const { return _message; }
    const char *what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    std::string _utf8;
};

class PlainException : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return QStringLiteral("Exception: ") + message(); }
};

class StateError : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return QStringLiteral("Bad state: ") + message(); }
};

// The text of an error as the screens show it.
QString errorText(const std::exception &e);
QString errorText(std::exception_ptr e);

// The text with its first "Exception: " removed, wherever it stands.
QString withoutFirstException(QString text);

#pragma once
#include "utils/errors.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <qcoro/qcorotask.h>

// Named method channels between the views and native code of this process. Native code registers
// a handler for a channel name; views call methods on it by name and await the reply.
//
//   PlatformChannel::setHandler("zavik_native_view",
//       [](QString method, QVariant args) -> QCoro::Task<QVariant> { ...; co_return {}; });
//   co_await PlatformChannel("window_controls").invokeMethod("drag");
//
// A call on a channel without a handler throws MissingHandlerError; a handler signals a failure by
// throwing (PlatformChannelError carries a code). Toolkit::ensureInitialized registers the
// built-in "window_controls" channel ("drag" starts a system move of the main window), so it must
// run before the first call.
class PlatformChannelError : public AppError {
public:
    PlatformChannelError(QString code, QString message) : AppError(std::move(message)), _code(std::move(code)) {}
    QString code() const { return _code; }
    QString toString() const override { return QStringLiteral("PlatformException(%1, %2)").arg(_code, message()); }

private:
    QString _code;
};

class MissingHandlerError : public AppError {
public:
    MissingHandlerError(const QString &channel, const QString &method)
        : AppError(QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel))
    {}
    QString toString() const override { return QStringLiteral("MissingPluginException(%1)").arg(message()); }
};

class PlatformChannel {
public:
    using Handler = std::function<QCoro::Task<QVariant>(QString method, QVariant arguments)>;

    explicit PlatformChannel(QString name) : _name(std::move(name)) {}
    QString name() const { return _name; }

    // Calls `method` on the channel's handler and returns its reply.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;

    // Registers (or, with an empty handler, removes) the native handler of a channel.
    static void setHandler(const QString &channel, Handler handler);
    static bool hasHandler(const QString &channel);

private:
    QString _name;
};

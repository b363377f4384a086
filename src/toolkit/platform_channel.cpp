/*
 * Keeps one process-wide table from channel name to handler. Channel objects hold just a name and
 * look it up at each call, so a handler registered later also serves channels created earlier.
 */
#include "toolkit/platform_channel.h"

#include <QHash>

namespace {
QHash<QString, PlatformChannel::Handler> &handlers()
{
    static QHash<QString, PlatformChannel::Handler> h;
    return h;
}
} // namespace

QCoro::Task<QVariant> PlatformChannel::invokeMethod(QString method, QVariant arguments) const
{
    // Copy the handler: it may replace itself while it runs.
    auto handler = handlers().value(_name);
    if (!handler)
        throw MissingHandlerError(_name, method);
    // The local copy also keeps the handler's captures alive while its coroutine is suspended.
    co_return co_await handler(std::move(method), std::move(arguments));
}

void PlatformChannel::setHandler(const QString &channel, Handler handler)
{
    if (handler)
        handlers().insert(channel, std::move(handler));
    else
        handlers().remove(channel);
}

bool PlatformChannel::hasHandler(const QString &channel)
{
    return handlers().contains(channel);
}

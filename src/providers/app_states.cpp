/*
 * Creates named state objects on demand and tracks the live registries, so that static callers
 * reach the newest one. Registration stores only a factory; get() runs it at the first request and
 * keeps the result.
 */
#include "providers/app_states.h"
#include "providers/auth_provider.h"
#include "utils/errors.h"

namespace {
QList<QPointer<AppStates>> &live()
{
    static QList<QPointer<AppStates>> registries;
    return registries;
}
} // namespace

AppStates::AppStates(QObject *parent) : QObject(parent)
{
    live().append(this);
}

AppStates::~AppStates()
{
    // Leaves the list first, so current() no longer returns this registry while its objects are
    // being deleted.
    live().removeAll(this);
    live().removeAll(nullptr);
    // Disposed in the reverse order of creation.
    for (auto it = _entries.rbegin(); it != _entries.rend(); ++it)
        delete it->object.data();
}

void AppStates::registerState(const QString &name, Factory factory)
{
    _entries.push_back({name, std::move(factory), nullptr});
}

QObject *AppStates::get(const QString &name)
{
    for (auto &e : _entries) {
        if (e.name != name)
            continue;
        if (!e.object && e.factory) {
            // The null parent leaves deletion to the destructor. A factory must not call
            // registerState here: growing the vector would invalidate `e`. After a null result the
            // next request tries again.
            e.object = e.factory(nullptr);
            if (e.object)
                _created.append(name);
        }
        return e.object;
    }
    return nullptr;
}

bool AppStates::isCreated(const QString &name) const
{
    return _created.contains(name);
}

QStringList AppStates::registered() const
{
    QStringList names;
    for (const auto &e : _entries)
        names.append(e.name);
    return names;
}

QStringList AppStates::created() const
{
    return _created;
}

AppStates *AppStates::current()
{
    live().removeAll(nullptr);
    return live().isEmpty() ? nullptr : live().last().data();
}

AuthProvider *AppStates::auth()
{
    auto *states = current();
    auto *auth = states ? qobject_cast<AuthProvider *>(states->get(QStringLiteral("AuthProvider"))) : nullptr;
    // Also reached when the object is null or of another type.
    if (!auth)
        throw StateError(QStringLiteral("AuthProvider is not registered"));
    return auth;
}

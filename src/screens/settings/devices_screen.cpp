/*
 * Loads the account's device sessions, turns each JSON row into the map the view draws, and signs
 * sessions out. start and retry spawn loadDevices, which fills _devices or sets _loadError.
 * askRevoke marks a row by its index and answerRevoke uses that index up to start a sign-out. Both
 * kinds of sign-out go through _revoke, which loads the list again on success instead of removing
 * rows itself. After a service call the coroutines check self and shown before they touch a
 * member.
 */
#include "screens/settings/devices_screen.h"
#include "utils/errors.h"
#include "toolkit/navigator.h"
#include "toolkit/task.h"
#include "utils/iso_date.h"

#include <QLocale>
#include <QRegularExpression>

DevicesScreenState::DevicesScreenState(QObject *parent) : QObject(parent)
{}

QString DevicesScreenState::introText()
{
    return QStringLiteral("Bu hesap en fazla 3 cihazda açık olabilir. Yeni bir cihazdan giriş yapmak için "
                          "aşağıdan bir oturumu kapatın.");
}

namespace {
// A missing key and a null both give an empty string. A device_id of 17 comes out as "17", so
// numeric and string ids are handled alike.
QString textOf(const Json &row, const char *key)
{
    const auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump()); // a number or an object: shown as JSON text
}

// An empty string counts as present: a device_name of "" stays empty, and only a missing or null
// one becomes "Cihaz".
bool hasText(const Json &row, const char *key)
{
    const auto it = row.find(key);
    return it != row.end() && !it->is_null();
}
} // namespace

QString DevicesScreenState::deviceName(const Json &row)
{
    return hasText(row, "device_name") ? textOf(row, "device_name") : QStringLiteral("Cihaz");
}

QString DevicesScreenState::iconForDevice(const QString &name)
{
    // QString::toLower ignores the system locale, so "WINDOWS" matches on a Turkish system too,
    // where the locale's own rule would give a dotless i.
    const QString n = name.toLower();
    if (n.contains(QLatin1String("windows")))
        return QStringLiteral("windows");
    if (n.contains(QLatin1String("android")))
        return QStringLiteral("android");
    if (n.contains(QLatin1String("ios")) || n.contains(QLatin1String("iphone")))
        return QStringLiteral("phone");
    return QStringLiteral("other");
}

bool DevicesScreenState::isCurrent(const Json &row)
{
    // The type is tested before get<bool>(), which throws on other types; a 1 or a "true"
    // therefore counts as not current.
    const auto it = row.find("is_current");
    return it != row.end() && it->is_boolean() && it->get<bool>();
}

QString DevicesScreenState::formatCreatedAt(const QString &text)
{
    // Zone-less texts are read as UTC fields so that they are shown as written (a local reading
    // could fall into a DST gap and come out invalid).
    const auto parsed = parseIsoDateTime(text, Qt::UTC);
    // A text that can't be parsed is shown as the backend sent it, so the row keeps its subtitle.
    if (!parsed || !parsed->isValid())
        return text;
    // The time is shown in UTC, not in the user's zone: 5 March 2024, 14:07 UTC becomes "5.3.2024
    // 14:07".
    const QString out = QLocale::c().toString(parsed->toUTC(), QStringLiteral("d.M.yyyy HH:mm"));
    return out.isEmpty() ? text : out;
}

QString DevicesScreenState::subtitle(const Json &row)
{
    const QString created = textOf(row, "created_at");
    if (created.isEmpty())
        return {};
    return QStringLiteral("Eklenme: ") + formatCreatedAt(created);
}

QVariantList DevicesScreenState::rows() const
{
    // Rows keep the order of _devices, because the view's row number comes back to askRevoke as an
    // index into that list.
    QVariantList out;
    for (const Json &row : _devices) {
        const QString name = deviceName(row);
        out.append(QVariantMap {{QStringLiteral("deviceId"), textOf(row, "device_id")},
                                {QStringLiteral("name"), name},
                                {QStringLiteral("icon"), iconForDevice(name)},
                                {QStringLiteral("glyph"), glyphForIcon(iconForDevice(name))},
                                {QStringLiteral("isCurrent"), isCurrent(row)},
                                {QStringLiteral("canRevoke"), !isCurrent(row)},
                                {QStringLiteral("subtitle"), subtitle(row)},
                                {QStringLiteral("hasSubtitle"), !subtitle(row).isEmpty()}});
    }
    return out;
}

QString DevicesScreenState::glyphForIcon(const QString &icon)
{
    if (icon == QLatin1String("windows"))
        return QStringLiteral("desktop_windows");
    if (icon == QLatin1String("android"))
        return QStringLiteral("android");
    if (icon == QLatin1String("phone"))
        return QStringLiteral("smartphone");
    return QStringLiteral("computer");
}

QString DevicesScreenState::confirmText() const
{
    // Tested again although askRevoke did so, since a reload can leave _devices shorter while the
    // dialog is open.
    if (_confirmIndex < 0 || _confirmIndex >= _devices.size())
        return {};
    return deviceName(_devices[_confirmIndex]) + QStringLiteral(" cihazındaki oturum kapatılacak. Onaylıyor musunuz?");
}

void DevicesScreenState::start()
{
    // loadDevices sets _started as well, so start does nothing once any load has begun; later
    // loads come from retry or a sign-out.
    if (_started)
        return;
    _started = true;
    spawn(loadDevices());
}

void DevicesScreenState::retry()
{
    spawn(loadDevices());
}

void DevicesScreenState::close()
{
    if (auto *nav = Navigator::of(this))
        nav->pop();
}

QCoro::Task<void> DevicesScreenState::loadDevices()
{
    // The flags are set and announced before the first suspension, so the view shows loading at
    // once. The old _devices stay in place meanwhile, hidden because showList is false during
    // loading and after an error.
    _started = true;
    _loading = true;
    _loadError.reset();
    _actionError.reset();
    emit changed();
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    try {
        QList<Json> devices = co_await _authService.getDevices();
        if (!self || !shown)
            co_return;
        _devices = std::move(devices);
        _loading = false;
        emit changed();
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (!self || !shown)
            co_return;
        _loadError = withoutFirstException(text);
        _loading = false;
        emit changed();
    }
}

void DevicesScreenState::askRevoke(int index)
{
    if (index < 0 || index >= _devices.size())
        return;
    _confirmIndex = index;
    emit changed();
}

void DevicesScreenState::answerRevoke(bool yes)
{
    const int index = _confirmIndex;
    if (index < 0)
        return;
    // Cleared before anything else happens, so either answer closes the dialog and a second answer
    // finds -1 and does nothing.
    _confirmIndex = -1;
    emit changed();
    if (yes && index < _devices.size())
        spawn(revokeDevice(textOf(_devices[index], "device_id")));
}

void DevicesScreenState::revokeAllOthers()
{
    spawn(revokeAll());
}

QCoro::Task<void> DevicesScreenState::revokeDevice(QString deviceId)
{
    // The lambda refers to deviceId in this coroutine's frame. Taking the parameter by value and
    // awaiting _revoke here keep it alive until the request ends.
    co_await _revoke([&] { return _authService.revokeDevice(deviceId); });
}

QCoro::Task<void> DevicesScreenState::revokeAll()
{
    co_await _revoke([&] { return _authService.revokeAllOtherDevices(); });
}

QCoro::Task<void> DevicesScreenState::_revoke(std::function<QCoro::Task<bool>()> request)
{
    _actionError.reset();
    emit changed();
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    bool ok = false;
    try {
        ok = co_await request();
    } catch (...) {
        // An exception and a false result end in the same message below.
        ok = false;
    }
    if (!self || !shown)
        co_return;
    if (ok) {
        // loadDevices catches its own failure, so a sign-out that worked followed by a failed
        // reload shows a load error, not an action error.
        co_await loadDevices();
        co_return;
    }
    _actionError = QStringLiteral("İşlem başarısız.");
    emit changed();
}

#pragma once
// One test's changes to the program's seams (clock, settings, trusted certificates, key store,
// preferences store, update check, window manager, TMDB connection, libmpv), undone in reverse order when it goes out
// of scope. A fixture holds one as its first member instead of a hand-written list of resets in TearDown.
#include "config/app_config.h"
#include "utils/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QAbstractSocket>
#include <QHostAddress>
#include <QSslCertificate>
#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class BackendProcess;
class WindowManager;
class FakeSecureStore;
class HttpsTestServer;

class TestEnvironment {
public:
    TestEnvironment() = default;
    ~TestEnvironment() { restore(); }
    TestEnvironment(const TestEnvironment &) = delete;
    TestEnvironment &operator=(const TestEnvironment &) = delete;

    // Clock: a pinned (or moving) "now", and timers at `scale` of their nominal time.
    void setNow(std::function<QDateTime()> now);
    void pinNow(const QDateTime &now);
    void scaleTime(double scale);

    // Settings: the values in effect changed by `change` (the build settings come back).
    void changeConfig(const std::function<void(AppConfig::Values &)> &change);
    // useAsBackend (see https_test_server.h, backend_process.h), undone afterwards.
    void useBackend(HttpsTestServer &server);
    void useBackend(const BackendProcess &backend, const std::function<void(AppConfig::Values &)> &change = {});
    // The backend and every stand-in it serves (update source, TMDB and its images), its
    // certificate as the dev trust: what the end-to-end walk-throughs run against.
    void useBackendWithStandIns(const BackendProcess &backend);

    // The update check: trusts `certificates` besides the system roots; reports `version` as ours.
    void trustForUpdates(QList<QSslCertificate> certificates);
    void setCurrentVersion(QString version);

    // An in-memory key store in place of the keyring; the system keyring (the test session's)
    // comes back afterwards either way.
    std::shared_ptr<FakeSecureStore> useFakeKeys();
    void useSystemKeys();
    // A preferences store read afresh from an empty file, without a fault hook.
    void freshPreferences();
    // The preferences file made to hold exactly `values` (any JSON types, as a hand-edited file
    // may), read afresh at the store's next use.
    static void writePreferencesFile(const Json &values);
    // Runs before every preferences operation and may throw to fail it.
    void failPreferences(std::function<void(const char *operation, const QString &key)> hook);

    // The main window as start-up and screens see it (none afterwards).
    void useWindowManager(WindowManager *manager);

    // TMDB: how host names resolve (per address family), and certificates trusted besides the
    // system roots.
    using Resolver = std::function<QCoro::Task<QList<QHostAddress>>(QString, QAbstractSocket::NetworkLayerProtocol)>;
    void resolveTmdbWith(Resolver resolver);
    void trustForTmdb(QList<QSslCertificate> certificates);

    // libmpv: the library opened (empty: the system's), and the video and audio outputs.
    void useMpvLibrary(const QString &path);
    void useMpvOutputs(const QString &vo, const QString &ao);

    // Anything else: `undo` runs with the rest, in reverse order.
    void onRestore(std::function<void()> undo) { _undo.push_back(std::move(undo)); }
    // Undoes everything now (the destructor then has nothing left to do).
    void restore();

private:
    void undoBackend();
    std::vector<std::function<void()>> _undo;
    bool _configChanged = false, _clockPinned = false, _clockScaled = false;
};

/*
 * Changes process-wide test hooks on behalf of one test and queues on _undo a closure that takes
 * each change back, with useSystemKeys() and writePreferencesFile() queuing none. restore(), which
 * the destructor also calls, runs the closures from last to first. The closures set a default
 * rather than the value found before, so queuing one twice changes nothing. For the clock, the
 * time scale and the configuration a flag lets only the first change queue its undo.
 */
#include "support/test_environment.h"

#include "services/catalogue/tmdb_connection.h"
#include "services/core/cert_pinning.h"
#include "services/playback/mpv_ffi.h"
#include "services/playback/mpv_native_player.h"
#include "services/core/update_service.h"
#include "support/async.h"
#include "support/backend_process.h"
#include "support/fake_secure_store.h"
#include "support/https_test_server.h"
#include "toolkit/preferences_store.h"
#include "toolkit/secure_store.h"
#include "toolkit/window_manager.h"
#include "utils/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <utility>

void TestEnvironment::restore()
{
    // Each closure is taken off the list before it runs, so one that itself calls onRestore()
    // leaves the list valid, and what it adds runs next in this same loop.
    while (!_undo.empty()) {
        auto undo = std::move(_undo.back());
        _undo.pop_back();
        undo();
    }
    // With the flags cleared the object can be used again: the next change queues a fresh undo.
    _configChanged = _clockPinned = _clockScaled = false;
}

void TestEnvironment::setNow(std::function<QDateTime()> now)
{
    Clock::setNow(std::move(now));
    // std::exchange sets the flag and returns its old value, so three calls of setNow() queue one
    // undo.
    if (!std::exchange(_clockPinned, true))
        onRestore([] { Clock::setNow({}); });
}

void TestEnvironment::pinNow(const QDateTime &now)
{
    setNow([now] { return now; });
}

void TestEnvironment::scaleTime(double scale)
{
    Clock::setTimeScale(scale);
    if (!std::exchange(_clockScaled, true))
        onRestore([] { Clock::setTimeScale(1.0); });
}

void TestEnvironment::changeConfig(const std::function<void(AppConfig::Values &)> &change)
{
    // The change is made on a copy of the values in effect, so fields that `change` leaves alone
    // keep what they hold now.
    AppConfig::Values v = AppConfig::current();
    change(v);
    AppConfig::overrideForTesting(v);
    if (!std::exchange(_configChanged, true))
        onRestore([] { AppConfig::resetForTesting(); });
}

void TestEnvironment::useBackend(HttpsTestServer &server)
{
    useAsBackend(server);
    undoBackend();
}

void TestEnvironment::useBackend(const BackendProcess &backend, const std::function<void(AppConfig::Values &)> &change)
{
    useAsBackend(backend, change);
    undoBackend();
}

void TestEnvironment::useBackendWithStandIns(const BackendProcess &backend)
{
    useBackend(backend, [&](AppConfig::Values &v) {
        v.devExtraTrustPem = backend.certPem();
        v.updateSourceUrl = backend.baseUrl() + QStringLiteral("/updates");
        v.tmdbApiBaseUrl = backend.baseUrl() + QStringLiteral("/3");
        v.tmdbImageBaseUrl = backend.baseUrl();
    });
}

void TestEnvironment::undoBackend()
{
    // Shares its flag with changeConfig(): whichever runs first queues the single configuration
    // reset.
    if (!std::exchange(_configChanged, true))
        onRestore([] { AppConfig::resetForTesting(); });
    onRestore([] { CertPinning::resetForTesting(); });
}

void TestEnvironment::trustForUpdates(QList<QSslCertificate> certificates)
{
    UpdateService::setExtraTrustForTesting(std::move(certificates));
    onRestore([] { UpdateService::setExtraTrustForTesting({}); });
}

void TestEnvironment::setCurrentVersion(QString version)
{
    // The version is captured by value because the installed function is called after this
    // parameter is gone.
    UpdateService::setCurrentVersionForTesting([version] { return version; });
    onRestore([] { UpdateService::setCurrentVersionForTesting({}); });
}

std::shared_ptr<FakeSecureStore> TestEnvironment::useFakeKeys()
{
    auto keys = std::make_shared<FakeSecureStore>();
    SecureStore::install(keys);
    onRestore([] { SecureStore::install(nullptr); });
    return keys;
}

void TestEnvironment::useSystemKeys()
{
    // Needs no undo: the null store installed here is also what the undo of useFakeKeys()
    // installs.
    SecureStore::install(nullptr);
}

void TestEnvironment::freshPreferences()
{
    PreferencesStore::setFaultHook({});
    PreferencesStore::resetForTesting();
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json");
    // Reset again now that the file is gone, so nothing the store held before the removal carries
    // over. The undo clears only the fault hook; the removed file does not come back.
    PreferencesStore::resetForTesting();
    onRestore([] { PreferencesStore::setFaultHook({}); });
}

void TestEnvironment::writePreferencesFile(const Json &values)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json";
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // Ends the whole test binary on failure, as the test would otherwise run on with other
    // preferences than it asked for.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(QByteArray::fromStdString(values.dump())) < 0)
        qFatal("cannot write %s", qPrintable(path));
    // Closing flushes the buffered bytes, so the file is complete before the store is told to read
    // it again.
    f.close();
    PreferencesStore::resetForTesting();
}

void TestEnvironment::failPreferences(std::function<void(const char *operation, const QString &key)> hook)
{
    PreferencesStore::setFaultHook(std::move(hook));
    onRestore([] { PreferencesStore::setFaultHook({}); });
}

void TestEnvironment::useWindowManager(WindowManager *manager)
{
    WindowManager::setInstance(manager);
    onRestore([] { WindowManager::setInstance(nullptr); });
}

void TestEnvironment::resolveTmdbWith(Resolver resolver)
{
    TmdbConnection::setResolverForTesting(std::move(resolver));
    onRestore([] { TmdbConnection::setResolverForTesting({}); });
}

void TestEnvironment::trustForTmdb(QList<QSslCertificate> certificates)
{
    TmdbConnection::setExtraCaCertificatesForTesting(std::move(certificates));
    onRestore([] { TmdbConnection::setExtraCaCertificatesForTesting({}); });
}

void TestEnvironment::useMpvLibrary(const QString &path)
{
    MpvFfi::setLibraryPathForTesting(path);
    onRestore([] { MpvFfi::setLibraryPathForTesting(QString()); });
}

void TestEnvironment::useMpvOutputs(const QString &vo, const QString &ao)
{
    MpvNativePlayer::setOutputsForTesting(vo, ao);
    onRestore([] { MpvNativePlayer::setOutputsForTesting(QString(), QString()); });
}

/*
 * Stores texts in the system keyring by wrapping each QtKeychain job in a coroutine. The three
 * operations follow the same path: configure a job, listen for its finished signal, start it,
 * wait, then turn its error code into a result or a SecureStoreError. A process-wide slot holds
 * the store in use and is filled with the keyring one on first need.
 */
#include "toolkit/secure_store.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {

std::shared_ptr<SecureStore> &installed()
{
    static std::shared_ptr<SecureStore> store;
    return store;
}

// Builds the message for the user. The two denial codes share one text, and codes without a case
// of their own fall back to the library's description.
QString failureText(const QKeychain::Job &job)
{
    QString reason;
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        reason = QStringLiteral("sistemde kullanılabilir bir anahtar zinciri (Secret Service) yok");
        break;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        reason = QStringLiteral("anahtar zincirine erişim reddedildi");
        break;
    default:
        reason = job.errorString();
        break;
    }
    return QStringLiteral("Güvenli depo kullanılamıyor: ") + reason;
}

} // namespace

SecureStore &SecureStore::instance()
{
    auto &store = installed();
    // Also true after install(nullptr), which is how the keyring store comes back.
    if (!store)
        store = std::make_shared<KeychainSecureStore>();
    return *store;
}

void SecureStore::install(std::shared_ptr<SecureStore> store)
{
    // The slot gives up the previous store here, so a reference taken from instance() earlier may
    // no longer be valid.
    installed() = std::move(store);
}

KeychainSecureStore::KeychainSecureStore(QString service) : _service(std::move(service))
{}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(_service);
    // The job must outlive its finished signal, since its error and text are read afterwards; the
    // unique_ptr deletes it instead, also when an exception is thrown.
    job->setAutoDelete(false);
    // Makes QtKeychain report an error when there is no keyring, rather than keep the value in
    // plain settings.
    job->setInsecureFallback(false);
    job->setKey(key);
    std::unique_ptr<QKeychain::ReadPasswordJob> owner(job);
    // Listen before starting: a job that fails at once may finish inside start().
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
    // A missing entry is an ordinary answer, so it is sorted out before the general error check.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw SecureStoreError(failureText(*job));
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(_service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    std::unique_ptr<QKeychain::WritePasswordJob> owner(job);
    // Listen before starting: a job that fails at once may finish inside start().
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
    if (job->error() != QKeychain::NoError)
        throw SecureStoreError(failureText(*job));
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(_service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    std::unique_ptr<QKeychain::DeletePasswordJob> owner(job);
    // Listen before starting: a job that fails at once may finish inside start().
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
    // A missing entry already is the wanted outcome, so deleting twice succeeds.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecureStoreError(failureText(*job));
}

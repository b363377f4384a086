#pragma once
#include "toolkit/errors.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// A failure of the encrypted key store; its text is shown as it is.
class SecureStoreError : public AppError {
public:
    using AppError::AppError;
};

// The per-user encrypted key store. Values are texts under keys; reading a missing key gives
// nothing, deleting a missing key succeeds. There is deliberately no plaintext fallback: without
// a working keyring every operation fails with SecureStoreError.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;

    // The store the program uses: the system keyring unless another was installed.
    static SecureStore &instance();
    // Test seam: installs another store (nullptr restores the system keyring).
    static void install(std::shared_ptr<SecureStore> store);
};

// The desktop keyring through QtKeychain (the Secret Service on Linux).
class KeychainSecureStore : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("tesmora"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString _service;
};

// In-memory store for tests, with failure injection per operation (and optionally per key).
class FakeSecureStore : public SecureStore {
public:
    enum class Op { Read, Write, Remove };

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // Makes every `op` fail (for `key` only, when one is given) until cleared.
    void failOn(Op op, const QString &key = {});
    void clearFailures();

    QHash<QString, QString> values;
    // Operations in the order they were asked for, e.g. "remove tsm_jwt".
    QStringList log;

private:
    void check(Op op, const QString &key);
    QSet<QPair<int, QString>> _failures;
};

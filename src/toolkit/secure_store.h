#pragma once
#include "utils/errors.h"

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

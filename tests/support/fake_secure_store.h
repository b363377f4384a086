#pragma once
#include "toolkit/secure_store.h"

#include <QHash>
#include <QSet>
#include <QStringList>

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

/*
 * Keeps values in a hash and lets a test make chosen operations throw. Each operation passes
 * through check first, so a failing one is still logged but leaves the values untouched.
 */
#include "support/fake_secure_store.h"

void FakeSecureStore::failOn(Op op, const QString &key)
{
    _failures.insert({int(op), key});
}

void FakeSecureStore::clearFailures()
{
    _failures.clear();
}

void FakeSecureStore::check(Op op, const QString &key)
{
    // Indexed by Op, so the order must match the enum.
    static const char *names[] = {"read", "write", "remove"};
    log.append(QString::fromLatin1(names[int(op)]) + QLatin1Char(' ') + key);
    // failOn without a key stores QString(), and that pair acts as a wildcard for the operation.
    if (_failures.contains({int(op), QString()}) || _failures.contains({int(op), key}))
        throw SecureStoreError(QStringLiteral("Güvenli depo kullanılamıyor: test arızası (%1 %2)")
                                   .arg(QString::fromLatin1(names[int(op)]), key));
}

QCoro::Task<std::optional<QString>> FakeSecureStore::read(QString key)
{
    check(Op::Read, key);
    auto it = values.constFind(key);
    if (it == values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> FakeSecureStore::write(QString key, QString value)
{
    check(Op::Write, key);
    values.insert(key, value);
    co_return;
}

QCoro::Task<void> FakeSecureStore::remove(QString key)
{
    check(Op::Remove, key);
    values.remove(key);
    co_return;
}

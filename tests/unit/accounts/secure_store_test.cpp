/*
 * Checks how two secure stores behave when storage fails. The keychain-backed store runs against a
 * session bus that cannot be reached, and write, read and remove must each throw SecureStoreError
 * without the token landing in a file under HOME. The fake store is checked for failing just the
 * injected operation and key until the failures are cleared.
 */
#include "support/fake_secure_store.h"
#include "support/async.h"
#include "toolkit/secure_store.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

TEST(KeychainSecureStore, FailsClearlyWithoutAKeyringAndWritesNothingInTheClear)
{
    // A session bus that does not exist: no Secret Service reachable.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tesmora-test-bus");
    KeychainSecureStore store(QStringLiteral("tesmora-nokeyring"));
    try {
        runTask(store.write("tsm_jwt", "very-secret-token"));
        ADD_FAILURE() << "write succeeded without a keyring";
    } catch (const SecureStoreError &e) {
        EXPECT_TRUE(e.message().startsWith("Güvenli depo kullanılamıyor: ")) << e.message().toStdString();
    }
    EXPECT_THROW(runTask(store.read("tsm_jwt")), SecureStoreError);
    EXPECT_THROW(runTask(store.remove("tsm_jwt")), SecureStoreError);

    // Hidden makes the walk list dot files and enter dot folders, where per-user application data
    // usually sits on Linux.
    QDirIterator files(qEnvironmentVariable("HOME"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("very-secret-token")) << f.fileName().toStdString();
    }
}

TEST(FakeSecureStore, FailsOnlyTheInjectedOperationAndKey)
{
    FakeSecureStore store;
    runTask(store.write("a", "1"));
    store.failOn(FakeSecureStore::Op::Remove, "a");
    EXPECT_THROW(runTask(store.remove("a")), SecureStoreError);
    EXPECT_EQ(runTask(store.read("a")), QString("1"));
    runTask(store.remove("b"));
    // Without a key the failure also hits "b", which was never written.
    store.failOn(FakeSecureStore::Op::Read);
    EXPECT_THROW(runTask(store.read("b")), SecureStoreError);
    store.clearFailures();
    runTask(store.remove("a"));
    EXPECT_EQ(runTask(store.read("a")), std::nullopt);
}

#include "support/async.h"
#include "support/test_environment.h"
#include "toolkit/preferences_store.h"

#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
class PreferencesStoreTest : public ::testing::Test {
protected:
    void SetUp() override { env.freshPreferences(); }
    TestEnvironment env;
};
} // namespace

TEST_F(PreferencesStoreTest, ValuesReadBackWithTheirTypeAfterReload)
{
    auto *store = runTask(PreferencesStore::instance());
    runTask(store->setString("s", "metin"));
    runTask(store->setInt("i", 3));
    runTask(store->setDouble("d", 3.0));
    runTask(store->setBool("b", true));

    PreferencesStore::resetForTesting();
    store = runTask(PreferencesStore::instance());
    EXPECT_EQ(store->getString("s"), QString("metin"));
    EXPECT_EQ(store->getInt("i"), 3);
    EXPECT_EQ(store->getDouble("d"), 3.0);
    EXPECT_EQ(store->getBool("b"), true);
    EXPECT_FALSE(store->getString("missing").has_value());
}

TEST_F(PreferencesStoreTest, ReadOfAnotherTypeFails)
{
    auto *store = runTask(PreferencesStore::instance());
    runTask(store->setInt("i", 3));
    runTask(store->setDouble("d", 3.0));
    EXPECT_THROW(store->getString("i"), PreferencesTypeError);
    EXPECT_THROW(store->getDouble("i"), PreferencesTypeError);
    EXPECT_THROW(store->getInt("d"), PreferencesTypeError);
    EXPECT_THROW(store->getBool("d"), PreferencesTypeError);
}

TEST_F(PreferencesStoreTest, RemoveDeletesTheKeyAndFaultHookFailsAnOperation)
{
    auto *store = runTask(PreferencesStore::instance());
    runTask(store->setString("k", "v"));
    runTask(store->remove("k"));
    EXPECT_FALSE(store->containsKey("k"));

    PreferencesStore::setFaultHook([](const char *op, const QString &) {
        if (std::string(op) == "set")
            throw PreferencesError("injected");
    });
    EXPECT_THROW(runTask(store->setString("k", "v")), PreferencesError);
    EXPECT_FALSE(store->containsKey("k"));
}

TEST_F(PreferencesStoreTest, UnreadableFileIsKeptAside)
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json";
    {
        auto *store = runTask(PreferencesStore::instance());
        runTask(store->setString("k", "v"));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    PreferencesStore::resetForTesting();
    auto *store = runTask(PreferencesStore::instance());
    EXPECT_FALSE(store->containsKey("k"));
    EXPECT_TRUE(QFile::exists(path + ".unreadable"));
}

/*
 * Checks a typed key-value store against the JSON file behind it: what reads back, what a failed
 * read or write leaves on disk, and what is kept aside. Store operations are asynchronous, and
 * runTask drives each one to its end before the next line. The loaded store is shared by the whole
 * process, so a test that wants values from the file must drop it with resetForTesting and fetch
 * it again. The fault hook is shared in the same way and stays in force until it is replaced.
 */
#include "support/async.h"
#include "support/test_environment.h"
#include "toolkit/preferences_store.h"

#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
class PreferencesStoreTest : public ::testing::Test {
protected:
    // Runs before each test, so no test sees the keys of the one before.
    void SetUp() override { env.freshPreferences(); }
    TestEnvironment env;
};
} // namespace

TEST_F(PreferencesStoreTest, ValuesReadBackWithTheirTypeAfterReload)
{
    auto *store = runTask(PreferencesStore::instance());
    runTask(store->setString("s", "metin"));
    runTask(store->setInt("i", 3));
    // A real without a fraction is the delicate case: it must still read back as a real after the
    // trip through text.
    runTask(store->setDouble("d", 3.0));
    runTask(store->setBool("b", true));

    // Without this the reads below could be answered from memory and would prove nothing about the
    // file.
    PreferencesStore::resetForTesting();
    store = runTask(PreferencesStore::instance());
    EXPECT_EQ(store->getString("s"), QString("metin"));
    EXPECT_EQ(store->getInt("i"), 3);
    EXPECT_EQ(store->getDouble("d"), 3.0);
    EXPECT_EQ(store->getBool("b"), true);
    EXPECT_FALSE(store->getString("missing").has_value());
}

namespace {
QString preferencesPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json";
}

// The file as it is on disk, parsed.
Json onDisk()
{
    // A file that cannot be opened gives a null value instead of ending the test.
    QFile f(preferencesPath());
    if (!f.open(QIODevice::ReadOnly))
        return Json();
    return Json::parse(f.readAll().toStdString());
}
} // namespace

// A value of another type than asked for reads as missing and is never lost: it stays in the file
// until the key is next written or removed, and that write keeps it (as text) under key_unreadable.
TEST_F(PreferencesStoreTest, AValueOfAnotherTypeReadsAsMissingAndIsKeptAsideAtTheNextWrite)
{
    using Read = std::function<bool(PreferencesStore &)>; // true when the read gave nothing
    const Read text = [](PreferencesStore &s) { return !s.getString("k"); };
    const Read integer = [](PreferencesStore &s) { return !s.getInt("k"); };
    const Read real = [](PreferencesStore &s) { return !s.getDouble("k"); };
    // The negation tests whether the optional is empty, not the boolean in it: a stored false
    // would count as read.
    const Read boolean = [](PreferencesStore &s) { return !s.getBool("k"); };
    // A kept text is stored bare (12, without quotes), any other value as compact JSON ([1],
    // null). The value 1 << 63 is 9223372036854775808, one more than a qint64 can hold.
    const struct {
        const char *name;
        Json stored;
        Read read;
        const char *kept;
    } cases[] = {
        {"a number as text", 5, text, "5"},
        {"an array as text", Json::array({1}), text, "[1]"},
        {"null as text", nullptr, text, "null"},
        {"an object as integer", Json {{"a", 1}}, integer, "{\"a\":1}"},
        {"a real as integer", 3.5, integer, "3.5"},
        {"a text as integer", "12", integer, "12"},
        {"beyond qint64 as integer", Json(std::uint64_t(1) << 63), integer, "9223372036854775808"},
        {"a text as real", "x", real, "x"},
        {"a boolean as real", true, real, "true"},
        {"a number as boolean", 1, boolean, "1"},
        {"a text as boolean", "true", boolean, "true"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own file; the second key shows that a write leaves its
        // neighbours alone.
        TestEnvironment::writePreferencesFile(Json {{"k", c.stored}, {"other", "kalır"}});
        auto *store = runTask(PreferencesStore::instance());
        EXPECT_TRUE(c.read(*store));
        EXPECT_TRUE(c.read(*store)); // read again: the same, and logged once only
        EXPECT_EQ(onDisk()["k"], c.stored) << "a read alone changes nothing";

        runTask(store->setString("k", "yeni"));
        EXPECT_EQ(store->getString("k"), QString("yeni"));
        EXPECT_EQ(store->getString(PreferencesStore::unreadableKey("k")), QString(c.kept));
        EXPECT_EQ(onDisk()["k_unreadable"], c.kept);
        EXPECT_EQ(onDisk()["other"], "kalır");
    }
}

TEST_F(PreferencesStoreTest, AValueItsReaderRefusesIsKeptAsideByARemovalButAGoodOneIsNot)
{
    TestEnvironment::writePreferencesFile(Json {{"id", "abc"}, {"n", 250}});
    auto *store = runTask(PreferencesStore::instance());
    // toLongLong gives 0 for text that is no number, so "abc" is refused, as "0" would be.
    const auto digitsOnly = [](const QString &s) { return !s.isEmpty() && s.toLongLong() > 0; };
    EXPECT_FALSE(store->getString("id", digitsOnly));
    EXPECT_EQ(store->getString("id"), QString("abc")); // another reader may take it
    // 250 is over the reader's limit of 200, so the result is empty although the type is right.
    EXPECT_FALSE(store->getInt("n", [](qint64 n) { return n <= 200; }));
    // The key was refused once and then read well without a check; the removal still keeps "abc"
    // aside.
    runTask(store->remove("id"));
    EXPECT_FALSE(store->containsKey("id"));
    EXPECT_EQ(onDisk()["id_unreadable"], "abc");

    // A value that read well is written over without a copy.
    EXPECT_EQ(store->getInt("n"), 250);
    runTask(store->setInt("m", 1));
    EXPECT_FALSE(onDisk().contains("n_unreadable"));
    // An integer is a fine real number.
    EXPECT_EQ(store->getDouble("m"), 1.0);
}

TEST_F(PreferencesStoreTest, AFailedWriteLeavesTheRefusedValueInPlaceForTheNextOne)
{
    TestEnvironment::writePreferencesFile(Json {{"k", Json::array({1})}});
    auto *store = runTask(PreferencesStore::instance());
    EXPECT_FALSE(store->getString("k"));
    // Fails everything but reads, so both the write and the removal below are hit. The name is
    // compared as a std::string because comparing two char pointers would compare addresses.
    PreferencesStore::setFaultHook([](const char *op, const QString &) {
        if (std::string(op) != "get")
            throw PreferencesError("disk full");
    });
    EXPECT_THROW(runTask(store->setString("k", "yeni")), PreferencesError);
    EXPECT_THROW(runTask(store->remove("k")), PreferencesError);
    PreferencesStore::setFaultHook({});
    EXPECT_EQ(onDisk()["k"], Json::array({1}));
    // The key is not read again after the failures, so the store must still remember the refusal
    // from the first read to make the copy.
    runTask(store->setString("k", "yeni"));
    EXPECT_EQ(onDisk()["k_unreadable"], "[1]");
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
    // A failed write must not leave the value behind in memory either.
    EXPECT_FALSE(store->containsKey("k"));
}

TEST_F(PreferencesStoreTest, UnreadableFileIsKeptAside)
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json";
    {
        // Writing a key first makes the store create its file, which is then overwritten with
        // broken JSON.
        auto *store = runTask(PreferencesStore::instance());
        runTask(store->setString("k", "v"));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    // Forces the next instance() to load the broken file; it must start empty rather than fail.
    PreferencesStore::resetForTesting();
    auto *store = runTask(PreferencesStore::instance());
    EXPECT_FALSE(store->containsKey("k"));
    EXPECT_TRUE(QFile::exists(path + ".unreadable"));
}

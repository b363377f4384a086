/*
 * Runs the crash log service against a temporary folder with a pinned clock, then compares the
 * bytes of crash_log.txt with the expected text. The fixture resets the service, points the
 * application support folder at the temporary one and registers the undoing with the environment,
 * which TearDown restores. The tests cover the entry format, the limit of 2000 lines, failures
 * that must stay silent, overlapping calls and recorded stacks.
 */
#include "services/core/crash_log_service.h"
#include "support/async.h"
#include "support/test_environment.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/known_folders.h"
#include "toolkit/stack_trace.h"
#include "toolkit/task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct CrashLogTest : ::testing::Test {
    QTemporaryDir dir;
    QString file() const { return dir.path() + "/crash_log.txt"; }
    void SetUp() override
    {
        CrashLogService::resetForTesting();
        const QString d = dir.path();
        KnownFolders::setOverride(KnownFolders::Folder::ApplicationSupport, [d] { return d; });
        // 2025-03-07T21:04:09.120 local time.
        env.onRestore([] {
            KnownFolders::setOverride(KnownFolders::Folder::ApplicationSupport, {});
            CrashLogService::resetForTesting();
        });
        // With the time fixed, whole entries can be compared, including their time stamps.
        env.pinNow(QDateTime(QDate(2025, 3, 7), QTime(21, 4, 9, 120), Qt::LocalTime));
    }
    void TearDown() override { env.restore(); }
    TestEnvironment env;
    QByteArray read() const
    {
        QFile f(file());
        // The marker keeps a missing file apart from an empty one in a failed comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
    }
    void write(const QByteArray &bytes) const
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};
} // namespace

TEST(CrashLogTime, MillisecondsAlwaysMicrosecondsOnlyWhenNotZero)
{
    const QDateTime t(QDate(2025, 3, 7), QTime(21, 4, 9, 120), Qt::LocalTime);
    EXPECT_EQ(CrashLogService::formatTime(t, 0), "2025-03-07T21:04:09.120");
    // The second argument is the microseconds beyond the millisecond, padded to three digits: 120
    // ms with 481 gives .120481, and with 5 gives .120005.
    EXPECT_EQ(CrashLogService::formatTime(t, 481), "2025-03-07T21:04:09.120481");
    EXPECT_EQ(CrashLogService::formatTime(t, 5), "2025-03-07T21:04:09.120005");
}

TEST_F(CrashLogTest, EntriesAreAppendedWithTheirFormatAndAnEmptyLineBetween)
{
    runTask(CrashLogService::logError(QStringLiteral("Exception: boom"), QStringLiteral("#0 main")));
    EXPECT_EQ(read(), "[2025-03-07T21:04:09.120] [ERROR] Exception: boom\n#0 main\n");
    // The toolkit's errors have no stack: the message ends with the line feed after the text.
    runTask(CrashLogService::logZavikError(QStringLiteral("Page.qml:3: ReferenceError: x")));
    EXPECT_EQ(read(), "[2025-03-07T21:04:09.120] [ERROR] Exception: boom\n#0 main\n"
                      "\n"
                      "[2025-03-07T21:04:09.120] [ZAVIK_ERROR] Page.qml:3: ReferenceError: x\n\n");
}

TEST_F(CrashLogTest, AFullFileDropsItsOldestLinesToStayAt2000)
{
    QByteArray full;
    for (int i = 1; i <= 2000; ++i)
        full += "line " + QByteArray::number(i) + "\n";
    write(full);
    runTask(CrashLogService::log(QStringLiteral("new"), QStringLiteral("ERROR")));
    const QList<QByteArray> lines = read().split('\n');
    ASSERT_EQ(lines.size(), 2001) << "2000 lines and the piece after the final line feed";
    EXPECT_EQ(lines.first(), "line 3");
    EXPECT_EQ(lines[1997], "line 2000");
    EXPECT_EQ(lines[1998], "");
    EXPECT_EQ(lines[1999], "[2025-03-07T21:04:09.120] [ERROR] new");
    EXPECT_EQ(lines[2000], "");
}

TEST_F(CrashLogTest, AMissingFolderWritesNothingRaisesNothingAndTheNextEntryRetries)
{
    // The folder lookup itself throws. The service has to swallow that and ask again on the next
    // call, which is why the second override takes effect without a reset.
    KnownFolders::setOverride(KnownFolders::Folder::ApplicationSupport,
                              []() -> QString { throw PlainException("no folder"); });
    EXPECT_NO_THROW(runTask(CrashLogService::log("lost", "ERROR")));
    EXPECT_FALSE(QFile::exists(file()));
    const QString d = dir.path();
    KnownFolders::setOverride(KnownFolders::Folder::ApplicationSupport, [d] { return d; });
    runTask(CrashLogService::log("kept", "ERROR"));
    EXPECT_EQ(read(), "[2025-03-07T21:04:09.120] [ERROR] kept\n");
}

TEST_F(CrashLogTest, UnreadableContentLeavesTheFileAsItWas)
{
    // Not UTF-8: the entry is dropped and the bytes stay.
    write("old \xff\xfe entry\n");
    EXPECT_NO_THROW(runTask(CrashLogService::log("new", "ERROR")));
    EXPECT_EQ(read(), "old \xff\xfe entry\n");

    // A folder where the file should be: reading and writing fail, nothing is raised.
    QFile::remove(file());
    ASSERT_TRUE(QDir().mkdir(file()));
    EXPECT_NO_THROW(runTask(CrashLogService::log("new", "ERROR")));
    EXPECT_TRUE(QFileInfo(file()).isDir());
}

TEST_F(CrashLogTest, OverlappingCallsAreWrittenInCallOrder)
{
    // spawn does not wait for the task, so the five calls overlap and the service has to keep
    // their order.
    for (int i = 0; i < 5; ++i)
        spawn(CrashLogService::log(QString::number(i), "ERROR"));
    // Five entries end in one line feed each and four empty lines separate them: 5 + 4 = 9.
    ASSERT_TRUE(waitUntil([&] { return read().count('\n') == 9; }));
    QStringList order;
    for (const QByteArray &line : read().split('\n'))
        if (!line.isEmpty())
            order << QString::fromUtf8(line.right(1));
    EXPECT_EQ(order, (QStringList {"0", "1", "2", "3", "4"}));
}

TEST_F(CrashLogTest, AStackRecordedAtTheThrowIsFound)
{
    // Holds the exception beyond the catch block, so the stack is looked up after unwinding has
    // finished.
    std::exception_ptr error;
    try {
        throw PlainException("deep");
    } catch (...) {
        error = std::current_exception();
    }
    runTask(CrashLogService::logError(error, StackTrace::of(error)));
    const QByteArray text = read();
    // Only the start is compared, because the frames depend on the build.
    EXPECT_TRUE(text.startsWith("[2025-03-07T21:04:09.120] [ERROR] Exception: deep\n#0 ")) << text.constData();
}

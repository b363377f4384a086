#include "support/async.h"
#include "toolkit/secure_store.h"

#include <QProcess>
#include <gtest/gtest.h>

TEST(KeychainSecureStore, WritesReadsOverwritesAndRemovesThroughTheSecretService)
{
    KeychainSecureStore store(QStringLiteral("tesmora-test"));
    const QString secret = QStringLiteral("eyJ.şifre ğüç \"quoted\"");

    runTask(store.write("tsm_jwt", secret));
    EXPECT_EQ(runTask(store.read("tsm_jwt")), secret);

    // The value really sits in the Secret Service, not in a file of ours.
    QProcess tool;
    tool.start("secret-tool", {"search", "--all", "server", "tesmora-test"});
    ASSERT_TRUE(tool.waitForFinished(10000));
    const QString listing = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    EXPECT_TRUE(listing.contains("tsm_jwt")) << listing.toStdString();

    runTask(store.write("tsm_jwt", "second"));
    EXPECT_EQ(runTask(store.read("tsm_jwt")), QString("second"));

    runTask(store.remove("tsm_jwt"));
    EXPECT_EQ(runTask(store.read("tsm_jwt")), std::nullopt);
    // Removing what is not there is not a failure.
    EXPECT_NO_THROW(runTask(store.remove("tsm_jwt")));
    EXPECT_EQ(runTask(store.read("tsm_remember_email")), std::nullopt);
}

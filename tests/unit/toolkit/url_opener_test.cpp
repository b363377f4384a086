/*
 * Runs a table of addresses through the opener, with an override in place of the desktop, and
 * checks which ones get through.
 */
#include "support/async.h"
#include "toolkit/url_opener.h"

#include <gtest/gtest.h>

TEST(UrlOpener, OpensOnlyWebMailAndFileUrls)
{
    QList<QUrl> opened;
    UrlOpener::setOverride([&](const QUrl &u) {
        opened << u;
        return true;
    });
    const struct {
        const char *url;
        bool opens;
    } cases[] = {
        {"https://example.org/a?b=1", true},
        {"http://example.org", true},
        {"mailto:a@example.org", true},
        {"file:///tmp/x.mp4", true},
        {"javascript:alert(1)", false},
        {"smb://host/share", false},
        {"relative/path", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runTask(UrlOpener::open(QUrl(c.url))), c.opens) << c.url;
    // Four of the eight rows open; the refused ones must not even reach the override.
    EXPECT_EQ(opened.size(), 4);
    UrlOpener::setOverride({});
}

// The shared card and the episode still: their rules as tables, their views offscreen, and the
// caching network-image view against a loopback HTTPS image server.
#include "services/core/cert_pinning.h"
#include "support/find_item.h"
#include "support/frames.h"
#include "support/async.h"
#include "support/https_test_server.h"
#include "support/qml_scene.h"
#include "toolkit/navigator.h"
#include "toolkit/network_images.h"
#include "widgets/content_card.h"
#include "widgets/episode_still_with_progress.h"

#include <QBuffer>
#include <algorithm>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// The name, id and date are fixed, and the date is why the card views expect the year 2021. Only
// what the card's rules depend on can be varied.
Content title(double rating, bool isNew, bool newEpisodes, ContentType type = ContentType::movie, QString poster = {})
{
    return Content(1, "Kuzey", "", std::move(poster), "", rating, {}, QDateTime(QDate(2021, 3, 4), QTime(1, 0)), type,
                   {.isNewRelease = isNew, .hasNewEpisodes = newEpisodes});
}

// Gathers the matches below an item, for parts that occur several times in a view, such as badges
// or the posters of a row.
QList<QQuickItem *> children(QQuickItem *from, const char *name)
{
    QList<QQuickItem *> out;
    collectItems(from, QString::fromLatin1(name), out);
    return out;
}

// Gives the first match, or null when nothing has that name. Parts that are merely hidden are
// still found, which lets the tests ask for their visibility.
QQuickItem *child(QQuickItem *from, const char *name)
{
    const auto all = children(from, name);
    return all.isEmpty() ? nullptr : all.first();
}

// One flat colour in a lossless format, so a pixel taken from the inside of the drawn picture has
// exactly this colour at whatever size it is shown. At 40 by 60 it is taller than wide, so a
// square view has to crop it.
QByteArray png()
{
    QImage image(40, 60, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

TEST(CardRules, BandsRatingsBadgesTypesRanksAndProgress)
{
    // The widths sit on either side of each limit, and a limit belongs to the band above it: 599
    // is still in the first band, 600 is in the second.
    const struct {
        double width;
        CardBand band;
    } bands[] = {{599, {9, 8, 1}},   {600, {10, 9, 2}},   {799, {10, 9, 2}},
                 {800, {11, 10, 3}}, {1199, {11, 10, 3}}, {1200, {12, 11, 4}}};
    for (const auto &b : bands)
        EXPECT_EQ(ContentCardRules::band(b.width), b.band) << b.width;

    // A whole number gets one decimal, 8 becoming "8.0", while 7.25 keeps both of its own. A value
    // so large that it is written with an exponent gets no ".0" added.
    const struct {
        double rating;
        const char *text;
    } ratings[] = {{7.5, "7.5"}, {8.0, "8.0"}, {0.0, "0.0"}, {7.25, "7.25"}, {10, "10.0"}, {1e21, "1e+21"}};
    for (const auto &r : ratings)
        EXPECT_EQ(ContentCardRules::ratingText(r.rating), r.text) << r.rating;

    // Writes each badge as its text and top offset, such as "YENİ@10", so that a whole stack
    // compares as one list.
    auto badges = [](bool a, bool b) {
        QStringList out;
        for (const auto &x : ContentCardRules::badges(a, b))
            out << QStringLiteral("%1@%2").arg(x.text).arg(x.top);
        return out;
    };
    // The offset goes with the place in the stack and not with the badge: the episode badge is at
    // 40 below the other one, but at 10 when it is alone.
    EXPECT_EQ(badges(true, true), (QStringList {"YENİ@10", "YENİ BÖLÜM@40"}));
    EXPECT_EQ(badges(false, true), QStringList {"YENİ BÖLÜM@10"});
    EXPECT_EQ(badges(true, false), QStringList {"YENİ@10"});
    EXPECT_TRUE(badges(false, false).isEmpty());

    EXPECT_EQ(ContentCardRules::typeLabel(ContentType::movie), "FİLM");
    EXPECT_EQ(ContentCardRules::typeLabel(ContentType::series), "DİZİ");
    EXPECT_EQ(ContentCardRules::typeLabel(ContentType::anime), "ANİME");
    EXPECT_EQ(ContentCardRules::rankText(10), "10");
    EXPECT_EQ(ContentCardRules::rankText(std::nullopt), "");
    EXPECT_EQ(ContentCardRules::rankSize(true), 120);
    EXPECT_EQ(ContentCardRules::rankSize(false), 72);
    EXPECT_EQ(ContentCardRules::yearText(QDateTime(QDate(1999, 12, 31), QTime(23, 0))), "1999");

    // The bar needs more than 0.02: exactly 0.02 shows none, 0.021 does. Values outside 0 to 1 are
    // clamped, so 1.5 fills the bar and -0.3 counts as 0 and shows none.
    const struct {
        double progress, clamped;
        bool bar;
    } progress[] = {{0.02, 0.02, false}, {0.021, 0.021, true}, {1.5, 1.0, true}, {-0.3, 0.0, false}, {0.5, 0.5, true}};
    for (const auto &p : progress) {
        EXPECT_DOUBLE_EQ(EpisodeStillRules::clampProgress(p.progress), p.clamped) << p.progress;
        EXPECT_EQ(EpisodeStillRules::showsBar(p.progress), p.bar) << p.progress;
    }

    // Only web addresses reach the image loader.
    EXPECT_EQ(NetworkImages::safeUrl("https://cdn.example/p.jpg").toString(), "https://cdn.example/p.jpg");
    EXPECT_EQ(NetworkImages::safeUrl("http://cdn.example/p.jpg").toString(), "http://cdn.example/p.jpg");
    // Each of these comes back as an empty address. The last one has neither scheme nor host, so a
    // path relative to the server is refused just like a local file or an embedded picture.
    for (const char *bad :
         {"file:///etc/passwd", "qrc:/Tesmora/app/Main.qml", "data:image/png;base64,AA", "", "  ", "/media/p.jpg"})
        EXPECT_TRUE(NetworkImages::safeUrl(bad).isEmpty()) << bad;
}

TEST(CardViews, BadgesRatingRankAndHoverOfTheCardAndTheStillsBar)
{
    // Both cards are bound to properties that start as empty maps and are filled only once the
    // scene exists, so the views must cope with an empty card and follow the later change. The two
    // stills lie on either side of the progress limit.
    QmlScene scene(QByteArray(R"(
import QtQuick
import Tesmora
Item {
    property var a: ({})
    property var b: ({})
    property int taps: 0
    property int stillTaps: 0
    ContentCard { objectName: "ranked"; width: 260; height: 440; card: parent.a; showRating: true; large: true; rank: 10; onTapped: parent.taps++ }
    ContentCard { objectName: "plain"; x: 300; width: 200; height: 360; card: parent.b; showRating: false; large: true }
    EpisodeStillWithProgress { objectName: "still"; y: 460; stillUrl: "file:///nope.png"; progress: 0.021; onTapped: parent.stillTaps++ }
    EpisodeStillWithProgress { objectName: "still2"; x: 200; y: 460; stillUrl: ""; progress: 0.02 }
}
)"),
                   QSize(1280, 720));
    ASSERT_TRUE(scene.item);
    // The ranked card gets a rating of 0 and both flags, the plain one a rating it is told not to
    // show and a poster address that will be refused.
    scene.root->setProperty("a", ContentCardRules::cardData(title(0, true, true)));
    scene.root->setProperty("b",
                            ContentCardRules::cardData(title(8, false, true, ContentType::anime, "file:///etc/x.jpg")));
    ASSERT_TRUE(waitForFrame(scene.window)); // the badges' column is laid out

    auto *ranked = scene.find<QQuickItem>("ranked");
    auto *rating = child(ranked, "ratingText");
    ASSERT_TRUE(rating);
    // Zero is shown like any other rating, in a visible badge, and is not taken for a missing one.
    EXPECT_EQ(rating->property("text").toString(), "0.0");
    EXPECT_TRUE(child(ranked, "ratingBadge")->isVisible());
    EXPECT_EQ(rating->property("font").value<QFont>().pixelSize(), 11); // window 1280: largest band
    auto *rank = child(ranked, "rankText");
    EXPECT_EQ(rank->property("text").toString(), "10");
    EXPECT_EQ(rank->property("font").value<QFont>().pixelSize(), 120);
    QList<QPair<QString, double>> badges;
    for (auto *b : children(ranked, "badge")) {
        badges.append({b->property("label").toString(), b->y()});
        // "YENİ" in the primary colour, "YENİ BÖLÜM" in the info blue.
        const bool newEpisodes = b->property("label").toString() == QStringLiteral("YENİ BÖLÜM");
        EXPECT_EQ(b->property("color").value<QColor>().rgba(), newEpisodes ? 0xFF3B82F6u : 0xFF6366F1u)
            << b->property("label").toString().toStdString();
    }
    // Sorted by height in the card, so the comparison rests on where the badges are and not on the
    // order in which they were found.
    std::sort(badges.begin(), badges.end(), [](auto &l, auto &r) { return l.second < r.second; });
    EXPECT_EQ(badges, (QList<QPair<QString, double>> {{"YENİ", 10}, {"YENİ BÖLÜM", 40}}));
    EXPECT_EQ(child(ranked, "cardType")->property("text").toString(), "FİLM");
    EXPECT_EQ(child(ranked, "cardYear")->property("text").toString(), "2021");

    auto *plain = scene.find<QQuickItem>("plain");
    // The card data holds a rating of 8, but showRating is off and wins. No rank was set on this
    // card, so the rank is hidden as well.
    EXPECT_FALSE(child(plain, "ratingBadge")->isVisible());
    EXPECT_FALSE(child(plain, "rank")->isVisible());
    EXPECT_EQ(children(plain, "badge").first()->y(), 10);
    // A poster that is no web address shows the failure view and is never loaded.
    EXPECT_TRUE(child(plain, "imageError")->isVisible());

    // Hover is the card's own; a click anywhere runs onTap.
    const QPoint c = ranked->mapToScene(QPointF(130, 200)).toPoint();
    QTest::mouseMove(&scene.window, c);
    EXPECT_TRUE(waitUntil([&] { return ranked->property("isHovered").toBool(); }, 2000));
    EXPECT_FALSE(plain->property("isHovered").toBool());
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, c);
    EXPECT_EQ(scene.root->property("taps").toInt(), 1);

    auto *still = scene.find<QQuickItem>("still");
    EXPECT_TRUE(child(still, "progressBar")->isVisible());
    // The track is 120 wide, so a progress of 0.021 fills 2.52 of it; the tolerance allows for
    // rounding in the binding.
    EXPECT_NEAR(child(still, "progressFill")->width(), 120 * 0.021, 0.01);
    EXPECT_TRUE(child(still, "stillPlaceholder")->isVisible()); // failed picture ...
    QTest::mouseClick(&scene.window, Qt::LeftButton, {}, still->mapToScene(QPointF(60, 40)).toPoint());
    EXPECT_EQ(scene.root->property("stillTaps").toInt(), 1); // ... still clickable under the play disc
    // This still has a progress of exactly 0.02, and the view follows the same limit as the rule
    // table above.
    EXPECT_FALSE(child(scene.find<QQuickItem>("still2"), "progressBar")->isVisible());
}

TEST(NetworkImageCache, APosterIsFetchedOnceOverTheTrustStoreAndAFailureShowsThePlaceholder)
{
    // Empties the disk cache first: a picture left there by an earlier run could be shown without
    // a request, and the count at the end would mean nothing.
    QDir(NetworkImages::cacheDirectory()).removeRecursively();
    HttpsTestServer images;
    images.route("GET", "/p/1.png", {200, {{"Content-Type", "image/png"}}, png()});
    images.route("GET", "/p/missing.png", {404, {}, "no"});
    // Trusted through the program's trust store only, as the backend's certificate is.
    CertPinning::setExtraTrustForTesting({images.certificate()});
    // Run after the certificate has been handed over and before any view asks for a picture, since
    // the image requests depend on that trust.
    runTask(CertPinning::init());

    const QString url = images.url("/p/1.png");
    // Counts the requests for one path; each comparison adds 0 or 1.
    auto hits = [&](const QByteArray &path) {
        int n = 0;
        for (const auto &r : images.requests())
            n += r.path == path;
        return n;
    };
    // Each call makes a scene with its own engine and window. The caller's block owns it, so it is
    // gone before the next block begins and nothing held by that engine can help the next view.
    auto scene = [&](const QString &body) {
        return std::make_unique<QmlScene>(
            QStringLiteral("import QtQuick\nimport Tesmora\nItem {\n%1\n}").arg(body).toUtf8());
    };
    {
        auto s = scene(
            QStringLiteral(
                R"(CachedNetworkImage { objectName: "a"; width: 40; height: 60; url: "%1"; sourceSize: Qt.size(40, 60) }
CachedNetworkImage { objectName: "c"; x: 80; width: 20; height: 30; url: "%2" })")
                .arg(url, images.url("/p/missing.png")));
        // The numbers are those of QML's Image.status: 1 is Ready and 3 is Error.
        ASSERT_TRUE(waitUntil([&] { return s->find<QQuickItem>("a")->property("status").toInt() == 1; }, 8000));
        ASSERT_TRUE(waitUntil([&] { return s->find<QQuickItem>("c")->property("status").toInt() == 3; }, 8000));
        EXPECT_TRUE(child(s->find<QQuickItem>("c"), "imageError")->isVisible());
    }
    // The same poster at other sizes, in other views and another engine: the picture memory cache
    // cannot serve them, the disk cache does.
    for (int size : {20, 30}) {
        auto s = scene(
            QStringLiteral(
                R"(CachedNetworkImage { objectName: "d"; width: %2; height: %2; url: "%1"; sourceSize: Qt.size(%2, %2) })")
                .arg(url)
                .arg(size));
        // Ready does not tell where the picture came from; only the request count at the end of
        // the test does.
        ASSERT_TRUE(waitUntil([&] { return s->find<QQuickItem>("d")->property("status").toInt() == 1; }, 8000));
    }
    // Rounded (a circle here) through the same client: served by the disk cache too, cut from the
    // picture at the size it covers, with what lies behind in its corners; a failure still shows
    // the placeholder.
    {
        auto s = scene(QStringLiteral(
                           R"(Rectangle { width: 100; height: 40; color: "white" }
CachedNetworkImage { objectName: "r"; width: 30; height: 30; radius: 15; url: "%1" }
CachedNetworkImage { objectName: "m"; x: 40; width: 30; height: 30; radius: 15; url: "%2" })")
                           .arg(url, images.url("/p/missing.png")));
        auto *r = s->find<QQuickItem>("r");
        ASSERT_TRUE(waitUntil([&] { return r->property("status").toInt() == 1; }, 8000));
        ASSERT_TRUE(waitUntil([&] { return s->find<QQuickItem>("m")->property("status").toInt() == 3; }, 8000));
        EXPECT_TRUE(child(s->find<QQuickItem>("m"), "imageError")->isVisible());
        auto *image = qvariant_cast<QQuickItem *>(r->property("image"));
        const qreal dpr = s->window.effectiveDevicePixelRatio();
        // To cover a 30 by 30 view the 40 by 60 picture shrinks to 30 by 45, so its width has to
        // be 30 and not the original 40. Both sides are rounded in device pixels, which keeps a
        // fractional screen scale from failing the check.
        EXPECT_EQ(qRound(image->implicitWidth() * dpr), qRound(30 * dpr));
        const QImage shot = s->window.grabWindow();
        // The screenshot is in device pixels while the positions are in scene units, hence the
        // factor.
        auto at = [&](int x, int y) { return QColor(shot.pixel(qRound(x * dpr), qRound(y * dpr))); };
        // The point 1, 1 is almost 20 away from the centre at 15, 15, which is outside the radius
        // of 15, so the white rectangle behind shows through. The centre itself has the picture's
        // colour.
        EXPECT_EQ(at(1, 1), QColor(Qt::white));
        EXPECT_EQ(at(15, 15), QColor(Qt::darkCyan));
    }
    // Four views have shown this poster by now, at three sizes and once rounded, from a single
    // request.
    EXPECT_EQ(hits("/p/1.png"), 1);
    EXPECT_FALSE(QDir(NetworkImages::cacheDirectory()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    // The trust was set through static calls that outlive this test, so it is taken back for the
    // tests that follow.
    CertPinning::resetForTesting();
}

// The player's page gives back the pictures of the pages it hides (a poster, a detail backdrop,
// a shadow) and they come again (from the disk cache, or blurred anew) on return, the list page
// unchanged around them; any other page over them leaves them held. The backdrop's return brings
// no poster up in between.
TEST(NetworkImageCache, PicturesUnderThePlayerAreGivenBackAndComeAgainOnReturn)
{
    QDir(NetworkImages::cacheDirectory()).removeRecursively();
    HttpsTestServer images;
    // The three paths serve the same picture, so the screen cannot tell the poster from the
    // backdrop; the separate paths and the properties checked below do.
    for (const char *path : {"/p/poster.png", "/p/backdrop.png", "/p/fallback.png"})
        images.route("GET", path, {200, {{"Content-Type", "image/png"}}, png()});
    CertPinning::setExtraTrustForTesting({images.certificate()});
    runTask(CertPinning::init());
    auto hits = [&](const QByteArray &path) {
        int n = 0;
        for (const auto &r : images.requests())
            n += r.path == path;
        return n;
    };

    QmlScene scene(QByteArray("import QtQuick\nimport Tesmora\n"
                              "Item { Navigator { objectName: 'nav'; anchors.fill: parent } }"));
    auto *nav = scene.find<Navigator>("nav");
    ASSERT_NE(nav, nullptr);
    // The components use the scene's engine and are declared after the scene, so they are
    // destroyed before it.
    QQmlComponent list(&scene.engine), cover(&scene.engine);
    // Twenty posters of 40 make a row of 800 in a view of 200, which leaves room to scroll it away
    // from its start. posterReturns goes up each time the backdrop view turns to its poster, so
    // even a brief showing between two checks is recorded.
    list.setData(QStringLiteral(
                     R"(import QtQuick
import Tesmora
Item {
    property int posterReturns: 0
    ListView {
        objectName: "row"; width: 200; height: 100; orientation: ListView.Horizontal; model: 20
        delegate: CachedNetworkImage { width: 40; height: 60; radius: 8; url: "%1" }
    }
    DetailBackdrop {
        objectName: "backdrop"; y: 120; width: 160; height: 90
        backdropUrl: "%2"; posterUrl: "%3"
        onPosterShownChanged: if (posterShown) posterReturns++
    }
    SoftShadow { objectName: "shadow"; x: 180; y: 120; width: 20; height: 20; blur: 4; color: "red" }
})")
                     .arg(images.url("/p/poster.png"), images.url("/p/backdrop.png"), images.url("/p/fallback.png"))
                     .toUtf8(),
                 QUrl("qrc:/fixture/List.qml"));
    // The covering page has no pictures of its own, so the two cases below differ only in the
    // route's option.
    cover.setData("import QtQuick\nRectangle { color: 'black' }", QUrl("qrc:/fixture/Cover.qml"));
    ASSERT_TRUE(list.isReady()) << list.errorString().toStdString();

    Route::Options home;
    home.name = "home";
    home.component = &list;
    Route *page = new Route(home);
    nav->push(page);
    auto *row = page->item()->findChild<QQuickItem *>("row");
    auto *backdrop = page->item()->findChild<QQuickItem *>("backdrop");
    // Looked up anew at each use, because a ListView creates and destroys its delegates as it
    // moves and a kept list could point to items that are gone.
    auto posters = [&] { return children(row, "networkImage"); };
    // The test for an empty list matters: all_of is true for no items, so a row without delegates
    // would otherwise pass as ready.
    auto allReady = [&] {
        const auto shown = posters();
        return !shown.isEmpty() && backdrop->property("backdropShown").toBool()
               && std::all_of(shown.begin(), shown.end(),
                              [](QQuickItem *i) { return i->property("status").toInt() == 1; });
    };
    ASSERT_TRUE(waitUntil(allReady, 8000));
    // The shadow covers 180 to 200 across and 120 to 140 down, so 190, 130 is its centre, where a
    // blur of 4 leaves the full red.
    auto shadowDrawn = [&] {
        const QImage shot = scene.window.grabWindow();
        const qreal dpr = scene.window.effectiveDevicePixelRatio();
        return QColor(shot.pixel(qRound(190 * dpr), qRound(130 * dpr))) == QColor(Qt::red);
    };
    ASSERT_TRUE(shadowDrawn());
    // The poster may have stood in while the backdrop loaded for the first time, so the count at
    // this point is the base and not zero.
    const int posterReturnsAtStart = page->item()->property("posterReturns").toInt();
    QMetaObject::invokeMethod(row, "positionViewAtIndex", Q_ARG(int, 3), Q_ARG(int, 1)); // ListView.Beginning
    const qreal place = row->property("contentX").toReal();
    // The row has to be away from its start; at 0, a row that was reset on return would look the
    // same as one that kept its place.
    ASSERT_GT(place, 0);
    // Taken once everything is loaded and the row has been moved, so any later request means that
    // a picture was fetched again.
    const int fetches = hits("/p/poster.png") + hits("/p/backdrop.png") + hits("/p/fallback.png");

    struct Case {
        const char *name;
        bool releases;
    };
    // Both covers go over the same page in turn, and each pop brings it back ready for the next
    // case. The ordinary page goes first and shows that being covered does not by itself release
    // anything.
    for (const Case c : {Case {"an ordinary page", false}, Case {"the player's page", true}}) {
        SCOPED_TRACE(c.name);
        Route::Options o;
        o.name = c.name;
        o.component = &cover;
        o.releasesCoveredPictures = c.releases;
        nav->push(new Route(o));
        // Read straight after the push, without waiting: the release is in force as soon as the
        // page is on the stack, and the pop below ends it just as directly.
        EXPECT_EQ(NetworkImages::coveredPicturesReleased(), c.releases);
        const int held = c.releases ? 0 : 1; // Image.Null once given back, Image.Ready while held
        for (QQuickItem *i : posters())
            EXPECT_EQ(i->property("status").toInt(), held);
        EXPECT_EQ(backdrop->property("backdropShown").toBool(), !c.releases);
        // Holds in both cases: a backdrop that was given back must not make the view turn to its
        // poster, which would cost a request for a picture nobody sees.
        EXPECT_TRUE(child(backdrop, "posterFallback")->property("source").toUrl().isEmpty())
            << "no poster is fetched in the backdrop's place";
        nav->pop();
        EXPECT_FALSE(NetworkImages::coveredPicturesReleased());
        // After the ordinary page this is true at once; after the player's page the pictures first
        // have to load again.
        ASSERT_TRUE(waitUntil(allReady, 8000));
        EXPECT_EQ(row->property("contentX").toReal(), place) << "the row keeps its place";
        EXPECT_TRUE(shadowDrawn()) << "a shadow given back is drawn again";
    }
    EXPECT_EQ(hits("/p/poster.png") + hits("/p/backdrop.png") + hits("/p/fallback.png"), fetches)
        << "they come again from the disk cache";
    EXPECT_EQ(page->item()->property("posterReturns").toInt(), posterReturnsAtStart)
        << "the poster never stood in for the returning backdrop";
    CertPinning::resetForTesting();
}

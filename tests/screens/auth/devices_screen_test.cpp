/*
 * Drives the signed-in-devices page state against the loopback backend, with the session token
 * kept in a fake store. The first test calls static helpers and needs no fixture; the others push
 * the page, await its loads and read back rows, flags and recorded requests. Routes are registered
 * before the call that uses them, and a later registration for the same path changes what the next
 * load gets. The update-required page is tested last from a hand-built check result, with the URL
 * opener and the exit function replaced by overrides that are cleared again before the test ends.
 */
#include "support/fake_secure_store.h"
#include "screens/routes.h"
#include "screens/settings/devices_screen.h"
#include "screens/update_required_screen.h"
#include "screens_fixture.h"
#include "toolkit/url_opener.h"

namespace {
class DevicesTest : public ScreensTest {
protected:
    // Gives the state of a freshly pushed page, or null if the route's page state has another
    // type. The token goes in after makeRoot() has waited for the auth provider, so the root's own
    // start-up runs without it.
    DevicesScreenState *pushDevices()
    {
        makeRoot();
        keys->values["tsm_jwt"] = "tok";
        auto *route = Routes::devices();
        nav->push(route);
        return qobject_cast<DevicesScreenState *>(route->pageState());
    }
    // The second row is deliberately awkward: its current flag is text, and its timestamp has no
    // zone.
    const QByteArray twoDevices = R"({"devices":[
        {"device_id":"d1","device_name":"Windows PC","created_at":"2025-03-05T14:07:00Z","is_current":true},
        {"device_id":"d2","device_name":"iPhone 15","created_at":"2025-03-30T02:30:00","is_current":"true"}]})";
};
} // namespace

TEST(DeviceRows, IconCurrentFlagTitleAndSubtitleRules)
{
    EXPECT_EQ(DevicesScreenState::iconForDevice("iPhone 15"), "phone");
    EXPECT_EQ(DevicesScreenState::iconForDevice("Windows PC"), "windows");
    EXPECT_EQ(DevicesScreenState::iconForDevice("Android TV"), "android");
    EXPECT_EQ(DevicesScreenState::iconForDevice("MacBook"), "other");
    // Each text is spliced into an object, for instance {"is_current":"true"}. Only the bare JSON
    // boolean counts as current; text, the number 1 and null do not.
    for (const char *v : {R"(true)", R"("true")", R"(1)", R"(null)"})
        EXPECT_EQ(DevicesScreenState::isCurrent(Json::parse(std::string(R"({"is_current":)") + v + "}")),
                  std::string(v) == "true")
            << v;
    EXPECT_EQ(DevicesScreenState::deviceName(Json::object()), "Cihaz");
    // Times with an offset are shown in UTC, so 14:07 at +03:00 reads 11:07. Day and month carry
    // no leading zero, text that is not a date passes through, and an empty value drops the label
    // too.
    const struct {
        const char *createdAt;
        const char *subtitle;
    } cases[] = {
        {"2025-03-05T14:07:00Z", "Eklenme: 5.3.2025 14:07"},
        {"2025-03-05T14:07:00+03:00", "Eklenme: 5.3.2025 11:07"},
        {"2025-03-30T02:30:00", "Eklenme: 30.3.2025 02:30"}, // inside a DST gap elsewhere: as written
        {"yesterday", "Eklenme: yesterday"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DevicesScreenState::subtitle(Json {{"created_at", c.createdAt}}), QString::fromUtf8(c.subtitle))
            << c.createdAt;
    EXPECT_EQ(DevicesScreenState::subtitle(Json::object()), "");
}

TEST_F(DevicesTest, ListsRowsAndRevokesOneAfterConfirmationThenReloads)
{
    server->route("GET", "/me/devices", answer(200, twoDevices));
    server->route("POST", "/me/devices/revoke", answer(200, "{}"));
    auto *s = pushDevices();
    runTask(s->loadDevices());
    ASSERT_EQ(s->rows().size(), 2);
    EXPECT_TRUE(s->rows()[0].toMap()["isCurrent"].toBool());
    EXPECT_FALSE(s->rows()[1].toMap()["isCurrent"].toBool()); // the text "true" is not the boolean
    EXPECT_TRUE(s->showRevokeAll());
    // Only other devices can be signed out; the list shows once loaded without an error.
    EXPECT_FALSE(s->rows()[0].toMap()["canRevoke"].toBool());
    EXPECT_TRUE(s->rows()[1].toMap()["canRevoke"].toBool());
    // The glyph must follow from the row's own icon name, so the comparison goes through the same
    // mapping instead of fixing a character.
    EXPECT_EQ(s->rows()[1].toMap()["glyph"].toString(),
              DevicesScreenState::glyphForIcon(s->rows()[1].toMap()["icon"].toString()));
    EXPECT_TRUE(s->showList());
    EXPECT_FALSE(s->showLoadError());
    EXPECT_FALSE(s->confirmShown());

    // The argument is a row index, not a device id. Asking only opens the question; the request
    // waits for the answer.
    s->askRevoke(1);
    EXPECT_TRUE(s->confirmShown());
    EXPECT_EQ(s->confirmText(), "iPhone 15 cihazındaki oturum kapatılacak. Onaylıyor musunuz?");
    s->answerRevoke(false);
    // Leaves time for a wrongly started request to arrive, otherwise the zero below would prove
    // nothing.
    ASSERT_TRUE(waitForBackendIdle());
    EXPECT_EQ(requestsTo("/me/devices/revoke"), 0);

    // Emptying the log makes the revoke request the first entry, which the body check relies on.
    server->clearRequests();
    s->askRevoke(1);
    s->answerRevoke(true);
    // answerRevoke() is not awaited here, so the test polls until the reload has both arrived and
    // finished. Paths are compared whole, so the revoke call does not count as a list request.
    waitUntil([&] { return requestsTo("/me/devices") == 1 && !s->loading(); }, 5000);
    ASSERT_EQ(requestsTo("/me/devices/revoke"), 1);
    const auto &revoke = server->requests().first();
    EXPECT_EQ(Json::parse(revoke.body.toStdString())["device_id"], "d2");

    server->clearRequests();
    // Revoking all the others uses the same endpoint, with a flag in the body instead of a device
    // id, and is also followed by one reload.
    runTask(s->revokeAll());
    EXPECT_EQ(Json::parse(server->requests().first().body.toStdString())["revoke_all_others"], true);
    EXPECT_EQ(requestsTo("/me/devices"), 1);
}

TEST_F(DevicesTest, FailedRevokeKeepsRowsAndShowsActionErrorUntilNextLoad)
{
    server->route("GET", "/me/devices", answer(200, twoDevices));
    server->route("POST", "/me/devices/revoke", answer(500, "{}"));
    auto *s = pushDevices();
    runTask(s->loadDevices());
    // Called by id, this skips the confirmation step.
    runTask(s->revokeDevice("d2"));
    EXPECT_EQ(s->actionError(), "İşlem başarısız.");
    EXPECT_TRUE(s->hasActionError());
    EXPECT_EQ(s->rows().size(), 2);
    keys->failOn(FakeSecureStore::Op::Read, "tsm_jwt");
    runTask(s->revokeAll()); // a store failure counts as a refusal
    EXPECT_EQ(s->actionError(), "İşlem başarısız.");
    // The store must be readable again before the load that is expected to clear the message.
    keys->clearFailures();
    runTask(s->loadDevices());
    EXPECT_EQ(s->actionError(), "");
}

TEST_F(DevicesTest, EmptyAndSingleRowListsAndLoadFailureWithRetry)
{
    server->route("GET", "/me/devices", answer(200, R"({"devices":[]})"));
    auto *s = pushDevices();
    runTask(s->loadDevices());
    EXPECT_TRUE(s->rows().isEmpty());
    EXPECT_FALSE(s->showRevokeAll());
    server->route("GET", "/me/devices", answer(200, R"({"devices":[{"device_id":"d1","is_current":true}]})"));
    runTask(s->loadDevices());
    EXPECT_EQ(s->rows().size(), 1);
    EXPECT_FALSE(s->showRevokeAll());

    // A 200 reply with an unparsable body is a load error as well, and the button for revoking all
    // stays hidden.
    server->route("GET", "/me/devices", answer(200, "not json"));
    runTask(s->loadDevices());
    EXPECT_TRUE(s->hasLoadError());
    EXPECT_FALSE(s->loadError().contains("Exception: "));
    EXPECT_FALSE(s->showRevokeAll());
}

// ---- update-required page

TEST_F(ScreensTest, UpdatePageShowsVersionsAndKeepsTheLinkWhenNoBrowserOpensIt)
{
    UpdateCheckResult r;
    r.updateRequired = true;
    r.currentVersion = "1.0.0";
    r.latestVersion = "V2.0.0";
    r.downloadUrl = "https://updates.example/Tesmora-Setup-V2.0.0.exe";
    UpdateRequiredScreenState s(r);
    EXPECT_EQ(s.latestVersion(), "V2.0.0");
    EXPECT_EQ(UpdateRequiredScreenState(UpdateCheckResult {}).latestVersion(), "—");

    QList<QUrl> opened;
    // The callback records into a local list and returns true for an opened link, which leaves the
    // manual link empty.
    UrlOpener::setOverride([&](const QUrl &u) {
        opened.append(u);
        return true;
    });
    runTask(s._openDownload());
    EXPECT_EQ(opened, QList<QUrl> {QUrl(*r.downloadUrl)});
    EXPECT_EQ(s.manualUrl(), "");

    // A throwing opener must not escape the task; the address is offered as text instead.
    UrlOpener::setOverride([](const QUrl &) -> bool { throw std::runtime_error("no browser"); });
    EXPECT_NO_THROW(runTask(s._openDownload()));
    EXPECT_EQ(s.manualUrl(), *r.downloadUrl);
    UrlOpener::setOverride({});

    // Starting at -1 tells an exit that was not requested from one with code 0. The override also
    // keeps the test process running.
    int code = -1;
    UpdateRequiredScreenState::setExitForTesting([&](int c) { code = c; });
    s.exitApp();
    UpdateRequiredScreenState::setExitForTesting({});
    EXPECT_EQ(code, 0);
}

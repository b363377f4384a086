/*
 * Exercises AuthProvider, which keeps the signed-in user, a loading flag and an error text for the
 * views and announces changes through one changed signal. The tests put stored values or server
 * answers in place, let the load at creation finish, and then run an operation under a QSignalSpy.
 * The signal counts are part of the contract: a sign-in that succeeds notifies twice, at start and
 * end, and one that fails notifies a third time for the error. Failures come from HTTP answers,
 * from the preferences fault hook or from the fake key store. A route set again in mid-test
 * replaces the earlier answer.
 */
#include "support/fake_secure_store.h"
#include "accounts_fixture.h"
#include "providers/auth_provider.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

namespace {

// Lets a test begin with a settled provider, so that a spy attached afterwards counts only the
// signals of the call under test.
class AuthProviderTest : public AccountsTest {
protected:
    // A provider whose load at creation has finished.
    std::unique_ptr<AuthProvider> loadedProvider()
    {
        auto p = std::make_unique<AuthProvider>();
        // Creation starts the load, so the flag is already set here and falls once the event loop
        // has run. EXPECT is used because ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(waitUntil([&] { return !p->isLoading(); }));
        return p;
    }
};

} // namespace

TEST_F(AuthProviderTest, LoadsTheStoredUserAtCreationWithOneNotificationEachWay)
{
    runTask(prefs().setString("user", kStoredUser));
    AuthProvider provider;
    EXPECT_TRUE(provider.isLoading());
    QSignalSpy spy(&provider, &AuthProvider::changed);
    ASSERT_TRUE(waitUntil([&] { return !provider.isLoading(); }));
    EXPECT_EQ(spy.count(), 1); // the start was notified inside the constructor
    ASSERT_TRUE(provider.user());
    EXPECT_EQ(provider.user()->username, "ayse");
    EXPECT_FALSE(provider.error());
    // Reads through the meta-object, as QML does. The next line checks that a missing error
    // arrives there as null and not as an empty string.
    EXPECT_EQ(provider.property("user").value<User>().email, "ayse@example.com");
    EXPECT_TRUE(provider.property("error").isNull());
}

// A stored record that does not read is no session and no error (the login page follows, and
// signing in works); only a failing store is an error.
TEST_F(AuthProviderTest, ACorruptStoredRecordReadsAsSignedOutButAFailingStoreSetsTheError)
{
    // The username is a number, so the text is valid JSON but not a valid user record.
    runTask(prefs().setString("user", R"({"id":"1","username":3,"email":"e"})"));
    {
        AuthProvider provider;
        QSignalSpy spy(&provider, &AuthProvider::changed);
        ASSERT_TRUE(waitUntil([&] { return !provider.isLoading(); }));
        EXPECT_EQ(spy.count(), 1); // loading only
        EXPECT_FALSE(provider.user());
        EXPECT_FALSE(provider.error());
    }
    // Fails only the read of "user"; reads of other keys still work. The hook is static and
    // applies to the whole store, so it is taken out again once the load has ended.
    PreferencesStore::setFaultHook([](const char *op, const QString &key) {
        if (QByteArray(op) == "get" && key == "user")
            throw PreferencesError("disk unreadable");
    });
    AuthProvider provider;
    QSignalSpy spy(&provider, &AuthProvider::changed);
    ASSERT_TRUE(waitUntil([&] { return !provider.isLoading(); }));
    PreferencesStore::setFaultHook({});
    EXPECT_EQ(spy.count(), 2); // error, then loading
    EXPECT_FALSE(provider.user());
    ASSERT_TRUE(provider.error());
    EXPECT_TRUE(provider.error()->contains("disk unreadable"));
}

TEST_F(AuthProviderTest, SignInClearsTheOldErrorSilentlyAndNotifiesAtStartAndEnd)
{
    server->route("POST", "/login", answer(401, R"({"message":"Hatalı şifre"})", "application/json; charset=utf-8"));
    auto provider = loadedProvider();
    QSignalSpy spy(provider.get(), &AuthProvider::changed);

    EXPECT_FALSE(runTask(provider->login("a@b.com", "x")));
    EXPECT_EQ(spy.count(), 3); // loading, error, loading
    // The provider's error carries the prefix "Exception: ", while the message of the exception
    // the service throws is the bare answer text.
    EXPECT_EQ(provider->error(), QString("Exception: Hatalı şifre"));
    EXPECT_FALSE(provider->isLoading());

    server->route("POST", "/login",
                  answer(200, R"({"token":"t","user":{"name":"Ayşe"}})", "application/json; charset=utf-8"));
    spy.clear();
    std::optional<bool> ok;
    // Records what a view would see at the first signal: the old error is already gone and loading
    // is on, so the two changes share one notification.
    bool errorGoneAtFirstNotification = false;
    QObject::connect(provider.get(), &AuthProvider::changed, provider.get(), [&] {
        if (spy.count() == 1) // the spy's slot runs first
            errorGoneAtFirstNotification = !provider->error() && provider->isLoading();
    });
    ok = runTask(provider->login("a@b.com", "p"));
    EXPECT_TRUE(*ok);
    EXPECT_TRUE(errorGoneAtFirstNotification);
    // Start and end only; a separate signal for clearing the error would make this 3.
    EXPECT_EQ(spy.count(), 2);
    ASSERT_TRUE(provider->user());
    EXPECT_EQ(provider->user()->username, "Ayşe");
    EXPECT_FALSE(provider->error());
}

TEST_F(AuthProviderTest, FailedSignInOrRegistrationKeepsTheUserAndTheFullErrorText)
{
    // The answer has no user object, so the user's email is the address given to login.
    server->route("POST", "/login", answer(200, R"({"token":"t"})"));
    auto provider = loadedProvider();
    ASSERT_TRUE(runTask(provider->login("ayse@example.com", "p")));

    server->route("POST", "/login", answer(500, "{}"));
    EXPECT_FALSE(runTask(provider->login("b@example.com", "p")));
    EXPECT_EQ(provider->error(), QString("Exception: Giriş hatası"));
    EXPECT_EQ(provider->user()->email, "ayse@example.com");

    // Only 201 counts as a successful registration, so this 200 gives the fallback text.
    server->route("POST", "/register", answer(200, "{}"));
    EXPECT_FALSE(runTask(provider->registerUser("B", "b@example.com", "p")));
    EXPECT_EQ(provider->error(), QString("Exception: Kayıt hatası"));

    // A failure that is not an account answer keeps its own text.
    server->route("POST", "/register", answer(201, "{}"));
    // The backend accepts the registration, but writing the user record fails afterwards. A
    // PreferencesError is shown without the "Exception: " prefix, and the earlier user stays.
    PreferencesStore::setFaultHook([](const char *op, const QString &) {
        if (std::string(op) == "set")
            throw PreferencesError("Tercihler yazılamadı");
    });
    EXPECT_FALSE(runTask(provider->registerUser("B", "b@example.com", "p")));
    EXPECT_EQ(provider->error(), QString("Tercihler yazılamadı"));
    EXPECT_EQ(provider->user()->email, "ayse@example.com");
}

TEST_F(AuthProviderTest, SignOutClearsTheUserButNotTheError)
{
    runTask(prefs().setString("user", kStoredUser));
    auto provider = loadedProvider();
    server->route("POST", "/login", answer(500, "{}"));
    runTask(provider->login("a@b.com", "p")); // leaves an error, keeps the stored user
    QSignalSpy spy(provider.get(), &AuthProvider::changed);
    runTask(provider->logout());
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(provider->user());
    // Login drops an old error when it starts; logout leaves it standing.
    EXPECT_EQ(provider->error(), QString("Exception: Giriş hatası"));
    EXPECT_FALSE(pref("user").has_value());
}

TEST_F(AuthProviderTest, SignOutWithAFailingKeyStoreKeepsTheUserAndShowsTheStoresText)
{
    runTask(prefs().setString("user", kStoredUser));
    auto provider = loadedProvider();
    // Logout begins by reading the token, so the failure comes at its first step.
    keys->failOn(FakeSecureStore::Op::Read, "tsm_jwt");
    QSignalSpy spy(provider.get(), &AuthProvider::changed);
    runTask(provider->logout());
    EXPECT_EQ(spy.count(), 3); // loading, error, loading
    // The user stays in memory because logout failed, although the stored record is removed, as
    // the last check shows.
    ASSERT_TRUE(provider->user());
    EXPECT_EQ(provider->user()->username, "ayse");
    ASSERT_TRUE(provider->error());
    EXPECT_TRUE(provider->error()->startsWith("Güvenli depo kullanılamıyor")) << provider->error()->toStdString();
    EXPECT_FALSE(provider->isLoading());
    EXPECT_FALSE(pref("user").has_value()); // the next start does not sign the user back in
}

TEST_F(AuthProviderTest, RememberedCredentialsPassThroughAndPropagateFailures)
{
    auto provider = loadedProvider();
    QSignalSpy spy(provider.get(), &AuthProvider::changed);
    runTask(provider->saveRememberedCredentials(" a@b.com ", "p"));
    EXPECT_EQ(runTask(provider->getRememberedCredentials()), (RememberedCredentials {"a@b.com", "p"}));
    keys->failOn(FakeSecureStore::Op::Remove);
    EXPECT_THROW(runTask(provider->clearRememberedCredentials()), SecureStoreError);
    keys->failOn(FakeSecureStore::Op::Write);
    EXPECT_THROW(runTask(provider->saveRememberedCredentials("a", "b")), SecureStoreError);
    // None of the credential calls touches the provider's state: failures reach the caller as
    // exceptions, with no signal and no error text.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(provider->error());
}

TEST_F(AuthProviderTest, OverlappingSignInsBothRunAndTheFirstToEndClearsLoading)
{
    auto provider = loadedProvider();
    HttpsTestServer::Response slow
        = answer(200, R"({"token":"slow","user":{"name":"Yavaş"}})", "application/json; charset=utf-8");
    // Holds the first login's answer back long enough for the second to finish before it.
    slow.delayMs = 400;
    // Both logins use the same route, so the address in the body decides which answer each one
    // gets.
    server->route("POST", "/login", [&](const HttpsTestServer::Request &r) {
        return r.body.contains("slow@")
                   ? slow
                   : answer(200, R"({"token":"fast","user":{"name":"Hızlı"}})", "application/json; charset=utf-8");
    });
    // A login starts when it is called, not when its task is awaited, so both requests are under
    // way before waitUntil runs.
    auto first = provider->login("slow@x.com", "p");
    auto second = provider->login("fast@x.com", "p");
    ASSERT_TRUE(waitUntil([&] { return provider->user().has_value(); }));
    EXPECT_EQ(provider->user()->username, "Hızlı");
    // The flag is not a counter: the fast login clears it while the slow one is still waiting for
    // its answer.
    EXPECT_FALSE(provider->isLoading());
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    EXPECT_EQ(provider->user()->username, "Yavaş"); // the last to end stays
}

TEST_F(AuthProviderTest, ViewsCanBindToUserLoadingAndError)
{
    auto provider = loadedProvider();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The bindings test auth, user and error for null because each may be null: user and error are
    // null while there is nothing to show.
    component.setData(R"(
        import QtQml
        QtObject {
            property QtObject auth
            readonly property string name: auth && auth.user !== null ? auth.user.username : ""
            readonly property string mail: auth && auth.user ? auth.user.email : ""
            readonly property bool loading: auth ? auth.isLoading : false
            readonly property string error: auth && auth.error !== null ? auth.error : ""
        })",
                      QUrl());
    // The view is declared after the provider and the engine, so it is destroyed before both.
    std::unique_ptr<QObject> view(
        component.createWithInitialProperties({{"auth", QVariant::fromValue(provider.get())}}));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    EXPECT_EQ(view->property("name").toString(), "");

    server->route("POST", "/login", answer(401, R"({"message":"Hatalı"})", "application/json; charset=utf-8"));
    runTask(provider->login("a@b.com", "p"));
    EXPECT_EQ(view->property("error").toString(), QString("Exception: Hatalı"));
    // The answer names the user but has no token, which still counts as a sign-in; the mail comes
    // from the address typed.
    server->route("POST", "/login", answer(200, R"({"user":{"name":"Ayşe"}})", "application/json; charset=utf-8"));
    runTask(provider->login("ayse@b.com", "p"));
    EXPECT_EQ(view->property("name").toString(), QString("Ayşe"));
    EXPECT_EQ(view->property("mail").toString(), "ayse@b.com");
    // The error became null again, which the binding turns into an empty string.
    EXPECT_EQ(view->property("error").toString(), "");
    EXPECT_FALSE(view->property("loading").toBool());
}

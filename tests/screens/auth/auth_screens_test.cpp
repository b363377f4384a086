/*
 * Drives the login, registration, password reset and home pages through their page states, against
 * a test HTTPS server and a fake key store. The push helpers build the root, push the route and
 * hand back its state; a test then sets fields, runs the action to its end with runTask and reads
 * the results from the state, the navigator, the snack bar host, the stored keys and the server's
 * request log. Answers and key store failures have to be set up before the action that meets them.
 * Tests of double presses call submit instead, which returns while the request is still pending.
 */
#include "support/fake_secure_store.h"
#include "screens/auth/auth_pages.h"
#include "screens/routes.h"
#include "screens/auth/forgot_password_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/home/home_screen.h"
#include "screens_fixture.h"
#include "utils/errors.h"

#include <QSignalSpy>

namespace {
const QByteArray kLoginOk = R"({"token":"tok-1","user":{"name":"Ayşe"}})";

class LoginTest : public ScreensTest {
protected:
    // makeRoot has to come first, because nav is used straight after it.
    LoginScreenState *pushLogin()
    {
        makeRoot();
        auto *route = Routes::login();
        nav->push(route);
        return qobject_cast<LoginScreenState *>(route->pageState());
    }
    // Gives an empty name when the navigator has no current route, so waitUntil can poll it while
    // pages are being replaced.
    QString topName() const { return nav->current() ? nav->current()->name() : QString(); }
};
} // namespace

// An empty message means the address is accepted. Blanks at either end are refused, not trimmed,
// and so is a non-ASCII letter before the @. Endings of two and three letters pass (x.co, x.com),
// while the five letters of x.abcde do not.
TEST(EmailRule, BehavesLikeThePatternWithAsciiWordCharacters)
{
    const struct {
        const char *email;
        const char *message;
    } cases[] = {
        {"", "E-posta gerekli"},
        {"a.b-c@x.com", ""},
        {"a_b@sub.x.co", ""},
        {" a@x.com", "Geçerli bir e-posta adresi girin"},
        {"a@x.com ", "Geçerli bir e-posta adresi girin"},
        {"a@x.abcde", "Geçerli bir e-posta adresi girin"},
        {"ç@x.com", "Geçerli bir e-posta adresi girin"},
        {"a@x", "Geçerli bir e-posta adresi girin"},
        {"@x.com", "Geçerli bir e-posta adresi girin"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LoginScreenState::validateEmail(QString::fromUtf8(c.email)), QString::fromUtf8(c.message)) << c.email;
}

// Either side below its limit is enough for compact: 899x700 and 1000x649 are, 900x650 exactly is
// not. The column rows fit the width less 32, then clamped: 420 gives 388, 300 gives 268 and is
// raised to 280, 800 gives 768 and is cut to 400.
TEST(LoginLayout, CompactBelow900By650AndColumnClampedTo280To400)
{
    const struct {
        double w, h;
        bool compact;
        double column;
    } cases[] = {
        {899, 700, true, 400}, {1000, 649, true, 400}, {900, 650, false, 400},
        {800, 600, true, 400}, {300, 600, true, 280},  {420, 700, true, 388},
    };
    for (const auto &c : cases) {
        const QVariantMap band = LoginScreenState::layoutFor(c.w, c.h);
        EXPECT_EQ(band["compact"].toBool(), c.compact) << c.w << "x" << c.h;
        EXPECT_EQ(band["scrolls"].toBool(), c.compact);
        EXPECT_DOUBLE_EQ(band["columnWidth"].toDouble(), c.column) << c.w << "x" << c.h;
        EXPECT_EQ(band["logoWidth"].toInt(), c.compact ? 140 : 180);
    }
}

TEST_F(LoginTest, EmptyFormShowsBothMessagesAndSendsNothing)
{
    auto *s = pushLogin();
    runTask(s->login());
    EXPECT_EQ(s->emailError(), "E-posta gerekli");
    EXPECT_EQ(s->passwordError(), "Şifre gerekli");
    // Validation ends the sign-in before anything reaches the network, and it reports both fields
    // at once instead of stopping at the first.
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(LoginTest, RememberedPairFillsTheFormAndTicksTheBoxOnlyWhenComplete)
{
    keys->values = {{"tsm_remember_email", "ayse@example.com"}, {"tsm_remember_password", "secret1"}};
    auto *s = pushLogin();
    // Attached after the push and before the load, so it counts the load's signals: e-mail,
    // password and tick must arrive together in one fieldsChanged.
    QSignalSpy spy(s, &LoginScreenState::fieldsChanged);
    runTask(s->loadRememberedCredentials());
    EXPECT_EQ(s->email(), "ayse@example.com");
    EXPECT_EQ(s->password(), "secret1");
    EXPECT_TRUE(s->rememberMe());
    EXPECT_EQ(spy.count(), 1); // one rebuild

    // With the password missing the pair is incomplete, so the stored e-mail must not be filled in
    // on its own either.
    keys->values = {{"tsm_remember_email", "ayse@example.com"}};
    auto *other = qobject_cast<LoginScreenState *>(Routes::login()->pageState());
    nav->push(Route::named("x", other));
    runTask(other->loadRememberedCredentials());
    EXPECT_EQ(other->email(), "");
    EXPECT_FALSE(other->rememberMe());
}

TEST_F(LoginTest, FailingKeyStoreWhileLoadingRememberedCredentialsLeavesTheFormEmpty)
{
    // Armed before the page is pushed, so a load started by the view itself would meet the failure
    // too. The page has to swallow the error: nothing may escape from the task.
    keys->failOn(FakeSecureStore::Op::Read);
    makeRoot();
    auto *route = Routes::login();
    nav->push(route);
    auto *s = qobject_cast<LoginScreenState *>(route->pageState());
    EXPECT_NO_THROW(runTask(s->loadRememberedCredentials()));
    EXPECT_EQ(s->email(), "");
    EXPECT_FALSE(s->rememberMe());
}

TEST_F(LoginTest, SuccessSavesOrClearsRememberedCredentialsThenReplacesThePageWithHome)
{
    server->route("POST", "/login", answer(200, kLoginOk));
    for (bool remember : {true, false}) {
        // Both rounds start from an old stored pair, so the two outcomes differ visibly: with the
        // box ticked it is overwritten, without it both keys are removed.
        keys->values = {{"tsm_remember_email", "old@example.com"}, {"tsm_remember_password", "old"}};
        // The new values may be typed only once the remembered pair has arrived; a load finishing
        // later could put the old address back over them.
        auto *s = pushLogin();
        // After the view's first frame the remembered pair fills the form.
        EXPECT_TRUE(waitUntil([&] { return s->rememberMe() && s->email() == "old@example.com"; }));
        const int depth = nav->depth();
        // setEmail keeps the blanks and the rule refuses them, so the clean address has to be set
        // before signing in.
        s->setEmail("  ayse@example.com ");
        EXPECT_EQ(LoginScreenState::validateEmail(s->email()), "Geçerli bir e-posta adresi girin");
        s->setEmail("ayse@example.com");
        // Unlike an e-mail with blanks, this is valid as it stands: the outer blanks must survive
        // both in the key store and in the request body.
        s->setPassword(" pw with blanks ");
        // The loaded pair has already ticked the box, so only the round with remember false
        // toggles it.
        if (s->rememberMe() != remember)
            s->toggleRememberMe();
        runTask(s->login());
        EXPECT_TRUE(waitUntil([&] { return topName() == "home"; }));
        EXPECT_EQ(nav->depth(), depth); // replaced, not pushed
        if (remember) {
            EXPECT_EQ(keys->values.value("tsm_remember_email"), "ayse@example.com");
            EXPECT_EQ(keys->values.value("tsm_remember_password"), " pw with blanks ");
        } else {
            EXPECT_FALSE(keys->values.contains("tsm_remember_email"));
            EXPECT_FALSE(keys->values.contains("tsm_remember_password"));
        }
        // The home page's catalogue requests follow the sign-in: read the sign-in's own body.
        QByteArray loginBody;
        // There is no break, so the latest /login wins and the second round cannot read the first
        // round's body by mistake.
        for (const auto &r : server->requests())
            if (r.path == "/login")
                loginBody = r.body;
        const Json body = Json::parse(loginBody.toStdString());
        EXPECT_EQ(body["password"], " pw with blanks ");
        // Lets go of this round's navigator and root before the next pushLogin makes new ones.
        nav.reset();
        root.reset();
    }
}

TEST_F(LoginTest, FailedSignInShowsTheErrorVerbatimWithoutSnackBarAndStoresNothing)
{
    server->route("POST", "/login", answer(401, R"({"message":"Hatalı şifre"})"));
    auto *s = pushLogin();
    s->setEmail("ayse@example.com");
    s->setPassword("wrong");
    // Ticked on purpose: otherwise the missing key below could be put down to the empty box and
    // not to the refused sign-in.
    s->toggleRememberMe();
    runTask(s->login());
    // The page shows the auth state's error unchanged, with its "Exception: " prefix; the
    // registration snack bar, by contrast, drops the first one.
    EXPECT_EQ(s->error().toString(), auth()->error().value());
    EXPECT_TRUE(s->error().toString().startsWith("Exception: "));
    EXPECT_FALSE(host->isShown());
    EXPECT_TRUE(keys->values.isEmpty() || !keys->values.contains("tsm_remember_email"));
    EXPECT_EQ(topName(), "login");
}

TEST_F(LoginTest, KeyStoreFailureAfterSignInShowsRedSnackBarAndKeepsThePage)
{
    server->route("POST", "/login", answer(200, kLoginOk));
    auto *s = pushLogin();
    // The box stays unticked, so a successful sign-in goes on to clear the remembered pair. The
    // failure therefore strikes after the server's 200, and the page must still not move on to
    // home.
    keys->failOn(FakeSecureStore::Op::Remove, "tsm_remember_email");
    s->setEmail("ayse@example.com");
    s->setPassword("pw");
    runTask(s->login());
    ASSERT_TRUE(host->isShown());
    EXPECT_TRUE(host->text().startsWith("Giriş hatası: ")) << host->text().toStdString();
    EXPECT_EQ(host->background(), QColor(0xFFF44336));
    EXPECT_EQ(host->current().durationMs, 4000);
    EXPECT_EQ(topName(), "login");
}

TEST_F(LoginTest, SecondEnterWhileSigningInSendsNoSecondRequest)
{
    // The 150 ms delay keeps the first request open while the second submit arrives.
    server->route("POST", "/login", answer(200, kLoginOk, 150));
    auto *s = pushLogin();
    s->setEmail("ayse@example.com");
    s->setPassword("pw");
    s->submit();
    // The loading flag must be up as soon as submit returns, since it is what the second press
    // runs into.
    EXPECT_TRUE(s->isLoading());
    s->submit();
    waitUntil([&] { return nav->current()->name() == "home"; }, 5000);
    EXPECT_EQ(requestsTo("/login"), 1);
}

TEST_F(LoginTest, LinksPushRegistrationAndResetPagesAndMessageIsShownAfterFirstFrame)
{
    auto *s = pushLogin();
    s->openRegister();
    EXPECT_EQ(topName(), "register");
    // Back to the login page, so that the second link is also followed from there.
    nav->pop();
    s->openForgotPassword();
    EXPECT_EQ(topName(), "forgotPassword");

    auto *route = Routes::login(QStringLiteral("Oturumunuz sonlandı"));
    nav->push(route);
    // Called by hand, so the message can be checked at once without waiting for a frame.
    qobject_cast<LoginScreenState *>(route->pageState())->start();
    EXPECT_EQ(host->text(), "Oturumunuz sonlandı");
    EXPECT_EQ(host->current().durationMs, 6000);
    // A floating bar with a white warning icon and semi-bold type on dark red.
    EXPECT_EQ(host->icon(), "warning");
    EXPECT_EQ(host->weight(), 600);
    EXPECT_TRUE(host->floating());
    EXPECT_EQ(host->background(), AuthPages::kDarkRed);
}

// ---- registration

namespace {
class RegisterTest : public LoginTest {
protected:
    RegisterScreenState *pushRegister()
    {
        makeRoot();
        // Puts a login page underneath, so the success test can show that it leaves the stack
        // along with the registration page.
        nav->push(Routes::login());
        auto *route = Routes::registration();
        nav->push(route);
        return qobject_cast<RegisterScreenState *>(route->pageState());
    }
};
} // namespace

// Each row has at least one bad field, which is why no request may be sent in the whole table. An
// empty confirmation gets its own message, not the mismatch one; "123456 " differs from "123456"
// by its blank alone; and six non-ASCII letters meet the minimum of six.
TEST_F(RegisterTest, ValidationTable)
{
    auto *s = pushRegister();
    const struct {
        const char *email, *pw, *confirm, *emailMsg, *pwMsg, *confirmMsg;
    } cases[] = {
        {"", "", "", "E-posta gerekli", "Şifre gerekli", "Şifre tekrarı gerekli"},
        {"a@x.com", "12345", "12345", "", "Şifre en az 6 karakter olmalı", ""},
        {"a@x.com", "123456", "123456 ", "", "", "Şifreler eşleşmiyor"},
        {"a@x.abcde", "çğüşöı", "çğüşöı", "Geçerli bir e-posta adresi girin", "", ""},
    };
    // One page serves all rows, so messages from the row before must be gone as well: the second
    // row expects no e-mail error after the first row raised one.
    for (const auto &c : cases) {
        s->setEmail(QString::fromUtf8(c.email));
        s->setPassword(QString::fromUtf8(c.pw));
        s->setConfirmation(QString::fromUtf8(c.confirm));
        runTask(s->registerAccount());
        EXPECT_EQ(s->emailError(), QString::fromUtf8(c.emailMsg)) << c.email;
        EXPECT_EQ(s->passwordError(), QString::fromUtf8(c.pwMsg)) << c.pw;
        EXPECT_EQ(s->confirmationError(), QString::fromUtf8(c.confirmMsg)) << c.confirm;
    }
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(RegisterTest, SuccessLeavesHomeAloneOnTheStackWithTheEmailAsName)
{
    // The answer names no user, so the name checked at the end has to come from the typed e-mail.
    // The same empty object with status 200 is a failure in the next test; here 201 makes it a
    // success.
    server->route("POST", "/register", answer(201, "{}"));
    auto *s = pushRegister();
    s->setEmail(" yeni@example.com ");
    s->setEmail("yeni@example.com");
    s->setPassword("123456");
    s->setConfirmation("123456");
    runTask(s->registerAccount());
    EXPECT_TRUE(waitUntil([&] { return topName() == "home"; }));
    // Login and registration are both gone: home replaces the whole stack, not just the top page.
    ASSERT_EQ(nav->depth(), 1);
    EXPECT_EQ(topName(), "home");
    EXPECT_EQ(auth()->user()->username, "yeni@example.com");
}

TEST_F(RegisterTest, FailureSnackBarDropsTheFirstExceptionPrefixAndTheLoginBoxKeepsIt)
{
    // A 200 is a failure too, with "Kayıt hatası" as the fallback when the body has no text. In
    // the second row the server's own text starts with "Exception: "; one prefix is dropped and
    // that one still shows, so only the first may be removed.
    const struct {
        int status;
        QByteArray body;
        const char *shown;
    } cases[] = {
        {409, R"({"message":"Bu e-posta zaten kayıtlı"})", "Bu e-posta zaten kayıtlı"},
        {200, R"({"error":"Exception: iç hata"})", "Exception: iç hata"},
        {200, "{}", "Kayıt hatası"},
    };
    auto *s = pushRegister();
    s->setEmail("a@x.com");
    s->setPassword("123456");
    s->setConfirmation("123456");
    for (const auto &c : cases) {
        server->route("POST", "/register", answer(c.status, c.body));
        runTask(s->registerAccount());
        EXPECT_EQ(host->text(), QString::fromUtf8(c.shown)) << c.body.constData();
        EXPECT_EQ(host->background(), QColor(0xFFF44336));
        EXPECT_EQ(host->current().durationMs, 4000);
        EXPECT_EQ(topName(), "register");
    }
    EXPECT_EQ(withoutFirstException("Exception: Kayıt hatası"), "Kayıt hatası");
    // The first occurrence goes even when it is not at the start, and the second stays.
    EXPECT_EQ(withoutFirstException("x Exception: y Exception: z"), "x y Exception: z");
    s->openLogin();
    EXPECT_EQ(topName(), "login");
    auto *login = qobject_cast<LoginScreenState *>(nav->current()->pageState());
    // The last row's error is still held in the auth state, and the login page shows it with the
    // prefix that the snack bar left out.
    EXPECT_EQ(login->error().toString(), "Exception: Kayıt hatası");
}

// ---- password reset

namespace {
class ResetTest : public LoginTest {
protected:
    ForgotPasswordScreenState *pushReset()
    {
        makeRoot();
        nav->push(Routes::login());
        auto *route = Routes::forgotPassword();
        nav->push(route);
        return qobject_cast<ForgotPasswordScreenState *>(route->pageState());
    }
    // An optional delay keeps the answer pending, for tests that press twice.
    static HttpsTestServer::Response ok(int delayMs = 0) { return answer(200, R"({"status":"success"})", delayMs); }
};
} // namespace

TEST_F(ResetTest, TwoStepsEndWithGreenSnackBarOverTheLoginPage)
{
    server->route("POST", "/auth/forgot-password", ok());
    server->route("POST", "/auth/reset-password", ok());
    auto *s = pushReset();
    s->setEmail("  Ayse@Example.com ");
    runTask(s->sendCode());
    EXPECT_EQ(s->step(), 1);
    EXPECT_EQ(s->message(), "E-postanıza gelen 6 haneli kodu girin.");
    EXPECT_FALSE(s->messageIsError());
    s->setEmail("other@example.com"); // the e-mail is fixed in step 1
    EXPECT_EQ(s->email(), "  Ayse@Example.com ");
    // Seven characters are cut to six, and letters are accepted as well as digits.
    s->setCode("abcdefg");
    EXPECT_EQ(s->code(), "abcdef");
    // Six blanks satisfy the minimum length and must reach the server untrimmed.
    s->setNewPassword("      ");
    s->setRepeatPassword("      ");
    runTask(s->resetPassword());
    const Json body = Json::parse(server->requests().last().body.toStdString());
    EXPECT_EQ(body["email"], "ayse@example.com");
    EXPECT_EQ(body["code"], "abcdef");
    EXPECT_EQ(body["new_password"], "      ");
    EXPECT_TRUE(waitUntil([&] { return topName() == "login"; }));
    EXPECT_EQ(host->text(), "Şifreniz güncellendi. Giriş yapabilirsiniz.");
    EXPECT_EQ(host->background(), QColor(0xFF4CAF50));
    EXPECT_EQ(host->current().durationMs, 4000);
}

// Blanks alone count as empty. This page asks for less than the login rule, since a bare "@"
// passes; that row has to be last because it sends the code and moves to step 1, where the e-mail
// can no longer be changed.
TEST_F(ResetTest, ValidationTableOfBothSteps)
{
    server->route("POST", "/auth/forgot-password", ok());
    auto *s = pushReset();
    const struct {
        const char *email;
        const char *message;
    } step0[] = {{"   ", "E-posta gerekli"}, {"ayse.example.com", "Geçerli bir e-posta girin"}, {"@", ""}};
    for (const auto &c : step0) {
        s->setEmail(QString::fromUtf8(c.email));
        runTask(s->sendCode());
        EXPECT_EQ(s->emailError(), QString::fromUtf8(c.message)) << c.email;
    }
    ASSERT_EQ(s->step(), 1);
    // Drops the request sent by the "@" row, so the empty log at the end speaks for the second
    // step alone.
    server->clearRequests();
    const struct {
        const char *code, *pw, *repeat, *codeMsg, *pwMsg, *repeatMsg;
    } step1[] = {
        {"12345", "abcdef", "abcdef", "6 haneli kodu girin", "", ""},
        {"123456", "abcde", "abcde", "", "En az 6 karakter", ""},
        {"123456", "Abcdef", "abcdef", "", "", "Şifreler eşleşmiyor"},
    };
    // Each row breaks one field and expects the other two to stay without a message. "Abcdef"
    // against "abcdef" shows that the comparison minds case.
    for (const auto &c : step1) {
        s->setCode(QString::fromUtf8(c.code));
        s->setNewPassword(QString::fromUtf8(c.pw));
        s->setRepeatPassword(QString::fromUtf8(c.repeat));
        runTask(s->resetPassword());
        EXPECT_EQ(s->codeError(), QString::fromUtf8(c.codeMsg)) << c.code;
        EXPECT_EQ(s->newPasswordError(), QString::fromUtf8(c.pwMsg)) << c.pw;
        EXPECT_EQ(s->repeatPasswordError(), QString::fromUtf8(c.repeatMsg)) << c.repeat;
    }
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(ResetTest, RefusalShowsTheMessageInOrangeAndInTheDarkRedSnackBarAndStaysInItsStep)
{
    server->route("POST", "/auth/forgot-password", answer(400, R"({"message":"Kullanıcı bulunamadı"})"));
    auto *s = pushReset();
    s->setEmail("ayse@example.com");
    runTask(s->sendCode());
    // A refusal leaves the page in the e-mail step with loading off again, so the user can correct
    // the address and retry.
    EXPECT_EQ(s->step(), 0);
    EXPECT_FALSE(s->loading());
    EXPECT_TRUE(s->messageIsError());
    EXPECT_FALSE(s->message().startsWith("Exception: "));
    EXPECT_EQ(host->text(), s->message());
    EXPECT_EQ(host->background(), QColor(0xFFC62828));
    EXPECT_EQ(host->current().durationMs, 10000);
    EXPECT_TRUE(host->floating());
    EXPECT_EQ(host->maxLines(), 5);
    EXPECT_EQ(topName(), "forgotPassword");
}

TEST_F(ResetTest, DoublePressSendsOneRequest)
{
    // The delay holds the first request open, so the second submit falls within it.
    server->route("POST", "/auth/forgot-password", ok(150));
    auto *s = pushReset();
    s->setEmail("ayse@example.com");
    s->submit();
    EXPECT_TRUE(s->loading());
    s->submit();
    // Counting only after the step has changed means the first request has been answered by then.
    waitUntil([&] { return s->step() == 1; }, 5000);
    EXPECT_EQ(requestsTo("/auth/forgot-password"), 1);
}

// ---- home page

TEST_F(LoginTest, HomeShowsTheUserAndSignOutLeavesLoginAlone)
{
    // The stored user and token are in place before the root and the home page are built, because
    // no sign-in takes place here to supply the name and e-mail.
    runTask(prefs().setString("user", kStoredUser));
    keys->values = {{"tsm_jwt", "tok"}};
    server->route("POST", "/logout", answer(200, "{}"));
    makeRoot();
    // A page below home, so that a depth of 1 after signing out proves the whole stack was cleared
    // and not only home replaced.
    nav->push(Route::named("gate"));
    auto *route = Routes::home();
    nav->push(route);
    auto *home = qobject_cast<HomeScreenState *>(route->pageState());
    EXPECT_EQ(home->shownName(), "ayse");
    EXPECT_EQ(home->shownEmail(), "ayse@example.com");
    runTask(home->_logout());
    EXPECT_TRUE(waitUntil([&] { return topName() == "login"; }));
    ASSERT_EQ(nav->depth(), 1);
    EXPECT_EQ(topName(), "login");
    EXPECT_FALSE(auth()->user().has_value());
}

/*
 * Drives the home page: its tabs, catalogue rows, profile actions, sign-out and the window's
 * full-screen mode. The constructor subscribes to the providers and the window, then lets a frame
 * pass before _start() reads the full-screen mode and loads the catalogue, followed by the
 * continue-watching row. Slow work runs in spawned coroutines; those that use the page after a
 * wait take their guards before it and test them afterwards, because the page may be gone by then.
 * The view reads its values from here and is told to read again through changed().
 */
#include "screens/home/home_screen.h"
#include "utils/log.h"

#include "navigation/video_player_route.h"
#include "providers/app_states.h"
#include "providers/auth_provider.h"
#include "providers/content_provider.h"
#include "screens/routes.h"
#include "theme/app_theme.h"
#include "utils/errors.h"
#include "toolkit/frame_callbacks.h"
#include "toolkit/key_handlers.h"
#include "toolkit/navigator.h"
#include "toolkit/platform_channel.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "toolkit/url_opener.h"
#include "toolkit/window_manager.h"

#include <QQuickWindow>
#include <QTimer>

using namespace std::chrono_literals;

HomeScreenState::HomeScreenState(QObject *parent) : QObject(parent)
{
    _auth = AppStates::auth();
    connect(_auth, &AuthProvider::changed, this, &HomeScreenState::profileChanged);
    _catalogue = catalogue();
    if (_catalogue)
        connect(_catalogue, &ContentProvider::changed, this, &HomeScreenState::catalogueChanged);

    AppLifecycle::addObserver(this);
    _windowManager = WindowManager::instance();
    if (_windowManager) {
        // Window events are dropped while the page is not shown, so _isFullScreen can lag behind
        // the window. The toggle therefore asks the window itself for its mode.
        _windowListeners.append(connect(_windowManager, &WindowManager::enteredFullScreen, this, [this] {
            if (isShown())
                _setFullScreen(true);
        }));
        _windowListeners.append(connect(_windowManager, &WindowManager::leftFullScreen, this, [this] {
            if (isShown())
                _setFullScreen(false);
        }));
    }
    _keyHandler = KeyHandlers::add([this](const QKeyEvent &event) { return _escapeKeyHandler(event); });
    // The view attaches itself while it is completed; its first frame follows.
    QTimer::singleShot(0, this, [this] { afterNextFrameOrNextTurn(window(), this, [this] { spawn(_start()); }); });
}

HomeScreenState::~HomeScreenState()
{
    // The key handler holds a bare this and must be unregistered before the object goes. The
    // window connections are cut here too, not left to the QObject destructor, which runs after
    // the members of this class are gone.
    KeyHandlers::remove(_keyHandler);
    for (const auto &c : std::as_const(_windowListeners))
        disconnect(c);
    AppLifecycle::removeObserver(this);
}

bool HomeScreenState::isShown() const
{
    // True for this moment only. Coroutines keep the guard itself, so that they can test it again
    // after a wait.
    return bool(ShownGuard::of(this));
}

QQuickWindow *HomeScreenState::window() const
{
    // Null until the view has attached itself, and also while the item lies in no window.
    return _view ? _view->window() : nullptr;
}

QUrl HomeScreenState::tabView(const QString &kind)
{
    return Routes::homeTabView(kind);
}

void HomeScreenState::attachView(QQuickItem *view)
{
    _view = view;
}

QCoro::Task<void> HomeScreenState::_start()
{
    // Both guards are taken before the first wait: self tells whether the object still exists,
    // shown whether its page is still up.
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    QPointer<WindowManager> wm = _windowManager;
    std::optional<bool> answer;
    try {
        if (wm)
            answer = co_await wm->isFullScreen();
    } catch (...) {
        answer.reset(); // stays not in full screen
    }
    // Existence is tested on its own first: once self is empty, no member may be touched.
    if (!self)
        co_return;
    if (answer && shown)
        _setFullScreen(*answer);
    if (!shown)
        co_return;
    // Not awaited, so the connections below are made without waiting for the catalogue to arrive.
    spawn(_loadData());
    // Whatever was watched on the pages above it (a detail page's player, a hand-over), the row
    // is read again each time the home page is on top once more: a stale row is never shown.
    if (Route *route = Route::of(this))
        connect(route, &Route::currentChanged, this, [this, route] {
            // The change is also reported when another page covers this one; isCurrent() keeps the
            // row from being read again then.
            if (route->isCurrent() && isShown())
                spawn(_loadContinueWatching());
        });
    // The new-episode rows listen to their scroll positions from here on.
    onSeriesScroll();
    onAnimeScroll();
    _started = true;
}

// ---- Tabs, search, drag

QString HomeScreenState::pageKindFor(int index)
{
    // The numbers follow the order of the entries in tabs(), so a new tab has to be added in both
    // places. Index 0 and unknown numbers give the home page.
    switch (index) {
    case 1:
        return QStringLiteral("discover");
    case 2:
        return QStringLiteral("watchlist");
    case 3:
        return QStringLiteral("downloads");
    case 4:
        return QStringLiteral("profile");
    default:
        return QStringLiteral("home");
    }
}

QVariantList HomeScreenState::tabs()
{
    auto tab = [](const char16_t *label, const char16_t *icon) {
        return QVariantMap {{QStringLiteral("label"), QString::fromUtf16(label)},
                            {QStringLiteral("icon"), QString::fromUtf16(icon)}};
    };
    return {tab(u"Ana Sayfa", u"home"), tab(u"Keşfet", u"explore"), tab(u"İzleme Listem", u"favorite"),
            tab(u"İndirilenler", u"download"), tab(u"Profil", u"person")};
}

QString HomeScreenState::fullScreenLabel() const
{
    return _isFullScreen ? QStringLiteral("Tam Ekrandan Çık") : QStringLiteral("Tam Ekran");
}

QVariantMap HomeScreenState::pillBand(double width)
{
    auto band = [](int height, int icon, int text, int sides, int topBottom) {
        return QVariantMap {{QStringLiteral("height"), height},
                            {QStringLiteral("iconSize"), icon},
                            {QStringLiteral("textSize"), text},
                            {QStringLiteral("paddingSides"), sides},
                            {QStringLiteral("paddingTopBottom"), topBottom}};
    };
    // The lower bounds belong to the wider band: 1200 gives a height of 48, 1199 gives 42 and 799
    // gives 38. The two narrower bands differ only in height.
    if (width >= 1200)
        return band(48, 20, 14, 36, 20);
    if (width >= 800)
        return band(42, 18, 13, 20, 14);
    return band(38, 18, 13, 20, 14);
}

void HomeScreenState::onItemTapped(int index)
{
    _selectedIndex = index;
    emit changed();
}

void HomeScreenState::openSearch()
{
    if (auto *nav = Navigator::of(this))
        nav->push(Routes::search()); // not waited for
}

void HomeScreenState::dragWindow()
{
    // The lambda must capture nothing: it is destroyed at the end of this statement, while its
    // coroutine may still be waiting, and captures would be destroyed with it.
    spawn([]() -> QCoro::Task<void> {
        try {
            co_await PlatformChannel(QStringLiteral("window_controls")).invokeMethod(QStringLiteral("drag"));
        } catch (...) {
            // The window simply stays where it is.
            logIgnoredFailure(lcScreens, "the window drag");
        }
    }());
}

// ---- Full screen

void HomeScreenState::_setFullScreen(bool value)
{
    _isFullScreen = value;
    emit changed();
}

void HomeScreenState::toggleFullScreen()
{
    // The lock is set at the click and not when the coroutine starts, so a second click during the
    // wait for the frame is ignored as well. _runFullScreenToggle() releases it at its end.
    if (_isTogglingFullScreen || !isShown())
        return;
    _isTogglingFullScreen = true;
    const Stopwatch stopwatch; // from the click
    afterNextFrameOrNextTurn(window(), this, [this, stopwatch] { spawn(_runFullScreenToggle(stopwatch)); });
}

// Asks the window for its mode, switches to the opposite one and then stores what the window
// reports. The steps on the way catch their own failures, so a failed restore, for example, is
// logged and the switch is still tried. The stopwatch comes by value from the click, so the time
// spent waiting for the frame counts towards the floor at the end.
QCoro::Task<void> HomeScreenState::_runFullScreenToggle(Stopwatch stopwatch)
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    QPointer<WindowManager> manager = _windowManager;
    // Only locals from here on: the state may be gone after any wait.
    auto alive = [&] { return self && shown; };
    // The window manager can be deleted during a wait, so each use checks it anew. The throw lands
    // in the nearest catch, which makes a missing manager count as a failed step.
    auto wm = [&]() -> WindowManager * {
        if (!manager)
            throw StateError(QStringLiteral("no window manager"));
        return manager.data();
    };
    bool failed = false;
    try {
        // Runs once. It is a loop only so that break can leave the switch from any depth and still
        // reach the floor and the unlocking below.
        do {
            if (!alive())
                break;
            bool current = false;
            try {
                current = co_await wm()->isFullScreen();
            } catch (...) {
                current = false; // unknown counts as not in full screen
            }
            // The window's own answer decides the direction, not _isFullScreen.
            const bool target = !current;
            if (target) {
                // The window is prepared in order: out of minimised, out of maximised, then made
                // visible. The pauses of 80, 60 and 80 ms follow only an actual change, so a
                // normal visible window goes through without them.
                try {
                    const bool minimized = co_await wm()->isMinimized();
                    if (minimized) {
                        co_await wm()->restore();
                        co_await Clock::delay(80ms);
                    }
                } catch (...) {
                    logIgnoredFailure(lcScreens, "the minimised check");
                }
                if (!alive())
                    break;
                try {
                    const bool maximized = co_await wm()->isMaximized();
                    if (maximized) {
                        co_await wm()->unmaximize();
                        co_await Clock::delay(60ms);
                    }
                } catch (...) {
                    logIgnoredFailure(lcScreens, "the maximised check");
                }
                if (!alive())
                    break;
                try {
                    const bool visible = co_await wm()->isVisible();
                    if (!visible) {
                        co_await wm()->show();
                        co_await wm()->focus();
                        co_await Clock::delay(80ms);
                    }
                } catch (...) {
                    logIgnoredFailure(lcScreens, "the visibility check");
                }
                if (!alive())
                    break;
                try {
                    co_await wm()->setFullScreen(true);
                } catch (...) {
                    logIgnoredFailure(lcScreens, "wm()->setFullScreen(true)");
                }
                co_await Clock::delay(50ms);
            } else {
                try {
                    co_await wm()->setFullScreen(false);
                } catch (...) {
                    logIgnoredFailure(lcScreens, "wm()->setFullScreen(false)");
                }
                co_await Clock::delay(50ms);
            }
            if (!alive())
                break;
            // The window's report wins over the intention: if it stayed as it was, the label stays
            // right too. Only when this query fails is the target taken as reached.
            std::optional<bool> answer;
            try {
                answer = co_await wm()->isFullScreen();
            } catch (...) {
                answer.reset();
            }
            if (alive())
                self->_setFullScreen(answer.value_or(target));
        } while (false);
    } catch (...) {
        failed = true;
    }
    // Failures of the window calls are caught above, so only a throw outside those inner blocks,
    // such as from storing the result, leads here. The window is then asked once more, and if that
    // fails the flag keeps its value.
    if (failed && alive()) {
        try {
            const bool answer = co_await wm()->isFullScreen();
            if (alive())
                self->_setFullScreen(answer);
        } catch (...) {
            logIgnoredFailure(lcScreens, "the full-screen query");
        }
    }
    // A timer may fire a little early: wait until the floor has really passed.
    for (qint64 elapsed = stopwatch.elapsedMs(); elapsed < 260; elapsed = stopwatch.elapsedMs())
        co_await Clock::delay(std::chrono::milliseconds(260 - elapsed));
    // The lock goes last, so clicks within the floor are ignored. If the steps took 100 ms, the
    // loop above waited for another 160; if they took 260 or more, it added nothing.
    if (alive())
        self->_isTogglingFullScreen = false;
}

namespace {
// The page the user sees: the top page, or the one beneath the dialogs that lie over it.
Route *topOpaquePage(const Navigator &navigator)
{
    const QList<Route *> stack = navigator.routes();
    // Goes from the top of the stack down, so dialogs that are not opaque are passed over until
    // the page beneath them is found. Without an opaque route the bottom one is returned, and an
    // empty stack gives null.
    for (auto it = stack.crbegin(); it != stack.crend(); ++it)
        if ((*it)->opaque())
            return *it;
    return stack.isEmpty() ? nullptr : stack.first();
}
} // namespace

bool HomeScreenState::isEscapePress(QEvent::Type type, int key, bool autoRepeat)
{
    // Key releases and the repeats of a held key do not count, so holding Escape acts once.
    return type == QEvent::KeyPress && !autoRepeat && key == Qt::Key_Escape;
}

// Returning true takes the key, false lets it go on. It is taken only in full screen and when no
// player page is seen in either navigator: the one behind tesmoraNavigatorKey() and the one this
// page lies in. Either may be null and is then skipped.
bool HomeScreenState::_escapeKeyHandler(const QKeyEvent &event)
{
    if (!isEscapePress(event.type(), event.key(), event.isAutoRepeat()))
        return false;
    if (!_isFullScreen)
        return false;
    // The player page answers Escape itself (it also gives the title bar back), also while one of
    // its dialogs or sheets lies over it: the key goes on to the page.
    for (Navigator *n : {tesmoraNavigatorKey().currentState(), Navigator::of(this)})
        if (Route *page = n ? topOpaquePage(*n) : nullptr;
            page && page->pageState() && page->pageState()->inherits("VideoPlayerScreenState"))
            return false;
    afterNextFrameOrNextTurn(window(), this, [this] { spawn(_leaveFullScreenByEscape()); });
    return true;
}

// Unlike the toggle, this knows its direction, so it neither asks for the mode nor takes the
// toggle lock. The flag changes only after the window call has succeeded; after a failure it stays
// set and Escape can be pressed again.
QCoro::Task<void> HomeScreenState::_leaveFullScreenByEscape()
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    QPointer<WindowManager> wm = _windowManager;
    if (!shown || !wm)
        co_return;
    try {
        co_await wm->setFullScreen(false);
        if (self && shown)
            self->_setFullScreen(false);
    } catch (...) {
        logIgnoredFailure(lcScreens, "wm->setFullScreen(false)");
    }
}

void HomeScreenState::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        _onResumed(); // the continue-watching row reloads shortly after
}

// ---- Sign-out

void HomeScreenState::logout()
{
    spawn(_logout());
}

QCoro::Task<void> HomeScreenState::_logout()
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    AuthProvider *auth = _auth;
    co_await auth->logout();
    if (!self || !shown)
        co_return;
    // Reached only when logout() has returned without throwing. The login page replaces the whole
    // stack, this page included, so going back cannot lead to the pages of the signed-in user.
    if (auto *nav = Navigator::of(this))
        nav->pushAndRemoveUntil(Routes::login(), &Navigator::removeAll);
}

// ---- Profile tab

QString HomeScreenState::shownNameOf(const std::optional<User> &user)
{
    return user ? user->username : QStringLiteral("Kullanıcı");
}

QString HomeScreenState::shownEmailOf(const std::optional<User> &user)
{
    return user ? user->email : QString();
}

QString HomeScreenState::shownName() const
{
    return shownNameOf(_auth->user());
}

QString HomeScreenState::shownEmail() const
{
    return shownEmailOf(_auth->user());
}

QString HomeScreenState::initialOf(const QString &name)
{
    // An empty name has to leave here, since at(0) below needs at least one character.
    if (name.isEmpty())
        return QStringLiteral("?");
    // One code point, so that a character outside the basic plane stays whole.
    const qsizetype length = name.size() > 1 && name.at(0).isHighSurrogate() && name.at(1).isLowSurrogate() ? 2 : 1;
    return name.left(length).toUpper();
}

// openSetting() finds a row by its position in this list and acts on its target, so the view must
// keep the same order. The targets "about" and "devices" are told apart there; any other one opens
// the player preferences.
QVariantList HomeScreenState::settingRows()
{
    auto row
        = [](const char16_t *icon, QColor accent, const char16_t *title, const char16_t *subtitle, const char *target) {
              return QVariantMap {{QStringLiteral("icon"), QString::fromUtf16(icon)},
                                  {QStringLiteral("accent"), accent},
                                  {QStringLiteral("title"), QString::fromUtf16(title)},
                                  {QStringLiteral("subtitle"), QString::fromUtf16(subtitle)},
                                  {QStringLiteral("target"), QString::fromLatin1(target)}};
          };
    return {row(u"devices", AppTheme::darkTheme().primary, u"Cihazlar", u"Hesabın açık olduğu cihazlar (en fazla 3)",
                "devices"),
            row(u"play_circle", AppTheme::darkTheme().primary, u"Oynatıcı Tercihleri",
                u"Varsayılan dil, altyazı ve ses", "playerPreferences"),
            row(u"info", AppTheme::darkTheme().homeInfo, u"Hakkında", u"Tesmora v1.0", "about")};
}

void HomeScreenState::openSetting(int row)
{
    const QVariantList rows = settingRows();
    // With three rows, only 0 to 2 pass; -1 or 3 is ignored.
    if (row < 0 || row >= rows.size())
        return;
    const QString target = rows.at(row).toMap().value(QStringLiteral("target")).toString();
    if (target == QLatin1String("about")) {
        showAboutDialog();
        return;
    }
    auto *nav = Navigator::of(this);
    if (!nav)
        return;
    // Not waited for.
    nav->push(target == QLatin1String("devices") ? Routes::devices() : Routes::playerPreferences());
}

void HomeScreenState::showAboutDialog()
{
    _aboutDialogOpen = true;
    emit changed();
}

void HomeScreenState::closeAboutDialog()
{
    _aboutDialogOpen = false;
    emit changed();
}

QString HomeScreenState::mailLink()
{
    // The subject is already percent-encoded, as a mailto link requires: %20 stands for a space.
    return QStringLiteral("mailto:") + contactEmail() + QStringLiteral("?subject=Tesmora%20Hata%20Bildirimi");
}

QUrl HomeScreenState::logoSource()
{
    return AppTheme::logoSource();
}

void HomeScreenState::launchUrl(const QString &address)
{
    spawn(_launchUrl(address));
}

// Takes the address by value, because the caller's reference may be gone when the coroutine
// resumes. An address that canOpen() refuses is dropped without a message; a failed opening is
// logged.
QCoro::Task<void> HomeScreenState::_launchUrl(QString address)
{
    const QUrl url(address);
    if (!UrlOpener::canOpen(url))
        co_return;
    try {
        co_await UrlOpener::open(url); // the result is not read
    } catch (...) {
        logIgnoredFailure(lcScreens, "opening a link");
    }
}

// ---- Home tab

ContentProvider *HomeScreenState::catalogue() const
{
    // If the constructor found no catalogue, each call looks again. The result is null without app
    // states, or when the registered object is of another type, so callers have to test it.
    if (_catalogue)
        return _catalogue;
    auto *states = AppStates::current();
    return states ? qobject_cast<ContentProvider *>(states->get(QStringLiteral("ContentProvider"))) : nullptr;
}

QString HomeScreenState::tabStateFor(bool loading, const QString &error)
{
    // Loading is tested first, so a reload hides an error text that is still set.
    if (loading)
        return QStringLiteral("loading");
    if (!error.isEmpty())
        return QStringLiteral("error");
    return QStringLiteral("content");
}

QString HomeScreenState::homeTabState() const
{
    const ContentProvider *p = catalogue();
    // Without a catalogue the tab counts as loaded, and sectionItems() then leaves its rows empty.
    return p ? tabStateFor(p->isLoading(), p->error()) : tabStateFor(false, {});
}

QString HomeScreenState::catalogueError() const
{
    const ContentProvider *p = catalogue();
    return p ? p->error() : QString();
}

int HomeScreenState::horizontalMargin(double width)
{
    // Here the bounds belong to the narrower side, unlike in pillBand(): 801 gives 40, 800 gives
    // 24 and 500 gives 16.
    if (width > 800)
        return 40;
    if (width > 500)
        return 24;
    return 16;
}

QVariantList HomeScreenState::sectionsLayout(bool continueWatchingShown)
{
    QVariantList list;
    // The list is still without the new entry when isEmpty() is read, so whichever row comes first
    // gets the 32 above it. The section is a number for catalogue rows and a name for the others.
    auto add = [&](const char *kind, const QVariant &section) {
        list.append(QVariantMap {{QStringLiteral("kind"), QString::fromLatin1(kind)},
                                 {QStringLiteral("section"), section},
                                 {QStringLiteral("spaceBefore"), list.isEmpty() ? 32 : 0},
                                 {QStringLiteral("spaceAfter"), 48}});
    };
    if (continueWatchingShown)
        add("continueWatching", QStringLiteral("continueWatching"));
    add("catalogue", int(Top10));
    add("catalogue", int(NewMovies));
    add("catalogue", int(NewSeries));
    add("episodes", QStringLiteral("latestEpisodes"));
    add("episodes", QStringLiteral("latestSeriesEpisodes"));
    add("catalogue", int(NewAnimes));
    add("episodes", QStringLiteral("latestAnimeEpisodes"));
    // toMap() returns a copy, so the changed map has to be written back. last() is valid because
    // seven rows are added whatever the argument says.
    QVariantMap last = list.last().toMap();
    last.insert(QStringLiteral("spaceAfter"), 60);
    list.last() = last;
    return list;
}

QVariantList HomeScreenState::homeSections() const
{
    return sectionsLayout(!_continueWatching.isEmpty());
}

QString HomeScreenState::sectionTitle(Section section)
{
    switch (section) {
    case Top10:
        return QStringLiteral("Top 10");
    case NewMovies:
        return QStringLiteral("Yeni Filmler");
    case NewSeries:
        return QStringLiteral("Yeni Diziler");
    case NewAnimes:
        return QStringLiteral("Yeni Animeler");
    }
    return {};
}

QString HomeScreenState::seeAllTitle(Section section)
{
    switch (section) {
    case Top10:
        return QStringLiteral("Top 10");
    case NewMovies:
        return QStringLiteral("Tüm Filmler");
    case NewSeries:
        return QStringLiteral("Tüm Diziler");
    case NewAnimes:
        return QStringLiteral("Tüm Animeler");
    }
    return {};
}

// Returns the list by value, so the caller's items stay the same when the catalogue loads more.
QList<Content> HomeScreenState::sectionItems(Section section) const
{
    const ContentProvider *p = catalogue();
    if (!p)
        return {};
    switch (section) {
    case Top10:
        // mid() stops at the end of the list: seven entries give seven, twelve give ten.
        return p->topTenContents()->mid(0, 10);
    case NewMovies:
        return *p->newMovies();
    case NewSeries:
        return *p->newSeries();
    case NewAnimes:
        return *p->newAnimes();
    }
    // Reached by a number cast to Section that names none of the four. The empty list makes
    // openContent() reject whatever index came with it.
    return {};
}

namespace {
// A free coroutine with its arguments by value: the row's callback may go before the page arrives.
QCoro::Task<void> loadMorePage(QPointer<ContentProvider> p, HomeScreenState::Section section)
{
    // The catalogue may have been deleted between the making of the callback and its call.
    if (!p)
        co_return;
    switch (section) {
    case HomeScreenState::NewMovies:
        co_await p->loadMoreNewMovies();
        break;
    case HomeScreenState::NewSeries:
        co_await p->loadMoreNewSeries();
        break;
    case HomeScreenState::NewAnimes:
        co_await p->loadMoreNewAnimes();
        break;
    case HomeScreenState::Top10:
        break;
    }
}
} // namespace

std::function<QCoro::Task<void>()> HomeScreenState::loadMoreFor(Section section)
{
    QPointer<ContentProvider> p = catalogue();
    // An empty function marks a row that cannot load more, so a caller has to test it before
    // calling. Top 10 is such a row.
    if (!p || section == Top10)
        return {};
    // Captures no this, so the callback can still be called after the home page is gone.
    return [p, section] { return loadMorePage(p, section); };
}

void HomeScreenState::seeAll(Section section)
{
    const ContentProvider *p = catalogue();
    auto *nav = Navigator::of(this);
    if (!p || !nav)
        return;
    QList<Content> items;
    switch (section) {
    case Top10:
        items = *p->topTenContents(); // the whole list, not only the ten shown
        break;
    case NewMovies:
        items = *p->newMovies();
        break;
    case NewSeries:
        items = *p->newSeries();
        break;
    case NewAnimes:
        items = *p->newAnimes();
        break;
    }
    nav->push(Routes::allContents(seeAllTitle(section), items));
}

void HomeScreenState::refresh()
{
    spawn(_loadData());
}

void HomeScreenState::pullReleased(double overshoot)
{
    // The distance itself already counts; a shorter pull does nothing.
    if (overshoot >= pullToRefreshDistance)
        refresh();
}

QCoro::Task<void> HomeScreenState::_loadData()
{
    auto self = mounted(this);
    QPointer<ContentProvider> p = catalogue();
    // The continue-watching row is loaded after the catalogue, and also when there is no
    // catalogue. Only the object's existence is tested in between, so loading goes on while the
    // page is not shown.
    if (p)
        co_await p->loadHomePageData();
    if (!self)
        co_return;
    co_await _loadContinueWatching();
}

void HomeScreenState::openContent(int section, int index)
{
    const QList<Content> items = sectionItems(Section(section));
    // The list is read anew on each tap. If it has become shorter since the row was drawn, the
    // index can lie past its end, and the tap is ignored.
    if (index < 0 || index >= items.size())
        return;
    spawn(_navigateToContentDetails(items.at(index)));
}

QString HomeScreenState::detailErrorText(const QString &error)
{
    return QStringLiteral("İçerik yüklenirken hata oluştu: ") + error;
}

// Fetches the details, merges them with the tapped item and opens the matching page. The item is
// taken by value because it is needed again after the wait, when the list it came from may have
// changed.
QCoro::Task<void> HomeScreenState::_navigateToContentDetails(Content content)
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    QPointer<ContentProvider> p = catalogue();
    std::optional<QString> failure;
    try {
        // Thrown inside the try, so a missing catalogue reaches the user through the same message
        // as a failed request.
        if (!p)
            throw StateError(QStringLiteral("ContentProvider is not registered"));
        const std::optional<Content> details = co_await p->getDetails(content);
        // An answer without details ends here quietly: no page opens and no error is shown.
        if (!self || !shown || !details)
            co_return;
        const Content merged = details->mergedOver(content);
        if (auto *nav = Navigator::of(self))
            nav->push(Routes::detailFor(merged, merged.trailerUrl(), merged.videoUrl()));
    } catch (...) {
        // Only the text is kept here; the message is shown below, after the guards have been
        // tested again.
        failure = errorText(std::current_exception());
    }
    // The page may have gone while the request ran; its failure is then not reported.
    if (failure && self && shown) {
        if (auto *host = SnackBarHost::of(self)) {
            SnackBar bar;
            bar.text = detailErrorText(*failure);
            bar.background = AppTheme::darkTheme().error;
            bar.floating = true;
            bar.radius = 12;
            host->show(std::move(bar));
        }
    }
}

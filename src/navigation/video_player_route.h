#pragma once
#include "toolkit/navigator.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <QString>
#include <qcoro/qcorotask.h>

#include <QQmlEngine> // navigator.h keeps a QPointer<QQmlEngine>

// Opens the next episode from a running player page, given the page's context (its state
// object). It completes once it has replaced the page, or has decided not to (a message, a
// detail page pushed instead); the page then takes the hand-over back.
// The page it replaces goes, with its arguments, while the callable may still run; the hand-over
// runs its own copy. So everything a callable captures must be a copy that stands on its own
// (values, QPointer guards), never a reference to what may go before it completes (the page,
// the opener's locals).
using NextEpisodeCallback = std::function<QCoro::Task<void>(QObject *context)>;

// The player page's ten arguments, fixed for the page's life.
struct VideoPlayerArgs {
    QString title;
    QString videoUrl;
    std::optional<QString> contentId;
    std::optional<QString> contentType; // "movie", "series", "anime"
    std::optional<QString> posterUrl;
    std::optional<QString> episodeNumber;
    std::optional<QString> seasonNumber;
    std::optional<QString> episodeId;
    bool isTrailer = false;
    NextEpisodeCallback onNextEpisode; // empty when there is none
    // A trailer's separate audio stream (yt-dlp's second URL), played as the file's audio.
    std::optional<QString> audioUrl;
};

// The global key of the application's root navigator: the application root attaches its
// navigator; until then (and after that navigator is gone) its current state is null.
class NavigatorKey : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TesmoraNavigatorKey)
    QML_SINGLETON
    Q_PROPERTY(Navigator *currentState READ currentState NOTIFY currentStateChanged)
public:
    Navigator *currentState() const { return _navigator; }
    Q_INVOKABLE void attach(Navigator *navigator);

    static NavigatorKey *create(QQmlEngine *, QJSEngine *);

signals:
    void currentStateChanged();

private:
    friend NavigatorKey &tesmoraNavigatorKey();
    NavigatorKey() = default;
    QPointer<Navigator> _navigator;
};

// The process-wide key, created at first use and never replaced.
NavigatorKey &tesmoraNavigatorKey();

// The root navigator's observer; it handles no notification.
class VideoPlayerPopRepairObserver : public NavigatorObserver {
public:
    static VideoPlayerPopRepairObserver &instance();

private:
    VideoPlayerPopRepairObserver() = default;
};

// The route in which the player page is always shown: an opaque full page, shown and removed at
// once, its state kept while another page covers it, popped without a result.
class VideoPlayerNavigation {
public:
    // The builder gives the page (view, state object and arguments) to show.
    static Route *route(const std::function<Route::Options()> &builder);

    // Opening the player from a screen: push on the navigator of `context`. Await the future to
    // learn when the page was closed (it also completes when the page is replaced).
    static Route::Future open(const QObject *context, Route *route);
    // Replacing a running player page with the next one: after the current frame, while `context`
    // (the player page) is still shown, on the root navigator, else on the navigator of `context`.
    // The dialogs over the page close first; under a full page pushed over it nothing is replaced.
    static void replaceAfterFrame(const QObject *context, Route *route);
    // Leaving the player page: the root navigator pops if it can, else the navigator of `context`
    // pops while the page is still shown.
    static void leave(const QObject *context);
};

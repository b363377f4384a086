#pragma once
// The steps both downloads walks take through the real program. Each returns what went wrong, or
// an empty text; the caller ends its scenario with it (CHECK_OR_END), which a step cannot.
#include "support/backend_process.h"
#include "support/e2e_scenario.h"

#include <QString>

// From the start-up to the home screen: the main window, the login page ready, the demo account
// typed and sent.
inline QCoro::Task<QString> signInFromTheStart(WindowUser &ui, BackendProcess::Options account)
{
    if (!co_await eventually([] { return tesmoraNavigatorKey().currentState() != nullptr; }, 60000))
        co_return QStringLiteral("the application root never came");
    ui.window = mainWindow();
    if (!ui.window)
        co_return QStringLiteral("no main window");
    if (!co_await eventually([&] { return ui.shown("loginScreen") != nullptr; }, 60000))
        co_return QStringLiteral("the login page never came");
    if (!co_await eventually(loginPageReady, 10000))
        co_return QStringLiteral("the warm-up layer stayed over the login page");
    if (!co_await nextFrame(ui.window))
        co_return QStringLiteral("the login page was not drawn");
    ui.type("emailField", account.demoEmail);
    ui.type("passwordField", account.demoPassword);
    if (!co_await ui.clickWhenShown("loginButton"))
        co_return QStringLiteral("no login button");
    if (!co_await eventually([&] { return ui.shown("homeScreen") != nullptr; }, 30000))
        co_return QStringLiteral("no home screen");
    co_return QString();
}

// On the home page: the first card of the "Yeni Filmler" row brought into the window and clicked,
// until the movie page is shown.
inline QCoro::Task<QString> openTheFirstNewMovie(WindowUser &ui)
{
    auto firstCard = [&]() -> QQuickItem * {
        QQuickItem *row = ui.shown(QStringLiteral("section_1"));
        if (!row)
            return nullptr;
        QList<QQuickItem *> cards;
        collectItems(row, QStringLiteral("contentCard"), cards);
        return cards.isEmpty() ? nullptr : cards.first();
    };
    if (!co_await eventually([&] { return firstCard() != nullptr; }, 30000))
        co_return QStringLiteral("no movie cards");
    // Bring the row on screen: rows above it (new episodes) may push it below the window.
    if (QQuickItem *list = ui.shown(QStringLiteral("homeList"))) {
        auto *content = qvariant_cast<QQuickItem *>(list->property("contentItem"));
        QQuickItem *row = ui.shown(QStringLiteral("section_1"));
        list->setProperty("contentY", row->mapToItem(content, QPointF(0, 0)).y());
    }
    if (!co_await eventually([&] { return centreInWindow(firstCard()); }, 5000))
        co_return QStringLiteral("the first movie card did not come into the window");
    if (!co_await nextFrame(ui.window))
        co_return QStringLiteral("the home page was not drawn");
    ui.click(firstCard());
    if (!co_await eventually([&] { return ui.shown("movieDetailScreen") != nullptr; }, 20000))
        co_return QStringLiteral("the movie page never came");
    co_return QString();
}

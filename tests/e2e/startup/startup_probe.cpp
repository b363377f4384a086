#include "app/startup.h"
#include "toolkit/toolkit.h"
#include "utils/errors.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {
QQuickItem *itemNamed(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    return nullptr;
}
// Said on the event loop's next turn after a fault: had the fault ended the process, it would not be.
void sayTheLoopWentOn()
{
    fprintf(stderr, "probe: the event loop went on after the fault\n");
    fflush(stderr);
}
} // namespace

void installStartupProbe()
{
    // TESMORA_PROBE names a point of the sequence to fail at, or a fault to cause once the
    // splash is mounted.
    const QString probe = qEnvironmentVariable("TESMORA_PROBE");
    Startup::setFaultHook([probe](const QString &point) {
        if (probe == point)
            throw PlainException(QStringLiteral("injected failure at ") + point);
        if (point != QLatin1String("mounted"))
            return;
        if (probe == QLatin1String("hold_splash")) {
            fprintf(stderr, "probe: holding\n");
            fflush(stderr);
            QThread::msleep(qEnvironmentVariableIntValue("TESMORA_PROBE_HOLD_MS"));
        }
        if (probe == QLatin1String("report_login")) {
            // Says when the login page (with its text fields) is in the window, and on which
            // platform plugin; then gives the e-mail field the keyboard focus (the input method
            // is told) and says so once the window has drawn a frame after that.
            auto *poll = new QTimer(qApp);
            QObject::connect(poll, &QTimer::timeout, poll, [poll] {
                for (QWindow *w : QGuiApplication::topLevelWindows()) {
                    auto *q = qobject_cast<QQuickWindow *>(w);
                    QQuickItem *field = q ? itemNamed(q->contentItem(), QStringLiteral("emailField")) : nullptr;
                    if (!field || !itemNamed(q->contentItem(), QStringLiteral("loginScreen")))
                        continue;
                    poll->deleteLater();
                    fprintf(stderr, "probe: login page on %s\n", qPrintable(QGuiApplication::platformName()));
                    fflush(stderr);
                    auto *input = qvariant_cast<QQuickItem *>(field->property("input"));
                    (input ? input : field)->forceActiveFocus();
                    QObject::connect(q, &QQuickWindow::frameSwapped, qApp, [] {
                        static bool said = false;
                        if (said)
                            return;
                        said = true;
                        fprintf(stderr, "probe: a frame after the text field took the focus\n");
                        fflush(stderr);
                    });
                    q->update();
                    return;
                }
            });
            poll->start(50);
        }
        if (probe == QLatin1String("qml_error")) {
            QTimer::singleShot(300, [] {
                auto engine = new QQmlEngine(qApp);
                Toolkit::prepareEngine(*engine);
                auto c = new QQmlComponent(engine, qApp);
                c->setData("import QtQuick\nItem { width: noSuchThing.width }", QUrl("qrc:/probe/Broken.qml"));
                c->create();
                QTimer::singleShot(0, [] { sayTheLoopWentOn(); });
            });
        }
        if (probe == QLatin1String("dispatch_error")) {
            QTimer::singleShot(300, [] {
                auto thrower = new QTimer(qApp);
                thrower->setSingleShot(true);
                QObject::connect(thrower, &QTimer::timeout,
                                 [] { throw PlainException(QStringLiteral("thrown in a handler")); });
                thrower->start(0);
                // Zero-time timers fire in the order they were started: this one after the throw.
                QTimer::singleShot(0, [] { sayTheLoopWentOn(); });
            });
        }
    });
}

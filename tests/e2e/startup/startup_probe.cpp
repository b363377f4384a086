#include "app/startup.h"
#include "toolkit/toolkit.h"
#include "utils/errors.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QThread>
#include <QTimer>
#include <cstdio>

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
        if (probe == QLatin1String("qml_error")) {
            QTimer::singleShot(300, [] {
                auto engine = new QQmlEngine(qApp);
                Toolkit::prepareEngine(*engine);
                auto c = new QQmlComponent(engine, qApp);
                c->setData("import QtQuick\nItem { width: noSuchThing.width }", QUrl("qrc:/probe/Broken.qml"));
                c->create();
            });
        }
        if (probe == QLatin1String("dispatch_error")) {
            QTimer::singleShot(300, [] {
                auto thrower = new QTimer(qApp);
                thrower->setSingleShot(true);
                QObject::connect(thrower, &QTimer::timeout,
                                 [] { throw PlainException(QStringLiteral("thrown in a handler")); });
                thrower->start(0);
            });
        }
    });
}

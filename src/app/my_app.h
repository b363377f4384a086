#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AppStates;
#include "toolkit/navigator.h"

// The application root: registers the root state objects (AuthProvider, ContentProvider,
// DownloadProvider, WatchlistProvider, in this order, each created at first use) and takes the
// root navigator from its frame.
class MyAppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    explicit MyAppState(QObject *parent = nullptr);
    ~MyAppState() override;

    static QString title() { return QStringLiteral("Tesmora"); }
    AppStates *states() const { return _states; }

    // The frame's navigator becomes the root navigator (with the player's pop observer).
    Q_INVOKABLE void attachNavigator(Navigator *navigator);
    static Navigator *rootNavigator();

private:
    AppStates *_states = nullptr;
    QPointer<Navigator> _navigator;
};

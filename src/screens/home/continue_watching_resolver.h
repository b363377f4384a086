#pragma once
#include "screens/home/home_screen.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// Resolves the title of one continue-watching card each time the card is built (catalogue lists,
// else the backend, else a placeholder); the card shows a spinner slot until `ready`.
class ContinueWatchingResolver : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HomeScreenState *home MEMBER _home)
    Q_PROPERTY(int index MEMBER _index)
    Q_PROPERTY(bool ready READ ready NOTIFY resolved)
    Q_PROPERTY(QVariantMap card READ card NOTIFY resolved)
public:
    using QObject::QObject;
    bool ready() const { return _ready; }
    QVariantMap card() const { return _card; }
    // The card's posterUrl, title, yearText and genresText for a title.
    static QVariantMap cardFor(const Content &content);
    Q_INVOKABLE void start();
signals:
    void resolved();

private:
    HomeScreenState *_home = nullptr;
    int _index = -1;
    bool _ready = false;
    QVariantMap _card;
};

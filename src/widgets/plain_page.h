#pragma once
#include "models/content.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

// A plain page with a title and the arguments it was opened with: it stands in for a page that is
// not built yet (the route table opens it).
class PlainPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    explicit PlainPageState(QString title = {}, QObject *parent = nullptr)
        : QObject(parent), _title(std::move(title)) {}

    QString title() const { return _title; }
    Q_INVOKABLE void close();

    // What the page was opened with.
    QVariantMap arguments;
    std::optional<Content> content;
    QList<Content> contents;

private:
    QString _title;
};

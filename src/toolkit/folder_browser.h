#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What the in-app folder picker shows: one folder (a clean absolute path, "/" for the root) and
// its subfolders, each with its name, path and last change as a Turkish date. Entering a folder
// selects nothing: the folder shown is the one the picker's "Seç" confirms.
class FolderBrowser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    Q_PROPERTY(bool atRoot READ atRoot NOTIFY changed)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    explicit FolderBrowser(QObject *parent = nullptr);

    QString folder() const { return _folder; }
    bool atRoot() const { return _folder == QLatin1String("/"); }
    QVariantList entries() const { return _entries; }
    QString message() const { return _message; } // "" or why the folder shows no subfolders

    // Shows `path`, or, when it is no folder, its nearest existing parent (the home folder when
    // there is none).
    Q_INVOKABLE void open(const QString &path);
    Q_INVOKABLE void up();
    Q_INVOKABLE void home();

    // 05.03.2025  14:07
    static QString turkishDate(const QDateTime &time);

signals:
    void changed();

private:
    QString _folder;
    QVariantList _entries;
    QString _message;
};

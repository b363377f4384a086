/*
 * Lists the subfolders of one folder for a view. The constructor, up and home all go through open,
 * which replaces the folder, entries and message together and only then emits changed.
 */
#include "toolkit/folder_browser.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

FolderBrowser::FolderBrowser(QObject *parent) : QObject(parent)
{
    open(QDir::homePath());
}

QString FolderBrowser::turkishDate(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy  HH:mm"));
}

void FolderBrowser::open(const QString &path)
{
    QString target = QDir::cleanPath(QDir(path).absolutePath());
    // Climbs one level at a time: for /a/b/c with only /a present it tries /a/b, then stops at /a.
    // The root is its own parent, so without the second test the loop could spin there.
    while (!QFileInfo(target).isDir() && target != QLatin1String("/"))
        target = QFileInfo(target).absolutePath();
    if (!QFileInfo(target).isDir())
        target = QDir::cleanPath(QDir::homePath());
    _folder = target;
    _entries.clear();
    const QDir dir(target);
    const QFileInfoList children
        = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    for (const QFileInfo &child : children)
        _entries.append(QVariantMap {
            {QStringLiteral("name"), child.fileName()},
            {QStringLiteral("path"), QDir::cleanPath(dir.filePath(child.fileName()))},
            {QStringLiteral("modified"), turkishDate(child.lastModified())},
        });
    // Tested first because an unreadable folder also yields an empty list and would otherwise be
    // reported as having no subfolders.
    if (!dir.isReadable())
        _message = QStringLiteral("Bu klasörün içi okunamıyor");
    else if (_entries.isEmpty())
        _message = QStringLiteral("Alt klasör yok");
    else
        _message.clear();
    emit changed();
}

void FolderBrowser::up()
{
    if (!atRoot())
        open(QFileInfo(_folder).absolutePath());
}

void FolderBrowser::home()
{
    open(QDir::homePath());
}

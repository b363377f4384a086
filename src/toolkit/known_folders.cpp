/*
 * Resolves standard folders through one lookup, where an override wins over the QStandardPaths
 * location. Only applicationSupport has its folder created; the other three may return a path that
 * does not exist yet.
 */
#include "toolkit/known_folders.h"

#include "utils/errors.h"

#include <QDir>
#include <QStandardPaths>
#include <map>

namespace {
std::map<KnownFolders::Folder, std::function<QString()>> &overrides()
{
    static std::map<KnownFolders::Folder, std::function<QString()>> m;
    return m;
}

QString lookup(KnownFolders::Folder folder, QStandardPaths::StandardLocation location, bool create)
{
    // The override's result is returned as it is, skipping the creation step below, and an
    // exception it throws reaches the caller.
    if (auto it = overrides().find(folder); it != overrides().end() && it->second)
        return it->second();
    QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty())
        throw PlainException(QStringLiteral("Klasör bulunamadı"));
    // mkpath also succeeds when the folder already exists, so repeated calls do no harm.
    if (create && !QDir().mkpath(path))
        throw PlainException(QStringLiteral("Klasör oluşturulamadı: ") + path);
    return path;
}
} // namespace

QString KnownFolders::documents()
{
    return lookup(Folder::Documents, QStandardPaths::DocumentsLocation, false);
}

QString KnownFolders::downloads()
{
    return lookup(Folder::Downloads, QStandardPaths::DownloadLocation, false);
}

QString KnownFolders::temporary()
{
    return lookup(Folder::Temporary, QStandardPaths::TempLocation, false);
}

QString KnownFolders::applicationSupport()
{
    return lookup(Folder::ApplicationSupport, QStandardPaths::AppDataLocation, true);
}

void KnownFolders::setOverride(Folder folder, std::function<QString()> fn)
{
    // An empty function stays in the map, but lookup ignores it, so passing one restores the real
    // location.
    overrides()[folder] = std::move(fn);
}

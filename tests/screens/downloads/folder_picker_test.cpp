// The download dialog's "Seç" by real input under Xvfb: the desktop portal's file chooser (a
// stand-in on the test's own session bus, speaking the portal's interface) when one answers, the
// in-app picker when none does. The bus runs where a portal is installed (a service file of the
// machine's that records being started), and must start none of it.
#include "downloads_scene.h"

#include "platform/portal_folder_chooser.h"
#include "screens/routes.h"
#include "support/fake_file_chooser_portal.h"
#include "support/private_bus.h"
#include "toolkit/folder_picker.h"
#include "toolkit/task.h"
#include "widgets/download_dialog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QUrl>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A service as the machine's packages install one, in a data folder of the machine's
// (XDG_DATA_DIRS): started, it writes down that it was, and ends.
struct MachineService {
    QTemporaryDir dir {QDir::homePath() + "/machine-XXXXXX"};
    explicit MachineService(const QString &name)
    {
        QDir().mkpath(dir.filePath("share/dbus-1/services"));
        writeRecorder(dir.filePath("record"), dir.filePath("started"));
        writeServiceFile(dir.filePath("share/dbus-1/services"), name, dir.filePath("record"));
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_DIRS", dir.filePath("share") + ":/usr/local/share:/usr/share");
        return env;
    }
    bool started() const { return QFile::exists(dir.filePath("started")); }

    static void writeRecorder(const QString &path, const QString &marker)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho started >> '" + QFile::encodeName(marker) + "'\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    static void writeServiceFile(const QString &folder, const QString &name, const QString &exec)
    {
        QFile f(folder + "/" + name + ".service");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[D-BUS Service]\nName=" + name.toUtf8() + "\nExec=" + QFile::encodeName(exec) + "\n");
    }
};

class PickerScene : public DownloadsScene {
protected:
    void SetUp() override
    {
        DownloadsScene::SetUp();
        ASSERT_FALSE(bus.address.isEmpty());
        client = QDBusConnection::connectToBus(bus.address, "picker-client");
        ASSERT_TRUE(client.isConnected());
        PortalFolderChooser::setBusForTesting(client);
    }
    void TearDown() override
    {
        EXPECT_FALSE(machinePortal.started()) << "the test's bus started the machine's portal";
        PortalFolderChooser::setBusForTesting(std::nullopt);
        QDBusConnection::disconnectFromBus("picker-client");
        DownloadsScene::TearDown();
    }
    DownloadDialogState *open()
    {
        Routes::openDownloadDialog(navigator->current()->item(), "Örnek Film", host.url("/v.mp4"), "", "movie",
                                   std::nullopt, std::nullopt);
        if (!navigator->current() || navigator->current()->name() != "downloadDialog")
            return nullptr;
        auto *state = qobject_cast<DownloadDialogState *>(navigator->current()->pageState());
        return state && waitUntil([&] { return state->hasFolder(); }) ? state : nullptr;
    }
    QString text(const QString &name) const
    {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    QObject *picker() const
    {
        QObject *p = scene->window.contentItem()->findChild<QObject *>("folderPickerDialog");
        return p && p->property("visible").toBool() ? p : nullptr;
    }
    // Clicks `name` and waits until the picker shows `folder`.
    bool enter(const QString &name, const QString &folder)
    {
        return clickWhenShown(name) && waitUntil([&] { return text("folderPickerPath") == folder; });
    }

    MachineService machinePortal {"org.freedesktop.portal.Desktop"};
    PrivateBus bus {machinePortal.environment()};
    QDBusConnection client {QString()};
};

// The files under `folder`, folders aside.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QRectF sceneRect(const QQuickItem *i)
{
    return i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
}

// A folder as the portal names it: an encoded file URI.
QString uri(const QString &folder)
{
    return QString::fromUtf8(QUrl::fromLocalFile(folder).toEncoded());
}

void setChangeTime(const QString &path, const QDateTime &time)
{
    const timespec when {time.toSecsSinceEpoch(), 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

TEST_F(PickerScene, ThePortalsChooserGivesTheFolderAndLeavesTheWindowUsable)
{
    FakeFileChooserPortal portal(bus.address);
    ASSERT_TRUE(portal.registered());
    show();
    auto *state = open();
    ASSERT_TRUE(state);
    const QString proposed = *state->selectedFolder();
    const QString chosen = dir.path() + "/seçilen klasör";
    ASSERT_TRUE(QDir().mkpath(chosen));

    ASSERT_TRUE(clickWhenShown("downloadDialogPick"));
    ASSERT_TRUE(waitUntil([&] { return portal.calls.size() == 1; }));
    const auto call = portal.calls[0];
    EXPECT_EQ(call.title, "İndirme klasörünü seçin");
    EXPECT_TRUE(call.options.value("directory").toBool());
    EXPECT_FALSE(call.options.value("modal").toBool());
    EXPECT_EQ(call.options.value("current_folder").toByteArray(), QFile::encodeName(proposed) + QByteArray(1, '\0'));
    // The window's handle on X11; on Wayland the portal is given none (that needs an exported
    // surface handle).
    EXPECT_EQ(call.parentWindow, QGuiApplication::platformName() == "xcb"
                                     ? QStringLiteral("x11:%1").arg(scene->window.winId(), 0, 16)
                                     : QString());
    EXPECT_FALSE(picker()) << "the in-app picker opened beside the portal's";
    portal.respond(0, {uri(chosen)});
    ASSERT_TRUE(waitUntil([&] { return text("downloadDialogFolder") == chosen; }));
    EXPECT_EQ(state->selectedFolder(), chosen);
    EXPECT_FALSE(QFile::exists(chosen + "/test_write_permission.tmp"));

    // Cancelled: nothing changes and nothing is said. (The next answer comes after it on the bus.)
    ASSERT_TRUE(clickWhenShown("downloadDialogPick"));
    ASSERT_TRUE(waitUntil([&] { return portal.calls.size() == 2; }));
    portal.respond(1);
    ASSERT_TRUE(clickWhenShown("downloadDialogPick"));
    ASSERT_TRUE(waitUntil([&] { return portal.calls.size() == 3; }));
    portal.respond(0, {uri(proposed)});
    ASSERT_TRUE(waitUntil([&] { return text("downloadDialogFolder") == proposed; }));
    EXPECT_FALSE(snacks->isShown());

    // While the chooser is open the window takes input: the dialog is closed, and the late answer
    // touches nothing.
    ASSERT_TRUE(clickWhenShown("downloadDialogPick"));
    ASSERT_TRUE(waitUntil([&] { return portal.calls.size() == 4; }));
    ASSERT_TRUE(clickWhenShown("downloadDialogCancel"));
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));
    portal.respond(0, {uri(chosen)});

    // A chooser that ends without an answer, or answers with no local folder: the red message.
    state = open();
    ASSERT_TRUE(state);
    const struct {
        uint code;
        QStringList uris;
        const char *message;
    } failures[] = {
        {2, {}, "Klasör seçilirken hata: Exception: Masaüstünün klasör seçicisi yanıt vermedi"},
        {0,
         {"https://example.invalid/folder"},
         "Klasör seçilirken hata: Exception: Masaüstünün klasör seçicisi bir yerel klasör vermedi"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.message);
        const auto before = portal.calls.size();
        ASSERT_TRUE(clickWhenShown("downloadDialogPick"));
        ASSERT_TRUE(waitUntil([&] { return portal.calls.size() == before + 1; }));
        portal.respond(f.code, f.uris);
        ASSERT_TRUE(waitUntil([&] { return snacks->isShown(); }));
        EXPECT_EQ(snacks->text(), f.message);
        EXPECT_EQ(snacks->background(), QColor(0xFFEF4444));
        EXPECT_EQ(state->selectedFolder(), proposed);
        snacks->hide();
        ASSERT_TRUE(waitUntil([&] { return !snacks->isShown(); }));
    }
    EXPECT_FALSE(QFile::exists(chosen + "/test_write_permission.tmp"));
}

TEST_F(PickerScene, ThePortalsFolderIsALocalPathOrRefused)
{
    FakeFileChooserPortal portal(bus.address);
    ASSERT_TRUE(portal.registered());
    show();
    auto *state = open();
    ASSERT_TRUE(state);
    const QString proposed = *state->selectedFolder();
    const QString base = dir.path() + "/portal";
    ASSERT_TRUE(QDir().mkpath(base + "/x/dd"));
    const QString encodedBase = uri(base).mid(7); // the path part of file://

    const QString notLocal = "Klasör seçilirken hata: Exception: Masaüstünün klasör seçicisi bir yerel klasör vermedi";
    const QString badPath
        = "Klasör seçilirken hata: Exception: Masaüstünün klasör seçicisi geçersiz bir klasör yolu verdi";
    const struct {
        QString uri;
        QString message; // empty: taken, as `folder`
        QString folder;
    } answers[] = {
        // The file system reads a path only up to a NUL: the probe would write a file named "pick".
        {"file://" + encodedBase + "/pick%00evil", badPath, {}},
        {"file://" + encodedBase + "/x%00/dd", badPath, {}},
        // ".." names another folder than the one shown ("/.." is "/").
        {"file:///../.." + encodedBase + "/x/../x/dd", badPath, {}},
        {"file://" + encodedBase + "/x/%2E%2E/x/dd", badPath, {}},
        {"file://otherhost" + encodedBase + "/x/dd", notLocal, {}},
        {"file:relative/x", badPath, {}},
        // This machine's, said another way: taken, normalised.
        {"file://localhost" + encodedBase + "/./x//dd/", {}, base + "/x/dd"},
    };
    for (const auto &a : answers) {
        SCOPED_TRACE(a.uri.toStdString());
        const auto before = portal.calls.size();
        ASSERT_TRUE(clickWhenShown("downloadDialogPick"));
        ASSERT_TRUE(waitUntil([&] { return portal.calls.size() == before + 1; }));
        portal.respond(0, {a.uri});
        if (a.message.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return state->selectedFolder() == a.folder; }));
            EXPECT_FALSE(snacks->isShown());
        } else {
            ASSERT_TRUE(waitUntil([&] { return snacks->isShown(); }));
            EXPECT_EQ(snacks->text(), a.message);
            EXPECT_EQ(state->selectedFolder(), proposed);
            snacks->hide();
            ASSERT_TRUE(waitUntil([&] { return !snacks->isShown(); }));
        }
        EXPECT_EQ(filesUnder(base), QStringList()) << "written outside the folder chosen";
    }
}

TEST_F(PickerScene, AnAnswerToAnEarlierRequestNeverReplacesALaterChoice)
{
    FakeFileChooserPortal portal(bus.address);
    ASSERT_TRUE(portal.registered());
    show();
    auto *state = open();
    ASSERT_TRUE(state);
    const QString earlier = dir.path() + "/önceki";
    const QString later = dir.path() + "/sonraki";
    ASSERT_TRUE(QDir().mkpath(earlier) && QDir().mkpath(later));

    // "Seç" twice while the first chooser is still open: the first request is closed.
    ASSERT_TRUE(clickWhenShown("downloadDialogPick"));
    ASSERT_TRUE(waitUntil([&] { return portal.calls.size() == 1; }));
    ASSERT_TRUE(clickWhenShown("downloadDialogPick"));
    ASSERT_TRUE(waitUntil([&] { return portal.calls.size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return portal.calls[0].closed; }));
    EXPECT_FALSE(portal.calls[1].closed);
    portal.respondTo(1, 0, {uri(later)});
    ASSERT_TRUE(waitUntil([&] { return state->selectedFolder() == later; }));

    // The first one answers anyway, long after: it changes nothing. (A third request's failure,
    // answered after it on the bus, shows it has been read.)
    portal.respondTo(0, 0, {uri(earlier)});
    ASSERT_TRUE(clickWhenShown("downloadDialogPick"));
    ASSERT_TRUE(waitUntil([&] { return portal.calls.size() == 3; }));
    portal.respondTo(2, 2);
    ASSERT_TRUE(waitUntil([&] { return snacks->isShown(); }));
    EXPECT_EQ(snacks->text(), "Klasör seçilirken hata: Exception: Masaüstünün klasör seçicisi yanıt vermedi");
    EXPECT_EQ(state->selectedFolder(), later);
    EXPECT_EQ(text("downloadDialogFolder"), later);
    EXPECT_EQ(filesUnder(earlier), QStringList());
}

TEST_F(PickerScene, TheTestsBusStartsOnlyItsOwnServices)
{
    // The machine's portal is not started: the call fails at once.
    const QDBusMessage ping = client.call(QDBusMessage::createMethodCall(
        "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Peer", "Ping"));
    EXPECT_EQ(ping.errorName(), "org.freedesktop.DBus.Error.ServiceUnknown");
    EXPECT_FALSE(machinePortal.started());

    // A service the test puts in the bus's own folder is.
    QTemporaryDir own(QDir::homePath() + "/own-XXXXXX");
    MachineService::writeRecorder(own.filePath("record"), own.filePath("started"));
    MachineService::writeServiceFile(bus.servicesDir(), "org.example.TesmoraStandIn", own.filePath("record"));
    // (The stand-in ends without taking its name: the call itself is left to time out.)
    client.asyncCall(
        QDBusMessage::createMethodCall("org.example.TesmoraStandIn", "/", "org.freedesktop.DBus.Peer", "Ping"));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(own.filePath("started")); }));
}

TEST_F(PickerScene, WithoutAPortalTheInAppPickerConfirmsWhatItShows)
{
    show();
    auto *state = open();
    ASSERT_TRUE(state);
    const QString proposed = *state->selectedFolder();
    const QString films = proposed + "/Filmler";
    ASSERT_TRUE(QDir().mkpath(films + "/İlk alt klasör"));
    setChangeTime(films, QDateTime(QDate(2025, 3, 5), QTime(14, 7)));

    // It opens in the proposed folder, in the theme, and confirms that folder as it is.
    ASSERT_TRUE(clickWhenShown("downloadDialogPick"));
    ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; }));
    EXPECT_EQ(text("folderPickerPath"), proposed);
    EXPECT_EQ(picker()->property("title").toString(), "İndirme klasörünü seçin");
    ASSERT_TRUE(clickWhenShown("folderPickerChoose"));
    ASSERT_TRUE(waitUntil([&] { return picker() == nullptr; }));
    EXPECT_EQ(state->selectedFolder(), proposed);

    // Entering a folder shows it with its Turkish date and selects it alone, not its subfolder.
    ASSERT_TRUE(clickWhenShown("downloadDialogPick"));
    ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; }));
    QQuickItem *entry = item("folderPickerEntry_Filmler");
    ASSERT_TRUE(entry);
    QList<QQuickItem *> texts;
    collect(entry, "folderPickerEntryDate", texts);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0]->property("text").toString(), "05.03.2025  14:07");
    if (const QString shots = qEnvironmentVariable("TESMORA_SCREENSHOT_DIR"); !shots.isEmpty()) {
        EXPECT_TRUE(scene->window.grabWindow().save(shots + "/folder-picker.png"));
    }
    ASSERT_TRUE(enter("folderPickerEntry_Filmler", films));
    EXPECT_TRUE(item("folderPickerEntry_İlk alt klasör"));
    ASSERT_TRUE(clickWhenShown("folderPickerChoose"));
    ASSERT_TRUE(waitUntil([&] { return text("downloadDialogFolder") == films; }));
    EXPECT_EQ(state->selectedFolder(), films);

    // The window is not locked while it is open: a click beside the download dialog closes it,
    // and the picker's later "İptal" touches nothing.
    ASSERT_TRUE(clickWhenShown("downloadDialogPick"));
    ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; }));
    QTest::mouseClick(&scene->window, Qt::LeftButton, {}, QPoint(8, scene->window.height() / 2));
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));
    ASSERT_TRUE(clickWhenShown("folderPickerCancel"));
    ASSERT_TRUE(waitUntil([&] { return picker() == nullptr; }));
    EXPECT_FALSE(snacks->isShown());

    // Up to the root: shown as "/", its folders as "/name"; the root itself can be chosen.
    std::optional<std::optional<QString>> result;
    QQuickItem *pageItem = navigator->current()->item();
    auto pick = [&](QString from) -> QCoro::Task<void> {
        result = co_await FolderPicker::pick(pageItem, "İndirme klasörünü seçin", from);
    };
    spawn(pick(films));
    ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; }));
    for (QString folder = films; folder != "/";) {
        folder = QFileInfo(folder).absolutePath();
        ASSERT_TRUE(enter("folderPickerUp", folder));
    }
    EXPECT_FALSE(item("folderPickerUp")->isEnabled());
    ASSERT_TRUE(enter("folderPickerEntry_etc", "/etc"));
    ASSERT_TRUE(enter("folderPickerUp", "/"));
    ASSERT_TRUE(clickWhenShown("folderPickerChoose"));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::optional<QString>("/"));

    // "İptal" chooses nothing.
    result.reset();
    spawn(pick(proposed));
    ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; }));
    ASSERT_TRUE(clickWhenShown("folderPickerCancel"));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);

    // A folder with more folders than the list can show, in the window at its start size and at its
    // least: the list stays inside the dialog, above its buttons; the rest scrolls.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(QDir().mkpath(films + QStringLiteral("/Klasör %1").arg(i, 2, 10, QLatin1Char('0'))));
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        scene->window.resize(size);
        scene->item->setSize(size);
        ASSERT_TRUE(waitUntil([&] { return scene->window.size() == size; }));
        result.reset();
        spawn(pick(films));
        ASSERT_TRUE(waitUntil(
            [&] { return picker() && picker()->property("opened").toBool() && item("folderPickerEntry_Klasör 00"); }));
        ASSERT_TRUE(waitForFrame(scene->window));
        auto *box = qvariant_cast<QQuickItem *>(picker()->property("background"));
        QQuickItem *list = item("folderPickerList");
        QQuickItem *cancel = item("folderPickerCancel");
        QQuickItem *choose = item("folderPickerChoose");
        ASSERT_TRUE(box && list && cancel && choose);
        const QRectF dialogRect = sceneRect(box);
        const QRectF listRect = sceneRect(list);
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(size)).contains(dialogRect));
        EXPECT_TRUE(dialogRect.contains(listRect));
        EXPECT_LE(listRect.bottom(), sceneRect(cancel).top());
        EXPECT_LE(listRect.bottom(), sceneRect(choose).top());
        EXPECT_TRUE(dialogRect.contains(sceneRect(choose)));
        EXPECT_GT(listRect.height(), 100);
        EXPECT_GT(list->property("contentHeight").toReal(), list->height()); // the rows overflow it
        if (const QString shots = qEnvironmentVariable("TESMORA_SCREENSHOT_DIR"); !shots.isEmpty()) {
            EXPECT_TRUE(scene->window.grabWindow().save(
                QStringLiteral("%1/folder-picker-%2x%3.png").arg(shots).arg(size.width()).arg(size.height())));
        }
        ASSERT_TRUE(clickWhenShown("folderPickerCancel"));
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    }
}

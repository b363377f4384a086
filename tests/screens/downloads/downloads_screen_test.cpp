// The downloads page: card rules for every status, the tabs and their counts, stop and delete,
// clearing, the error view, and "open folder" through FileManager1 on a private session bus.
#include "downloads_scene.h"

#include "platform/file_reveal.h"
#include "support/model_checks.h"
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QPointer>
#include <QSignalSpy>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

namespace {

// Only what the cards depend on varies; id, title, address and path are fixed, and the start time
// is now.
DownloadItem record(DownloadStatus status, qint64 total, qint64 done, double speed = 0,
                    std::optional<IsoDateTime> end = {}, QString type = "movie")
{
    return DownloadItem("id", "Başlık", "http://h/v", "", type, std::nullopt, std::nullopt, "/tmp/x.mp4", total,
                        IsoDateTime {QDateTime::currentDateTime(), 0}, done, status, speed, end);
}

// A stand-in file manager: records what it is asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry for each call, so the size counts calls and an entry holds the URIs of one call.
    QList<QStringList> shown;
public Q_SLOTS:
    // D-Bus finds this slot by its name and argument types, a string list and a string, so
    // startupId has to stay although it is not used.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId)
        shown.append(uris);
    }
};

// A stand-in for xdg-open: records the folder it is given and exits with `code` (xdg-open exits
// 3 when no program can open the folder).
QString folderOpener(const QString &dir, const QString &name, int code)
{
    const QString path = dir + "/" + name;
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // The log is named after the script's own path, which is how callsOf() finds it. Each run
    // appends one line, so repeated calls stay countable.
    script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1.calls'\nexit %2\n").arg(path).arg(code).toUtf8());
    // Closed before anyone runs it: this writes out the buffered text, and Linux refuses to
    // execute a file that is still open for writing.
    script.close();
    // Without the execute bit the script could not be started, and would look like a missing
    // program rather than one that exits with the given code.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    return path;
}

// A missing log means the opener never ran and gives an empty list, the same as no calls.
QStringList callsOf(const QString &opener)
{
    QFile f(opener + ".calls");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(DownloadCards, TextsButtonsAndBarByStatus)
{
    // The 31 seconds are there to be dropped: the completed card is expected to show 14:07.
    const IsoDateTime end {QDateTime(QDate(2025, 3, 5), QTime(14, 7, 31)), 0};
    struct Case {
        const char *what;
        DownloadItem item;
        QString chip;
        QStringList buttons;
        // The percentage with one decimal, followed by the speed while downloading: 1024 of 2048
        // is 50.0%, and 1536 bytes a second is 1.5 KB/s. A completed record shows its end time
        // instead, or the percentage if it has none.
        QString right;
        // The filled fraction, from 0 to 1. 1042 of 1000 bytes reads 104.2% in the text but stops
        // at 1 here, and a total of 0 gives 0 rather than a division by zero.
        double bar;
    } cases[] = {
        {"pending", record(DownloadStatus::pending, 0, 0), "Bekliyor", {"stop", "delete"}, "0.0%", 0},
        {"downloading",
         record(DownloadStatus::downloading, 2048, 1024, 1536),
         "İndiriliyor",
         {"pause", "stop", "delete"},
         "50.0%  •  1.5 KB/s",
         0.5},
        {"completed",
         record(DownloadStatus::completed, 1000, 1000, 0, end),
         "Tamamlandı",
         {"openFolder", "delete"},
         "05.03.2025  14:07",
         1},
        {"completed without end",
         record(DownloadStatus::completed, 1000, 1000),
         "Tamamlandı",
         {"openFolder", "delete"},
         "100.0%",
         1},
        {"over 100 %", record(DownloadStatus::failed, 1000, 1042), "Başarısız", {"delete"}, "104.2%", 1},
        {"paused", record(DownloadStatus::paused, 1000, 250), "Duraklatıldı", {"resume", "delete"}, "25.0%", 0.25},
        {"cancelled", record(DownloadStatus::cancelled, 1000, 0), "İptal Edildi", {"delete"}, "0.0%", 0},
    };
    for (const Case &c : cases) {
        const QVariantMap card = DownloadsScreenState::cardFor(c.item);
        EXPECT_EQ(card["statusText"].toString(), c.chip) << c.what;
        EXPECT_EQ(card["buttons"].toStringList(), c.buttons) << c.what;
        EXPECT_EQ(card["rightText"].toString(), c.right) << c.what;
        EXPECT_DOUBLE_EQ(card["barValue"].toDouble(), c.bar) << c.what;
    }
    // These two lines pick cases by position, 1 being the downloading one and 2 the completed one
    // with an end time, so new cases belong at the end of the table.
    EXPECT_EQ(DownloadsScreenState::cardFor(cases[1].item)["sizeText"].toString(), "1.0 KB / 2.0 KB");
    EXPECT_TRUE(DownloadsScreenState::cardFor(cases[2].item)["rightDim"].toBool());
    // Type badges.
    EXPECT_EQ(DownloadsScreenState::badgeText("series"), "Dizi");
    EXPECT_EQ(DownloadsScreenState::badgeColor("anime"), QColor(0xFFF59E0B));
    // A type without a badge gives an empty text, not the raw type name.
    EXPECT_EQ(DownloadsScreenState::badgeText("clip"), "");
    // Dates: day, month, hour and minute padded; the year in full.
    EXPECT_EQ(DownloadsScreenState::_formatDate(QDateTime(QDate(987, 1, 2), QTime(3, 4))), "02.01.987  03:04");
}

// The model checks themselves: a list that announces two new rows and adds one breaks a rule,
// and the tester's words fail the test.
TEST(ModelChecks, AModelBreakingARuleFailsTheTest)
{
    class AnnouncesTwoAddsOne : public QAbstractListModel {
    public:
        // A flat list has no rows below a row. Answering otherwise would break a second rule and
        // blur which one the test provokes.
        int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : rows; }
        QVariant data(const QModelIndex &, int) const override { return {}; }
        void add()
        {
            // Both ends are inclusive: with rows at 0 this announces rows 0 and 1, while the next
            // line adds just one.
            beginInsertRows({}, rows, rows + 1);
            ++rows;
            endInsertRows();
        }
        int rows = 0;
    };
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // Model and checks live inside the interceptor's scope, so the failures they report land
        // in the array and do not fail this test.
        AnnouncesTwoAddsOne model;
        ModelChecks checks(&model);
        model.add();
    }
    // Has to stop the test when nothing was caught, since reading result 0 of an empty array
    // aborts the program.
    ASSERT_GT(failures.size(), 0);
    EXPECT_THAT(failures.GetTestPartResult(0).message(), ::testing::HasSubstr("QAbstractItemModelTester"));
}

// The list of one tab through what the page does to it: progress, records that come, leave and
// move, a tab emptied and filled again. After every sync the rows are the cards given, in order.
TEST(DownloadListModel, EverySyncKeepsTheModelRulesAndEndsOnTheCardsGiven)
{
    // Of 1000 bytes in total, so done values of 100, 500 and 750 are 10, 50 and 75 percent. Only a
    // downloading card has a speed.
    auto card = [](const char *id, DownloadStatus status, qint64 done) {
        return DownloadsScreenState::cardFor(DownloadItem(id, QStringLiteral("Başlık ") + id, "http://h/v", "", "movie",
                                                          std::nullopt, std::nullopt, "/tmp/x.mp4", 1000,
                                                          IsoDateTime {QDateTime::currentDateTime(), 0}, done, status,
                                                          status == DownloadStatus::downloading ? 2048 : 0));
    };
    // The three "a" cards share one id and differ in progress, so sync() meets them as the same
    // record with new data, not as different rows.
    const auto a10 = card("a", DownloadStatus::downloading, 100), a50 = card("a", DownloadStatus::downloading, 500),
               a75 = card("a", DownloadStatus::downloading, 750), b = card("b", DownloadStatus::pending, 0),
               c = card("c", DownloadStatus::paused, 300), d = card("d", DownloadStatus::pending, 0);
    // Each step starts from the rows the previous one left, so the order matters. From c, d, a50
    // to a75, c, d, for example, one record changes its place and its content in a single sync.
    const struct {
        const char *what;
        QList<QVariantMap> cards;
    } steps[] = {
        {"fill", {a10, b, c}},       {"progress", {a50, b, c}},     {"a new record on top", {d, a50, b, c}},
        {"one leaves", {d, a50, c}}, {"one moves up", {c, d, a50}}, {"one moves up and changes", {a75, c, d}},
        {"the tab empties", {}},     {"and fills again", {b, a75}},
    };
    DownloadListModel model;
    // Attached while the model is still empty and kept through all steps, so the first fill is
    // checked as well as the later moves and removals.
    ModelChecks checks(&model);
    for (const auto &step : steps) {
        model.sync(step.cards);
        QVariantList want, ids;
        for (const QVariantMap &m : step.cards) {
            want.append(m);
            ids.append(m.value("id"));
        }
        // Whole cards are compared, not just ids, so a row that moved correctly but kept its old
        // progress fails here.
        EXPECT_EQ(roleColumn(model, DownloadListModel::CardRole), want) << step.what;
        EXPECT_EQ(roleColumn(model, DownloadListModel::RecordIdRole), ids) << step.what;
        EXPECT_EQ(model.count(), step.cards.size()) << step.what;
    }
}

TEST_F(DownloadsScene, TabsFollowTheStatusesAndClearRemovesTheFiles)
{
    host.addFile("/v.mp4", sampleBytes(2000));
    host.addFile("/slow.mp4", sampleBytes(2000));
    // A record the list file holds as pending (the program ended before its transfer started): it
    // comes back paused.
    {
        // The list has to be on disk before show(), because the page starts the load. The inner
        // block closes the file at its end, which writes out what is still buffered.
        QDir().mkpath(QFileInfo(engine->listFilePath()).absolutePath());
        QFile list(engine->listFilePath());
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        DownloadItem pending("movie_1", "R", host.url("/v.mp4"), "", "movie", std::nullopt, std::nullopt,
                             folder + "/R.mp4", 0, IsoDateTime {QDateTime::currentDateTime(), 0});
        list.write(QByteArray::fromStdString("[" + pending.toJson().dump() + "]"));
    }
    show();
    auto *state = page();
    ASSERT_TRUE(state);
    ModelChecks checks(state->listModel()); // through every record, status and tab change below
    // Both halves are needed: before the load begins isLoading() is false too, and the checks
    // below would run without the restored record.
    ASSERT_TRUE(waitUntil([&] { return state->loadStarted() && !provider->isLoading(); }));
    // The restored record R is paused, and paused records do not count as active, so this tab is
    // empty although the list is not.
    EXPECT_EQ(state->tabView(DownloadsScreenState::Active)["emptyText"].toString(), "Aktif indirme yok");
    EXPECT_EQ(state->tabView(DownloadsScreenState::Active)["kind"].toString(), "empty");
    EXPECT_FALSE(state->showClear());

    // Returns once the download is accepted, not when it is finished. That is why the tests wait
    // for a status afterwards, and why even F, which fails, is added with success.
    auto add = [&](const char *title, const QString &url) {
        return runTask(provider->addDownload(title, url, "", "movie", std::nullopt, std::nullopt, std::nullopt));
    };
    for (const char *t : {"A", "B", "C"})
        ASSERT_TRUE(add(t, host.url("/v.mp4")));
    ASSERT_TRUE(waitUntil([&] { return provider->completedDownloads().size() == 3; }, 15000));
    EXPECT_EQ(state->clearLabel(), "Temizle (3)");
    EXPECT_TRUE(item("clearCompleted"));
    EXPECT_EQ(item("clearCompletedLabel")->property("text").toString(), "Temizle (3)");

    // One of each other status: downloading, paused, cancelled, failed (no such file), beside the
    // paused one restored from the list file.
    host.faults().headDelayMs = 60000;
    // The delayed response heads keep D, P and X from getting any data. With a faster clock the
    // silence limit could run out during the test and turn them into failures.
    Clock::setTimeScale(1.0); // connecting, within the 30 s silence limit, for the rest of the test
    ASSERT_TRUE(add("D", host.url("/slow.mp4")));
    ASSERT_TRUE(add("P", host.url("/slow.mp4")));
    ASSERT_TRUE(add("X", host.url("/slow.mp4")));
    // In the order of adding, behind the restored record: R is 0, A to C are 1 to 3, D is 4, P is
    // 5 and X is 6.
    const auto all = provider->downloads();
    runTask(provider->pauseDownload(all[5]->id()));
    state->stop(all[6]->id()); // no question
    ASSERT_TRUE(waitUntil([&] { return provider->downloads()[6]->status() == DownloadStatus::cancelled; }));
    EXPECT_FALSE(state->confirmShown());
    // This address does not go through the file host, so the delayed heads do not hold it up and
    // it can fail while D is still connecting.
    ASSERT_TRUE(add("F", "file:///etc/hostname"));
    ASSERT_TRUE(waitUntil([&] { return provider->failedDownloads().size() == 1; }));
    // Reduces a tab to "title:status" strings, so one comparison covers which records it has,
    // their order and their chips.
    auto kinds = [&](int tab) {
        QStringList out;
        for (const QVariant &row : state->tabView(tab)["rows"].toList())
            out << row.toMap()["title"].toString() + ":" + row.toMap()["statusText"].toString();
        return out;
    };
    EXPECT_EQ(kinds(DownloadsScreenState::All),
              QStringList({"R:Duraklatıldı", "A:Tamamlandı", "B:Tamamlandı", "C:Tamamlandı", "D:İndiriliyor",
                           "P:Duraklatıldı", "X:İptal Edildi", "F:Başarısız"}));
    // Neither the paused P and R nor the cancelled X appear here; X is in none of the three
    // narrower tabs, only under All.
    EXPECT_EQ(kinds(DownloadsScreenState::Active), QStringList({"D:İndiriliyor"}));
    EXPECT_EQ(kinds(DownloadsScreenState::Completed).size(), 3);
    EXPECT_EQ(kinds(DownloadsScreenState::Failed), QStringList({"F:Başarısız"}));

    // The cards on screen follow the selected tab.
    ASSERT_TRUE(clickWhenShown("downloadsTab_1"));
    EXPECT_TRUE(waitUntil([&] { return state->currentTab() == DownloadsScreenState::Active; }));
    // item() returns the first visible title. On the All tab that would be R, so "D" shows that
    // the other tab's cards are really gone from view.
    EXPECT_TRUE(waitUntil([&] { return item("cardTitle") && item("cardTitle")->property("text") == "D"; }));

    // Clearing asks first, then removes the completed records and their files.
    QStringList files;
    // Collected before clearing, since the records that know the paths are gone afterwards.
    for (const auto &r : provider->completedDownloads())
        files << r->savePath();
    // The Active tab is still selected: the button works on all completed records, not on the
    // cards in view.
    ASSERT_TRUE(clickWhenShown("clearCompleted"));
    ASSERT_TRUE(state->confirmShown());
    EXPECT_EQ(state->confirmHeading(), "Tamamlananları Temizle");
    ASSERT_TRUE(clickWhenShown("confirmOk"));
    ASSERT_TRUE(waitUntil([&] { return provider->completedDownloads().isEmpty(); }));
    for (const QString &f : files)
        EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
    EXPECT_FALSE(item("clearCompleted"));
    // Eight records less A, B and C leave R, D, P, X and F.
    EXPECT_EQ(provider->downloads().size(), 5);
}

TEST_F(DownloadsScene, DeleteAsksFirstAndRemovesTheFile)
{
    host.addFile("/v.mp4", sampleBytes(2000));
    show();
    auto *state = page();
    ASSERT_TRUE(runTask(
        provider->addDownload("Film", host.url("/v.mp4"), "", "movie", std::nullopt, std::nullopt, std::nullopt)));
    ASSERT_TRUE(waitUntil([&] { return provider->completedDownloads().size() == 1; }, 15000));
    const QString file = provider->downloads().first()->savePath();
    // Makes sure the file was there at all; otherwise the check for its absence at the end would
    // prove nothing.
    ASSERT_TRUE(QFile::exists(file));
    ASSERT_TRUE(clickWhenShown("action_delete"));
    ASSERT_TRUE(state->confirmShown());
    EXPECT_EQ(state->confirmMessage(), "Bu indirmeyi silmek istediğinizden emin misiniz?");
    // "İptal" keeps everything.
    ASSERT_TRUE(clickWhenShown("confirmCancel"));
    EXPECT_FALSE(state->confirmShown());
    // Gives a removal that was wrongly started the chance to finish, so that the count below would
    // show it.
    settle(); // removing a finished download runs on this thread, without a timer
    EXPECT_EQ(provider->downloads().size(), 1);
    ASSERT_TRUE(clickWhenShown("action_delete"));
    ASSERT_TRUE(clickWhenShown("confirmOk"));
    ASSERT_TRUE(waitUntil([&] { return provider->downloads().isEmpty(); }));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(waitUntil([&] { return item("downloadsEmptyText") != nullptr; }));
}

TEST_F(DownloadsScene, AnErrorReplacesEveryTabUntilTekrarDene)
{
    show();
    auto *state = page();
    ASSERT_TRUE(waitUntil([&] { return state->loadStarted() && !provider->isLoading(); }));
    // No record has this id, so cancelling it is a simple way to put the provider into its error
    // state without any transfer.
    runTask(provider->cancelDownload("movie_0"));
    // Without records each tab would say "empty", so "error" shows that the error takes precedence
    // over that.
    for (int tab = 0; tab < 4; ++tab)
        EXPECT_EQ(state->tabView(tab)["kind"].toString(), "error");
    ASSERT_TRUE(waitUntil([&] { return item("downloadsErrorText") != nullptr; }));
    EXPECT_EQ(item("downloadsErrorText")->property("text").toString(),
              "Hata: İndirme iptal edilirken hata: Exception: İndirme bulunamadı: movie_0");
    ASSERT_TRUE(clickWhenShown("downloadsRetry"));
    // Read straight after the click, without waiting: the retry has to clear the error at once,
    // not when a new load ends.
    EXPECT_TRUE(provider->error().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return item("downloadsEmptyText") != nullptr; }));
    EXPECT_EQ(state->tabView(0)["kind"].toString(), "empty");
}

TEST_F(DownloadsScene, OpenFolderRevealsTheFileOverDBusOrOpensTheFolder)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    // Qt keeps connections by name for the whole process, so "client" and "fm" are two separate
    // peers on one bus, and each has to be disconnected by its name at the end.
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, "client");
    ASSERT_TRUE(client.isConnected());
    FileReveal::setBusForTesting(client);
    const QString opens = folderOpener(dir.path(), "opens", 0);
    const QString fails = folderOpener(dir.path(), "fails", 3);
    FileReveal::setFolderOpenerForTesting(opens);

    host.addFile("/v.mp4", sampleBytes(2000));
    show();
    auto *state = page();
    ASSERT_TRUE(runTask(provider->addDownload("Ad, virgüllü", host.url("/v.mp4"), "", "movie", std::nullopt,
                                              std::nullopt, std::nullopt)));
    ASSERT_TRUE(waitUntil([&] { return provider->completedDownloads().size() == 1; }, 15000));
    // The path is taken from the record rather than put together from the title, so the test does
    // not depend on how file names are made.
    const QString file = provider->downloads().first()->savePath();

    const QString folderUrl = QString::fromUtf8(QUrl::fromLocalFile(QFileInfo(file).absolutePath()).toEncoded());
    // No file manager on the bus: the folder is opened instead.
    runTask(state->_openFile(file));
    // The opener gets the containing folder as an encoded URL, not the file. Its log can be read
    // right away because the task has run to its end.
    EXPECT_EQ(callsOf(opens), QStringList {folderUrl});
    EXPECT_FALSE(snacks->isShown());

    // A file manager answers: it is asked to show the file itself, as a URL.
    {
        QDBusConnection service = QDBusConnection::connectToBus(bus.address, "fm");
        FakeFileManager fm;
        // The object is registered before the name: as soon as the name is on the bus, calls can
        // arrive and need something to answer them.
        ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &fm, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
        ASSERT_TRUE(clickWhenShown("action_openFolder"));
        ASSERT_TRUE(waitUntil([&] { return fm.shown.size() == 1; }));
        EXPECT_EQ(fm.shown[0], QStringList {QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded())});
        // Still the one call from before: when the file manager answers, the folder is not opened
        // as well.
        EXPECT_EQ(callsOf(opens).size(), 1);
        service.unregisterService("org.freedesktop.FileManager1");
        QDBusConnection::disconnectFromBus("fm");
    }
    // The next call must find no file manager: the bus has to have seen it go first.
    ASSERT_TRUE(waitUntil([&] { return !client.interface()->isServiceRegistered("org.freedesktop.FileManager1"); }));

    // Neither a file manager nor a program for folders: the red message, not silence; the same
    // when there is no xdg-open at all.
    for (const QString &opener : {fails, dir.path() + "/no-such-program"}) {
        SCOPED_TRACE(opener.toStdString());
        FileReveal::setFolderOpenerForTesting(opener);
        ASSERT_TRUE(clickWhenShown("action_openFolder"));
        ASSERT_TRUE(waitUntil([&] { return snacks->isShown(); }));
        EXPECT_EQ(snacks->text(),
                  "Dosya açılırken hata: Exception: Klasörü açabilecek bir dosya yöneticisi bulunamadı");
        EXPECT_EQ(snacks->background(), QColor(0xFFEF4444));
        // Hidden and waited for, so that isShown() in the next round can only mean a new message.
        snacks->hide();
        ASSERT_TRUE(waitUntil([&] { return !snacks->isShown(); }));
    }
    // One line for one click: the opener ran once and was not tried again after exit code 3. The
    // other round had no script that could write a log.
    EXPECT_EQ(callsOf(fails), QStringList {folderUrl});
    // Back to the working opener, so that a start for the missing file would be logged and the
    // unchanged count below means something.
    FileReveal::setFolderOpenerForTesting(opens);

    // A file that is gone: the red message, nothing started.
    QFile::remove(file);
    ASSERT_TRUE(clickWhenShown("action_openFolder"));
    ASSERT_TRUE(waitUntil([&] { return snacks->isShown(); }));
    EXPECT_EQ(snacks->text(), "Dosya açılırken hata: Exception: Dosya bulunamadı");
    EXPECT_EQ(snacks->background(), QColor(0xFFEF4444));
    EXPECT_EQ(callsOf(opens).size(), 1);

    // Both overrides outlive the test object, so they are taken back before the private bus they
    // point to ends.
    FileReveal::setFolderOpenerForTesting({});
    FileReveal::setBusForTesting(std::nullopt);
    QDBusConnection::disconnectFromBus("client");
}

TEST_F(DownloadsScene, TheListKeepsItsPlaceAndItsCardsWhileATransferReportsProgress)
{
    // Enough finished records to scroll, then one slow transfer at the end of the list.
    host.addFile("/done.mp4", sampleBytes(1000));
    const QByteArray slow = sampleBytes(1200000);
    host.addFile("/slow.mp4", slow);
    show();
    auto *state = page();
    ASSERT_TRUE(waitUntil([&] { return state->loadStarted() && !provider->isLoading(); }));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(runTask(provider->addDownload(QStringLiteral("Bitti %1").arg(i), host.url("/done.mp4"), "", "movie",
                                                  std::nullopt, std::nullopt, std::nullopt)));
    ASSERT_TRUE(waitUntil([&] { return provider->completedDownloads().size() == 8; }, 15000));
    // Set only after the eight short files are done, so those are not slowed. 1,200,000 bytes at
    // 4000 every 40 ms are 300 pieces, about 12 seconds, enough for several progress reports.
    host.faults().dripBytes = 4000;
    host.faults().dripIntervalMs = 40;
    ASSERT_TRUE(runTask(
        provider->addDownload("Yavaş", host.url("/slow.mp4"), "", "movie", std::nullopt, std::nullopt, std::nullopt)));
    ASSERT_TRUE(waitUntil([&] { return !provider->activeDownloads().isEmpty(); }, 10000));

    QQuickItem *list = item("downloadsList");
    ASSERT_TRUE(list);
    // Eight finished records and the slow one. The view can lag behind the model, so its own count
    // is awaited before scrolling.
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 9; }));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    ASSERT_TRUE(waitUntil([&] { return list->property("atYEnd").toBool(); }));
    const double scrolled = list->property("contentY").toDouble();
    // Proves that the list overflows. If everything fitted, the position would be 0 and could not
    // jump, and the later comparisons would pass for nothing.
    ASSERT_GT(scrolled, 100);
    const int lastRow = 8;
    QQuickItem *card = nullptr;
    // The view gives an item only for rows it has built, so this needs the scroll to the end to
    // have happened.
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, card), Q_ARG(int, lastRow));
    ASSERT_TRUE(card);
    // Turns null if the view destroys the card, so a rebuilt row cannot pass for the old one and
    // no dangling pointer is read.
    QPointer<QQuickItem> before = card;
    // Searches inside this card only: other cards have an item of the same name, and item() would
    // return the first visible one.
    auto rightText = [&] {
        QList<QQuickItem *> found;
        collect(before, "rightText", found);
        return found.isEmpty() ? QString() : found.first()->property("text").toString();
    };
    const QString firstText = rightText();

    // Progress arrives several times (about once a second); the list neither jumps nor rebuilds.
    DownloadListModel *model = state->listModel();
    // The spies start after the list is filled and scrolled, so they count only what the progress
    // reports cause.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy updated(model, &QAbstractItemModel::dataChanged);
    // Two changes and a new text together show that progress reached the card on screen and not
    // just the model. The limit is longer than the roughly 12 seconds of the whole transfer.
    ASSERT_TRUE(waitUntil([&] { return updated.count() >= 2 && rightText() != firstText; }, 20000))
        << firstText.toStdString();
    EXPECT_EQ(list->property("contentY").toDouble(), scrolled);
    QQuickItem *after = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, after), Q_ARG(int, lastRow));
    EXPECT_TRUE(before);
    // The same object, not an equal one: the row was updated in place.
    EXPECT_EQ(after, before.data());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    // A button on the moving card still works: pause it.
    host.faults().dripIntervalMs = 200;
    QList<QQuickItem *> pause;
    // Taken from this card, since the click has to land on the item that has lived through the
    // updates.
    collect(before, "action_pause", pause);
    ASSERT_FALSE(pause.isEmpty());
    click(pause.first());
    ASSERT_TRUE(waitUntil([&] { return provider->downloads().last()->status() == DownloadStatus::paused; }, 5000));
    EXPECT_EQ(list->property("contentY").toDouble(), scrolled);
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, after), Q_ARG(int, lastRow));
    // Pausing replaces the card's buttons, pause and stop giving way to resume, but the card
    // itself has to stay the same item at the same place.
    EXPECT_EQ(after, before.data());
}

#include "downloads_screen_test.moc"

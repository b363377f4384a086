// The download dialog over the downloads page's frame: the default folder, the scripted folder
// picker and the write probe, the start rules (no folder yet, double press, success, a failure
// the state object recorded).
#include "downloads_scene.h"

#include "screens/routes.h"
#include "services/playback/chromecast_sender.h"
#include "toolkit/folder_picker.h"
#include "toolkit/task.h"
#include "widgets/download_dialog.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QUrl>

namespace {

class DialogScene : public DownloadsScene {
protected:
    void TearDown() override
    {
        FolderPicker::setOverride({});
        DownloadsScene::TearDown();
    }
    // Opens the dialog through the route table, over the frame's first page.
    DownloadDialogState *open(const QString &title = "Örnek Film", const QString &type = "movie",
                              std::optional<QString> episode = std::nullopt)
    {
        Routes::openDownloadDialog(
            navigator->current()->pageState() ? navigator->current()->pageState() : navigator->current()->item(), title,
            host.url("/v.mp4"), "", type, episode, episode ? "1" : std::optional<QString>());
        if (!navigator->current() || navigator->current()->name() != "downloadDialog")
            return nullptr;
        return qobject_cast<DownloadDialogState *>(navigator->current()->pageState());
    }
    // A picker that answers `answer` (nothing: cancelled), once `release` fires if one is given.
    void script(std::optional<QString> answer, bool fails = false, OneShot *release = nullptr)
    {
        FolderPicker::setOverride([this, answer, fails, release](QString title) -> QCoro::Task<std::optional<QString>> {
            EXPECT_EQ(title, "İndirme klasörünü seçin");
            if (release)
                co_await release->wait();
            ++answers;
            if (fails)
                throw PlainException("seçici yok");
            co_return answer;
        });
    }
    int answers = 0; // the scripted picker's answers so far
    static bool hasProbeFile(const QString &folder) { return QFile::exists(folder + "/test_write_permission.tmp"); }
};

} // namespace

TEST_F(DialogScene, ShowsTheItemAndTheDefaultFolder)
{
    show();
    auto *dialog = open("Dizi - Bölüm 7", "series", "7");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->heading(), "İndirme Ayarları");
    EXPECT_EQ(dialog->typeLabel(), "Dizi");
    EXPECT_EQ(dialog->episodeLine(), "Bölüm 7");
    EXPECT_EQ(DownloadDialogState::typeLabelFor("clip"), "İçerik");
    ASSERT_TRUE(waitUntil([&] { return dialog->hasFolder(); }));
    EXPECT_EQ(dialog->folderText(), dir.path() + "/Downloads/Tesmora/Downloads");
    EXPECT_EQ(item("downloadDialogFolder")->property("text").toString(), dialog->folderText());
    EXPECT_EQ(item("downloadDialogType")->property("text").toString(), "Dizi");
    EXPECT_TRUE(item("downloadDialogEpisode"));
    ASSERT_TRUE(clickWhenShown("downloadDialogCancel"));
    EXPECT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));

    // A movie shows no episode line.
    ASSERT_TRUE(open());
    EXPECT_FALSE(item("downloadDialogEpisode"));
}

TEST_F(DialogScene, ChosenFolderMustPassTheWriteProbe)
{
    show();
    auto *dialog = open();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->hasFolder(); }));
    const QString defaultFolder = dialog->folderText();

    // Writable: taken, and no probe file left behind.
    const QString good = dir.path() + "/elsewhere";
    QDir().mkpath(good);
    script(good);
    ASSERT_TRUE(clickWhenShown("downloadDialogPick"));
    ASSERT_TRUE(waitUntil([&] { return dialog->folderText() == good; }));
    EXPECT_FALSE(hasProbeFile(good));

    // Not writable, even for root: a path below a regular file.
    QFile plain(dir.path() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    script(dir.path() + "/plain/sub");
    dialog->selectPath();
    ASSERT_TRUE(waitUntil([&] { return snacks->isShown(); }));
    EXPECT_TRUE(snacks->text().startsWith("Seçilen klasöre yazma izni yok: Exception: "))
        << snacks->text().toStdString();
    EXPECT_EQ(dialog->folderText(), good);

    // Cancelled: nothing changes, no message.
    snacks->hide();
    script(std::nullopt);
    dialog->selectPath();
    settle();
    EXPECT_FALSE(snacks->isShown());
    EXPECT_EQ(dialog->folderText(), good);

    // The picker fails.
    script(std::nullopt, true);
    dialog->selectPath();
    ASSERT_TRUE(waitUntil([&] { return snacks->isShown(); }));
    EXPECT_EQ(snacks->text(), "Klasör seçilirken hata: Exception: seçici yok");

    // Closed while the picker is open: the late answer touches nothing.
    OneShot release;
    script(good + "/../elsewhere", false, &release);
    QPointer<DownloadDialogState> guard(dialog);
    dialog->selectPath();
    dialog->close();
    const int before = answers;
    release.fire();
    ASSERT_TRUE(waitUntil([&] { return answers == before + 1; }));
    settle(); // the dialog's deleteLater too
    EXPECT_FALSE(guard);
    EXPECT_NE(defaultFolder, good);
}

TEST_F(DialogScene, StartRules)
{
    host.addFile("/v.mp4", sampleBytes(4000));
    show();
    auto *dialog = open();
    ASSERT_TRUE(dialog);
    // Before the default folder has arrived (a dialog whose folder lookup has not answered yet):
    // the message, nothing registered.
    auto *fresh = new DownloadDialogState({"Film", host.url("/v.mp4"), "", "movie", {}, {}}, provider, snacks);
    fresh->startDownload();
    ASSERT_TRUE(waitUntil([&] { return snacks->isShown(); }));
    EXPECT_EQ(snacks->text(), "Lütfen bir klasör seçin");
    EXPECT_EQ(snacks->background(), QColor(0xFFEF4444));
    EXPECT_TRUE(provider->downloads().isEmpty());
    delete fresh;

    // A double press registers one download, then the dialog closes with the green message.
    ASSERT_TRUE(waitUntil([&] { return dialog->hasFolder(); }));
    QPointer<DownloadDialogState> guard(dialog);
    ASSERT_TRUE(waitUntil([&] { return item("downloadDialogStart") != nullptr; }));
    QQuickItem *start = item("downloadDialogStart");
    const QPoint at = start->mapToScene(QPointF(start->width() / 2, start->height() / 2)).toPoint();
    QTest::mouseClick(&scene->window, Qt::LeftButton, {}, at);
    QTest::mouseClick(&scene->window, Qt::LeftButton, {}, at); // the second press of a double press
    dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return !guard; }));
    EXPECT_EQ(provider->downloads().size(), 1);
    EXPECT_EQ(engine->downloads().size(), 1);
    EXPECT_EQ(snacks->text(), "Örnek Film indirmeye başladı");
    EXPECT_EQ(snacks->background(), QColor(0xFF4CAF50));
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(DialogScene, AFailureTheStateObjectRecordedKeepsTheDialogOpenInRed)
{
    show();
    auto *dialog = open();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->hasFolder(); }));
    // The chosen folder turns into a file before the start: the target cannot be prepared.
    const QString chosen = dir.path() + "/gone";
    QDir().mkpath(chosen);
    script(chosen);
    dialog->selectPath();
    ASSERT_TRUE(waitUntil([&] { return dialog->folderText() == chosen; }));
    QDir(chosen).removeRecursively();
    QFile blocker(chosen);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    dialog->startDownload();
    ASSERT_TRUE(waitUntil([&] { return snacks->isShown(); }));
    EXPECT_EQ(snacks->text(), "İndirme başlatılırken hata: Exception: Klasör oluşturulamadı: " + chosen);
    EXPECT_EQ(snacks->background(), QColor(0xFFEF4444));
    EXPECT_EQ(navigator->current()->pageState(), dialog);
    EXPECT_TRUE(waitUntil([&] { return !dialog->isStarting(); }));
    EXPECT_TRUE(provider->downloads().isEmpty());
}

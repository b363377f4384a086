// CPU time and peak memory of playing a 1080p 30 s clip: the player (software and OpenGL render
// paths) versus the mpv command-line player, measured as child processes in the same run.
#include "platform/video_surfaces.h"
#include "services/playback/player_holders.h"
#include "zavik_native_view/native_view.h"
#include "zavik_native_view/zavik_native_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The defaults describe a child that could not be started or waited for. An exit code of -1 also
// stands for one ended by a signal; peakKb is in KiB, as Linux reports it.
struct Usage {
    double cpuSeconds = 0;
    long peakKb = 0;
    int exitCode = -1;
};

// Runs a program to its end and reads its own resource use.
Usage runChild(const QString &program, const QStringList &args)
{
    // Owns the bytes that argv points into, so it must outlive the exec call. The pointers are
    // taken in a second loop, once this vector has stopped growing.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : storage)
        argv.push_back(b.data());
    // execvp finds the end of the arguments by this null entry.
    argv.push_back(nullptr);
    Usage u;
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        // Reached only when execvp fails; 127 is the shell's code for a command not found. _exit
        // keeps the forked copy from flushing the parent's stdio buffers or running its exit
        // handlers.
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    // wait4 gives the usage of this one child, where getrusage would add up the children waited
    // for so far.
    if (pid > 0 && wait4(pid, &status, 0, &ru) == pid) {
        // User and system time together: 3 s + 400000 us and 1 s + 700000 us give 4 + 1.1 = 5.1 s.
        u.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        u.peakKb = ru.ru_maxrss;
        u.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return u;
}

// The measured child: plays the file to its end and leaves the result in its exit status, which
// runChild reads. 0 means the end was reached, 2 that the scene did not load, 3 that time ran out.
int playInPlayer(const QString &file, const QString &api, int argc, char **argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    // Must precede the first window. Any name other than "opengl" selects the software path.
    QQuickWindow::setGraphicsApi(api == QLatin1String("opengl") ? QSGRendererInterface::OpenGL
                                                              : QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    // libmpv needs the "C" numeric locale, and the application object above may have set the
    // user's.
    std::setlocale(LC_NUMERIC, "C");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Tesmora
        Window {
            width: 1280; height: 720; visible: true; color: "black"
            VideoSurfaceLayer { anchors.fill: parent }
            NativeView { objectName: "view"; anchors.fill: parent }
            Rectangle { x: 40; y: 600; width: 1200; height: 80; color: "#80000000" }
        })", QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 2;
    }
    // Set before holder.player() is first called below, so that the player starts with the null
    // audio output.
    MpvNativePlayer::setOutputsForTesting(QString(), QStringLiteral("null"));
    bool ready = false;
    // The closure is a named local because the coroutine reaches its captures through it after
    // suspending; it has to live until ready is set.
    auto start = [&]() -> QCoro::Task<void> {
        co_await ZavikNativeView::ensureInitialized();
        ready = true;
    };
    auto init = start();
    // app.exec() is not running yet, so events are pumped by hand to let the coroutine resume.
    while (!ready)
        app.processEvents(QEventLoop::AllEvents, 10);
    auto &holder = MainPlayerHolder::instance();
    MpvNativePlayer *player = holder.player();
    NativeViewController controller(holder.bridge.ensureHostWindow());
    window->findChild<NativeView *>(QStringLiteral("view"))->setController(&controller);
    // Connected before the file is opened, so its end can't be missed. A false value is ignored.
    QObject::connect(player, &MpvNativePlayer::completedStream, &app, [&](bool done) {
        if (done)
            app.quit();
    });
    // Not awaited: the task is held in a local while loading goes on inside app.exec() below.
    auto opened = player->open(file);
    holder.bridge.showWindow();
    // Ends a playback that never completes, so the parent's wait4 isn't blocked for good.
    QTimer::singleShot(120000, &app, [&] { app.exit(3); });
    const int rc = app.exec();
    player->stop();
    window->close();
    std::_Exit(rc); // the player lives until the process ends
}

} // namespace

int main(int argc, char **argv)
{
    // Checked before the application object below is made: the child builds a QGuiApplication, and
    // a process may hold only one. The order is --child, render path, file.
    if (argc >= 4 && QByteArray(argv[1]) == "--child") {
        return playInPlayer(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[2]), argc, argv);
    }
    QCoreApplication app(argc, argv);
    const QString dir = QStringLiteral(TESMORA_BENCH_MEDIA_DIR);
    QDir().mkpath(dir);
    const QString clip = dir + QStringLiteral("/clip1080p30s.mkv");
    if (!QFileInfo::exists(clip)) {
        std::printf("generating %s ...\n", qPrintable(clip));
        std::fflush(stdout);
        const int rc = QProcess::execute(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=30"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=30"),
             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), clip});
        if (rc != 0)
            return 1;
    }
    const QString self = QCoreApplication::applicationFilePath();
    // Runs first because both ratios below divide by its figures.
    const Usage reference = runChild(QStringLiteral("mpv"),
        {QStringLiteral("--no-config"), QStringLiteral("--really-quiet"), QStringLiteral("--vo=gpu"), QStringLiteral("--gpu-sw=yes"),
         QStringLiteral("--ao=null"), QStringLiteral("--geometry=1280x720"), QStringLiteral("--autofit=1280x720"),
         QStringLiteral("--hwdec=auto-safe"), clip});
    std::printf("mpv command line:   cpu %.2f s, peak %ld KiB (exit %d)\n", reference.cpuSeconds, reference.peakKb, reference.exitCode);
    for (const QString api : {QStringLiteral("software"), QStringLiteral("opengl")}) {
        // This same binary is started again for each render path, so each gets its own CPU total
        // and memory peak.
        const Usage u = runChild(self, {QStringLiteral("--child"), api, clip});
        // A child at 6.0 s against a reference of 5.0 s prints a cpu ratio of 1.20. A zero
        // reference prints 0.00 instead of dividing by zero.
        std::printf("player, %-8s    cpu %.2f s, peak %ld KiB (exit %d)  -> cpu ratio %.2f, memory ratio %.2f\n",
                    qPrintable(api), u.cpuSeconds, u.peakKb, u.exitCode,
                    reference.cpuSeconds > 0 ? u.cpuSeconds / reference.cpuSeconds : 0.0,
                    reference.peakKb > 0 ? double(u.peakKb) / double(reference.peakKb) : 0.0);
    }
    return 0;
}

// The program's start-up on a real X server (Xvfb, no window manager): the window it shows, when
// it shows it, and how start-up errors end or spare the process. Drives the start-up probe, the
// program's own main built with a fault switch.
#include "support/async.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Ids of the viewable windows titled exactly "Tesmora".
QStringList visibleTesmoraWindows()
{
    return run("xdotool", {"search", "--onlyvisible", "--name", "^Tesmora$"}).split('\n', Qt::SkipEmptyParts);
}

struct Probe {
    QTemporaryDir home;
    QProcess process;

    explicit Probe(const QString &fault, const QMap<QString, QString> &extra = {}, const QByteArray &preferences = {})
    {
        if (!preferences.isEmpty()) {
            QDir().mkpath(home.path() + "/config/tesmora/tesmora");
            QFile f(home.path() + "/config/tesmora/tesmora/preferences.json");
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(preferences);
        }
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("TESMORA_PROBE", fault);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        env.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(env);
        process.start(TESMORA_PROBE_PATH, {});
        EXPECT_TRUE(process.waitForStarted());
    }
    ~Probe()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(3000);
        }
    }
    QString crashLog() const
    {
        QFile f(home.path() + "/data/tesmora/tesmora/crash_log.txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool running() const { return process.state() == QProcess::Running; }
    // What the probe has written to its standard error so far.
    QByteArray errorOutput()
    {
        err += process.readAllStandardError();
        return err;
    }
    // True once the probe has written `line` to its standard error.
    bool waitForErrorOutput(const QByteArray &line, int timeoutMs)
    {
        return waitUntil(
                   [&] {
                       process.waitForReadyRead(10);
                       return errorOutput().contains(line) || process.state() == QProcess::NotRunning;
                   },
                   timeoutMs)
               && errorOutput().contains(line);
    }
    QByteArray err;
};

// Said by the probe a turn of the event loop after the fault it caused.
const QByteArray kLoopWentOn = "probe: the event loop went on after the fault";

int field(const QString &info, const QString &name)
{
    QRegularExpression re(QRegularExpression::escape(name) + R"(:\s*(-?\d+))");
    auto m = re.match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
} // namespace

TEST(Startup, ShowsOneCentredDarkWindowTitledTesmoraWithItsMinimumSize)
{
    Probe probe("");
    QStringList ids;
    ASSERT_TRUE(waitUntil([&] { return !(ids = visibleTesmoraWindows()).isEmpty(); }, 15000));
    const QString id = ids.first();

    // The X server's copy of the window, once its first frame is drawn (ImageMagick's import).
    const QString png = probe.home.path() + "/shot.png";
    QImage shot;
    waitUntil(
        [&] {
            run("import", {"-window", id, "png:" + png});
            shot = QImage(png);
            return !shot.isNull() && shot.pixel(640, 360) != 0xFF000000u;
        },
        8000);
    // By its first frame the window is placed, and any other window start-up makes is shown.
    ids = visibleTesmoraWindows();
    ASSERT_EQ(ids.size(), 1);

    const QString info = run("xwininfo", {"-id", id});
    EXPECT_EQ(field(info, "Width"), 1280);
    EXPECT_EQ(field(info, "Height"), 720);
    const QRect screen = QGuiApplication::primaryScreen()->geometry(); // 1920x1080
    EXPECT_EQ(field(info, "Absolute upper-left X"), (screen.width() - 1280) / 2);
    EXPECT_EQ(field(info, "Absolute upper-left Y"), (screen.height() - 720) / 2);

    const QString hints = run("xprop", {"-id", id, "WM_NORMAL_HINTS"});
    EXPECT_TRUE(hints.contains("minimum size: 800 by 600")) << hints.toStdString();

    ASSERT_EQ(shot.size(), QSize(1280, 720));
    // Points the login page leaves as background: the splash or the page may be the first frame.
    for (QPoint p : {QPoint(100, 360), QPoint(5, 5), QPoint(1274, 714)})
        EXPECT_EQ(shot.pixel(p), 0xFF0F0F23u) << p.x() << "," << p.y();

    EXPECT_TRUE(probe.running());
    EXPECT_TRUE(probe.crashLog().isEmpty()) << probe.crashLog().toStdString();

    // Xvfb has no direct rendering: the video's render path is the software one, said once.
    const QString err = QString::fromUtf8(probe.errorOutput());
    EXPECT_EQ(err.count(QStringLiteral("tesmora.player: video render path:")), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("video render path: software"))) << err.toStdString();
}

// Stored values that are JSON nested 200,000 levels deep (the signed-in user, the watch history)
// read as unreadable records: the program starts and keeps running.
TEST(Startup, DeeplyNestedStoredJsonDoesNotEndTheProgram)
{
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += i % 2 ? "{\"k\":" : "[";
    deep += "1";
    for (int i = 199999; i >= 0; --i)
        deep += i % 2 ? '}' : ']';
    const QString text = QString::fromStdString("{\"a\":" + deep + ",\"b\":1}");
    const QByteArray prefs = QJsonDocument(QJsonObject {{"user", text}, {"watch_history", text}}).toJson();
    // The login page comes after the splash, the update check and the stored-user read.
    Probe probe("report_login", {}, prefs);
    ASSERT_TRUE(waitUntil([&] { return !visibleTesmoraWindows().isEmpty(); }, 15000));
    EXPECT_TRUE(probe.waitForErrorOutput("probe: a frame after the text field took the focus", 30000))
        << probe.errorOutput().toStdString();
    EXPECT_TRUE(probe.running()) << "exit code " << probe.process.exitCode();
}

// A user's terminal gets information, warnings and errors; debug lines (here the update check's
// ignored failure: the probe has no installed version) only when QT_LOGGING_RULES asks for them.
TEST(Startup, DebugLinesAreOffUnlessTheLoggingRulesAskForThem)
{
    const QByteArray debugLine = "tesmora.update: the update check (ignored): ";
    for (const QString &rules : {QString(), QStringLiteral("tesmora.update.debug=true")}) {
        SCOPED_TRACE(rules.toStdString());
        Probe probe("report_login", {{"QT_LOGGING_RULES", rules}});
        ASSERT_TRUE(probe.waitForErrorOutput("probe: a frame after the text field took the focus", 30000))
            << probe.errorOutput().toStdString();
        const QByteArray err = probe.errorOutput();
        EXPECT_EQ(err.contains(debugLine), !rules.isEmpty()) << err.toStdString();
        EXPECT_TRUE(err.contains("tesmora.player: video render path:")) << "information stays on";
    }
}

TEST(Startup, TheWindowStaysUnmappedUntilTheSplashShowsIt)
{
    // The probe blocks right after mounting the splash: everything of main has run by then.
    Probe probe("hold_splash", {{"TESMORA_PROBE_HOLD_MS", "1500"}});
    QByteArray err;
    ASSERT_TRUE(waitUntil(
        [&] {
            probe.process.waitForReadyRead(10);
            err += probe.process.readAllStandardError();
            return err.contains("probe: holding");
        },
        15000));
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 1000) {
        EXPECT_TRUE(visibleTesmoraWindows().isEmpty()) << "shown " << held.elapsed() << " ms into the hold";
        spinFor(100);
    }
    EXPECT_TRUE(waitUntil([&] { return visibleTesmoraWindows().size() == 1; }, 10000));
}

class StartupFailure : public ::testing::TestWithParam<const char *> {};

TEST_P(StartupFailure, IsLoggedWithItsStackThenEndsTheProcessWithCode1)
{
    const QString point = GetParam();
    Probe probe(point);
    ASSERT_TRUE(probe.process.waitForFinished(20000));
    EXPECT_EQ(probe.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.process.exitCode(), 1);
    const QString log = probe.crashLog();
    const QRegularExpression entry(
        R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?\] \[ERROR\] Exception: injected failure at )" + point
        + R"(\n#0 \S+)");
    EXPECT_TRUE(entry.match(log).hasMatch()) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EachStep, StartupFailure,
                         ::testing::Values("cert", "native_view", "window_manager", "window_prepare"));

TEST(Startup, AQmlErrorIsLoggedAsZavikErrorAndTheProcessGoesOn)
{
    Probe probe("qml_error");
    ASSERT_TRUE(waitUntil([&] { return probe.crashLog().contains("[ZAVIK_ERROR]"); }, 15000))
        << probe.errorOutput().toStdString();
    EXPECT_TRUE(probe.crashLog().contains("ReferenceError: noSuchThing is not defined"));
    EXPECT_TRUE(probe.waitForErrorOutput(kLoopWentOn, 10000)) << probe.errorOutput().toStdString();
    EXPECT_TRUE(probe.running());
    EXPECT_EQ(visibleTesmoraWindows().size(), 1);
}

TEST(Startup, AnErrorEscapingAnEventHandlerIsLoggedAndTheProcessGoesOn)
{
    Probe probe("dispatch_error");
    ASSERT_TRUE(waitUntil([&] { return probe.crashLog().contains("thrown in a handler"); }, 15000))
        << probe.errorOutput().toStdString();
    EXPECT_TRUE(probe.crashLog().contains("[ERROR] Exception: thrown in a handler\n#0 "));
    EXPECT_TRUE(probe.waitForErrorOutput(kLoopWentOn, 10000)) << probe.errorOutput().toStdString();
    EXPECT_TRUE(probe.running());
}

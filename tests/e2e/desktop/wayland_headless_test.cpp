// The program's own main on weston's headless backend: a Wayland compositor with no seat (no
// keyboard, no pointer, no text input). The login page, with its text fields, must come and the
// program must keep running.
#include "support/async.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The child's standard error is gathered in `err`, which the checks search and print when they
// fail.
TEST(WaylandWithoutSeat, TheLoginPageComesAndTheProgramKeepsRunning)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "runs under tests/support/with-weston --headless";
    // Declared before `probe`, so the directory is removed only after the process object is
    // destroyed.
    QTemporaryDir home;
    QProcess probe;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("TESMORA_PROBE", "report_login");
    env.insert("QT_QPA_PLATFORM", "wayland");
    // An inherited value would choose the child's input method plugin, making its text input
    // depend on the machine.
    env.remove("QT_IM_MODULE");
    probe.setProcessEnvironment(env);
    probe.start(TESMORA_PROBE_PATH, {});
    ASSERT_TRUE(probe.waitForStarted());

    QByteArray err;
    // An early exit also ends the wait, sparing the full 30 s, so true alone does not mean the
    // frame came.
    const bool shown = waitUntil(
        [&] {
            probe.waitForReadyRead(10);
            // Appended, since a line may arrive split over two reads.
            err += probe.readAllStandardError();
            return err.contains("probe: a frame after the text field took the focus")
                   || probe.state() == QProcess::NotRunning;
        },
        30000);
    EXPECT_TRUE(shown) << err.toStdString();
    EXPECT_TRUE(err.contains("probe: login page on wayland")) << err.toStdString();
    EXPECT_TRUE(err.contains("probe: a frame after the text field took the focus")) << err.toStdString();
    EXPECT_EQ(probe.state(), QProcess::Running)
        << "exit status " << probe.exitStatus() << ", code " << probe.exitCode() << "\n"
        << err.toStdString();
    EXPECT_TRUE(err.contains("the Wayland compositor has no seat")) << err.toStdString();
    QFile crashLog(home.path() + "/data/tesmora/tesmora/crash_log.txt");
    // The log is opened and read only if this check fails.
    EXPECT_FALSE(crashLog.exists()) << (crashLog.open(QIODevice::ReadOnly) ? crashLog.readAll().toStdString() : "");

    probe.terminate();
    // A child still running 3 s after the polite request is killed.
    if (!probe.waitForFinished(3000))
        probe.kill();
    probe.waitForFinished(3000);
}

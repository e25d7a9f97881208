// The main of every test binary: a private environment first, then a QApplication on the
// offscreen platform (so widget tests run without a display), then GoogleTest.

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

// True when the binary runs outside ctest and made its own private root, which it then removes.
static bool ownRoot = false;

// A "threadsafe" death test runs its statement in a fresh copy of this binary. That copy must
// not wipe the root its parent is still working in: it gets a root of its own inside it.
static bool isDeathTestChild(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0)
            return true;
    return false;
}

static void setUpPrivateEnvironment(bool deathTestChild)
{
    QByteArray root = qgetenv("ZANDREL_TEST_ROOT");
    if (!root.isEmpty() && deathTestChild) {
        root += "/death-test-" + QByteArray::number(::getpid());
        qputenv("ZANDREL_TEST_ROOT", root);
    }
    if (root.isEmpty()) {
        ownRoot = true;
        root = QDir::tempPath().toLocal8Bit() + "/zandrel-test-" + QByteArray::number(::getpid());
        qputenv("ZANDREL_TEST_ROOT", root);
    }
    const QString r = QString::fromLocal8Bit(root);
    QDir(r).removeRecursively();
    for (const char *sub : {"home", "config", "data", "cache", "runtime", "tmp", "localappdata", "appdata"})
        QDir().mkpath(r + QLatin1Char('/') + QLatin1String(sub));
    ::chmod((root + "/runtime").constData(), 0700);
    qputenv("HOME", root + "/home");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    qputenv("TMPDIR", root + "/tmp");
    qputenv("TEMP", root + "/tmp");
    qputenv("LOCALAPPDATA", root + "/localappdata");
    qputenv("APPDATA", root + "/appdata");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// A real message box that a test forgot to script (a delayed message of an earlier test, a
// question nobody expected) would wait for a person for ever on the offscreen platform. One
// that stays open for three seconds is closed with its default answer and reported, so the
// binary goes on instead of running into ctest's timeout.
static void closeForgottenMessageBoxes(QApplication &app)
{
    auto *timer = new QTimer(&app);
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, [] {
        static QPointer<QMessageBox> seen;
        static int ticks = 0;
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box != seen) {
            seen = box;
            ticks = 0;
            return;
        }
        if (++ticks < 3)
            return;
        fprintf(stderr, "testmain: closing a message box nobody answered: %s\n", qPrintable(box->text()));
        box->done(0);
        seen = nullptr;
        ticks = 0;
    });
    timer->start();
}

int main(int argc, char **argv)
{
    setUpPrivateEnvironment(isDeathTestChild(argc, argv));
    QApplication app(argc, argv);
    closeForgottenMessageBoxes(app);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (ownRoot)
        QDir(QString::fromLocal8Bit(qgetenv("ZANDREL_TEST_ROOT"))).removeRecursively();
    return result;
}

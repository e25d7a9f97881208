// Window placement kept in FormInfos.xml: first start, normal and maximised windows, screens
// too small for the stored placement, damaged files and placements taken over from the older
// registry values.

#include "foundation/gui/FormInfo.h"
#include "foundation/gui/FBaseForm.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/Logging_C.h"
#include "platform/LegacyRegistry.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QApplication>
#include <QFileInfo>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The screen area FormInfo sees through the hook; SetUp resets it and tests change it to act as
// smaller or larger screens.
QRect g_area(0, 0, 1920, 1080);
QRect fakeScreen()
{
    return g_area;
}

// Its own per-user folder, registry and screen for each test.
class FormInfoTest : public ::testing::Test
{
protected:
    // Saves the default registry store and the screen hook before replacing them, so TearDown can
    // put both back; each test gets an empty in-memory registry.
    void SetUp() override
    {
        m_previousStore = platform::defaultRegistryStore();
        platform::setDefaultRegistryStore(std::make_shared<platform::MemoryRegistryStore>());
        m_previousScreen = FormInfoScreenAreaHook;
        FormInfoScreenAreaHook = &fakeScreen;
        g_area = QRect(0, 0, 1920, 1080);
    }
    void TearDown() override
    {
        platform::setDefaultRegistryStore(m_previousStore);
        FormInfoScreenAreaHook = m_previousScreen;
    }

    // A window built at its design placement, with its placement component.
    std::unique_ptr<QWidget> window(const QString &name = QStringLiteral("Form1"), QRect design = {100, 50, 400, 300})
    {
        // Builds the widget unshown at its design placement; Load later decides whether a stored
        // placement replaces it.
        auto w = std::make_unique<QWidget>();
        w->setObjectName(name);
        w->move(design.topLeft());
        w->resize(design.size());
        return w;
    }
    TFormInfo *placement(QWidget *w)
    {
        // AppName makes the placement file FormInfos.xml in a PlacementTest folder under
        // LOCALAPPDATA, as dataFile gives it.
        auto *info = new TFormInfo(w);
        info->AppName = QStringLiteral("PlacementTest");
        return info;
    }
    // A window of that name that was closed at this normal placement.
    void closedAt(const QString &name, QRect normal)
    {
        // Load comes first, so on a first start the design placement is stored; the window is then
        // moved and resized and Save stores the given normal placement.
        auto w = window(name);
        TFormInfo *info = placement(w.get());
        info->Load();
        w->move(normal.topLeft());
        w->resize(normal.size());
        info->Save();
    }
    QString dataFile() const { return m_appData + QStringLiteral("/Velmora/PlacementTest/FormInfos.xml"); }

    // m_appData is declared before m_env and so is initialised first, which m_env needs, since it
    // points LOCALAPPDATA at that folder.
    QString m_appData = testenv::makeTempDir(QStringLiteral("appdata"));
    testenv::ScopedEnv m_env{"LOCALAPPDATA", m_appData};

private:
    std::shared_ptr<platform::RegistryStore> m_previousStore;
    TScreenAreaFunc m_previousScreen = nullptr;
};

// Position and size as Left, Top, Width and Height are compared in the placement file.
QRect placementOf(const QWidget *w)
{
    return QRect(w->pos(), w->size());
}

TEST_F(FormInfoTest, FirstStartStoresTheDesignPlacement)
{
    // The first Load with no file writes the design placement under the lower-cased name "form1".
    auto w = window();
    placement(w.get())->Load();
    ASSERT_TRUE(QFileInfo::exists(dataFile()));
    const QString xml = QString::fromUtf8(testenv::readFile(dataFile()));
    EXPECT_TRUE(xml.contains(QStringLiteral("form1"))) << qPrintable(xml);

    // Reads the file back through the serialisation registry by its path relative to the user
    // folder.
    std::unique_ptr<TFormInfos> infos(
        TSerializableObject::CreateFromFileRegistry<TFormInfos>(QStringLiteral("Velmora/PlacementTest/FormInfos.xml"), frftUser));
    TFormInfoData *data = infos->Find(QStringLiteral("form1"));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->WindowsState);
    EXPECT_EQ(QRect(data->Left, data->Top, data->Width, data->Height), QRect(100, 50, 400, 300));
    // The file is written with format version 4.
    EXPECT_EQ(infos->LoadedVersion(), 4);
}

TEST_F(FormInfoTest, NormalPlacementComesBackAndNamesIgnoreCase)
{
    // Stored as "Form1" and loaded as "form1": window names are matched without regard to case.
    closedAt(QStringLiteral("Form1"), QRect(220, 140, 500, 350));

    auto again = window(QStringLiteral("form1"));
    placement(again.get())->Load();
    EXPECT_EQ(placementOf(again.get()), QRect(220, 140, 500, 350));
    EXPECT_FALSE(again->isMaximized());

    // Windows whose component does not load by itself restore it from their creation handler.
    auto third = window(QStringLiteral("form1"));
    TFormInfo *info = placement(third.get());
    // With AutoLoad off, LoadFormPlacement sets it on and loads the placement; a null argument is
    // accepted and does nothing.
    info->AutoLoad = false;
    LoadFormPlacement(info);
    EXPECT_TRUE(info->AutoLoad);
    EXPECT_EQ(placementOf(third.get()), QRect(220, 140, 500, 350));
    LoadFormPlacement(nullptr);
}

TEST_F(FormInfoTest, MaximisedOrMinimisedWindowsOpenMaximisedOverTheEarlierNormalPlacement)
{
    for (Qt::WindowState closedIn : {Qt::WindowMaximized, Qt::WindowMinimized}) {
        SCOPED_TRACE(int(closedIn));
        QFile::remove(dataFile());
        auto w = window();
        TFormInfo *info = placement(w.get());
        info->Load();
        w->move(30, 40);
        w->resize(600, 500);
        // The normal placement is saved first; the second Save, after the state change, must not
        // overwrite it.
        info->Save();
        w->setWindowState(closedIn);
        info->Save();

        auto again = window();
        placement(again.get())->Load();
        // Closed maximised or minimised, the window opens maximised; restoring it brings back the
        // earlier normal placement of 30,40 600×500.
        EXPECT_TRUE(again->isMaximized());
        again->setWindowState(Qt::WindowNoState);
        EXPECT_EQ(placementOf(again.get()), QRect(30, 40, 600, 500));
    }
}

TEST_F(FormInfoTest, PlacementThatDoesNotFitTheScreenIsIgnored)
{
    // 2000 pixels wide does not fit the 1920-pixel screen, so Load keeps the design placement.
    closedAt(QStringLiteral("Form1"), QRect(0, 0, 2000, 700));

    auto again = window();
    placement(again.get())->Load();
    EXPECT_EQ(placementOf(again.get()), QRect(100, 50, 400, 300));

    g_area = QRect(0, 0, 2560, 1440);
    auto wide = window();
    placement(wide.get())->Load();
    // The placement ignored before is still in the file and is applied once the screen is 2560
    // wide.
    EXPECT_EQ(placementOf(wide.get()), QRect(0, 0, 2000, 700));
}

TEST_F(FormInfoTest, DamagedFileIsMovedAsideUnderTheFirstFreeBackupName)
{
    // The log size is taken first so that only lines written by this test are searched.
    const QString log = TLogger::GetLogger()->LogFileName();
    const qint64 logStart = QFileInfo(log).size();
    const QString folder = QFileInfo(dataFile()).absolutePath();
    testenv::writeFile(folder + QStringLiteral("/FormInfos_Backup_0.xml"), "older backup");
    // A cut-off file that cannot be parsed; "_Backup_0" is already taken, so it must go to
    // "_Backup_1".
    testenv::writeFile(dataFile(), "<object classname=\"TFormInfos\"><Forms");

    auto w = window();
    // The window falls back to its design placement, and a fresh file then holds it.
    placement(w.get())->Load();
    EXPECT_EQ(placementOf(w.get()), QRect(100, 50, 400, 300));
    EXPECT_EQ(testenv::readFile(folder + QStringLiteral("/FormInfos_Backup_1.xml")),
              QByteArray("<object classname=\"TFormInfos\"><Forms"));
    EXPECT_EQ(testenv::readFile(folder + QStringLiteral("/FormInfos_Backup_0.xml")), QByteArray("older backup"));
    // A fresh file holds this window's placement.
    std::unique_ptr<TFormInfos> infos(
        TSerializableObject::CreateFromFileRegistry<TFormInfos>(QStringLiteral("Velmora/PlacementTest/FormInfos.xml"), frftUser));
    EXPECT_TRUE(infos->Find(QStringLiteral("form1")));

    const QString added = QString::fromUtf8(testenv::readFile(log).mid(logStart));
    EXPECT_TRUE(added.contains(QStringLiteral("Error loading forminfo from file registry ") + dataFile()
                               + QStringLiteral(". Assuming corrupt and deleting.")))
        << qPrintable(added);
    EXPECT_TRUE(added.contains(QStringLiteral("renamed crashed forminfo from"))) << qPrintable(added);
}

TEST_F(FormInfoTest, OlderDatFileIsTakenOverOnce)
{
    // The saved XML is renamed to FormInfos.dat so Load finds only the older file; it reads it,
    // deletes it and writes FormInfos.xml.
    closedAt(QStringLiteral("Form1"), QRect(10, 20, 400, 300));
    const QString dat = QFileInfo(dataFile()).absolutePath() + QStringLiteral("/FormInfos.dat");
    ASSERT_TRUE(QFile::rename(dataFile(), dat));

    auto again = window();
    placement(again.get())->Load();
    EXPECT_EQ(again->pos(), QPoint(10, 20));
    EXPECT_FALSE(QFileInfo::exists(dat));
    EXPECT_TRUE(QFileInfo::exists(dataFile()));
}

TEST_F(FormInfoTest, RegistryPlacementIsTakenOverAndRemoved)
{
    {
        // Placement values written in the older registry layout, one key per window under the
        // product key.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Velmora\\PlacementTest\\Form1"), true));
        reg.WriteBool(QStringLiteral("WindowState"), true);
        reg.WriteInteger(QStringLiteral("Width"), 640);
        reg.WriteInteger(QStringLiteral("Height"), 480);
        reg.WriteInteger(QStringLiteral("Left"), 15);
        reg.WriteInteger(QStringLiteral("Top"), 25);
        reg.CloseKey();
    }
    auto w = window();
    // Load takes the values over and deletes the window key and the then empty product key; a
    // second Load gets the same placement from the file.
    placement(w.get())->Load();
    EXPECT_EQ(placementOf(w.get()), QRect(15, 25, 640, 480));

    TRegistry reg;
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("Software\\Velmora\\PlacementTest\\Form1")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("Software\\Velmora\\PlacementTest")));
    auto again = window();
    placement(again.get())->Load();
    EXPECT_EQ(placementOf(again.get()), QRect(15, 25, 640, 480));
}

TEST_F(FormInfoTest, RegistryReadingStopsAtTheFirstMissingValueAndKeepsANonEmptyProductKey)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Velmora\\PlacementTest\\Form1"), true));
        reg.WriteBool(QStringLiteral("WindowState"), true);
        reg.WriteInteger(QStringLiteral("Width"), 640);
        // Reading goes in the order WindowState, Width, Height, Left, Top and stops at the first
        // missing value, so Left is never read.
        reg.WriteInteger(QStringLiteral("Left"), 15); // after the missing Height: never read
        reg.CloseKey();
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Velmora\\PlacementTest"), true));
        reg.WriteString(QStringLiteral("Other"), QStringLiteral("kept"));
        reg.CloseKey();
    }
    auto w = window();
    placement(w.get())->Load();
    // Width was read; Height, Left and Top stay 0.
    std::unique_ptr<TFormInfos> infos(
        TSerializableObject::CreateFromFileRegistry<TFormInfos>(QStringLiteral("Velmora/PlacementTest/FormInfos.xml"), frftUser));
    TFormInfoData *data = infos->Find(QStringLiteral("form1"));
    ASSERT_TRUE(data);
    // Only Width was taken over: 640 wide, with Height, Left and Top left at 0.
    EXPECT_EQ(QRect(data->Left, data->Top, data->Width, data->Height), QRect(0, 0, 640, 0));
    TRegistry reg;
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("Software\\Velmora\\PlacementTest\\Form1")));
    // The product key still holds another value, so only the window key is removed.
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("Software\\Velmora\\PlacementTest")));
}

// A frame is moved into the area, and shrunk where it is larger; one that lies inside stays.
TEST(FrameInsideArea, MovesAndShrinksTheFrameIntoTheArea)
{
    // Worked case "beyond its right and bottom": 1100 + 400 = 1500 > 1280 moves x to 880, and 700
    // + 300 = 1000 > 800 moves y to 500; a frame wider than 1280 is shrunk to 1280 and set at x =
    // 0.
    const QRect area(0, 30, 1280, 770); // a panel above
    const struct
    {
        const char *name;
        QRect frame, inside;
    } cases[] = {
        {"inside", {100, 100, 400, 300}, {100, 100, 400, 300}},
        {"filling the area", {0, 30, 1280, 770}, {0, 30, 1280, 770}},
        {"above and left of it", {-50, -20, 400, 300}, {0, 30, 400, 300}},
        {"under the panel", {200, 10, 400, 300}, {200, 30, 400, 300}},
        {"beyond its right and bottom", {1100, 700, 400, 300}, {880, 500, 400, 300}},
        {"wider, at the right", {500, 100, 1500, 300}, {0, 100, 1280, 300}},
        {"larger both ways", {-10, 0, 2000, 1200}, {0, 30, 1280, 770}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FrameInsideArea(c.frame, area), c.inside) << c.name;
}

// A window shows with its whole frame, title bar included, inside the available area, whatever
// its design or kept placement asks; one that fits stays where it is.
TEST_F(FormInfoTest, AShownWindowHasItsWholeFrameInsideTheAvailableArea)
{
    // The available area starts 30 pixels down, so a window placed at y = 0 would have its title
    // bar under the panel.
    g_area = QRect(0, 30, 1024, 738); // a panel above
    const QRect fits(100, 50, 400, 300);
    const struct
    {
        const char *name;
        // A null kept placement means no closedAt call, so Load acts as on a first start.
        QRect design, kept; // a null kept placement: none kept
        TPosition position;
        QRect placed; // null: anywhere inside
    } cases[] = {
        {"fits where it was built", fits, {}, poDefault, fits},
        {"kept placement larger than the screen", fits, {-50, -40, 2000, 1200}, poDefault, fits},
        {"kept client area filling the area", fits, {0, 30, 1024, 738}, poDefault, {}},
        {"built larger than the screen", {0, 0, 1300, 900}, {}, poDefault, {}},
        {"centred and larger than the screen", {0, 0, 1100, 800}, {}, poScreenCenter, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dataFile());
        if (!c.kept.isNull())
            closedAt(QStringLiteral("Placed"), c.kept);
        // The design placement is set after creation and before Load, as window() does for plain
        // widgets.
        std::unique_ptr<TBaseForm> w(CreateForm<TBaseForm>());
        w->setObjectName(QStringLiteral("Placed"));
        w->move(c.design.topLeft());
        w->resize(c.design.size());
        // Load runs before SetPosition and show, so a centred position applies on top of any
        // loaded placement.
        placement(w.get())->Load();
        w->SetPosition(c.position);
        w->show();
        // Events are processed so that frameGeometry, title bar included, reflects the shown
        // window.
        QApplication::processEvents();
        const QRect frame = w->frameGeometry();
        EXPECT_TRUE(g_area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                            << frame.height();
        // Only cases with an exact expectation check the placement; the others require only that
        // the frame lies inside g_area.
        if (!c.placed.isNull())
            EXPECT_EQ(placementOf(w.get()), c.placed);
    }
}

} // namespace

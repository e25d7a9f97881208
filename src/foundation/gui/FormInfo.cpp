#include "foundation/gui/FormInfo.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/LoadStrings.h"
#include "foundation/core/Logging_C.h"
#include "foundation/core/StdRegistry.h"
#include "platform/LegacyRegistry.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include <memory>

namespace {

QRect primaryScreenArea()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

int clampedInto(int start, int length, int areaStart, int areaLength)
{
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

void registerClasses()
{
    static const bool registered = [] {
        RegisterSerializableClass<TFormInfos>();
        RegisterSerializableClass<TFormInfoData>();
        return true;
    }();
    (void)registered;
}

// Registers the classes when the program starts, as files may be read before any window.
const bool g_registered = (registerClasses(), true);

QString windowClassName(const QWidget *w)
{
    if (const auto *form = dynamic_cast<const ITranslatableForm *>(w))
        return form->vclClassName();
    return QString::fromLatin1(w->metaObject()->className());
}

bool isNormal(const QWidget *w)
{
    return !(w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

// The window's state and placement. A stored entry takes the placement only in the normal
// state, so that the last normal placement of a maximised window is kept.
void storeWindow(TFormInfoData &data, const QWidget *w, bool newEntry)
{
    data.WindowsState = isNormal(w);
    if (!data.WindowsState && !newEntry)
        return;
    data.Width = w->width();
    data.Height = w->height();
    data.Left = w->x();
    data.Top = w->y();
}

} // namespace

IPositionedForm::~IPositionedForm() = default;

TScreenAreaFunc FormInfoScreenAreaHook = &primaryScreenArea;

QRect FrameInsideArea(const QRect &frame, const QRect &area)
{
    const QSize size = frame.size().boundedTo(area.size());
    return QRect(QPoint(clampedInto(frame.x(), size.width(), area.x(), area.width()),
                        clampedInto(frame.y(), size.height(), area.y(), area.height())),
                 size);
}

void KeepFrameInsideScreen(QWidget *window)
{
    if (!window || !window->isWindow()
        || (window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        return;
    const QRect area = FormInfoScreenAreaHook();
    if (area.isEmpty())
        return;
    // Margins are known once the window system has framed the window; until then the frame is
    // taken as the client area, and the window is placed again when they arrive. A shown native
    // window is asked where its frame is: the widget's own idea of it may lag behind.
    QWindow *native = window->windowHandle();
    const bool shown = native && native->isVisible();
    const QMargins margins = native ? native->frameMargins() : QMargins();
    const QRect frame(shown ? native->framePosition() : window->pos(), window->size().grownBy(margins));
    const QRect inside = FrameInsideArea(frame, area);
    const QSize client = inside.size().shrunkBy(margins).expandedTo(window->minimumSize());
    if (client != window->size())
        window->resize(client);
    // A window nobody placed is left to the window system: its later resizes then keep the
    // window system's placement, where those of a placed window re-send its place, which is
    // taken as the client area's until the frame is known. A shown window that fits stays put.
    if (inside.topLeft() == frame.topLeft() && (shown || !window->testAttribute(Qt::WA_Moved)))
        return;
    // A native window takes a move or a resize as its client area's place until it is framed;
    // it is the frame's place that is meant (a place given before showing is stated again).
    if (native && (shown || margins.isNull()))
        native->setFramePosition(inside.topLeft());
    else
        window->move(inside.topLeft());
}

// --- TFormInfos ------------------------------------------------------------------------------

TFormInfoData *TFormInfos::Find(const QString &ALowerName) const
{
    for (qsizetype i = 0; i < Forms->Count(); ++i)
        if (Forms->Strings(i) == ALowerName)
            return qobject_cast<TFormInfoData *>(Forms->Objects(i));
    return nullptr;
}

TFormInfoData *TFormInfos::Add(const QString &ALowerName)
{
    TFormInfoData *data = create<TFormInfoData>();
    Forms->AddObject(ALowerName, data);
    data->LinkUnder(this);
    return data;
}

bool TFormInfos::DeleteUnnamed()
{
    // The list has no removal of single entries: it is built again without them.
    QList<QPair<QString, QObject *>> kept;
    QList<QObject *> dropped;
    for (qsizetype i = 0; i < Forms->Count(); ++i) {
        if (Forms->Strings(i).isEmpty())
            dropped.append(Forms->Objects(i));
        else
            kept.append({Forms->Strings(i), Forms->Objects(i)});
    }
    if (dropped.isEmpty())
        return false;
    const bool owns = Forms->OwnsObjects();
    Forms->SetOwnsObjects(false);
    Forms->Clear();
    Forms->SetOwnsObjects(owns);
    for (const auto &entry : std::as_const(kept))
        Forms->AddObject(entry.first, entry.second);
    if (owns)
        qDeleteAll(dropped);
    return true;
}

// --- TFormInfo -------------------------------------------------------------------------------

TFormInfo::TFormInfo(QWidget *AOwner)
    : QObject(AOwner)
    , FOwner(AOwner)
{
    registerClasses();
    if (AOwner)
        FormName = AOwner->objectName();
}

void TFormInfo::Loaded()
{
    if (AutoLoad)
        Load();
}

void TFormInfo::defaultValues()
{
    if (AppName.isEmpty())
        AppName = FormInfoApplicationNameHook();
    if (FormName.isEmpty() && FOwner)
        FormName = FOwner->objectName();
    if (Company.isEmpty())
        Company = QStringLiteral("Velmora");
}

QString TFormInfo::relativeFileName() const
{
    return Company + QLatin1Char('/') + AppName + QStringLiteral("/FormInfos.xml");
}

QString TFormInfo::DataFileName() const
{
    return TSerializableObject::GetRegistryFileName(relativeFileName(), frftUser);
}

TFormInfos *TFormInfo::openDataFile()
{
    defaultValues();
    const QString relative = relativeFileName();
    QString path;
    try {
        path = DataFileName();
        const QString older = QFileInfo(path).dir().filePath(QStringLiteral("FormInfos.dat"));
        if (QFileInfo::exists(older)) {
            if (!QFileInfo::exists(path))
                QFile::copy(older, path);
            QFile::remove(older);
        }
        return TSerializableObject::CreateFromFileRegistry<TFormInfos>(relative, frftUser);
    } catch (const std::exception &e) {
        TLogger *log = TLogger::GetLogger();
        log->logError(QStringLiteral("Error loading forminfo from file registry %s. Assuming corrupt and deleting."),
                      {path}, &e);
        const QFileInfo info(path);
        const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
        QString backup;
        for (int n = 0;; ++n) {
            backup = info.dir().filePath(info.completeBaseName() + QStringLiteral("_Backup_") + QString::number(n) + suffix);
            if (!QFileInfo::exists(backup))
                break;
        }
        if (QFile::rename(path, backup))
            log->logWarning(QStringLiteral("renamed crashed forminfo from \"%s\" to \"%s\""), {path, backup});
        else
            log->logError(QStringLiteral("Cannot rename file registry from %s to %s: "), {path, backup});
        if (QFileInfo::exists(path)) {
            if (QFile::remove(path))
                log->logWarning(QStringLiteral("deleted crashed file registry \"%s\""), {path});
            else
                log->logError(QStringLiteral("Cannot delete file registry %s: "), {path});
        }
        return TSerializableObject::CreateFromFileRegistry<TFormInfos>(relative, frftUser);
    }
}

void TFormInfo::takeOverRegistry(TFormInfoData &data, bool &found)
{
    const QString productKey = QStringLiteral("Software\\") + Company + QLatin1Char('\\') + AppName;
    const QString formKey = productKey + QLatin1Char('\\') + FormName;
    TRegistry registry;
    registry.RootKey = platform::RegistryRoot::CurrentUser;
    found = registry.OpenKey(formKey, false);
    if (!found)
        return;
    try {
        // A value that is missing or of another type ends the reading; what was read stays.
        data.WindowsState = registry.ReadBool(QStringLiteral("WindowState"));
        data.Width = registry.ReadInteger(QStringLiteral("Width"));
        data.Height = registry.ReadInteger(QStringLiteral("Height"));
        data.Left = registry.ReadInteger(QStringLiteral("Left"));
        data.Top = registry.ReadInteger(QStringLiteral("Top"));
    } catch (const ERegistryException &) {
    }
    registry.CloseKey();
}

void TFormInfo::Load()
{
    if (!FOwner)
        return;
    try {
        std::unique_ptr<TFormInfos> infos(openDataFile());
        const QString key = FormName.toLower();
        TFormInfoData *data = nullptr;
        if (infos->LoadedFromFileRegistry()) {
            const bool deleted = infos->DeleteUnnamed();
            data = infos->Find(key);
            if (data && deleted)
                infos->SaveToFileRegistry(smXML, {});
        }
        if (!data) {
            data = infos->Add(key);
            bool fromRegistry = false;
            takeOverRegistry(*data, fromRegistry);
            if (!fromRegistry)
                storeWindow(*data, FOwner, true);
            infos->SaveToFileRegistry(smXML, {});
            if (fromRegistry) {
                const QString productKey = QStringLiteral("Software\\") + Company + QLatin1Char('\\') + AppName;
                TRegistry registry;
                registry.DeleteKey(productKey + QLatin1Char('\\') + FormName);
                if (registry.OpenKey(productKey, false))
                    RegCloseKeyDeleteIfEmpty(registry, true, productKey);
            }
        }

        if (auto *positioned = dynamic_cast<IPositionedForm *>(FOwner)) {
            if (recordSize && recordPosition)
                positioned->SetPosition(DefaultPositionSizeAndPos);
            else if (recordPosition)
                positioned->SetPosition(DefaultPositionNotSizeAndPos);
            else if (recordSize)
                positioned->SetPosition(DefaultPositionSizeAndNotPos);
        }

        // The stored normal placement is applied in both states, so that a window opened
        // maximised goes back to where the user left it when it is restored.
        int top = FOwner->y(), height = FOwner->height(), left = FOwner->x(), width = FOwner->width();
        if (recordSize) {
            width = data->Width;
            height = data->Height;
        }
        if (recordPosition) {
            left = data->Left;
            top = data->Top;
        }
        if (FormInfoScreenAreaHook().contains(QRect(left, top, width, height))) {
            FOwner->move(left, top);
            FOwner->resize(width, height);
        }
        if (data->WindowsState)
            FOwner->setWindowState(FOwner->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
        else
            FOwner->setWindowState((FOwner->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    } catch (const std::exception &e) {
        TLogger::GetLogger()->log(QStringLiteral("Error loading formInfos: "), llError, &e);
        PushMessage(Format(QStringLiteral("Error loading formInfos for %s.%s: %s. Error logged to file."),
                           {windowClassName(FOwner), FOwner->objectName(), rtl::exceptionMessage(e)}),
                    3000);
    }
}

void TFormInfo::Save()
{
    if (!FOwner)
        return;
    try {
        std::unique_ptr<TFormInfos> infos(openDataFile());
        const QString key = FormName.toLower();
        TFormInfoData *data = infos->Find(key);
        if (!data)
            data = infos->Add(key);
        storeWindow(*data, FOwner, false);
        infos->SaveToFileRegistry(smXML, {});
    } catch (const std::exception &e) {
        TLogger::GetLogger()->log(QStringLiteral("Error saving formInfos: "), llError, &e);
    }
}

void LoadFormPlacement(TFormInfo *formInfo)
{
    if (!formInfo)
        return;
    formInfo->AutoLoad = true;
    formInfo->Load();
}

#pragma once
// Window placement kept between runs. A window holds a TFormInfo; Load restores the window's
// size, position and maximised state, Save stores them. Every window of an application shares
// one data file in the per-user data folder, <Company>/<AppName>/FormInfos.xml, keyed by the
// lower-case form name ("Form1" and "form1" share an entry). Placements of older versions
// (a FormInfos.dat beside it, or registry values) are taken over once and then removed.
//
// The data file is read and written whole by every Load and Save; nothing stays in memory.

#include "foundation/core/Serializable.h"
#include "foundation/core/SerializableLists.h"

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

// How a window is placed when it is first shown, for what its placement does not restore.
enum TPosition {
    poDesigned,        // where and as large as it was built
    poDefault,         // the window system chooses size and position
    poDefaultPosOnly,  // the window system chooses the position
    poDefaultSizeOnly, // the window system chooses the size
    poScreenCenter,    // centred on the primary screen
};

// A window that takes a position mode (TBaseForm). Other windows ignore the mode.
class IPositionedForm
{
public:
    virtual ~IPositionedForm();
    virtual void SetPosition(TPosition APosition) = 0;
};

// The stored placement of one window.
class TFormInfoData : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(bool WindowsState MEMBER WindowsState)
    Q_PROPERTY(int Height MEMBER Height)
    Q_PROPERTY(int Width MEMBER Width)
    Q_PROPERTY(int Top MEMBER Top)
    Q_PROPERTY(int Left MEMBER Left)
public:
    Q_INVOKABLE explicit TFormInfoData(QObject *AOwner = nullptr) : TSerializableObject(AOwner) {}

    bool WindowsState = true; // normal state when stored; false: maximised or minimised
    int Height = 0;           // the last normal placement
    int Width = 0;
    int Top = 0;
    int Left = 0;
};

// The data file: lower-case form names, each with its TFormInfoData (owned).
class TFormInfos : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(TStringList *Forms MEMBER Forms)
public:
    Q_INVOKABLE explicit TFormInfos(QObject *AOwner = nullptr) : TSerializableObject(AOwner) {}

    // The entry of a lower-case name, or null.
    TFormInfoData *Find(const QString &ALowerName) const;
    // A new entry under a lower-case name, linked under this object.
    TFormInfoData *Add(const QString &ALowerName);
    // Removes the entries without a name; true when there were any.
    bool DeleteUnnamed();

    TStringList *Forms = nullptr;
};

// The area windows are placed in: the primary screen's available area (without the desktop's
// panels and docks); tests replace it.
using TScreenAreaFunc = QRect (*)();
extern TScreenAreaFunc FormInfoScreenAreaHook;

// A window frame moved, and shrunk where it is larger, so that it lies inside area.
QRect FrameInsideArea(const QRect &frame, const QRect &area);

// Moves a top-level window, and shrinks it where it is larger, so that its frame (title bar
// included) lies inside the screen's available area; never below the window's minimum size. A
// maximised, minimised or full-screen window is left to the window system.
void KeepFrameInsideScreen(QWidget *window);

class TFormInfo : public QObject
{
    Q_OBJECT
public:
    // AOwner is the window whose placement this component keeps; it owns the component.
    explicit TFormInfo(QWidget *AOwner);

    bool AutoLoad = true;
    QString Company = QStringLiteral("Velmora");
    QString AppName;  // empty: the application name of the placement store
    QString FormName; // empty: the owner window's object name
    bool recordSize = true;
    bool recordPosition = true;
    TPosition DefaultPositionSizeAndPos = poDefault;
    TPosition DefaultPositionNotSizeAndPos = poDefaultSizeOnly;
    TPosition DefaultPositionSizeAndNotPos = poDefaultPosOnly;

    // The window has been built: restores the placement when AutoLoad is set.
    void Loaded();
    // Fills the empty names with their defaults.
    void defaultValues();
    // Restores the window's placement. Errors are logged and shown to the user later; they
    // never leave this call.
    void Load();
    // Stores the window's placement. Errors are only logged.
    void Save();

    // The data file's full path (after defaultValues).
    QString DataFileName() const;

private:
    QString relativeFileName() const;
    // Fills the empty names, then reads the data file; a file that cannot be read is moved aside and an empty one
    // takes its place. The caller owns the result.
    TFormInfos *openDataFile();
    void takeOverRegistry(TFormInfoData &data, bool &found);

    QWidget *FOwner;
};

// Sets the placement component's AutoLoad and restores the window's placement with it.
void LoadFormPlacement(TFormInfo *formInfo);

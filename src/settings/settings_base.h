#pragma once
// The root of the settings classes: the settings file (name resolution, loading in every
// layout, saving the current one), the numbered element names of the older layout, the log
// level a file carries and the application identity the class stands for.

#include "foundation/core/Logging_C.h"
#include "foundation/core/Serializable.h"
#include "foundation/core/ZqApplication.h"

#include <QString>

class QIODevice;

// Renames a file that could not be read to its name + ".damaged" (replacing an older one),
// logged; returns that name. A file that cannot be moved stays where it is.
QString MoveDamagedFileAside(const QString &fileName);

class TSettingsBase : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(int Version MEMBER Version)
    Q_PROPERTY(TSettingsLogLevel LogLevel READ getLogLevel WRITE setLogLevel)

public:
    // The process-wide log level as files store it (by name: "llNone", "llDebug", ...).
    enum TSettingsLogLevel { llNone, llError, llWarn, llInfo, llDebug, llFullDebug, llDisabled, llAll };
    Q_ENUM(TSettingsLogLevel)

    // defaultExtension: the extension of the default settings file (".zdx" for the product).
    explicit TSettingsBase(const QString &defaultExtension = QString());
    ~TSettingsBase() override;

    int Version = 0; // read from an older file; otherwise carried unchanged

    // Reading gives the process-wide level. Writing sets it, except while the object is made
    // (its registered default llNone) and while a level given on the command line governs
    // (CommandLineLogLevel): a loaded file or a copy changes nothing then.
    TSettingsLogLevel getLogLevel() const;
    void setLogLevel(TSettingsLogLevel level);
    // The user's choice in the window: sets the level, also over the command line's.
    void chooseLogLevel(TSettingsLogLevel level);
    void afterConstruction() override;

    // The full name of the file last loaded or saved; empty for an untitled document.
    QString current_filename() const { return FCurrentFileName; }
    QString defaultExtension() const { return FDefaultExtension; }

    // --- identity ----------------------------------------------------------------------
    virtual TVelmoraApplication ThisApplicationID() const { return zqaCurrent; }
    TVelmoraApplication ActualApplicationID(TVelmoraApplication id) const;
    // 0: the running application; 1 to 10 that id's folder name; 11 the name of 10.
    // Raises "Not implemented: <id>" for any other id.
    QString GetAppNameFor(int id) const;

    // --- files -------------------------------------------------------------------------
    // The requested name, or for an empty one the default settings file in the user's
    // folder ("settings" + the default extension), copied there first from the current
    // folder when only that one has it.
    virtual QString GetCurrentFileName(const QString &name);
    // Called when the file to load does not exist, before the values are saved there.
    virtual void initDefaults() {}
    // Loads the file in whichever layout it has. When reading fails the object is left as
    // it was and the error is raised.
    virtual void loadFromFile(const QString &name);
    // Writes the current layout (owner-only, replacing the file in one step).
    virtual void saveToFile(const QString &name);
    // The older numbered-element layout: reads the elements under the root.
    virtual void loadXMLHeader(xml::Element *root);
    // Called before an XML file is read.
    virtual void clearBeforeLoad() {}
    // loadFromFile with the default settings file, then the document is untitled. A default
    // file that cannot be loaded is moved aside (MoveDamagedFileAside), the error shown (only
    // logged when unattended), and the defaults are used.
    void LoadUntitled();

    // --- the numbered element names of the older layout ---------------------------------
    // Raises "Invalid str(<number>)" for a number no class in the chain knows.
    virtual QString str(int number) const { return baseStr(number); }
    // The class's own table, passing unknown numbers to the parent's.
    static QString baseStr(int number);

    // --- checks before a run -----------------------------------------------------------
    virtual void validate(bool interactive) {}

    // The settings format version of the class.
    virtual int thisVersion() const = 0;

    // --- install folders (FileRegistry.cpp) --------------------------------------------
    // The install folder of an application (0: the running one), with a trailing "/".
    static QString getAppPathRegistry(TVelmoraApplication id);
    static bool IsInstallFolder(TVelmoraApplication id, const QString &folder);

    QString GetHeaderComment() const override;

protected:
    // The older binary component stream: the class's own values of its defined property.
    // This class knows none; TSettings reads them.
    virtual void readComponentStream(QIODevice &stream);
    // Takes over every persistent value of a settings object of the same class that a load
    // has filled (search lines included).
    virtual void takeLoadedValues(TSettingsBase *loaded);
    // An XML settings file has just been parsed, before its values are read.
    virtual void xmlParsed(xml::Element *root) {}

    // A value that holds a web address with its password (a library's start folder or list
    // of files) is written in the serialiser's wrapped obscured form, and such a value is read
    // back as it was; a plain value, credentials and all, still loads.
    QString ConvertRttiXmlSaveValue(TSerializableObjectProperty *AProperty, const QString &AValue) override;
    QString ConvertRttiXmlLoadValue(TSerializableObjectProperty *AProperty, const QString &AValue) override;

private:
    void loadInto(const QString &fileName);
    // The layout of a file that is not a component stream; a file of no settings layout
    // raises an error that names it.
    static TSerializationMode settingsFileMode(const QString &fileName);

    QString FDefaultExtension;
    QString FCurrentFileName;
    bool FLogLevelApplies = false; // set once the object is made
};

using TSettingsBaseClass = TSerializableObjectClass;

#include "settings/settings_base.h"

#include "foundation/core/CommonUtils.h"
#include "foundation/core/DataFileLocator.h"
#include "foundation/core/LoadStrings.h"
#include "foundation/core/Logging_C.h"
#include "foundation/core/Obscure.h"
#include "foundation/core/SerializableLog.h"
#include "foundation/core/SerializableValues.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/logging.h"
#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/XmlDocument.h"
#include "platform/AtomicWrite.h"
#include "platform/Paths.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "settings/SettingsOlderXml.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using serial::logDebug;
using serial::logError;
using serial::maskCredentials;

TSettingsBase::TSettingsBase(const QString &defaultExtension) : FDefaultExtension(defaultExtension)
{
    SetDefaultPropValue(QStringLiteral("LogLevel"), int(llNone));
}

TSettingsBase::~TSettingsBase() = default;

TSettingsBase::TSettingsLogLevel TSettingsBase::getLogLevel() const
{
    return TSettingsLogLevel(GetLogLevel());
}

void TSettingsBase::setLogLevel(TSettingsLogLevel level)
{
    // The registered default is not applied when the object is made: a level given on the
    // command line holds until a file or the user sets another.
    if (!FLogLevelApplies)
        return;
    // "-debug" and "-loglevel=" hold for the whole run: a file does not turn them off.
    if (const std::optional<TLogLevel> given = CommandLineLogLevel()) {
        if (TLogLevel(level) != *given && serial::logDebugEnabled())
            logDebug(Format(QStringLiteral("Log level %s of the settings not applied: the command line set %s"),
                            {LogLevelName(TLogLevel(level)), LogLevelName(*given)}));
        return;
    }
    SetLogLevel(TLogLevel(level));
}

void TSettingsBase::chooseLogLevel(TSettingsLogLevel level)
{
    ForgetCommandLineLogLevel();
    setLogLevel(level);
}

void TSettingsBase::afterConstruction()
{
    TSerializableObject::afterConstruction();
    FLogLevelApplies = true;
}

TVelmoraApplication TSettingsBase::ActualApplicationID(TVelmoraApplication id) const
{
    return id == zqaCurrent ? ThisApplicationID() : id;
}

QString TSettingsBase::GetAppNameFor(int id) const
{
    if (id == 0)
        return AppFolderName(zqaCurrent);
    if (id >= 1 && id <= 10)
        return AppFolderName(TVelmoraApplication(id));
    if (id == 11)
        return AppFolderName(TVelmoraApplication(10));
    throw Exception(QStringLiteral("Not implemented: ") + QString::number(id));
}

QString TSettingsBase::baseStr(int number)
{
    switch (number) {
    case 16: return QStringLiteral("RecentFiles");
    case 17: return QStringLiteral("Language");
    case 19: return QStringLiteral("ShowTips");
    case 20: return QStringLiteral("CurrentTip");
    case 21: return QStringLiteral("FileType");
    case 27: return QStringLiteral("BlockId");
    case 42: return QStringLiteral("Version");
    case 83: return QStringLiteral("PasswordEncrypted");
    default: throw Exception(QStringLiteral("Invalid str(") + QString::number(number) + QStringLiteral(")"));
    }
}

QString TSettingsBase::GetHeaderComment() const
{
    const QString version = QCoreApplication::applicationVersion();
    return QStringLiteral("Velmora Zandrel settings file") + (version.isEmpty() ? QString() : QStringLiteral(", version ") + version);
}

// ---- files

namespace {

// Bigger than any settings file this program writes (thousands of search lines take a few
// megabytes): anything larger is refused before it is read into memory.
constexpr qint64 kMaxSettingsFileSize = 32 * 1024 * 1024;

// The user's folder, where the samples and languages are: the application information's
// when it exists, else the same place made from the documents folder.
QString userFolder()
{
    if (TAppInfo *info = AppInfoExists())
        return info->userFolder();
    return TAppInfo::myDocuments() + GetCompanyNameHook() + u'/' + GetApplicationNameHook() + u'/';
}

// Earlier versions kept the default settings file in the data folder: it moves to the user's
// folder once, unless the user's folder already has one.
void moveFromTheDataFolder(const QString &fileName, const QString &userFile)
{
    QString oldFile;
    try {
        oldFile = GetAppDataFolder() + fileName;
    } catch (const std::exception &) {
        return; // no data folder known: nothing was ever kept there
    }
    if (!QFileInfo(oldFile).isFile() || QFileInfo::exists(userFile))
        return;
    QDir().mkpath(QFileInfo(userFile).absolutePath());
    if (QFile::rename(oldFile, userFile) || (QFile::copy(oldFile, userFile) && QFile::remove(oldFile)))
        TLogger::GetLogger()->logInfo(Format(QStringLiteral("Moved the default settings file from \"%s\" to \"%s\""),
                               {maskCredentials(oldFile), maskCredentials(userFile)}));
    else
        logError(Format(QStringLiteral("Cannot move the default settings file from \"%s\" to \"%s\""),
                        {maskCredentials(oldFile), maskCredentials(userFile)}));
}

} // namespace

QString TSettingsBase::GetCurrentFileName(const QString &name)
{
    QString result = name;
    if (result.isEmpty()) {
        const QString fileName = QStringLiteral("settings") + FDefaultExtension;
        const QString userFile = userFolder() + fileName;
        moveFromTheDataFolder(fileName, userFile);
        const QString localFile = QDir::current().absoluteFilePath(fileName);
        if (QFileInfo(localFile).isFile() && !QFileInfo::exists(userFile)) {
            QDir().mkpath(QFileInfo(userFile).absolutePath());
            QFile::copy(localFile, userFile);
        }
        result = userFile;
    }
    if (serial::logDebugEnabled())
        logDebug(Format(QStringLiteral("GetCurrentFileName for \"%s\" returning \"%s\""),
                        {maskCredentials(name), maskCredentials(result)}));
    return result;
}

void TSettingsBase::LoadUntitled()
{
    try {
        loadFromFile(QString());
    } catch (const std::exception &e) {
        // A damaged default file (a crash while writing, a hand edit) must not keep the
        // program from starting: it is kept aside for the user, and the defaults take over.
        const QString fileName = GetCurrentFileName(QString());
        const QString aside = MoveDamagedFileAside(fileName);
        ShowErrorMessage(Format(QStringLiteral("The default settings file \"%s\" could not be loaded: %s\r\n"
                                               "It was kept as \"%s\"; the default settings are used."),
                                {fileName, rtl::exceptionMessage(e), aside}),
                         false);
        loadFromFile(QString());
    }
    FCurrentFileName.clear();
}

QString MoveDamagedFileAside(const QString &fileName)
{
    const QString aside = fileName + QStringLiteral(".damaged");
    QFile::remove(aside);
    if (QFile::rename(fileName, aside)) {
        logError(Format(QStringLiteral("Moved the damaged file \"%s\" aside to \"%s\""),
                        {maskCredentials(fileName), maskCredentials(aside)}));
    } else {
        // A file that cannot be moved (a folder in its place, say) is left alone; starting
        // with defaults must not depend on it.
        logError(Format(QStringLiteral("Cannot move the damaged file \"%s\" aside"), {maskCredentials(fileName)}));
    }
    return aside;
}

void TSettingsBase::loadFromFile(const QString &name)
{
    const QString fileName = GetCurrentFileName(name);
    if (serial::logDebugEnabled())
        logDebug(Format(QStringLiteral("Loading from file \"%s\" as \"%s\""),
                        {maskCredentials(name), maskCredentials(fileName)}));
    if (!QFileInfo::exists(fileName)) {
        initDefaults();
        saveToFile(fileName);
        FCurrentFileName = fileName;
        return;
    }
    // Read into a fresh object of this class, so that a file that fails half-way leaves
    // this one as it was.
    std::unique_ptr<QObject> made(metaObject()->newInstance());
    auto *loaded = qobject_cast<TSettingsBase *>(made.get());
    if (!loaded)
        throw Exception(ClassName() + QStringLiteral(" cannot be made for loading"));
    loaded->FDefaultExtension = FDefaultExtension;
    loaded->afterConstruction();
    // The file's level is applied while it is read (the level is the process's, not the
    // object's); a file that fails puts the level in force back.
    const TLogLevel levelBefore = GetLogLevel();
    try {
        loaded->loadInto(fileName);
    } catch (...) {
        if (GetLogLevel() != levelBefore)
            SetLogLevel(levelBefore);
        throw;
    }
    takeLoadedValues(loaded);
    FCurrentFileName = fileName;
}

void TSettingsBase::loadInto(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile())
        throw EFOpenError(QStringLiteral("Cannot open file \"") + fileName + QStringLiteral("\". It is not a file."), 0);
    if (info.size() > kMaxSettingsFileSize)
        throw Exception(Format(QStringLiteral("\"%s\" is no settings file: it is larger than %d MB"),
                               {fileName, int(kMaxSettingsFileSize / (1024 * 1024))}));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"") + fileName + QStringLiteral("\". ") + file.errorString(), 0);
    const QByteArray head = file.peek(10);
    if (head.left(3).toUpper() == "TPF") {
        readComponentStream(file);
        return;
    }
    file.close();
    const TSerializationMode mode = settingsFileMode(fileName);
    if (mode != smOldXML && mode != smUnknownXML) {
        LoadFromFile(fileName);
        return;
    }
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"") + fileName + QStringLiteral("\". ") + file.errorString(), 0);
    xml::Document doc;
    const xml::ParseResult parsed = doc.parse(file.readAll());
    if (!parsed || !doc.root())
        throw Exception(parsed.description() + QStringLiteral(" in file ") + fileName);
    clearBeforeLoad();
    xmlParsed(doc.root());
    const QString useRtti = doc.root()->attribute(QStringLiteral("UseRTTI"));
    if (serial::isBoolText(useRtti) && serial::textToBool(useRtti))
        LoadFromXML(doc.root());
    else
        loadXMLHeader(doc.root());
}

QString TSettingsBase::ConvertRttiXmlSaveValue(TSerializableObjectProperty *AProperty, const QString &AValue)
{
    const QString value = TSerializableObject::ConvertRttiXmlSaveValue(AProperty, AValue);
    // A value that holds an address with its password (found as the logs' credential remover
    // finds it, also one typed with "/" or blanks) is kept obscured.
    return HoldsUrlPassword(value) ? WrapObscured(value) : value;
}

QString TSettingsBase::ConvertRttiXmlLoadValue(TSerializableObjectProperty *AProperty, const QString &AValue)
{
    QString value;
    if (UnwrapObscured(AValue, value))
        return value;
    return TSerializableObject::ConvertRttiXmlLoadValue(AProperty, AValue);
}

TSerializationMode TSettingsBase::settingsFileMode(const QString &fileName)
{
    // The format detector names the first byte of anything it does not know ("t = 116"),
    // which tells a person nothing about the file they chose.
    const auto notASettingsFile = [&fileName] {
        const TAppInfo *info = AppInfoExists();
        return Exception(TranslateFmt(61015, QStringLiteral("\"%s\" is not a settings file that %s can read"),
                                      {fileName, info ? info->programName : QStringLiteral("Zandrel")}));
    };
    TSerializationMode mode;
    try {
        mode = DetectSerializationMode(fileName);
    } catch (const EFOpenError &) {
        throw;
    } catch (const Exception &) {
        throw notASettingsFile();
    }
    if (mode == smIni)
        throw notASettingsFile();
    return mode;
}

void TSettingsBase::takeLoadedValues(TSettingsBase *loaded)
{
    for (int i = 0; i < AllPropertyCount(); ++i) {
        TSerializableObjectProperty *p = GetAllProperty(i);
        if (p->isPublished() && IsSimpleValueType(p->ValueType))
            p->PropInfo.write(this, p->PropInfo.read(loaded));
    }
}

void TSettingsBase::readComponentStream(QIODevice &stream)
{
    throw Exception(ClassName() + QStringLiteral(" cannot read a component stream"));
}

void TSettingsBase::loadXMLHeader(xml::Element *root)
{
    Version = readXmlInteger(root, str(42), 0);
}

void TSettingsBase::saveToFile(const QString &name)
{
    const QString fileName = GetCurrentFileName(name);
    xml::Document doc;
    doc.appendRoot(std::make_unique<xml::Node>(xml::Node::Kind::Declaration,
                                               QStringLiteral("xml version=\"1.0\" encoding=\"UTF-8\"")));
    doc.appendRoot(std::make_unique<xml::Node>(xml::Node::Kind::Comment, GetHeaderComment()));
    xml::Element *root = doc.setRoot(QStringLiteral("settings"));
    root->setAttribute(QStringLiteral("UseRTTI"), QStringLiteral("True"));
    SaveToRttiXml(root);
    const QByteArray bytes = doc.toUtf8();

    const QString folder = QFileInfo(fileName).absolutePath();
    try {
        if (!QDir().mkpath(folder))
            logError(QStringLiteral("Cannot force directories for: ") + maskCredentials(folder));
    } catch (const std::exception &e) {
        logError(QStringLiteral("Cannot force directories for: ") + maskCredentials(folder) + QStringLiteral(" ")
                 + rtl::exceptionMessage(e));
    }
    try {
        // Settings files hold the workbook passwords: only their owner may read them.
        QString error;
        if (!platform::writeFileAtomically(fileName, bytes, &error,
                                           QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw EFCreateError(QStringLiteral("Cannot create file \"") + fileName + QStringLiteral("\". ") + error,
                                0);
    } catch (const std::exception &e) {
        logError(QStringLiteral("Cannot save settings to: ") + maskCredentials(fileName) + QStringLiteral(" ")
                 + rtl::exceptionMessage(e));
        TLogger::GetLogger()->logFileDetails(fileName, ::llError);
        throw;
    }
    FCurrentFileName = fileName;
}

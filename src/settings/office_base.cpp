/*
 * Gathers the office-tool options shared by the settings classes: the constructor registers
 * defaults by property name, afterConstruction gives four properties their numbered element names,
 * and loadXMLHeader fills every field from an older-layout XML root. Each element name comes from
 * the virtual str(), so the most derived class's table decides it, falling back through officeStr
 * to baseStr, which throws for an unknown number.
 */
#include "settings/office_base.h"

#include "foundation/core/XmlDocument.h"
#include "platform/Paths.h"
#include "settings/SettingsOlderXml.h"
#include "settings/SettingsSharePoint.h"

TOfficeBase::TOfficeBase(const QString &defaultExtension) : TSettingsBase(defaultExtension)
{
    // This is the same fallback that loadXMLHeader uses when the StartFolder element is missing.
    SetDefaultPropValue(QStringLiteral("StartFolder"), platform::documentsPath());
    SetDefaultPropValue(QStringLiteral("DefaultFileType"), QStringLiteral("*.*"));
    SetDefaultPropValue(QStringLiteral("Search_Subdir"), true);
    SetDefaultPropValue(QStringLiteral("ScanForFiles"), true);
    // These defaults repeat the header's member initializers and loadXMLHeader's fallbacks (true,
    // 100, true, true, 65535), so a changed default has to change in all three places.
    SetDefaultPropValue(QStringLiteral("Backup"), true);
    SetDefaultPropValue(QStringLiteral("ISOIncrement"), QStringLiteral("0.1"));
    SetDefaultPropValue(QStringLiteral("RestartDocCount"), 100);
    SetDefaultPropValue(QStringLiteral("SkipIfIdentical"), true);
    SetDefaultPropValue(QStringLiteral("DisableAddins"), true);
    SetDefaultPropValue(QStringLiteral("ReplaceHighlightColor"), 65535);
}

TOfficeBase::~TOfficeBase() = default;

void TOfficeBase::afterConstruction()
{
    // The stored names come from the table of the object's own class, which a constructor
    // cannot ask yet.
    const std::pair<const char *, int> storedNames[] = {
        {"Search_Subdir", 5}, {"EditFromFileName", 25}, {"Match_Case", 8}, {"Whole_Word", 11}};
    // Under TSettings, str(11) resolves through productStr to "EntireCell" instead of officeStr's
    // "WholeWord", while str(5) falls through listStr to "IncludeSubdirs".
    for (const auto &[property, number] : storedNames)
        SetPersistName(QLatin1String(property), str(number));
    // Runs last, because TSettingsBase::afterConstruction is what lets later setLogLevel calls
    // take effect.
    TSettingsBase::afterConstruction();
}

void TOfficeBase::setDefaultFileType(const QString &value)
{
    // setDefaultFileType("") stores "*.*" and registers it as FileType's default as well.
    FDefaultFileType = value.isEmpty() ? QStringLiteral("*.*") : value;
    SetDefaultPropValue(QStringLiteral("FileType"), FDefaultFileType);
}

QString TOfficeBase::ActualStartFolder()
{
    ISettingsSharePoint &sharePoint = SettingsSharePoint();
    // Any other value, including a folder that does not exist, is returned as stored.
    if (sharePoint.isSharePointAddress(FStartFolder))
        return sharePoint.actualFolder(FStartFolder);
    return FStartFolder;
}

QString TOfficeBase::officeStr(int number)
{
    // Unlisted numbers go to baseStr, so officeStr(21) yields "FileType"; 42 is answered here and
    // never reaches baseStr's own entry for 42.
    switch (number) {
    case 2: return QStringLiteral("StartFolder");
    case 5: return QStringLiteral("IncludeSubdirs");
    case 8: return QStringLiteral("MatchCase");
    case 11: return QStringLiteral("WholeWord");
    case 12: return QStringLiteral("SearchType");
    case 14: return QStringLiteral("LookInType");
    case 22: return QStringLiteral("RetainFileDates");
    case 23: return QStringLiteral("Ranges");
    case 24: return QStringLiteral("Password");
    case 25: return QStringLiteral("FromFilename");
    case 26: return QStringLiteral("CheckFromFile");
    case 29: return QStringLiteral("ListFilename");
    case 30: return QStringLiteral("ScanForFiles");
    case 31: return QStringLiteral("Backup");
    case 33: return QStringLiteral("UnprotectPassword");
    case 36: return QStringLiteral("FindWhat");
    case 37: return QStringLiteral("ReplaceWith");
    case 39: return QStringLiteral("ISOName");
    case 40: return QStringLiteral("ISOIncrement");
    case 41: return QStringLiteral("RestartDocCount");
    case 42: return QStringLiteral("AllowAlerts");
    case 43: return QStringLiteral("AppVersion");
    case 44: return QStringLiteral("AutoKillSeconds");
    case 45: return QStringLiteral("ExeLocation");
    case 46: return QStringLiteral("ListOfFiles");
    case 47: return QStringLiteral("FileMode");
    case 48: return QStringLiteral("LongestFirst");
    case 49: return QStringLiteral("HalfWidth");
    case 51: return QStringLiteral("UpdateFieldCodes");
    case 70: return QStringLiteral("Prompt");
    case 74: return QStringLiteral("MatchByte");
    case 75: return QStringLiteral("ReadOnly");
    case 76: return QStringLiteral("Highlight");
    case 77: return QStringLiteral("LinkReport");
    case 78: return QStringLiteral("ProcessHidden");
    case 79: return QStringLiteral("KeepVisible");
    case 80: return QStringLiteral("skipIfIdentical");
    case 81: return QStringLiteral("acceptRevisions");
    case 82: return QStringLiteral("restartFilename");
    case 84: return QStringLiteral("disableAddins");
    case 85: return QStringLiteral("preventOverlap");
    case 86: return QStringLiteral("replaceHighlightColor");
    case 87: return QStringLiteral("RetainLastAccess");
    case 88: return QStringLiteral("StartDate");
    case 89: return QStringLiteral("StartTime");
    case 90: return QStringLiteral("EndDate");
    case 91: return QStringLiteral("EndTime");
    case 92: return QStringLiteral("HasStartDate");
    case 93: return QStringLiteral("HasStartTime");
    case 94: return QStringLiteral("HasEndDate");
    case 95: return QStringLiteral("HasEndTime");
    default: return baseStr(number);
    }
}

void TOfficeBase::loadXMLHeader(xml::Element *root)
{
    TSettingsBase::loadXMLHeader(root);
    setStartFolder(readXmlString(root, str(2), platform::documentsPath()));
    // FileType falls back to FDefaultFileType, so an empty default type is filled in first;
    // otherwise a missing FileType element would read as empty.
    if (FDefaultFileType.isEmpty())
        setDefaultFileType(QStringLiteral("*.*"));
    FileType = readXmlString(root, str(21), FDefaultFileType);
    Search_Subdir = readXmlBoolean(root, str(5), true);
    RetainFileDates = readXmlBoolean(root, str(22), false);
    Password = readXmlString(root, str(24));
    UnprotectPassword = readXmlString(root, str(33));
    // When the PasswordEncrypted element (str(83)) is true, both passwords were stored obscured
    // and are turned back into plain text; when it is absent or false, they are taken as written.
    if (readXmlBoolean(root, str(83), false)) {
        Password = unobscureOlderPassword(Password);
        UnprotectPassword = unobscureOlderPassword(UnprotectPassword);
    }
    // FileMode falls back on the older ScanForFiles flag: with no FileMode element, ScanForFiles
    // false gives 1 (the list file), and true or absent gives 0; a FileMode element wins either
    // way.
    const bool scanForFiles = readXmlBoolean(root, str(30), true);
    FileMode = readXmlInteger(root, str(47), scanForFiles ? 0 : 1);
    CheckFromFile = readXmlBoolean(root, str(26), false);
    EditFromFileName = readXmlString(root, str(25));
    ListFileName = readXmlString(root, str(29));
    ListOfFiles = readXmlString(root, str(46));
    Backup = readXmlBoolean(root, str(31), true);
    ISOName = readXmlString(root, str(39));
    ISOIncrement = readXmlString(root, str(40), QStringLiteral("0.1"));
    RestartDocCount = readXmlInteger(root, str(41), 100);
    AllowAlerts = readXmlBoolean(root, QStringLiteral("AllowAlerts"), false);
    AppVersion = readXmlInteger(root, str(43), 0);
    AutoKillSeconds = readXmlInteger(root, str(44), 0);
    ExeLocation = readXmlString(root, str(45));
    Ranges = readXmlRanges(root);
    Match_Case = readXmlBoolean(root, str(8), false);
    // Read by the literal name "EntireCell" rather than str(11), so this element does not follow
    // the class's table.
    Whole_Word = readXmlBoolean(root, QStringLiteral("EntireCell"), false);
    LongestFirst = readXmlBoolean(root, str(48), false);
    SearchType = readXmlInteger(root, str(12), 0);
    Prompt = readXmlBoolean(root, str(70), false);
    MatchByte = readXmlBoolean(root, str(74), false);
    ReadOnly = readXmlBoolean(root, str(75), false);
    Highlight = readXmlInteger(root, str(76), 0);
    LinkReport = readXmlBoolean(root, str(77), false);
    KeepVisible = readXmlBoolean(root, str(79), false);
    SkipIfIdentical = readXmlBoolean(root, str(80), true);
    AcceptRevisions = readXmlBoolean(root, str(81), false);
    // Goes through the setter, so the name is stored trimmed.
    setRestartFileName(readXmlString(root, str(82)));
    DisableAddins = readXmlBoolean(root, str(84), true);
    PreventOverlap = readXmlBoolean(root, str(85), false);
    ReplaceHighlightColor = readXmlInteger(root, str(86), 65535);
    RetainLastAccess = readXmlBoolean(root, str(87), false);
    // Each value and its Has flag come from separate elements with independent fallbacks (0 and
    // false), so a file may carry one without the other.
    StartDate = readXmlFloat(root, str(88), 0);
    HasStartDate = readXmlBoolean(root, str(92), false);
    StartTime = readXmlFloat(root, str(89), 0);
    HasStartTime = readXmlBoolean(root, str(93), false);
    EndDate = readXmlFloat(root, str(90), 0);
    HasEndDate = readXmlBoolean(root, str(94), false);
    EndTime = readXmlFloat(root, str(91), 0);
    HasEndTime = readXmlBoolean(root, str(95), false);
}

#pragma once
// The enumerations of persistent objects and their formats. Ordinals are written in files.

#include <QFlags>
#include <QString>

enum TSerializableValueType : quint16 {
    svtUnknown = 0,
    svtString = 1,
    svtInteger = 2,
    svtWord = 3,
    svtBoolean = 4,
    svtFloat = 5,
    svtInt64 = 6,
    svtSerializableObject = 7,
    svtStringList = 8,
    svtObjectList = 9,
};
// "Keep the declared value type": a file may carry it instead of an ordinal.
inline constexpr quint16 svtDeclared = 65535;

QString ValueTypeName(int AValueType);
inline bool IsSimpleValueType(int vt) { return vt >= svtString && vt <= svtInt64; }
inline bool IsObjectValueType(int vt) { return vt >= svtSerializableObject && vt <= svtObjectList; }

enum TPropertySerializationFlag { psfObscured = 0x1, psfCDATA = 0x2 };
Q_DECLARE_FLAGS(TPropertySerializationFlags, TPropertySerializationFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TPropertySerializationFlags)

enum TSerializationMode { smBinary, smIni, smXML, smDFM, smRegistry, smOldXML, smUnknownXML };

enum TSerializationFlag { sfObscured = 0x1, sfCompact = 0x2, sfCompactValidation = 0x4 };
Q_DECLARE_FLAGS(TSerializationFlags, TSerializationFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSerializationFlags)

// The flags as the XML header writes them: names without "sf", joined by ",".
QString SerializationFlagsToText(TSerializationFlags AFlags);
// Splits at "," and spaces; a name that is no flag raises EConvertError.
TSerializationFlags SerializationFlagsFromText(const QString &AText);

enum TFileRegistryFolderType { frftUser, frftAdmin, frftHidden, frftUserData, frftPublicDocuments };

// Root keys of the older registry locations that name data files.
enum class TRegistryRootKey {
    HKEY_CLASSES_ROOT,
    HKEY_CURRENT_USER,
    HKEY_LOCAL_MACHINE,
    HKEY_USERS,
    HKEY_PERFORMANCE_DATA,
    HKEY_CURRENT_CONFIG,
    HKEY_DYN_DATA,
};

// The newest format version that the serialiser writes.
inline constexpr int SerializerVersion = 4;
inline constexpr char SerializerSignature[] = "TSerializableObject-signature";

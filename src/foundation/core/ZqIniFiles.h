#pragma once
// INI files held whole in memory.
//
// TCustomIniFile is the abstract INI file: a file name, the virtual core (ReadString,
// WriteString, the section operations, UpdateFile) and the typed readers and writers built
// on ReadString and WriteString.
//
// TZqMemIniFile reads and writes a whole file in one encoding and keeps what translators
// put into language files: comment lines (";" after optional blanks) stay where they were,
// and a value keeps its exact text, blanks at either end included. Duplicate sections are
// kept (lookups find the first). Lookups go through a hash per section, since language files
// are read at every start.

#include "platform/CodePages.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class TCustomIniFile
{
public:
    explicit TCustomIniFile(const QString &FileName) : m_fileName(FileName) {}
    virtual ~TCustomIniFile();
    TCustomIniFile(const TCustomIniFile &) = delete;
    TCustomIniFile &operator=(const TCustomIniFile &) = delete;

    const QString &FileName() const { return m_fileName; }

    virtual QString ReadString(const QString &Section, const QString &Ident, const QString &Default) = 0;
    virtual void WriteString(const QString &Section, const QString &Ident, const QString &Value) = 0;
    // The key names of a section (Strings is replaced).
    virtual void ReadSection(const QString &Section, QStringList &Strings) = 0;
    // All section names in file order (Strings is replaced).
    virtual void ReadSections(QStringList &Strings) = 0;
    // The "name=value" lines of a section (Strings is replaced).
    virtual void ReadSectionValues(const QString &Section, QStringList &Strings) = 0;
    virtual void EraseSection(const QString &Section) = 0;
    virtual void DeleteKey(const QString &Section, const QString &Ident) = 0;
    // Writes what is in memory to FileName.
    virtual void UpdateFile() = 0;

    // Typed readers: the value converted, or Default when it is empty or does not convert.
    // Integers may be hexadecimal with "0x" or "$"; floats, dates and times use "." and the
    // runtime's date layout.
    int ReadInteger(const QString &Section, const QString &Ident, int Default);
    bool ReadBool(const QString &Section, const QString &Ident, bool Default);
    double ReadFloat(const QString &Section, const QString &Name, double Default);
    double ReadDate(const QString &Section, const QString &Name, double Default);
    double ReadDateTime(const QString &Section, const QString &Name, double Default);
    double ReadTime(const QString &Section, const QString &Name, double Default);
    void WriteInteger(const QString &Section, const QString &Ident, int Value);
    // "1" or "0".
    void WriteBool(const QString &Section, const QString &Ident, bool Value);

    // Whether the section has a line with that name (any case).
    bool ValueExists(const QString &Section, const QString &Ident);
    // Whether the section has any line.
    bool SectionExists(const QString &Section);

protected:
    void setFileName(const QString &FileName) { m_fileName = FileName; }

private:
    QString m_fileName;
};

class TZqMemIniFile : public TCustomIniFile
{
public:
    // Loads the file. Without an encoding, a byte-order mark (UTF-8, UTF-16LE, UTF-16BE)
    // decides; without one, text that is valid UTF-8 is UTF-8, anything else the ANSI page
    // (Windows-1252); the file is written back in the encoding it was read in. With an
    // encoding, a byte-order mark of that encoding at the start is skipped. A missing file
    // is no error: the object starts empty. Read and decode errors raise.
    explicit TZqMemIniFile(const QString &FileName);
    TZqMemIniFile(const QString &FileName, const platform::TextEncoding &Encoding);
    ~TZqMemIniFile() override;

    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) override;
    // A key name that begins with ";" is a comment: it is added once as a line of its own and
    // Value is ignored. Otherwise "Ident=Value" replaces the first line of that name or is
    // appended; a missing section is added at the end.
    void WriteString(const QString &Section, const QString &Ident, const QString &Value) override;
    // The name part of every line (empty for lines without "=", comments included).
    void ReadSection(const QString &Section, QStringList &Strings) override;
    void ReadSections(QStringList &Strings) override;
    // Every line of the section as held, comments included.
    void ReadSectionValues(const QString &Section, QStringList &Strings) override;
    // Adds the section when missing; its lines become Strings.
    void WriteSectionValues(const QString &Section, const QStringList &Strings);
    // Removes the first section of that name.
    void EraseSection(const QString &Section) override;
    void DeleteKey(const QString &Section, const QString &Ident) override;
    // Writes the lines of GetStrings in Encoding, its byte-order mark first when it has one,
    // lines ending in CR LF. The file is replaced whole (a temporary file renamed over it).
    // Raises EFCreateError when the file cannot be written.
    void UpdateFile() override;

    // These read the trimmed value; they hide the base's readers of the same names.
    int ReadInteger(const QString &Section, const QString &Ident, int Default);
    double ReadDate(const QString &Section, const QString &Name, double Default);
    double ReadDateTime(const QString &Section, const QString &Name, double Default);
    double ReadFloat(const QString &Section, const QString &Name, double Default);
    double ReadTime(const QString &Section, const QString &Name, double Default);

    void Clear();
    // The whole file as lines: per section its "[name]" header (none for the unnamed section
    // of leading comments), its lines, then an empty line.
    void GetStrings(QStringList &List) const;
    // Replaces everything by the lines of List, parsed as a file.
    void SetStrings(const QStringList &List);
    // Changes the file name; Reload loads the new file.
    void Rename(const QString &FileName, bool Reload);

    // Whether section and key names compare with regard to case (default false).
    bool CaseSensitive() const { return m_caseSensitive; }
    void setCaseSensitive(bool value);

    // The encoding the file was read in and will be written in. Without one given and before
    // any file was read: UTF-8 without a byte-order mark.
    platform::TextEncoding Encoding() const;
    void setEncoding(const platform::TextEncoding &value) { m_encoding = value; }

private:
    struct Section;

    void loadValues();
    QString key(const QString &name) const { return m_caseSensitive ? name : name.toCaseFolded(); }
    Section *findSection(const QString &name) const;
    Section &addSection(const QString &name);
    void rebuildSectionIndex();

    std::vector<std::unique_ptr<Section>> m_sections;
    QHash<QString, Section *> m_sectionIndex; // first section of each name
    std::optional<platform::TextEncoding> m_encoding;
    bool m_caseSensitive = false;
};

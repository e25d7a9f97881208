#pragma once
// The settings with their ordered search lines (TSettingsBaseWithList) and the product's
// settings class (TSettings). Code outside this folder asks for the class registered as
// "TSettings" instead of naming it.

#include "foundation/core/SerializableLists.h"
#include "settings/office_base.h"

class TSearchLineBase;

class TSettingsBaseWithList : public TOfficeBase
{
    Q_OBJECT
    Q_PROPERTY(TStringList *SearchLines MEMBER SearchLines)

public:
    explicit TSettingsBaseWithList(const QString &defaultExtension = QString());
    ~TSettingsBaseWithList() override;

    void afterConstruction() override;

    // Empty strings whose objects are the lines (TSearchLineBase), in order. The list does
    // not own them: clearing it or destroying the settings leaves the lines alive.
    TStringList *SearchLines = nullptr;
    // The report file named on the command line (not persistent).
    QString reportFilename;

    int lineCount() const { return int(SearchLines->Count()); }
    TSearchLineBase *line(int index) const;
    void addLine(TSearchLineBase *line);
    // Frees every line and leaves null in its place.
    void DestroySearchLines();

    QString str(int number) const override { return listStr(number); }
    static QString listStr(int number);
    void clearBeforeLoad() override;
    void validate(bool interactive) override;
    // The look-in bits that Tressel and Perl-compatible lines may use.
    virtual int ourPatternsAllowedRanges() const = 0;

    // Rewrites lines whose replacement another plain line's search text contains, so that
    // no line changes what an earlier line put in: the line replaces its search text by a
    // marker, and a copy appended at the end replaces the marker by the real replacement.
    void checkForOverlap();

protected:
    void takeLoadedValues(TSettingsBase *loaded) override;
};

class TSettings : public TSettingsBaseWithList
{
    Q_OBJECT
    Q_PROPERTY(bool ProcessHidden MEMBER ProcessHidden)

public:
    Q_INVOKABLE explicit TSettings(const QString &defaultExtension = QStringLiteral(".zdx"));
    ~TSettings() override;

    bool ProcessHidden = false;

    TVelmoraApplication ThisApplicationID() const override { return zqaZandrel; }
    int thisVersion() const override { return 11; }
    int ourPatternsAllowedRanges() const override { return 8190; }
    QString str(int number) const override { return productStr(number); }
    void loadXMLHeader(xml::Element *root) override;
    void clearBeforeLoad() override;
    void validate(bool interactive) override;

    // The product's table of numbered element names (the search lines use it too).
    static QString productStr(int number);

protected:
    void xmlParsed(xml::Element *root) override;
    void readComponentStream(QIODevice &stream) override;

private:
    bool FCollectOlderLines = false;
};

// Registers TSettings and TSearchLine by class name and gives the lines the product's
// element names. Called once at start-up.
void registerSettingsClasses();

#pragma once
// The workbook object: Open's result, with Save, SaveAs, Close, the settings saved with the
// workbook, and the collections inside it. What its children share with it (the package, the
// open/changed state, the caches) is the session's.

#include "sheetserver/model/ModelObject.h"
#include "sheetserver/model/WorkbookSession.h"

#include <QString>

#include <memory>

namespace sheet {

class Workbook : public ModelObject, public WorkbookObjects
{
public:
    // fullName empty: a new workbook called name, with its package in a scratch file.
    static std::shared_ptr<Workbook> create(std::weak_ptr<WorkbookHost> application, QString fullName, QString name, bool readOnly);
    ~Workbook() override;

    const std::shared_ptr<WorkbookSession> &session() const { return m_session; }

    // Opens the package at path; the application's error when it cannot be opened.
    void load(const QString &path, const ole::Variant &password);

    QString name() const { return m_session->name(); }
    QString fullName() const { return m_session->fullName(); }
    bool isNew() const { return m_session->isNew(); }

    // xlUpdateLinksUserSetting 1, never 2, always 3; kept in the package on save.
    int updateLinks() const { return m_updateLinks; }
    void setUpdateLinks(int value);

    void save();
    // fileFormat: the application's format number, or missing to follow the file's extension.
    void saveAs(const QString &fileName, const ole::Variant &fileFormat);
    // Closes without saving; the workbook leaves the application's list.
    void close() { m_session->close(); }

    ole::DispatchPtr workbookObject() override { return shared_from_this(); }
    ole::DispatchPtr worksheetObject(int position) override;

protected:
    const char *className() const override { return "Workbook"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;
    QString hookFile(const ole::Invocation &invocation) const override;

private:
    explicit Workbook(std::shared_ptr<WorkbookSession> session);
    void writeTo(const QString &path);
    void applySettings();

    std::shared_ptr<WorkbookSession> m_session;
    int m_updateLinks = 1;      // xlUpdateLinksUserSetting; 2 never, 3 always
    int m_savedUpdateLinks = 1; // as the package holds it
};

} // namespace sheet

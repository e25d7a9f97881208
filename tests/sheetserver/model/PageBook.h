#pragma once
// The fixture of the page-setup and chart tests: the object model in this process with a fresh
// copy of one workbook open.

#include "SheetTest.h"

namespace sheettest {

class PageBook : public ::testing::Test
{
protected:
    explicit PageBook(const char *fixtureName) : m_fixture(fixtureName) {}
    void SetUp() override;
    void TearDown() override;

    ole::DispatchPtr sheet(const char *name);
    void saveAndClose();

    ole::DispatchPtr app, book;
    QString path;

private:
    const char *m_fixture;
};

} // namespace sheettest

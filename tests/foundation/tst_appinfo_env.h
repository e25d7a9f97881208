#pragma once
// A private installation for application-information tests: the running program is taken to be
// <install>/zandrel (so InstallFolder() is that folder), and every change to the environment,
// the running module name and the singleton is undone at the end.

#include "foundation/core/StdRegistry.h"
#include "foundation/core/ZqApplication.h"
#include "platform/Paths.h"
#include "support/TestEnv.h"

#include <QByteArray>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

class AppInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_module = RunningModuleFileName();
        install = testenv::makeTempDir(QStringLiteral("install"));
        SetRunningModuleFileName(install + QStringLiteral("/zandrel"));
        // Per-user files of their own, apart from other tests' data files.
        setEnv("LOCALAPPDATA", testenv::makeTempDir(QStringLiteral("localappdata")).toLocal8Bit());
    }

    void TearDown() override
    {
        FreeAppInfo();
        while (!m_env.empty())
            m_env.pop_back(); // last set, first restored
        SetRunningModuleFileName(m_module == platform::executablePath() ? QString() : m_module);
    }

    // Sets (or, with a null value, unsets) an environment variable until the test ends.
    void setEnv(const char *name, const QByteArray &value)
    {
        m_env.push_back(std::make_unique<testenv::ScopedEnv>(name, value));
    }

    TAppInfo *createAppInfo(const QString &programName = QStringLiteral("Zandrel"))
    {
        return TAppInfo::Create(programName, QStringLiteral("zandrel"), QStringLiteral("http://127.0.0.1:9/zandrel.html"),
                                QStringLiteral("http://127.0.0.1:9"), QStringLiteral("zandrel.chm"));
    }

    QString install; // the install folder, without a trailing "/"

private:
    QString m_module;
    std::vector<std::unique_ptr<testenv::ScopedEnv>> m_env;
};

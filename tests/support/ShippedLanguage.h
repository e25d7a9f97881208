#pragma once
// The program in one of the languages it ships, for one scope: the global string loader reads
// a private copy of that language file (the loader keeps notes beside its file), and the
// loader from before comes back at the end. Without a file name the built-in texts answer.

#include "foundation/core/LoadStrings.h"
#include "support/TestEnv.h"

#include <QFile>

#include <memory>

class ScopedShippedLanguage
{
public:
    explicit ScopedShippedLanguage(const char *fileName = nullptr)
        : m_previous(GetStringLoader())
    {
        QString copy;
        if (fileName) {
            copy = testenv::makeTempDir(QStringLiteral("language")) + QLatin1Char('/') + QLatin1String(fileName);
            m_copied = QFile::copy(QStringLiteral(ZANDREL_BIN_DIR "/Languages/") + QLatin1String(fileName), copy);
        }
        SetStringLoader(std::make_shared<TStringLoader>(copy));
    }
    ~ScopedShippedLanguage() { SetStringLoader(m_previous); }
    ScopedShippedLanguage(const ScopedShippedLanguage &) = delete;
    ScopedShippedLanguage &operator=(const ScopedShippedLanguage &) = delete;

    // Whether the language file was found beside the program.
    bool loaded() const { return m_copied; }

private:
    std::shared_ptr<TStringLoader> m_previous;
    bool m_copied = true;
};

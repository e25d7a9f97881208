// The settings readers: any bytes as a settings file, read as the program reads one (each of
// its layouts, XML and binary, is detected from the content).

#include "FuzzTarget.h"

#include "foundation/core/Serializable.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <exception>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QTemporaryDir folder;
    static const bool registered = [] {
        registerSettingsClasses();
        return true;
    }();
    (void)registered;
    const QString path = folder.path() + QStringLiteral("/input.zdx");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    std::unique_ptr<TSettings> settings(create<TSettings>());
    try {
        settings->loadFromFile(path);
    } catch (const std::exception &) {
        // A damaged file is refused with an error: that is the expected outcome.
    }
    settings->DestroySearchLines();
    return 0;
}

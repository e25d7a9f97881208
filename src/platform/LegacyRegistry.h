#pragma once
// The older per-user data that the program migrates once lived in a hierarchical store of typed
// values under two roots. This layer keeps that interface (open a key, read and write typed values,
// key information, delete) over a store of our own: an INI file under the user's configuration
// folder in production (empty on a new machine, so migrations find nothing) and memory in tests.

#include "platform/rtl/Exceptions.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

RTL_DECLARE_EXCEPTION(ERegistryException, Exception)

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// The values of every key, by root and key path. Key paths and value names compare without
// regard to case; "\" separates the levels of a key path.
class RegistryStore
{
public:
    enum class Type { String, Integer, Binary };
    struct Value
    {
        Type type = Type::String;
        QVariant data;
    };

    virtual ~RegistryStore() = default;

    bool keyExists(RegistryRoot root, const QString &key) const;
    void createKey(RegistryRoot root, const QString &key);
    bool deleteKey(RegistryRoot root, const QString &key); // with its subkeys
    QStringList subKeyNames(RegistryRoot root, const QString &key) const;
    QStringList valueNames(RegistryRoot root, const QString &key) const;
    const Value *value(RegistryRoot root, const QString &key, const QString &name) const;
    void setValue(RegistryRoot root, const QString &key, const QString &name, const Value &value);
    bool deleteValue(RegistryRoot root, const QString &key, const QString &name);

    // Writes changes to wherever the store keeps them; the memory store keeps nothing.
    virtual void flush() {}

protected:
    struct Key
    {
        QString name; // as first written
        QMap<QString, QPair<QString, Value>> values; // lower-case name -> (name, value)
    };
    // Full path "root\key" in lower case -> key. Parents exist implicitly.
    QMap<QString, Key> m_keys;
    static QString fullPath(RegistryRoot root, const QString &key);
};

class MemoryRegistryStore : public RegistryStore
{
};

// Persists the store in an INI-like text file: one "[ROOT\key\path]" section per key and
// "name=type:data" lines (s: text with \\, \n, \r escaped; i: decimal; b: hex bytes).
class IniRegistryStore : public RegistryStore
{
public:
    explicit IniRegistryStore(const QString &fileName);
    void flush() override;
    QString fileName() const { return m_fileName; }

private:
    void load();
    QString m_fileName;
};

// The store that TRegistry objects use unless one is given: the INI store at
// $XDG_CONFIG_HOME/zandrel/registry.ini. Tests replace it with setDefaultRegistryStore().
std::shared_ptr<RegistryStore> defaultRegistryStore();
void setDefaultRegistryStore(std::shared_ptr<RegistryStore> store);

} // namespace platform

struct TRegKeyInfo
{
    int NumSubKeys = 0;
    int NumValues = 0;
};

// One open key at a time over a store, as the older code expects. Reading a value of the
// wrong type, or a missing value through ReadInteger/ReadBool, raises ERegistryException.
class TRegistry
{
public:
    explicit TRegistry(std::shared_ptr<platform::RegistryStore> store = platform::defaultRegistryStore());
    ~TRegistry();

    platform::RegistryRoot RootKey = platform::RegistryRoot::CurrentUser;

    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    void CloseKey();
    QString CurrentPath() const { return m_current; }
    bool HasCurrentKey() const { return m_open; }

    bool KeyExists(const QString &key) const;
    bool DeleteKey(const QString &key);
    bool GetKeyInfo(TRegKeyInfo &info) const;
    QStringList GetKeyNames() const;
    QStringList GetValueNames() const;

    bool ValueExists(const QString &name) const;
    bool DeleteValue(const QString &name);
    int ReadInteger(const QString &name) const;
    bool ReadBool(const QString &name) const;
    QString ReadString(const QString &name) const; // a missing value reads as ""
    void WriteInteger(const QString &name, int value);
    void WriteBool(const QString &name, bool value);
    void WriteString(const QString &name, const QString &value);

private:
    QString resolve(const QString &key) const;
    std::shared_ptr<platform::RegistryStore> m_store;
    QString m_current;
    bool m_open = false;
    bool m_readOnly = false;
};

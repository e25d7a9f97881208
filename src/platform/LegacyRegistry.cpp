/*
 * Keeps typed registry-style values in a QMap from the lower-case full path "root\key" to a Key,
 * so every descendant of a key sorts in one run right after "path\" and lowerBound finds it.
 * IniRegistryStore fills that map from its file when constructed and rewrites the whole file on
 * flush(). defaultRegistryStore() hands out one shared store created on first use under a mutex.
 * TRegistry resolves paths against its one open key and flushes the store when a writable key is
 * closed and after DeleteKey.
 */
#include "platform/LegacyRegistry.h"

#include "platform/AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <mutex>

namespace platform {

namespace {

QString normalizedKey(const QString &key)
{
    // Example: "/Software/App/" becomes "Software\App"; a key that is only slashes becomes empty,
    // which means the root.
    QString k = key;
    k.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (k.startsWith(QLatin1Char('\\')))
        k.remove(0, 1);
    while (k.endsWith(QLatin1Char('\\')))
        k.chop(1);
    return k;
}

QString rootName(RegistryRoot root)
{
    return root == RegistryRoot::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKEY_CURRENT_USER");
}

} // namespace

QString RegistryStore::fullPath(RegistryRoot root, const QString &key)
{
    const QString k = normalizedKey(key);
    // Example: CurrentUser with "Software\App" gives "hkey_current_user\software\app"; an empty
    // key gives the root name alone.
    return (k.isEmpty() ? rootName(root) : rootName(root) + QLatin1Char('\\') + k).toLower();
}

bool RegistryStore::keyExists(RegistryRoot root, const QString &key) const
{
    const QString path = fullPath(root, key);
    // The root itself always exists.
    if (m_keys.contains(path) || normalizedKey(key).isEmpty())
        return true;
    // A parent of a stored key exists too.
    auto it = m_keys.lowerBound(path + QLatin1Char('\\'));
    // Every descendant starts with "path\" and sorts right after it, so the first entry at or
    // after that string is enough: a stored "...\a\b" makes "...\a" exist.
    return it != m_keys.end() && it.key().startsWith(path + QLatin1Char('\\'));
}

void RegistryStore::createKey(RegistryRoot root, const QString &key)
{
    const QString path = fullPath(root, key);
    // The stored name keeps the spelling of the first creation; creating again in another case
    // changes nothing.
    if (!m_keys.contains(path))
        m_keys.insert(path, Key{rootName(root) + QLatin1Char('\\') + normalizedKey(key), {}});
}

bool RegistryStore::deleteKey(RegistryRoot root, const QString &key)
{
    // The root cannot be deleted, and a missing key gives false.
    if (normalizedKey(key).isEmpty() || !keyExists(root, key))
        return false;
    const QString path = fullPath(root, key);
    m_keys.remove(path);
    // erase returns the next entry, so this removes the whole contiguous run of descendants; for a
    // key that existed only as a parent, the remove above does nothing.
    for (auto it = m_keys.lowerBound(path + QLatin1Char('\\')); it != m_keys.end() && it.key().startsWith(path + QLatin1Char('\\'));)
        it = m_keys.erase(it);
    return true;
}

QStringList RegistryStore::subKeyNames(RegistryRoot root, const QString &key) const
{
    const QString prefix = fullPath(root, key) + QLatin1Char('\\');
    QStringList names;
    QStringList seen;
    // A deeper descendant gives its first level below the key, so a stored "a\b\c" lists "b" under
    // "a"; duplicates are dropped without regard to case, and the first spelling met wins.
    for (auto it = m_keys.lowerBound(prefix); it != m_keys.end() && it.key().startsWith(prefix); ++it) {
        // The stored name keeps its case; take the level right below `key`.
        const QString rest = it.value().name.mid(prefix.size());
        const QString child = rest.section(QLatin1Char('\\'), 0, 0);
        if (!seen.contains(child.toLower())) {
            seen.append(child.toLower());
            names.append(child);
        }
    }
    return names;
}

QStringList RegistryStore::valueNames(RegistryRoot root, const QString &key) const
{
    QStringList names;
    auto it = m_keys.constFind(fullPath(root, key));
    if (it != m_keys.constEnd())
        for (const auto &entry : it->values)
            names.append(entry.first);
    return names;
}

const RegistryStore::Value *RegistryStore::value(RegistryRoot root, const QString &key, const QString &name) const
{
    auto it = m_keys.constFind(fullPath(root, key));
    if (it == m_keys.constEnd())
        return nullptr;
    // Values are found by their lower-case name, whatever case the caller uses.
    auto v = it->values.constFind(name.toLower());
    return v == it->values.constEnd() ? nullptr : &v->second;
}

void RegistryStore::setValue(RegistryRoot root, const QString &key, const QString &name, const Value &value)
{
    createKey(root, key);
    // The key is created first; insert replaces any value of the same lower-case name, so the
    // latest spelling is the one kept.
    m_keys[fullPath(root, key)].values.insert(name.toLower(), qMakePair(name, value));
}

bool RegistryStore::deleteValue(RegistryRoot root, const QString &key, const QString &name)
{
    auto it = m_keys.find(fullPath(root, key));
    // False when either the key or the value is missing.
    return it != m_keys.end() && it->values.remove(name.toLower()) > 0;
}

// --- INI persistence -------------------------------------------------------------------------

namespace {

QString escapeText(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        // Backslash is doubled, so an escaped newline written as backslash and "n" stays distinct
        // from a real backslash followed by "n".
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

QString unescapeText(const QString &s)
{
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        // Any other escaped character stands for itself, which is how a name's "\=" reads back as
        // "="; a lone backslash at the end is kept.
        if (s[i] == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar n = s[++i];
            out += n == QLatin1Char('n') ? QChar(u'\n') : n == QLatin1Char('r') ? QChar(u'\r') : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

IniRegistryStore::IniRegistryStore(const QString &fileName)
    : m_fileName(fileName)
{
    // A missing or unreadable file leaves the store empty.
    load();
}

void IniRegistryStore::load()
{
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    QString section;
    RegistryRoot root = RegistryRoot::CurrentUser;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString full = line.mid(1, line.size() - 2);
            // A section counts as LocalMachine only by its prefix; anything else lands under
            // CurrentUser.
            root = full.startsWith(QLatin1String("HKEY_LOCAL_MACHINE"), Qt::CaseInsensitive) ? RegistryRoot::LocalMachine
                                                                                             : RegistryRoot::CurrentUser;
            // Everything after the first backslash is the key: "[HKEY_CURRENT_USER\Software\App]"
            // gives "Software\App".
            section = full.section(QLatin1Char('\\'), 1);
            // Created at once, so a section without values still exists as a key.
            createKey(root, section);
            continue;
        }
        int eq = -1;
        for (int i = 0; i < line.size(); ++i) {
            if (line[i] == QLatin1Char('\\')) {
                // The character after a backslash is skipped, so an escaped "=" inside a name does
                // not end it.
                ++i; // escaped character inside the name
            } else if (line[i] == QLatin1Char('=')) {
                eq = i;
                break;
            }
        }
        // The line needs a non-empty name, a type letter and a colon; other lines are skipped, and
        // values before any section go to the CurrentUser root.
        if (eq <= 0 || line.size() < eq + 3 || line[eq + 2] != QLatin1Char(':'))
            continue;
        const QString name = unescapeText(line.left(eq));
        const QChar type = line[eq + 1];
        const QString data = line.mid(eq + 3);
        Value v;
        if (type == QLatin1Char('i')) {
            v = {Type::Integer, data.toInt()};
        } else if (type == QLatin1Char('b')) {
            v = {Type::Binary, QByteArray::fromHex(data.toLatin1())};
        } else {
            // An unknown type letter is read as text.
            v = {Type::String, unescapeText(data)};
        }
        setValue(root, section, name, v);
    }
}

void IniRegistryStore::flush()
{
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    QString text;
    QTextStream out(&text);
    // Keys come out in lower-case path order; a parent that exists only implicitly gets no
    // section.
    for (const Key &key : std::as_const(m_keys)) {
        out << '[' << key.name << "]\n";
        for (const auto &entry : key.values) {
            const Value &v = entry.second;
            // "=" is escaped after escapeText so that load() finds the real separator;
            // unescapeText turns "\=" back into "=".
            out << escapeText(entry.first).replace(QLatin1Char('='), QLatin1String("\\=")) << '=';
            switch (v.type) {
            case Type::Integer: out << "i:" << v.data.toInt(); break;
            case Type::Binary: out << "b:" << v.data.toByteArray().toHex(); break;
            case Type::String: out << "s:" << escapeText(v.data.toString()); break;
            }
            out << '\n';
        }
    }
    out.flush();
    // No caller hears of a failure here; the old file at least stays whole.
    writeFileAtomically(m_fileName, text.toUtf8());
}

static std::mutex defaultStoreLock;
static std::shared_ptr<RegistryStore> defaultStore;

std::shared_ptr<RegistryStore> defaultRegistryStore()
{
    std::lock_guard<std::mutex> guard(defaultStoreLock);
    // The first call creates the INI store; after a null store is set, the next call creates it
    // again.
    if (!defaultStore) {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        defaultStore = std::make_shared<IniRegistryStore>(config + QStringLiteral("/zandrel/registry.ini"));
    }
    return defaultStore;
}

void setDefaultRegistryStore(std::shared_ptr<RegistryStore> store)
{
    std::lock_guard<std::mutex> guard(defaultStoreLock);
    defaultStore = std::move(store);
}

} // namespace platform

// --- TRegistry -------------------------------------------------------------------------------

using platform::RegistryStore;

TRegistry::TRegistry(std::shared_ptr<RegistryStore> store)
    : m_store(std::move(store))
{
}

TRegistry::~TRegistry()
{
    // Closing here flushes a key that is still open for writing.
    CloseKey();
}

QString TRegistry::resolve(const QString &key) const
{
    // A key that starts with "\" is absolute; otherwise it is relative to the open key.
    if (key.startsWith(QLatin1Char('\\')) || !m_open || m_current.isEmpty())
        return key;
    return m_current + QLatin1Char('\\') + key;
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    const QString path = resolve(key);
    if (!m_store->keyExists(RootKey, path)) {
        if (!canCreate)
            return false;
        m_store->createKey(RootKey, path);
    }
    // The previous key is closed only after the check, so a failed open leaves it open; closing
    // flushes it when it was writable.
    CloseKey();
    m_current = path;
    // Leading backslashes are stripped so that resolve() joins relative keys with a single
    // separator.
    while (m_current.startsWith(QLatin1Char('\\')))
        m_current.remove(0, 1);
    m_open = true;
    m_readOnly = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    if (!OpenKey(key, false))
        return false;
    m_readOnly = true;
    return true;
}

void TRegistry::CloseKey()
{
    // The file is rewritten whole, and only for a key opened for writing.
    if (m_open && !m_readOnly)
        m_store->flush();
    m_open = false;
    m_readOnly = false;
    m_current.clear();
}

bool TRegistry::KeyExists(const QString &key) const
{
    return m_store->keyExists(RootKey, resolve(key));
}

bool TRegistry::DeleteKey(const QString &key)
{
    const bool done = m_store->deleteKey(RootKey, resolve(key));
    // The deletion is written at once, whether or not a key is open.
    if (done)
        m_store->flush();
    return done;
}

bool TRegistry::GetKeyInfo(TRegKeyInfo &info) const
{
    if (!m_open)
        return false;
    info.NumSubKeys = int(m_store->subKeyNames(RootKey, m_current).size());
    info.NumValues = int(m_store->valueNames(RootKey, m_current).size());
    return true;
}

QStringList TRegistry::GetKeyNames() const
{
    return m_open ? m_store->subKeyNames(RootKey, m_current) : QStringList();
}

QStringList TRegistry::GetValueNames() const
{
    return m_open ? m_store->valueNames(RootKey, m_current) : QStringList();
}

bool TRegistry::ValueExists(const QString &name) const
{
    return m_open && m_store->value(RootKey, m_current, name) != nullptr;
}

bool TRegistry::DeleteValue(const QString &name)
{
    // The removal reaches the file only when a writable key is later closed.
    return m_open && !m_readOnly && m_store->deleteValue(RootKey, m_current, name);
}

int TRegistry::ReadInteger(const QString &name) const
{
    const RegistryStore::Value *v = m_open ? m_store->value(RootKey, m_current, name) : nullptr;
    // A missing value raises too, unlike ReadString.
    if (!v || v->type != RegistryStore::Type::Integer)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    return v->data.toInt();
}

bool TRegistry::ReadBool(const QString &name) const
{
    // Any non-zero integer reads as true.
    return ReadInteger(name) != 0;
}

QString TRegistry::ReadString(const QString &name) const
{
    const RegistryStore::Value *v = m_open ? m_store->value(RootKey, m_current, name) : nullptr;
    if (!v)
        return QString();
    if (v->type != RegistryStore::Type::String)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    return v->data.toString();
}

void TRegistry::WriteInteger(const QString &name, int value)
{
    if (!m_open || m_readOnly)
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(name));
    // The value is held in memory until CloseKey() flushes the store.
    m_store->setValue(RootKey, m_current, name, {RegistryStore::Type::Integer, value});
}

void TRegistry::WriteBool(const QString &name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    if (!m_open || m_readOnly)
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(name));
    m_store->setValue(RootKey, m_current, name, {RegistryStore::Type::String, value});
}

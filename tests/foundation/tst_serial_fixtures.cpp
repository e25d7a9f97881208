#include "tst_serial_fixtures.h"

#include <QBuffer>

namespace serialtest {

void registerClasses()
{
    RegisterSerializableClass<TSerialTestItem>();
    RegisterSerializableClass<TSerialTestAll>();
    RegisterSerializableClass<TSerialTestV1>();
}

TSerialTestItem *item(const QString &caption, int weight)
{
    auto *i = create<TSerialTestItem>();
    i->m_caption = caption;
    i->m_weight = weight;
    return i;
}

void fill(TSerialTestAll *o)
{
    o->m_text = QStringLiteral("a <b> & \"c\" 'd'\r\nline two\ttab  \u00e9\u65e5");
    o->m_password = QStringLiteral("s3cret");
    o->m_count = -42;
    o->m_unsigned = 4000000000u;
    o->m_small = -1234;
    o->m_letter = QChar(u'Z');
    o->m_enabled = true;
    o->m_ratio = 0.1;
    o->m_moment = 1.15740740740741E-5; // fifteen digits: what the XML form keeps
    o->m_big = -9000000000000000001LL;
    o->m_colour = TSerialTestAll::clBlue;
    o->m_options = TSerialTestAll::opBold | TSerialTestAll::opUnderline;
    o->m_anything = QStringLiteral("   ");
    o->m_child->m_caption = QStringLiteral("child");
    o->m_child->m_weight = 5;
    o->m_lines->AddObject(QStringLiteral("one"), item(QStringLiteral("first"), 1));
    o->m_lines->Add(QString());
    o->m_lines->AddObject(QStringLiteral("three"), nullptr);
    o->m_items->Add(item(QStringLiteral("x"), 10));
    o->m_items->Add(nullptr);
    o->m_items->Add(item(QString(), -1));
    o->AddProperty(QStringLiteral("Extra"), svtString, QStringLiteral("dynamic"));
    o->AddProperty(QStringLiteral("ExtraNumber"), svtInteger, 42);
}

QByteArray save(TSerializableObject *o, TSerializationMode mode, TSerializationFlags flags, int version)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    o->SaveToStream(buffer, mode, flags, version);
    return buffer.data();
}

std::unique_ptr<TSerializableObject> load(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return std::unique_ptr<TSerializableObject>(
        TSerializableObject::LoadFromStream(buffer, TSerializableObjectClass::of<TSerialTestAll>()));
}

} // namespace serialtest

// The serialiser's compact XML forms: round trips through writer and reader, the layout each
// form writes, and hand-written documents.

#include "tst_serial_fixtures.h"

#include "foundation/core/SerializableStream.h"
#include "foundation/core/XmlDocument.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace serialtest;

namespace {

// An object whose simple values are attributes, and whose one complex property is named by
// the complex-value attribute.
class TSerialTestAttributes : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(QString Title MEMBER m_title)
    Q_PROPERTY(int Size MEMBER m_size)
    Q_PROPERTY(TSerialTestItem *Detail MEMBER m_detail)
public:
    Q_INVOKABLE explicit TSerialTestAttributes(QObject *owner = nullptr) : TSerializableObject(owner) {}
    void afterConstruction() override
    {
        TSerializableObject::afterConstruction();
        SetStorePropertiesAsAttributes(true);
    }
    QString m_title;
    int m_size = 0;
    TSerialTestItem *m_detail = nullptr;
};

// An object list that takes objects of any class.
class TSerialTestBag : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(QString Label MEMBER m_label)
    Q_PROPERTY(TObjectList *Things MEMBER m_things)
public:
    Q_INVOKABLE explicit TSerialTestBag(QObject *owner = nullptr) : TSerializableObject(owner) {}
    ~TSerialTestBag() override { delete m_things; }
    QString m_label;
    TObjectList *m_things = nullptr;
};

class SerialCompact : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerClasses();
        RegisterSerializableClass<TSerialTestAttributes>();
        RegisterSerializableClass<TSerialTestBag>();
    }
};

std::unique_ptr<TSerialTestAll> filled()
{
    std::unique_ptr<TSerialTestAll> o(create<TSerialTestAll>());
    fill(o.get());
    return o;
}

xml::Element *parsed(xml::Document &doc, const QByteArray &bytes)
{
    const xml::ParseResult r = doc.parse(bytes);
    EXPECT_TRUE(r) << r.description().toStdString();
    return doc.root();
}

} // namespace

// Both compact forms, every version, plain and obscured: what is written reads back equal.
TEST_F(SerialCompact, RoundTrips)
{
    for (TSerializationFlags form : {TSerializationFlags(sfCompact), TSerializationFlags(sfCompactValidation),
                                     TSerializationFlags(sfCompact | sfCompactValidation)})
        for (int version = 3; version <= 4; ++version)
            for (bool obscured : {false, true}) {
                const TSerializationFlags flags = obscured ? form | sfObscured : form;
                SCOPED_TRACE(QStringLiteral("%1 v%2").arg(SerializationFlagsToText(flags)).arg(version).toStdString());
                auto o = filled();
                const QByteArray bytes = save(o.get(), smXML, flags, version);
                auto back = load(bytes);
                ASSERT_TRUE(back);
                EXPECT_STREQ(back->metaObject()->className(), "TSerialTestAll");
                EXPECT_TRUE(o->Equals(back.get())) << bytes.toStdString();
                EXPECT_EQ(back->LoadedFlags(), flags);
            }
}

// Data files go through the same writer: texts with characters XML cannot carry load back
// exactly in the full form and both compact forms.
TEST_F(SerialCompact, TextsWithControlCharactersRoundTripInEveryXmlForm)
{
    for (TSerializationFlags flags :
         {TSerializationFlags(), TSerializationFlags(sfCompact), TSerializationFlags(sfCompactValidation)}) {
        SCOPED_TRACE(SerializationFlagsToText(flags).toStdString());
        auto o = filled();
        o->m_text = QStringLiteral("a\x01z") + QChar(0xFFFE);
        o->m_lines->Add(QStringLiteral("\x1f"));
        const QByteArray bytes = save(o.get(), smXML, flags, 4);
        for (char c : bytes)
            EXPECT_FALSE(uchar(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') << int(c);
        auto back = load(bytes);
        ASSERT_TRUE(back);
        EXPECT_TRUE(o->Equals(back.get())) << bytes.toStdString();
    }
}

TEST_F(SerialCompact, VersionFourLayout)
{
    auto o = filled();
    o->m_child = nullptr; // a property without object
    xml::Document doc;
    xml::Element *root = parsed(doc, save(o.get(), smXML, sfCompact, 4));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), QStringLiteral("TSerialTestAll"));
    // Declared names, never the stored name "Proportion"; no per-property items.
    EXPECT_TRUE(root->firstElement(QStringLiteral("Ratio")));
    EXPECT_FALSE(root->firstElement(QStringLiteral("Proportion")));
    for (const char *absent : {"ClassName", "PropCount", "Properties", "0"})
        EXPECT_FALSE(root->firstElement(QLatin1String(absent))) << absent;
    ASSERT_TRUE(root->firstElement(QStringLiteral("Child")));
    EXPECT_EQ(root->firstElement(QStringLiteral("Child"))->attribute(QStringLiteral("IsNil")), QStringLiteral("True"));
    // An object-list entry begins with its class name.
    const xml::Element *items = root->firstElement(QStringLiteral("Items"));
    ASSERT_TRUE(items);
    const xml::Element *first = items->firstElement(QStringLiteral("Obj"));
    ASSERT_TRUE(first && first->hasChildElements());
    EXPECT_EQ(first->elements().first()->name(), QStringLiteral("ClassName"));
}

TEST_F(SerialCompact, TheMirrorIsTheLastChildAfterTheComment)
{
    auto o = filled();
    xml::Document doc;
    xml::Element *root = parsed(doc, save(o.get(), smXML, sfCompactValidation, 4));
    ASSERT_TRUE(root);
    // Layout text between the nodes aside, the comment and then the mirror end the root.
    QList<const xml::Node *> nodes;
    for (qsizetype i = 0; i < root->childCount(); ++i)
        if (root->child(i)->kind() != xml::Node::Kind::Text)
            nodes.append(root->child(i));
    ASSERT_GE(nodes.size(), 2);
    const xml::Node *last = nodes.last();
    ASSERT_TRUE(last->isElement());
    EXPECT_EQ(last->toElement()->name(), QStringLiteral("SerializationInfo"));
    const xml::Node *before = nodes.at(nodes.size() - 2);
    EXPECT_EQ(before->kind(), xml::Node::Kind::Comment);
    EXPECT_EQ(before->value(), QStringLiteral("Do NOT edit beyond this line!"));
    const xml::Element *mirror = last->toElement()->firstElement(root->name());
    ASSERT_TRUE(mirror);
    const QString serInfo = mirror->attribute(QStringLiteral("serInfo"));
    EXPECT_EQ(TSerializationInfo::GetSerInfoValue(serInfo, QStringLiteral("ClassName"), true),
              QStringLiteral("TSerialTestAll"));
    EXPECT_EQ(TSerializationInfo::GetSerInfoValue(serInfo, QStringLiteral("PropCount"), true),
              QString::number(o->AllPropertyCount()));
    // The property's mirror carries its stored name.
    const xml::Element *ratio = mirror->firstElement(QStringLiteral("Ratio"));
    ASSERT_TRUE(ratio);
    EXPECT_EQ(TSerializationInfo::GetSerInfoValue(ratio->attribute(QStringLiteral("serInfo")), QStringLiteral("PropName"), true),
              QStringLiteral("Proportion"));
    // Those items are nowhere else.
    EXPECT_FALSE(root->firstElement(QStringLiteral("ClassName")));
}

TEST_F(SerialCompact, SerInfoValues)
{
    const QString text = QStringLiteral("ClassName:TFoo;PropCount:3");
    EXPECT_EQ(TSerializationInfo::GetSerInfoValue(text, QStringLiteral("PropCount"), true), QStringLiteral("3"));
    EXPECT_EQ(TSerializationInfo::GetSerInfoValue(text, QStringLiteral("Count"), false), QString());
    EXPECT_EQ(messageOf([&] { TSerializationInfo::GetSerInfoValue(text, QStringLiteral("PropName"), true); }),
              QStringLiteral("Invalid serInfo. Cannot find data name \"PropName\" in serInfo \"ClassName:TFoo;PropCount:3\""));
}

TEST_F(SerialCompact, TheAttributeFormRoundTrips)
{
    std::unique_ptr<TSerialTestAttributes> o(create<TSerialTestAttributes>());
    o->m_title = QStringLiteral("A <title> & \"more\"");
    o->m_size = 42;
    o->m_detail = item(QStringLiteral("inner"), 7);
    o->m_detail->setParent(o.get());
    const QByteArray bytes = save(o.get(), smXML, sfCompact, 4);
    xml::Document doc;
    xml::Element *root = parsed(doc, bytes);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->attribute(QStringLiteral("Title")), o->m_title);
    EXPECT_EQ(root->attribute(QStringLiteral("Size")), QStringLiteral("42"));
    EXPECT_EQ(root->attribute(QStringLiteral("complexValue")), QStringLiteral("TSerialTestItem"));
    EXPECT_EQ(root->firstElement(QStringLiteral("Caption"))->text(), QStringLiteral("inner"));

    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<TSerialTestAttributes> back(create<TSerialTestAttributes>());
    TSerializableObject::LoadFromStreamCore(buffer, back.get());
    EXPECT_EQ(back->m_title, o->m_title);
    EXPECT_EQ(back->m_size, 42);
    ASSERT_TRUE(back->m_detail);
    EXPECT_EQ(back->m_detail->m_caption, QStringLiteral("inner"));
    EXPECT_EQ(back->m_detail->m_weight, 7);
}

// Documents written by hand: a list entry without its class name is a plain object whose
// properties start with its first child; an item no property has is kept by that object.
TEST_F(SerialCompact, HandWrittenDocuments)
{
    const QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                           "<!--signature=\"TSerializableObject-signature\" version=\"4\" flags=\"Compact\"-->\r\n"
                           "<TSerialTestBag><Label>hello</Label>"
                           "<Things><Obj><Colour>green</Colour><Shape>round</Shape></Obj>"
                           "<Obj><ClassName>TSerialTestItem</ClassName><Caption>known</Caption><Weight>3</Weight></Obj>"
                           "</Things></TSerialTestBag>";
    QByteArray copy = doc;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<TSerializableObject> back(TSerializableObject::LoadFromStream(buffer));
    auto *bag = qobject_cast<TSerialTestBag *>(back.get());
    ASSERT_TRUE(bag);
    EXPECT_EQ(bag->m_label, QStringLiteral("hello"));
    ASSERT_TRUE(bag->m_things);
    ASSERT_EQ(bag->m_things->Count(), 2);
    auto *plain = qobject_cast<TSerializableObject *>(bag->m_things->Items(0));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->ActualClassName(), QStringLiteral("TSerializableObject"));
    EXPECT_TRUE(plain->IsUnknown());
    EXPECT_EQ(plain->GetPropertyValue(QStringLiteral("Colour")).toString(), QStringLiteral("green"));
    EXPECT_EQ(plain->GetPropertyValue(QStringLiteral("Shape")).toString(), QStringLiteral("round"));
    auto *known = qobject_cast<TSerialTestItem *>(bag->m_things->Items(1));
    ASSERT_TRUE(known);
    EXPECT_EQ(known->m_caption, QStringLiteral("known"));
    EXPECT_EQ(known->m_weight, 3);
}

TEST_F(SerialCompact, AnOutermostObjectElementNeedsARegisteredName)
{
    // In version 2 the reading class writes "object" too, so nothing names the class.
    const QByteArray doc = "<!--signature=\"TSerializableObject-signature\" version=\"2\" flags=\"Compact\"-->"
                           "<object><Caption>x</Caption></object>";
    QByteArray copy = doc;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(messageOf([&] { TSerializableObject::LoadFromStream(buffer); }),
              QStringLiteral("Node name \"object\" is not registered. Use RegisterXmlNodeClassName in the initialization "
                             "section of the unit where it is defined."));
}

// Nothing is written that could not be read back: the binary form has no compact variant,
// version 1 cannot record the flags, and a version-2 root is the unregistered "object".
TEST_F(SerialCompact, OnlyReadableCompactDocumentsAreWritten)
{
    auto o = filled();
    EXPECT_ANY_THROW(save(o.get(), smBinary, sfCompact, 4));
    EXPECT_ANY_THROW(save(o.get(), smXML, sfCompact, 1));
    EXPECT_ANY_THROW(save(o.get(), smXML, sfCompactValidation, 2));
}

#include "tst_serial_compact.moc"

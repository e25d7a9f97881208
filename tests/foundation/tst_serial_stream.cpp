#include "tst_serial_fixtures.h"

#include "foundation/core/Obscure.h"
#include "foundation/core/SerializableBinary.h"
#include "foundation/core/SerializableStream.h"
#include "platform/rtl/Exceptions.h"
#include "../support/TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace serialtest;

namespace {

class SerialStream : public ::testing::Test
{
protected:
    void SetUp() override { registerClasses(); }
};

std::unique_ptr<TSerialTestAll> filled()
{
    std::unique_ptr<TSerialTestAll> o(create<TSerialTestAll>());
    fill(o.get());
    return o;
}

} // namespace

// Every value type, nested objects, lists with nil entries, stored names and dynamic
// properties, through every version of both forms, plain, obscured and with one property
// stored obscured.
TEST_F(SerialStream, RoundTripMatrix)
{
    struct Flavour
    {
        const char *name;
        TSerializationFlags flags;
        bool passwordFlagged;
    };
    const Flavour flavours[] = {{"plain", {}, false}, {"obscured", sfObscured, false}, {"property obscured", {}, true}};
    for (TSerializationMode mode : {smXML, smBinary})
        for (int version = 1; version <= 4; ++version)
            for (const Flavour &f : flavours) {
                SCOPED_TRACE(QStringLiteral("%1 v%2 %3").arg(mode == smXML ? "XML" : "binary").arg(version).arg(f.name).toStdString());
                auto o = filled();
                if (f.passwordFlagged)
                    o->FindProp(QStringLiteral("Password"))->SetFlags(psfObscured);
                const QByteArray bytes = save(o.get(), mode, f.flags, version);
                // Version-1 XML hides names only.
                if ((f.flags || f.passwordFlagged) && !(mode == smXML && version == 1)) {
                    EXPECT_FALSE(bytes.contains("s3cret")) << "the password must not be readable";
                }
                auto back = load(bytes);
                ASSERT_TRUE(back);
                EXPECT_STREQ(back->metaObject()->className(), "TSerialTestAll");
                EXPECT_TRUE(o->Equals(back.get()));
                EXPECT_TRUE(back->Equals(o.get()));
                EXPECT_EQ(back->LoadedVersion(), version);
                EXPECT_EQ(back->LoadedFlags(), f.flags);
                // Reading into an instance gives the same object.
                std::unique_ptr<TSerialTestAll> into(create<TSerialTestAll>());
                QByteArray copy = bytes;
                QBuffer buffer(&copy);
                buffer.open(QIODevice::ReadOnly);
                EXPECT_EQ(TSerializableObject::LoadFromStreamCore(buffer, into.get()), into.get());
                EXPECT_TRUE(o->Equals(into.get()));
                EXPECT_TRUE(buffer.atEnd());
            }
}

TEST_F(SerialStream, EqualsSeesADifferenceAfterTheRoundTrip)
{
    auto o = filled();
    auto back = load(save(o.get(), smBinary));
    static_cast<TSerialTestAll *>(back.get())->m_lines->SetString(1, QStringLiteral("changed"));
    EXPECT_FALSE(o->Equals(back.get()));
}

TEST_F(SerialStream, AnUnregisteredClassReadsAsAnonymousObjectThatEqualsTheOriginal)
{
    std::unique_ptr<TSerializableObject> anonymous(TSerializableObject::CreateAnonymous(QStringLiteral("TNoSuchClass")));
    anonymous->AddProperty(QStringLiteral("A"), svtString, QStringLiteral("x"));
    anonymous->AddProperty(QStringLiteral("B"), svtFloat, 2.5);
    for (TSerializationMode mode : {smXML, smBinary}) {
        QByteArray bytes = save(anonymous.get(), mode);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        std::unique_ptr<TSerializableObject> back(TSerializableObject::LoadFromStream(buffer));
        EXPECT_EQ(back->ActualClassName(), QStringLiteral("TNoSuchClass"));
        EXPECT_TRUE(back->IsAnonymous());
        EXPECT_TRUE(anonymous->Equals(back.get()));
    }
}

// The golden files pin both forms byte for byte; set ZANDREL_UPDATE_GOLDEN=1 to write them anew.
TEST_F(SerialStream, GoldenFiles)
{
    struct Golden
    {
        const char *file;
        TSerializationMode mode;
        int version;
    };
    for (const Golden &g : {Golden{"all-v1.xml", smXML, 1}, Golden{"all-v4.xml", smXML, 4}, Golden{"all-v4.bin.hex", smBinary, 4}}) {
        SCOPED_TRACE(g.file);
        auto o = filled();
        QByteArray bytes = save(o.get(), g.mode, {}, g.version);
        const QString path = testenv::dataPath(ZANDREL_TEST_DATA, QStringLiteral("serial/") + QLatin1String(g.file));
        QByteArray text = bytes;
        if (g.mode == smBinary) {
            text.clear();
            for (qsizetype i = 0; i < bytes.size(); i += 32)
                text += bytes.mid(i, 32).toHex(' ') + '\n';
        }
        if (qEnvironmentVariableIsSet("ZANDREL_UPDATE_GOLDEN"))
            testenv::writeFile(path, text);
        const QByteArray golden = testenv::readFile(path);
        EXPECT_EQ(text, golden);
        const QByteArray goldenBytes =
            g.mode == smBinary ? QByteArray::fromHex(QByteArray(golden).replace('\n', ' ').replace(" ", "")) : golden;
        auto back = load(goldenBytes);
        ASSERT_TRUE(back);
        EXPECT_TRUE(o->Equals(back.get()));
    }
}

TEST_F(SerialStream, VersionOneKeepsPropertyNamesAndElementsWhereVersionFourHasPropValue)
{
    auto o = filled();
    xml::Document v1, v4;
    ASSERT_TRUE(v1.parse(save(o.get(), smXML, {}, 1)));
    ASSERT_TRUE(v4.parse(save(o.get(), smXML, {}, 4)));
    xml::Element *text1 = v1.root()->firstElement(QStringLiteral("Properties"))->firstElement(QStringLiteral("0"));
    xml::Element *text4 = v4.root()->firstElement(QStringLiteral("Properties"))->firstElement(QStringLiteral("0"));
    EXPECT_EQ(text1->elements().last()->name(), QStringLiteral("Text"));
    EXPECT_EQ(text4->elements().last()->name(), QStringLiteral("PropValue"));
    QStringList names;
    for (xml::Element *e : text4->elements())
        names << e->name();
    EXPECT_EQ(names, QStringList({"PropName", "PropIndex", "ValueType", "PropValue"}));
    xml::Element *lines1 = v1.root()->firstElement(QStringLiteral("Properties"))->firstElement(QStringLiteral("14"));
    EXPECT_TRUE(lines1->firstElement(QStringLiteral("Elements")));
    // A stored name is what the file holds.
    xml::Element *ratio = v4.root()->firstElement(QStringLiteral("Properties"))->firstElement(QStringLiteral("7"));
    EXPECT_EQ(ratio->firstElement(QStringLiteral("PropName"))->text(), QStringLiteral("Proportion"));
}

TEST_F(SerialStream, ObscuredVersionOneXmlHidesOnlyTheNames)
{
    auto o = filled();
    xml::Document doc;
    ASSERT_TRUE(doc.parse(save(o.get(), smXML, sfObscured, 1)));
    EXPECT_EQ(doc.root()->firstElement(QStringLiteral("ClassName"))->text(), QStringLiteral("TSerialTestAll"));
    xml::Element *first = doc.root()->firstElement(QStringLiteral("Properties"))->firstElement(QStringLiteral("0"));
    EXPECT_NE(first->firstElement(QStringLiteral("PropName"))->text(), QStringLiteral("Text"));
    EXPECT_EQ(first->elements().last()->text(), o->m_text);
}

TEST_F(SerialStream, BinaryHeaders)
{
    std::unique_ptr<TSerialTestItem> o(create<TSerialTestItem>());
    const QByteArray v4 = save(o.get(), smBinary);
    EXPECT_EQ(v4.left(45).toHex(' '),
              QByteArray("04 00 00 00 00 00 00 00 00 00 00 00 1d 00 00 00 ").append(QByteArray(SerializerSignature).toHex(' ')));
    const QByteArray v1 = save(o.get(), smBinary, sfObscured, 1);
    EXPECT_EQ(v1.left(5).toHex(' '), QByteArray("01 00 00 00 01"));
    EXPECT_FALSE(v1.contains(SerializerSignature));
    EXPECT_FALSE(v1.contains("TSerialTestItem"));
}

TEST_F(SerialStream, APropertyFlaggedObscuredIsWrappedAndComesBackFlagged)
{
    for (TSerializationMode mode : {smXML, smBinary}) {
        std::unique_ptr<TSerialTestItem> o(create<TSerialTestItem>());
        o->m_caption = QStringLiteral("abc");
        o->FindProp(QStringLiteral("Caption"))->SetFlags(psfObscured);
        const QByteArray bytes = save(o.get(), mode);
        EXPECT_TRUE(bytes.contains(WrapObscured(QStringLiteral("abc")).toLatin1()));
        EXPECT_TRUE(WrapObscured(QStringLiteral("abc")).endsWith(QLatin1String("_O")));
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        std::unique_ptr<TSerializableObject> back(TSerializableObject::LoadFromStream(buffer));
        auto *item = qobject_cast<TSerialTestItem *>(back.get());
        ASSERT_TRUE(item);
        EXPECT_EQ(item->m_caption, QStringLiteral("abc"));
        EXPECT_TRUE(item->FindProp(QStringLiteral("Caption"))->Flags().testFlag(psfObscured));
    }
}

TEST_F(SerialStream, BinaryFlagsSixGiveACompactRun)
{
    std::unique_ptr<TSerialTestItem> o(create<TSerialTestItem>());
    QByteArray bytes = save(o.get(), smBinary);
    bytes[4] = 6;
    auto back = load(bytes);
    EXPECT_EQ(back->LoadedFlags(), TSerializationFlags(sfCompact | sfCompactValidation));
}

TEST_F(SerialStream, FormatDetection)
{
    struct Row
    {
        QByteArray bytes;
        int mode; // -1: fails
        const char *message;
    };
    const Row rows[] = {
        {QByteArray("\x01\x00\x00\x00", 4), smBinary, nullptr},
        {QByteArray("\x04\x00\x00\x00\x00", 5), smBinary, nullptr},
        {QByteArray("\x04", 1), smBinary, nullptr},
        {"\xEF\xBB\xBF<?xml?><!--signature=\"TSerializableObject-signature\"-->", smXML, nullptr},
        {"<object><!--TSerializableObject-signature-->", smXML, nullptr},
        {"<?xml version=\"1.0\"?><settings UseRTTI=\"True\"><!--TSerializableObject-signature-->", smOldXML, nullptr},
        {"<root/>", smUnknownXML, nullptr},
        {"; comment", smIni, nullptr},
        {"A", -1, "Not implemented: A = 65"},
        {QByteArray("\x05\x00\x00\x00", 4), -1, "Not implemented: \x05 = 5"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.bytes.toHex().toStdString());
        QByteArray copy = r.bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        if (r.mode >= 0) {
            EXPECT_EQ(TSerializableObject::DetectSerializationMode(buffer), r.mode);
            EXPECT_EQ(buffer.pos(), 0);
        } else {
            try {
                TSerializableObject::DetectSerializationMode(buffer);
                ADD_FAILURE() << "no exception";
            } catch (const Exception &e) {
                EXPECT_EQ(e.Message(), QString::fromLatin1(r.message));
            }
        }
    }
}

TEST_F(SerialStream, TheReaderRefusesWhatItDetectsButCannotRead)
{
    struct Row
    {
        QByteArray bytes;
        const char *message;
    };
    const Row rows[] = {
        {"<settings UseRTTI=\"True\"></settings>", "PROGRAMMING ERROR: Previous version XML found. This is not supported here."},
        {"; ini", "Not implemented: "},
        {"<root/>", "Not implemented: "},
        {"<?xml version=\"1.0\"?><object>TSerializableObject-signature</object>",
         "Invalid serializer XML: the header comment is missing"},
    };
    for (const Row &r : rows) {
        try {
            load(r.bytes);
            ADD_FAILURE() << r.message;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(r.message));
        }
    }
    EXPECT_EQ(load(QByteArray()), nullptr);
}

TEST_F(SerialStream, TheSignatureTextIsNotChecked)
{
    std::unique_ptr<TSerialTestItem> o(create<TSerialTestItem>());
    o->m_caption = QStringLiteral("kept");
    QByteArray xml = save(o.get(), smXML);
    xml.replace("signature=\"TSerializableObject-signature\"", "whatever=\"TSerializableObject-signature-x\"");
    auto back = load(xml);
    EXPECT_TRUE(o->Equals(back.get()));
}

TEST_F(SerialStream, EnforcedVersions)
{
    std::unique_ptr<TSerialTestItem> o(create<TSerialTestItem>());
    std::unique_ptr<TSerialTestV1> v1(create<TSerialTestV1>());
    struct Row
    {
        TSerializableObject *object;
        int version;
        const char *message;
    };
    const Row rows[] = {
        {o.get(), 5, "Not supported: EnforceVersion 5 must be smaller or equal to current serializer version 4"},
        {o.get(), -1, "Not supported: EnforceVersion must be 0 or positive"},
        {v1.get(), 2, "Not supported: Version 2 must be smaller or equal to supported version 1"},
    };
    for (const Row &r : rows) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        try {
            r.object->SaveToStream(buffer, smXML, {}, r.version);
            ADD_FAILURE() << r.message;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(r.message));
        }
        EXPECT_EQ(buffer.size(), 0) << "nothing is written on failure";
    }
    EXPECT_TRUE(save(v1.get(), smXML).contains("version=1 obscured=False"));
}

TEST_F(SerialStream, APropertyTheClassNoLongerHasBecomesADynamicOneAndIsWrittenAgain)
{
    std::unique_ptr<TSerialTestItem> o(create<TSerialTestItem>());
    QByteArray xml = save(o.get(), smXML);
    xml.replace("<PropName>Caption</PropName>", "<PropName>Retired</PropName>");
    auto back = load(xml);
    TSerializableObjectProperty *p = back->FindProp(QStringLiteral("Retired"));
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->isPublished());
    EXPECT_TRUE(save(back.get(), smXML).contains("<PropName>Retired</PropName>"));
}

TEST_F(SerialStream, AnIntegerValueTypeForAStringPropertyIsStoredAsDecimalText)
{
    std::unique_ptr<TSerialTestItem> o(create<TSerialTestItem>());
    o->m_caption = QStringLiteral("17");
    QByteArray xml = save(o.get(), smXML);
    xml.replace("<PropName>Caption</PropName>\r\n      <PropIndex>0</PropIndex>\r\n      <ValueType>1</ValueType>",
                "<PropName>Caption</PropName>\r\n      <PropIndex>0</PropIndex>\r\n      <ValueType>2</ValueType>");
    ASSERT_TRUE(xml.contains("<ValueType>2</ValueType>\r\n      <PropValue>17"));
    auto back = load(xml);
    auto *item = qobject_cast<TSerialTestItem *>(back.get());
    EXPECT_EQ(item->m_caption, QStringLiteral("17"));
    EXPECT_EQ(item->FindProp(QStringLiteral("Caption"))->ValueType, svtString);
}

// Every prefix of a valid stream, and streams with hostile counts, fail with an exception of
// our hierarchy: never a crash, never a read past the data, never a huge allocation.
TEST_F(SerialStream, EveryPrefixOfAValidStreamFailsCleanly)
{
    auto o = filled();
    for (TSerializationMode mode : {smBinary, smXML}) {
        const QByteArray bytes = save(o.get(), mode, mode == smBinary ? TSerializationFlags() : TSerializationFlags(sfObscured));
        for (qsizetype n = 1; n < bytes.size(); ++n) {
            try {
                load(bytes.left(n));
                ADD_FAILURE() << "a prefix of " << n << " bytes was read";
            } catch (const Exception &) {
            }
        }
    }
}

namespace {

QByteArray binaryHeader(const char *className, qint32 propCount)
{
    serial::BinaryWriter w;
    w.int32(4);
    w.int64(0);
    w.bytes(SerializerSignature);
    w.bytes(className);
    w.int32(propCount);
    return w.data();
}

} // namespace

TEST_F(SerialStream, HostileCountsFailCleanly)
{
    auto expectFailure = [](const QByteArray &bytes, const char *fragment) {
        try {
            load(bytes);
            ADD_FAILURE() << "read: " << fragment;
        } catch (const Exception &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(fragment))) << e.Message().toStdString();
        }
    };
    expectFailure(binaryHeader("TSerialTestAll", 0x7fffffff), "Invalid property count");
    expectFailure(binaryHeader("TSerialTestAll", -5), "Invalid property count");

    serial::BinaryWriter hugeString;
    hugeString.int32(4);
    hugeString.int64(0);
    hugeString.int32(0x7ffffff0);
    expectFailure(hugeString.data() + QByteArray(64, 'x'), "Invalid string length");

    for (const char *property : {"Lines", "Items"}) {
        QByteArray list = binaryHeader("TSerialTestAll", 1);
        serial::BinaryWriter w;
        w.bytes(property);
        w.int32(0);
        w.word(QByteArray(property) == "Lines" ? svtStringList : svtObjectList);
        w.byte(0);
        w.int32(0x40000000);
        expectFailure(list + w.data() + QByteArray(32, '\0'), "Invalid count");
    }

    // Objects nested without end.
    QByteArray deep = binaryHeader("TSerialTestItem", 1);
    for (int i = 0; i < 200; ++i) {
        serial::BinaryWriter w;
        w.bytes("Inner");
        w.int32(0);
        w.word(svtSerializableObject);
        w.byte(0);
        w.byte(2);
        w.bytes("TSerialTestItem");
        w.int32(1);
        deep += w.data();
    }
    expectFailure(deep, "nested");

    // A typed property refuses an object of another class.
    auto o = filled();
    QByteArray other = save(o.get(), smXML);
    other.replace("<ClassName>TSerialTestItem</ClassName>\r\n        <PropCount>2</PropCount>",
                  "<ClassName>TSerialTestAll</ClassName>\r\n        <PropCount>2</PropCount>");
    std::unique_ptr<TSerialTestAll> into(create<TSerialTestAll>());
    into->m_child->deleteLater();
    into->m_child = nullptr;
    QBuffer buffer(&other);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_THROW(TSerializableObject::LoadFromStreamCore(buffer, into.get()), Exception);

    // A typed list refuses entries of another class, registered or not.
    for (const char *name : {"TSerialTestAll", "TNoSuchClass"}) {
        QByteArray typed = save(o.get(), smXML);
        typed.replace("<ClassName>TSerialTestItem</ClassName>\r\n            <PropCount>2</PropCount>",
                      QByteArray("<ClassName>") + name + "</ClassName>\r\n            <PropCount>2</PropCount>");
        EXPECT_EQ(messageOf([&] { load(typed); }),
                  QStringLiteral("Not supported: %1 where TSerialTestItem is expected").arg(QLatin1String(name)));
    }

    // An XML count above the entries that follow.
    QByteArray xml = save(o.get(), smXML);
    xml.replace("<Count>3</Count>", "<Count>999999999</Count>");
    expectFailure(xml, "Invalid count");
}

// Damaged streams (bytes changed at random, with a fixed seed) read or fail with an exception
// of our hierarchy; nothing else escapes.
TEST_F(SerialStream, DamagedStreamsReadOrFailCleanly)
{
    auto o = filled();
    QRandomGenerator random(20261214);
    for (TSerializationMode mode : {smBinary, smXML}) {
        const QByteArray valid = save(o.get(), mode);
        for (int round = 0; round < 1500; ++round) {
            QByteArray damaged = valid;
            const int changes = 1 + int(random.bounded(4));
            for (int c = 0; c < changes; ++c)
                damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
            try {
                load(damaged);
            } catch (const Exception &) {
            }
        }
    }
}

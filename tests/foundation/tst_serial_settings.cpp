#include "tst_serial_fixtures.h"

#include "foundation/core/SerializableLog.h"
#include "foundation/core/XmlDocument.h"
#include "platform/rtl/Exceptions.h"
#include "support/TestEnv.h"

#include <QLocale>

#include <clocale>

#include <gtest/gtest.h>

using namespace serialtest;

namespace {

class TSerialTestConverting : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER m_caption)
    Q_PROPERTY(TSerialTestItem *Child MEMBER m_child)
public:
    QString ConvertRttiXmlSaveValue(TSerializableObjectProperty *p, const QString &v) override
    {
        ++conversions;
        return QStringLiteral("[") + v + QStringLiteral("]");
    }
    QString ConvertRttiXmlLoadValue(TSerializableObjectProperty *p, const QString &v) override
    {
        ++conversions;
        return v.mid(1, v.size() - 2);
    }
    QString m_caption;
    TSerialTestItem *m_child = nullptr;
    int conversions = 0;
};

QStringList logLines;
void captureLog(serial::LogLevel, const QString &line)
{
    logLines.append(line);
}

class SerialSettings : public ::testing::Test
{
protected:
    void SetUp() override { registerClasses(); }
    void TearDown() override { serial::setLogWriter(nullptr); }
};

// A filled object without dynamic properties (the settings layout does not read those back).
std::unique_ptr<TSerialTestAll> filledSettings()
{
    std::unique_ptr<TSerialTestAll> o(create<TSerialTestAll>());
    fill(o.get());
    o->DeleteProperty(QStringLiteral("Extra"));
    o->DeleteProperty(QStringLiteral("ExtraNumber"));
    return o;
}

QByteArray settingsDocument(TSerializableObject *o)
{
    xml::Document doc;
    doc.appendRoot(std::make_unique<xml::Node>(xml::Node::Kind::Declaration, QStringLiteral("xml version=\"1.0\" encoding=\"UTF-8\"")));
    xml::Element *root = doc.setRoot(QStringLiteral("settings"));
    root->setAttribute(QStringLiteral("UseRTTI"), QStringLiteral("True"));
    o->SaveToRttiXml(root);
    return doc.toUtf8();
}

} // namespace

TEST_F(SerialSettings, GoldenDocumentAndRoundTrip)
{
    auto o = filledSettings();
    const QByteArray text = settingsDocument(o.get());
    const QString path = testenv::dataPath(ZANDREL_TEST_DATA, QStringLiteral("serial/settings.xml"));
    if (qEnvironmentVariableIsSet("ZANDREL_UPDATE_GOLDEN"))
        testenv::writeFile(path, text);
    EXPECT_EQ(text, testenv::readFile(path));

    xml::Document doc;
    ASSERT_TRUE(doc.parse(testenv::readFile(path)));
    std::unique_ptr<TSerialTestAll> back(create<TSerialTestAll>());
    back->LoadFromXML(doc.root());
    EXPECT_TRUE(o->Equals(back.get()));
    EXPECT_FALSE(back->Loading());
}

TEST_F(SerialSettings, ValueTexts)
{
    auto o = filledSettings();
    o->setOptions({});
    xml::Document doc;
    ASSERT_TRUE(doc.parse(settingsDocument(o.get())));
    const xml::Element *root = doc.root();
    auto text = [&](const char *name) { return root->firstElement(QLatin1String(name))->text(); };
    EXPECT_EQ(text("Proportion"), QStringLiteral("0.1"));
    EXPECT_EQ(root->firstElement(QStringLiteral("Ratio")), nullptr);
    EXPECT_EQ(text("Enabled"), QStringLiteral("True"));
    EXPECT_EQ(text("Colour"), QStringLiteral("clBlue"));
    EXPECT_EQ(text("Options"), QString());
    EXPECT_EQ(text("Letter"), QStringLiteral("90"));
    EXPECT_EQ(text("Big"), QStringLiteral("-9000000000000000001"));
    const QList<xml::Element *> lines = root->firstElement(QStringLiteral("Lines"))->elements();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1]->elementCount(), 0); // the empty string has no "value"
    EXPECT_EQ(lines[0]->firstElement(QStringLiteral("object"))->attribute(QStringLiteral("classname")),
              QStringLiteral("TSerialTestItem"));
    const QList<xml::Element *> items = root->firstElement(QStringLiteral("Items"))->elements();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[1]->attribute(QStringLiteral("IsNil")), QStringLiteral("True"));
}

TEST_F(SerialSettings, NumbersIgnoreTheLocale)
{
    const testenv::ScopedGermanNumbers germanNumbers;
    std::unique_ptr<TSerialTestAll> o(create<TSerialTestAll>());
    o->m_ratio = 0.1;
    o->m_moment = 1.0 / 86400;
    o->m_big = 1234567;
    xml::Document doc;
    ASSERT_TRUE(doc.parse(settingsDocument(o.get())));
    EXPECT_EQ(doc.root()->firstElement(QStringLiteral("Proportion"))->text(), QStringLiteral("0.1"));
    EXPECT_EQ(doc.root()->firstElement(QStringLiteral("Moment"))->text(), QStringLiteral("1.15740740740741E-5"));
    EXPECT_EQ(doc.root()->firstElement(QStringLiteral("Big"))->text(), QStringLiteral("1234567"));
    std::unique_ptr<TSerialTestAll> back(create<TSerialTestAll>());
    back->LoadFromXML(doc.root());
    EXPECT_EQ(back->m_ratio, 0.1);
    EXPECT_EQ(back->m_moment, 1.15740740740741E-5);
}

TEST_F(SerialSettings, StoredAndDeclaredNamesAreBothRead)
{
    xml::Document doc;
    ASSERT_TRUE(doc.parse("<settings><RATIO>0.5</RATIO><count>9</count><Unknown>x</Unknown></settings>"));
    std::unique_ptr<TSerialTestAll> o(create<TSerialTestAll>());
    o->LoadFromXML(doc.root());
    EXPECT_EQ(o->m_ratio, 0.5);
    EXPECT_EQ(o->m_count, 9);
    EXPECT_EQ(o->FindProp(QStringLiteral("Unknown")), nullptr);
    EXPECT_FALSE(settingsDocument(o.get()).contains("Unknown"));
}

TEST_F(SerialSettings, ReadingAppendsToStringListsAndReplacesObjectLists)
{
    xml::Document doc;
    ASSERT_TRUE(doc.parse("<s><Lines><item><value>a</value></item><item/></Lines>"
                          "<Items><item IsNil=\"True\"/><item classname=\"TSerialTestItem\"><Weight>3</Weight></item></Items></s>"));
    std::unique_ptr<TSerialTestAll> o(create<TSerialTestAll>());
    o->m_lines->Add(QStringLiteral("kept"));
    o->m_items->Add(item(QStringLiteral("old"), 1));
    o->LoadFromXML(doc.root());
    EXPECT_EQ(o->m_lines->toStringList(), QStringList({"kept", "a", ""}));
    ASSERT_EQ(o->m_items->Count(), 2);
    EXPECT_EQ(o->m_items->Items(0), nullptr);
    EXPECT_EQ(qobject_cast<TSerialTestItem *>(o->m_items->Items(1))->m_weight, 3);
}

TEST_F(SerialSettings, FailuresNameThePropertyAndPosition)
{
    std::unique_ptr<TSerialTestAll> o(create<TSerialTestAll>());
    struct Row
    {
        const char *xml;
        const char *message;
    };
    const Row rows[] = {
        {"<s><Text>x</Text><Count>abc</Count></s>", "Cannot set property value for: Count (1): 'abc' is not a valid integer value"},
        {"<s><Enabled>yes</Enabled></s>", "Cannot set property value for: Enabled (0): 'yes' is not a valid boolean value"},
        {"<s><Items><item classname=\"TStringList\"/></Items></s>",
         "Cannot set property value for: Items (0): Not supported: TStringList where TSerialTestItem is expected"},
        {"<s><Lines><item><object classname=\"TObjectList\"/></item></Lines></s>",
         "Cannot set property value for: Lines (0): Not implemented: TObjectList"},
    };
    for (const Row &r : rows) {
        xml::Document doc;
        ASSERT_TRUE(doc.parse(r.xml));
        EXPECT_EQ(messageOf([&] { o->LoadFromXML(doc.root()); }), QString::fromLatin1(r.message));
        EXPECT_FALSE(o->Loading());
    }
    EXPECT_EQ(o->m_text, QStringLiteral("x")); // what was read before the failure stays
}

TEST_F(SerialSettings, ConversionHooksSeeSimpleValuesOnly)
{
    std::unique_ptr<TSerialTestConverting> o(create<TSerialTestConverting>());
    o->m_caption = QStringLiteral("c");
    const QByteArray text = settingsDocument(o.get());
    EXPECT_TRUE(text.contains("<Caption>[c]</Caption>"));
    EXPECT_EQ(o->conversions, 1);
    xml::Document doc;
    ASSERT_TRUE(doc.parse(text));
    std::unique_ptr<TSerialTestConverting> back(create<TSerialTestConverting>());
    back->LoadFromXML(doc.root());
    EXPECT_EQ(back->m_caption, QStringLiteral("c"));
    EXPECT_EQ(back->conversions, 1);
}

TEST_F(SerialSettings, SecretsNeverReachTheLog)
{
    logLines.clear();
    serial::setLogWriter(captureLog);
    auto o = filledSettings();
    o->m_text = QStringLiteral("https://user:pa55word@example.invalid/sites/x");
    xml::Document doc;
    ASSERT_TRUE(doc.parse(settingsDocument(o.get())));
    std::unique_ptr<TSerialTestAll> back(create<TSerialTestAll>());
    back->LoadFromXML(doc.root());
    EXPECT_EQ(back->m_password, QStringLiteral("s3cret"));
    ASSERT_FALSE(logLines.isEmpty());
    EXPECT_TRUE(logLines.join(u'\n').contains(QLatin1String("https://user:***@example.invalid")));
    for (const QString &line : std::as_const(logLines)) {
        EXPECT_FALSE(line.contains(QLatin1String("s3cret"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("pa55word"))) << line.toStdString();
    }
}

#include "tst_serial_settings.moc"

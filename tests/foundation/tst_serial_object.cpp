#include "tst_serial_fixtures.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace serialtest;

namespace {

class TSerialTestStreamHolder : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(QFile *File MEMBER m_file)
public:
    QFile *m_file = nullptr;
};

class TSerialTestEmpty : public TSerializableObject
{
    Q_OBJECT
};

class SerialObject : public ::testing::Test
{
protected:
    void SetUp() override { registerClasses(); }
};

} // namespace

TEST_F(SerialObject, ThePropertyTableFollowsDeclarationOrderWithValueTypes)
{
    std::unique_ptr<TSerialTestAll> o(create<TSerialTestAll>());
    const QList<QPair<QString, TSerializableValueType>> expected = {
        {"Text", svtString},       {"Password", svtString},  {"Count", svtInteger},
        {"Unsigned", svtInteger},  {"Small", svtWord},       {"Letter", svtWord},
        {"Enabled", svtBoolean},   {"Ratio", svtFloat},      {"Moment", svtFloat},
        {"Big", svtInt64},         {"Colour", svtString},    {"Options", svtString},
        {"Anything", svtString},   {"Child", svtSerializableObject}, {"Lines", svtStringList},
        {"Items", svtObjectList}};
    ASSERT_EQ(o->AllPropertyCount(), expected.size());
    for (int i = 0; i < o->AllPropertyCount(); ++i) {
        EXPECT_EQ(o->GetAllProperty(i)->Name, expected[i].first);
        EXPECT_EQ(o->GetAllProperty(i)->ValueType, expected[i].second) << expected[i].first.toStdString();
    }
    std::unique_ptr<TSerialTestEmpty> empty(create<TSerialTestEmpty>());
    EXPECT_EQ(empty->AllPropertyCount(), 0);
}

TEST_F(SerialObject, APropertyOfAnotherClassFailsUnlessTheObjectIsAnonymous)
{
    EXPECT_EQ(messageOf([] { delete create<TSerialTestStreamHolder>(); }), QStringLiteral("Not implemented: QFile for File"));
    std::unique_ptr<TSerialTestStreamHolder> anonymous(new TSerialTestStreamHolder);
    anonymous->MakeAnonymousFor(QStringLiteral("TStreamHolder"));
    anonymous->afterConstruction();
    EXPECT_EQ(anonymous->FindProp(QStringLiteral("File"))->ValueType, svtUnknown);
}

TEST_F(SerialObject, DefaultsReplaceConstructorValuesAndManagedObjectsExist)
{
    std::unique_ptr<TSerialTestAll> o(create<TSerialTestAll>());
    EXPECT_EQ(o->m_count, 7);
    ASSERT_TRUE(o->m_child && o->m_lines && o->m_items);
    EXPECT_TRUE(o->m_lines->OwnsObjects());
    EXPECT_TRUE(o->m_items->OwnsObjects());
    std::unique_ptr<TSerialTestAll> unmanaged(create<TSerialTestAll>(false));
    EXPECT_FALSE(unmanaged->ManageObjectProperties());
    EXPECT_FALSE(unmanaged->m_child || unmanaged->m_lines || unmanaged->m_items);
}

TEST_F(SerialObject, FindAddDeleteAndModify)
{
    std::unique_ptr<TSerialTestAll> o(create<TSerialTestAll>());
    EXPECT_EQ(o->FindProp(QStringLiteral("TEXT")), o->GetAllProperty(0));
    EXPECT_EQ(o->FindProp(QString()), nullptr);
    o->AddProperty(QStringLiteral("Extra"), svtInteger, 1);
    EXPECT_EQ(messageOf([&] { o->AddProperty(QStringLiteral("EXTRA"), svtString); }),
              QStringLiteral("Property EXTRA already exists"));
    EXPECT_EQ(messageOf([&] { o->DeleteProperty(QStringLiteral("Text")); }),
              QStringLiteral("Cannot delete property Text because it exists on the current class."));
    EXPECT_EQ(messageOf([&] { o->ModifyProperty(QStringLiteral("Nope"), svtString, QVariant(), nullptr); }),
              QStringLiteral("Property Nope does not exists."));
    EXPECT_EQ(messageOf([&] { o->ModifyProperty(QStringLiteral("Count"), svtString, QVariant(), nullptr); }),
              QStringLiteral("Cannot change property Count type because it exists on the current class."));
    o->ModifyProperty(QStringLiteral("Count"), svtInteger, 12, nullptr);
    EXPECT_EQ(o->m_count, 12);
    o->ModifyProperty(QStringLiteral("Extra"), svtString, QStringLiteral("now text"), nullptr);
    EXPECT_EQ(o->FindProp(QStringLiteral("Extra"))->ValueType, svtString);
    o->DeleteProperty(QStringLiteral("Extra"));
    o->DeleteProperty(QStringLiteral("Unknown"));
    EXPECT_EQ(o->FindProp(QStringLiteral("Extra")), nullptr);
}

TEST_F(SerialObject, PropertyPaths)
{
    std::unique_ptr<TSerialTestAll> o(create<TSerialTestAll>());
    o->m_child->m_caption = QStringLiteral("inner");
    EXPECT_EQ(o->GetPropertyValue(QStringLiteral("child\\caption")).toString(), QStringLiteral("inner"));
    EXPECT_EQ(o->GetPropertyValue(QStringLiteral("Colour")).toString(), QStringLiteral("clRed"));
    EXPECT_EQ(o->GetObjectFor(QStringLiteral("Child\\Weight")), o->m_child);
    EXPECT_EQ(messageOf([&] { o->GetPropertyValue(QStringLiteral("Nope\\Caption")); }),
              QStringLiteral("Cannot find object for property Nope\\Caption"));
    EXPECT_EQ(messageOf([&] { o->GetPropertyValue(QStringLiteral("Child\\Nope")); }),
              QStringLiteral("Cannot find property Child\\Nope"));
}

TEST_F(SerialObject, EqualsAndCopy)
{
    std::unique_ptr<TSerialTestAll> a(create<TSerialTestAll>());
    std::unique_ptr<TSerialTestAll> b(create<TSerialTestAll>());
    EXPECT_FALSE(a->Equals(nullptr));
    EXPECT_TRUE(a->Equals(b.get()));
    b->AddProperty(QStringLiteral("Extra"), svtString, QStringLiteral("x"));
    EXPECT_FALSE(a->Equals(b.get()));

    fill(a.get());
    std::unique_ptr<TSerialTestAll> copy(create<TSerialTestAll>());
    copy->m_lines->Add(QStringLiteral("already there"));
    copy->CopyFrom(a.get(), false);
    EXPECT_EQ(copy->m_lines->Count(), 4); // lists are appended to
    EXPECT_EQ(copy->m_text, a->m_text);
    EXPECT_EQ(copy->FindProp(QStringLiteral("Extra")), nullptr);

    std::unique_ptr<TSerializableObject> clone(a->Clone(true));
    EXPECT_TRUE(a->Equals(clone.get()));
    EXPECT_NE(static_cast<TSerialTestAll *>(clone.get())->m_child, a->m_child);
}

TEST_F(SerialObject, AnonymousObjects)
{
    std::unique_ptr<QObject> unknown(TSerializableObject::CreateNewInstance(QStringLiteral("TNoSuchClass")));
    auto *anonymous = qobject_cast<TSerializableObject *>(unknown.get());
    ASSERT_TRUE(anonymous);
    EXPECT_TRUE(anonymous->IsAnonymous());
    EXPECT_FALSE(anonymous->IsUnknown());
    EXPECT_EQ(anonymous->ActualClassName(), QStringLiteral("TNoSuchClass"));
    anonymous->AddProperty(QStringLiteral("A"), svtString, QStringLiteral("x"));
    std::unique_ptr<TSerializableObject> withoutMissing(anonymous->Clone(false));
    EXPECT_EQ(withoutMissing->AllPropertyCount(), 0);
    EXPECT_FALSE(withoutMissing->IsAnonymous());
    std::unique_ptr<TSerializableObject> withMissing(anonymous->Clone(true));
    EXPECT_EQ(withMissing->AllPropertyCount(), 1);

    std::unique_ptr<QObject> list(TSerializableObject::CreateNewInstance(QStringLiteral("tobjectlist")));
    EXPECT_TRUE(qobject_cast<TObjectList *>(list.get()));
    std::unique_ptr<QObject> registered(TSerializableObject::CreateNewInstance(QStringLiteral("tserialtestitem")));
    EXPECT_TRUE(qobject_cast<TSerialTestItem *>(registered.get()));

    // A snapshot of any object: its properties as dynamic ones, objects by reference.
    std::unique_ptr<TSerialTestAll> source(create<TSerialTestAll>());
    source->m_text = QStringLiteral("snap");
    std::unique_ptr<TSerializableObject> snapshot(TSerializableObject::CreateAnonymous(source.get(), true));
    EXPECT_EQ(snapshot->ActualClassName(), QStringLiteral("TSerialTestAll"));
    EXPECT_TRUE(source->Equals(snapshot.get()));
    EXPECT_EQ(snapshot->FindProp(QStringLiteral("Child"))->ObjectValue, source->m_child);
}

TEST_F(SerialObject, Versions)
{
    std::unique_ptr<TVersionedSerializableObject> v(create<TVersionedSerializableObject>());
    v->AddProperty(QStringLiteral("A"), svtString);
    EXPECT_EQ(messageOf([&] { v->FindProp(QStringLiteral("A"))->SetFlags(psfObscured); }), QStringLiteral("Not implemented: 0"));
    v->OverrideVersion = 2;
    v->FindProp(QStringLiteral("A"))->SetFlags(psfObscured);
    EXPECT_EQ(v->EffectiveVersion(), 2);
    std::unique_ptr<TSerialTestV1> v1(create<TSerialTestV1>());
    EXPECT_EQ(v1->EffectiveVersion(), 1);
}

TEST_F(SerialObject, OnlyOneComplexPropertyInAttributeForm)
{
    std::unique_ptr<TSerialTestAll> o(create<TSerialTestAll>());
    EXPECT_EQ(messageOf([&] { o->SetStorePropertiesAsAttributes(true); }),
              QStringLiteral("Not supported: Property Lines is not a simple type and there is already another complex type "
                             "which will be used as default (Child), so this one cannot be serialized as attribute."));
    std::unique_ptr<TSerialTestItem> simple(create<TSerialTestItem>());
    simple->SetStorePropertiesAsAttributes(true);
    EXPECT_TRUE(simple->StorePropertiesAsAttributes());
}

TEST_F(SerialObject, WritingRefusesUnsupportedDynamicValues)
{
    std::unique_ptr<TSerialTestItem> o(create<TSerialTestItem>());
    o->AddProperty(QStringLiteral("Odd"), svtUnknown);
    EXPECT_EQ(messageOf([&] { o->ToString(smXML); }), QStringLiteral("Not implemented: "));
}

#include "tst_serial_object.moc"

#include "foundation/core/Obscure.h"

#include <gtest/gtest.h>

TEST(SerialObscure, BlowfishReferenceVector)
{
    EXPECT_EQ(obscure::blowfishEncryptBlock(QByteArray(8, '\0'), QByteArray(8, '\0')).toHex().toUpper(),
              QByteArray("4EF997456198DD78"));
}

TEST(SerialObscure, PinnedTexts)
{
    EXPECT_EQ(ObscureText(QStringLiteral("abc")), QStringLiteral("pdrG"));
    EXPECT_EQ(ObscureText(QStringLiteral("Forms")), QStringLiteral("gos1vV0="));
    EXPECT_EQ(ObscureText(QString()), QString());
}

TEST(SerialObscure, RoundTripsAndIsStable)
{
    for (const QString &text : {QStringLiteral("x"), QStringLiteral("Caf\u00e9 \u65e5\u672c \U0001F600"), QString(300, u'q')}) {
        EXPECT_EQ(ObscureText(text), ObscureText(text));
        EXPECT_EQ(UnobscureText(ObscureText(text)), text);
    }
    // Garbage gives a garbled value, never an error.
    (void)UnobscureText(QStringLiteral("!!not base64!!"));
}

TEST(SerialObscure, WrappedValues)
{
    const QString wrapped = WrapObscured(QStringLiteral("abc"));
    EXPECT_TRUE(wrapped.endsWith(QLatin1String("_O")));
    QString value;
    EXPECT_TRUE(UnwrapObscured(wrapped, value));
    EXPECT_EQ(value, QStringLiteral("abc"));
    EXPECT_EQ(WrapObscured(QString()), QString());
    EXPECT_FALSE(UnwrapObscured(QStringLiteral("plain_O"), value));
    EXPECT_FALSE(UnwrapObscured(QStringLiteral("plain"), value));
}

TEST(SerialObscure, EncodedNamesHaveNoEqualsSign)
{
    const QString name = EncodeObscuredName(QStringLiteral("Password"), true);
    EXPECT_FALSE(name.contains(u'='));
    EXPECT_NE(name, EncodeObscuredName(QStringLiteral("Password"), false));
}

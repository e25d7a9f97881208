/*
 * Checks CharsetDetector. A byte order mark fixes the code page, and text without a mark is
 * recognised from its bytes. Pure ASCII gives code page 0, while empty input or an unknown charset
 * name gives a negative page.
 */
#include "platform/CharsetDetector.h"
#include "platform/CodePages.h"

#include <gtest/gtest.h>

using platform::CharsetDetector;
using platform::TextEncoding;

namespace {

// Concatenates times copies of bytes to give the detector a longer sample; times of zero or less
// returns an empty array.
QByteArray repeated(const QByteArray &bytes, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += bytes;
    return out;
}

} // namespace

TEST(CharsetDetector, ByteOrderMarkDecides)
{
    EXPECT_EQ(CharsetDetector::detect("\xEF\xBB\xBF[global]\r\n").codePage, 65001);
    EXPECT_EQ(CharsetDetector::detect(QByteArray("\xFF\xFE[\x00", 4)).codePage, 1200);
    EXPECT_EQ(CharsetDetector::detect(QByteArray("\xFE\xFF\x00[", 4)).codePage, 1201);
}

TEST(CharsetDetector, DetectsTextsWithoutMark)
{
    const QString russian = QStringLiteral(
        "[global]\r\n1=Файл не найден. Проверьте имя файла и повторите попытку.\r\n"
        "2=Сохранить текущие настройки перед выходом из программы?\r\n");
    const auto cyr = CharsetDetector::detect(repeated(TextEncoding::fromCodePage(1251).encode(russian), 4));
    EXPECT_EQ(cyr.codePage, 1251) << cyr.name.toStdString();
    EXPECT_EQ(cyr.language, QStringLiteral("Cyrillic"));

    const auto utf8 = CharsetDetector::detect(repeated(russian.toUtf8(), 2));
    EXPECT_EQ(utf8.codePage, 65001);

    const auto ascii = CharsetDetector::detect("[global]\r\n1=File not found\r\n");
    // Pure ASCII text is not pinned to a page: it gets 0, which TextEncoding::fromCodePage maps to
    // the ANSI default.
    EXPECT_EQ(ascii.codePage, 0) << ascii.name.toStdString();
}

TEST(CharsetDetector, NothingDetectedIsNegative)
{
    EXPECT_LT(CharsetDetector::detect(QByteArray()).codePage, 0);
    EXPECT_LT(CharsetDetector::codePageOfCharset(QStringLiteral("VISCII")), 0);
    EXPECT_EQ(CharsetDetector::codePageOfCharset(QStringLiteral("windows-1256")), 1256);
    // Latin-1 text is read as its Windows superset, which keeps the euro sign.
    EXPECT_EQ(CharsetDetector::codePageOfCharset(QStringLiteral("ISO-8859-1")), 1252);
}

TEST(CharsetDetector, FeedingInPiecesGivesTheSameAnswer)
{
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + QStringLiteral("ünïcode").toUtf8();
    CharsetDetector detector;
    // The mark is split across two feeds, so the detector must keep the partial mark between
    // calls; isDone is already true before dataEnd.
    detector.feed(bytes.left(1));
    detector.feed(bytes.mid(1));
    EXPECT_TRUE(detector.isDone());
    detector.dataEnd();
    EXPECT_EQ(detector.result().codePage, 65001);
}

// The address rules: URL and UNC forms, credentials inside addresses, the length limits.

#include "foundation/core/DialogPresenter.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "platform/rtl/Exceptions.h"
#include "sharepoint/DavTransport.h"
#include "sharepoint/SharePoint.h"
#include "sharepoint/SharePointUri.h"
#include "support/TestEnv.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

class SharePointAddresses : public ::testing::Test
{
protected:
    void SetUp() override { TGUISynchronizableThread::Helper(); }
    TScopedFakeDialogPresenter dialogs;
};

TEST_F(SharePointAddresses, UrlAndUncFormsKeepSchemePortAndEncoding)
{
    const struct
    {
        const char *url;
        const char *unc;
    } cases[] = {
        {"http://host/sites/a/Shared%20Documents/x.xlsx", R"(\\host\sites\a\Shared%20Documents\x.xlsx)"},
        {"https://host/sites/a/Shared%20Documents/x.xlsx", R"(\\host@SSL\sites\a\Shared%20Documents\x.xlsx)"},
        {"https://host:8443/a/b.xlsx", R"(\\host@SSL@8443\a\b.xlsx)"},
        {"http://host:8080/a/b.xlsx", R"(\\host@8080\a\b.xlsx)"},
        {"http://host/a/b.xlsx", R"(\\host\a\b.xlsx)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(TSharePoint::GetUNCFromURL(QString::fromUtf8(c.url)), QString::fromUtf8(c.unc));
        EXPECT_EQ(TSharePoint::GetURLFromUNC(QString::fromUtf8(c.unc)), QString::fromUtf8(c.url));
    }
    // Credentials never reach the UNC form; the redirector's folder of the site root is dropped.
    EXPECT_EQ(TSharePoint::GetUNCFromURL(QStringLiteral("https://u:p@host/a/b.xlsx")), QStringLiteral(R"(\\host@SSL\a\b.xlsx)"));
    EXPECT_EQ(TSharePoint::GetURLFromUNC(QStringLiteral(R"(\\host@SSL\DavWWWRoot\a\b.xlsx)")),
              QStringLiteral("https://host/a/b.xlsx"));
    EXPECT_EQ(TSharePoint::GetUNCFromURL(QString()), QString());
    EXPECT_EQ(TSharePoint::GetURLFromUNC(QString()), QString());
    EXPECT_EQ(TSharePoint::NormalizeSharePointUrl(QStringLiteral(R"(\\host@SSL\a\b.xlsx)")), QStringLiteral("https://host/a/b.xlsx"));
    EXPECT_EQ(TSharePoint::NormalizeSharePointUrl(QStringLiteral("HTTPS://host/a/b.xlsx")), QStringLiteral("HTTPS://host/a/b.xlsx"));
    try {
        TSharePoint::NormalizeSharePointUrl(QStringLiteral("ftp://host/a"));
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Not implemented: ftp://host/a"));
    }
}

TEST_F(SharePointAddresses, EveryTypedFormHasOneWireFormAndOneDisplayForm)
{
    // Typed literally, percent-encoded or mixed: one wire form (each name encoded exactly
    // once), one display form (names decoded).
    const struct
    {
        const char *typed;
        const char *wire;
        const char *display;
    } cases[] = {
        {"http://h/Shared Documents/Budget 2026.xlsx", "http://h/Shared%20Documents/Budget%202026.xlsx",
         "http://h/Shared Documents/Budget 2026.xlsx"},
        {"http://h/Shared%20Documents/Budget%202026.xlsx", "http://h/Shared%20Documents/Budget%202026.xlsx",
         "http://h/Shared Documents/Budget 2026.xlsx"},
        {"http://h/Shared%20Documents/Budget 2026.xlsx", "http://h/Shared%20Documents/Budget%202026.xlsx",
         "http://h/Shared Documents/Budget 2026.xlsx"},
        {"https://u:p%40w@h:8443/Sub #1/Report #3.xlsx", "https://u:p%40w@h:8443/Sub%20%231/Report%20%233.xlsx",
         "https://u:p%40w@h:8443/Sub #1/Report #3.xlsx"},
        {"http://h/lib/Rate 5%.xlsx", "http://h/lib/Rate%205%25.xlsx", "http://h/lib/Rate 5%.xlsx"},
        {"http://h/lib/Rate%205%25.xlsx", "http://h/lib/Rate%205%25.xlsx", "http://h/lib/Rate 5%.xlsx"},
        {"http://h/a+b & c's/x.xlsx", "http://h/a+b%20&%20c's/x.xlsx", "http://h/a+b & c's/x.xlsx"},
        {"http://h/lib/\u00dcbersicht Q1.xlsx", "http://h/lib/%C3%9Cbersicht%20Q1.xlsx", "http://h/lib/\u00dcbersicht Q1.xlsx"},
        {"http://h/lib/%c3%9cbersicht%20Q1.xlsx", "http://h/lib/%C3%9Cbersicht%20Q1.xlsx", "http://h/lib/\u00dcbersicht Q1.xlsx"},
        {"http://h/lib/x.xlsx?web=1", "http://h/lib/x.xlsx?web=1", "http://h/lib/x.xlsx?web=1"},
        {"http://h", "http://h", "http://h"},
    };
    for (const auto &c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        const QString display = QString::fromUtf8(c.display);
        SCOPED_TRACE(c.typed);
        const QString wire = sharepoint::wireAddress(typed);
        EXPECT_EQ(wire, QString::fromUtf8(c.wire));
        EXPECT_EQ(sharepoint::wireAddress(wire), wire) << "the wire form is encoded once only";
        EXPECT_EQ(sharepoint::displayAddress(wire), display);
        EXPECT_EQ(sharepoint::wireAddressFromDisplay(display), wire);
    }
    // A name that holds what looks like an escape keeps it when it comes from a display form
    // (rows, listings); typed, an escape is one.
    EXPECT_EQ(sharepoint::wireAddressFromDisplay(QStringLiteral("http://h/lib/50%41.xlsx")),
              QStringLiteral("http://h/lib/50%2541.xlsx"));
    EXPECT_EQ(sharepoint::wireAddress(QStringLiteral("http://h/lib/50%41.xlsx")), QStringLiteral("http://h/lib/50A.xlsx"));
    // The wire form is what the transport sends.
    EXPECT_EQ(dav::wireUrl(QStringLiteral("http://h/Shared Documents/Sub #1/50%25 & more.xlsx")),
              QByteArray("http://h/Shared%20Documents/Sub%20%231/50%25%20&%20more.xlsx"));
}

TEST_F(SharePointAddresses, CredentialsWithDelimitersSurviveASplit)
{
    const QString base = QStringLiteral("https://host:444/sites/a/Lib/x.xlsx");
    const QString user = QStringLiteral("dom@ain:me/x#");
    const QString password = QStringLiteral("p@ss:w/rd#1%");
    const QString with = SharePointUrlWithCredentials(base + QStringLiteral("#frag"), user, password);
    EXPECT_FALSE(with.contains(QStringLiteral("#frag")));
    EXPECT_TRUE(with.startsWith(QStringLiteral("https://dom%40ain%3Ame%2Fx%23:p%40ss%3Aw%2Frd%231%25@host:444/")));
    QString u, p;
    EXPECT_EQ(SharePointUrlSplitCredentials(with, u, p), base);
    EXPECT_EQ(u, user);
    EXPECT_EQ(p, password);
    EXPECT_EQ(SharePointUrlNoCredentials(with), base);
    // A user without password: no ":".
    EXPECT_EQ(SharePointUrlWithCredentials(base, QStringLiteral("bob"), QString()), QStringLiteral("https://bob@host:444/sites/a/Lib/x.xlsx"));
    // Putting credentials in replaces those the address held.
    EXPECT_EQ(SharePointUrlWithCredentials(QStringLiteral("http://a:b@h/x"), QStringLiteral("c"), QStringLiteral("d")),
              QStringLiteral("http://c:d@h/x"));
    EXPECT_EQ(SharePointUrlSplitCredentials(QString(), u, p), QString());
    EXPECT_TRUE(u.isEmpty() && p.isEmpty());
}

TEST_F(SharePointAddresses, LocalPathsAndOtherSchemesAreNoSharePointAddresses)
{
    const QString dir = testenv::makeTempDir();
    const QString file = testenv::writeFile(dir + QStringLiteral("/book.xlsx"), "x");
    EXPECT_FALSE(IsSharePointPath(file));
    EXPECT_FALSE(IsSharePointPath(dir));
    EXPECT_FALSE(IsSharePointPath(dir + QStringLiteral("/missing.xlsx"))); // its folder exists
    // A local folder laid out like an address is still local.
    QDir().mkpath(dir + QStringLiteral("/http:/host"));
    EXPECT_FALSE(IsSharePointPath(dir + QStringLiteral("/http://host/x.xlsx")));
    EXPECT_FALSE(IsSharePointPath(QStringLiteral("ftp://host/a/b.xlsx")));
    EXPECT_FALSE(IsSharePointPath(QStringLiteral("http:///a/b.xlsx")));
    EXPECT_FALSE(IsSharePointPath(QString()));
    EXPECT_TRUE(IsSharePointPath(QStringLiteral("http://host/a/b.xlsx")));
    EXPECT_TRUE(IsSharePointPath(QStringLiteral("HTTPS://host/a/b.xlsx")));
}

// Each limit at its value passes and one unit more fails, with the message naming what is too
// long; "%20" counts as one unit.
TEST_F(SharePointAddresses, LengthLimitsAtTheirBoundaries)
{
    const QString host = QStringLiteral("limits.example");
    auto url = [&](const QString &path, const QString &doc) { return QStringLiteral("http://") + host + path + doc; };
    auto a = [](int n) { return QString(n, u'a'); };
    auto b = [](int n) { return QString(n, u'b'); };
    const QString spaced128 = a(126) + QStringLiteral("%20") + u'c'; // 128 after decoding
    const struct
    {
        QString path, doc;
        QString name; // empty: passes
        int limit;
    } cases[] = {
        {u'/' + a(128) + u'/', QStringLiteral("x.xlsx"), {}, 0},
        {u'/' + a(129) + u'/', QStringLiteral("x.xlsx"), a(129), 128},
        {u'/' + spaced128 + u'/', QStringLiteral("y.xlsx"), {}, 0},
        {u'/' + spaced128 + u'c' + u'/', QStringLiteral("y.xlsx"), a(126) + QStringLiteral(" cc"), 128},
        {QStringLiteral("/f/"), b(128), {}, 0},
        {QStringLiteral("/f/"), b(129), b(129), 128},
        {u'/' + a(127) + u'/' + b(126) + u'/', QStringLiteral("z"), {}, 0},
        {u'/' + a(127) + u'/' + b(127) + u'/', QStringLiteral("z"), QStringLiteral("the full path"), 256},
        {u'/' + a(127) + u'/' + b(124) + u'/', QStringLiteral("wxyz"), {}, 0},
        {u'/' + a(127) + u'/' + b(126) + u'/', QStringLiteral("wxyz5"), QStringLiteral("the full file path"), 260},
    };
    for (const auto &c : cases) {
        const QString address = url(c.path, c.doc);
        SCOPED_TRACE(address.toStdString());
        dialogs.shown.clear();
        const int pathAndDoc = int(c.path.size() + c.doc.size()) - (c.path.contains(QStringLiteral("%20")) ? 2 : 0);
        const bool domainTooLong = c.name.isEmpty() && pathAndDoc + host.size() > 260;
        if (c.name.isEmpty() && !domainTooLong) {
            EXPECT_NO_THROW(TSharePoint::CheckUrlLimits(address));
            EXPECT_TRUE(dialogs.shown.isEmpty());
            continue;
        }
        const QString name = domainTooLong ? QStringLiteral("the full file path with domain/server") : c.name;
        const int limit = domainTooLong ? 260 : c.limit;
        EXPECT_THROW(TSharePoint::CheckUrlLimits(address), EAbort);
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown.first().request.text,
                  QStringLiteral("CheckUrlLimits: %1 is longer than maximum %2 UCS2 characters imposed by SharePoint.")
                      .arg(name)
                      .arg(limit));
        // Not remembered: the next use reports it again.
        EXPECT_THROW(TSharePoint::GetUNCFromURL(address), EAbort);
        EXPECT_EQ(dialogs.shown.size(), 2);
    }
}

TEST_F(SharePointAddresses, DomainLimitCountsTheHost)
{
    // path + document is 251: with a 9-character host 260 passes, with 10 it is 261.
    const QString path = u'/' + QString(127, u'a') + u'/' + QString(120, u'b') + u'/';
    const QString doc = QStringLiteral("x");
    EXPECT_NO_THROW(TSharePoint::CheckUrlLimits(QStringLiteral("http://h23456789") + path + doc)); // 9 + 251 = 260
    EXPECT_THROW(TSharePoint::CheckUrlLimits(QStringLiteral("http://h234567890") + path + doc), EAbort);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown.first().request.text.contains(QStringLiteral("the full file path with domain/server is longer than maximum 260")));
}

TEST_F(SharePointAddresses, APassedAddressIsCheckedOnce)
{
    const QString address = QStringLiteral("http://once.example/a/b.xlsx");
    TSharePoint::CheckUrlLimits(address);
    // The check is keyed by host, path and document as written: scheme and credentials do not
    // matter, and later uses show nothing.
    EXPECT_TRUE(IsSharePointPath(QStringLiteral("https://u:p@once.example/a/b.xlsx")));
    EXPECT_EQ(SharePointUrlToUnc(address), QStringLiteral(R"(\\once.example\a\b.xlsx)"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

} // namespace

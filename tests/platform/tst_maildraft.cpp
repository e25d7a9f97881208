#include "platform/MailClient.h"

#include "support/PlantedLink.h"
#include "support/TestEnv.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// A draft goes under a name of its own beside whatever the folder holds: a link there, of any
// kind, keeps its name and its target stays byte for byte as it was (a dangling one's absent).
TEST(MailDraft, ALinkAtTheDraftsNameIsNeitherReplacedNorWrittenThrough)
{
    using testenv::LinkKind;
    platform::MailMessage message;
    message.subject = QStringLiteral("Report");
    message.body = QStringLiteral("text");
    for (const LinkKind kind : testenv::kLinkKinds) {
        SCOPED_TRACE(testenv::linkKindName(kind));
        const QString folder = testenv::makeTempDir(QStringLiteral("drafts"));
        const testenv::PlantedLink link(kind, folder + QStringLiteral("/Report.eml"));
        ASSERT_TRUE(link.planted());

        QString error;
        const QString draft = platform::MailClient::writeDraft(message, folder, &error);

        EXPECT_EQ(draft, folder + QStringLiteral("/Report (2).eml")) << error.toStdString();
        EXPECT_TRUE(testenv::readFile(draft).contains("text"));
        EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Report.eml")).isSymLink());
        EXPECT_TRUE(link.targetUntouched());
    }
}

} // namespace

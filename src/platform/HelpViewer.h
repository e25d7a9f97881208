#pragma once
// Help display in place of compiled help files: a help file name such as ".../zandrel.chm"
// stands for the folder ".../help/zandrel/" beside it, which holds HTML pages and
//   contexts.map  lines "number=page.html" that map help-context numbers to pages,
//   index.html    the table of contents,
//   keywords.html the index.
// Pages open in the desktop's default browser through an opener that tests replace; the
// desktop's opener is waited for briefly, so that a desktop without a browser is a failure
// with the opener's reason.

#include <QString>
#include <QUrl>

#include <functional>

namespace platform {

class HelpViewer
{
public:
    using Opener = std::function<bool(const QUrl &)>;

    // The folder that holds the pages of `helpFile`.
    static QString helpFolder(const QString &helpFile);

    // Each returns false and sets errorString() when the page cannot be found or opened.
    bool showContext(const QString &helpFile, int context);
    bool showContents(const QString &helpFile);
    bool showIndex(const QString &helpFile);

    QString errorString() const { return m_error; }

    // Replaces how pages are opened (tests record them instead); an empty opener restores
    // the desktop's.
    static void setOpener(Opener opener);

private:
    bool openPage(const QString &helpFile, const QString &page);
    QString m_error;
};

} // namespace platform

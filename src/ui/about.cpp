/*
 * Builds the modal about box: a painted banner with a translatable line laid over it, and a tab
 * control holding the program's identity, the release notes and the licence. The banner and the
 * icon are drawn in code from the program's name. The two document pages are loaded only when
 * their tab becomes current, and a failure is written into the page itself. The comments label
 * keeps %s placeholders until AfterLanguageLoaded fills them, so translation has to run before the
 * formatting. The two buttons pass 3 or 4 to the application information's onButton callback, and
 * the box does nothing when no callback is set.
 */
#include "ui/about.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/logging.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "ui/InstalledDocuments.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// The banner: the program's name on the maker's colours. The line under the name is a
// caption of its own (bannerLine), so that it is translated like every other caption.
QPixmap bannerPicture(const QString &programName)
{
    // 668 x 85 is also the banner label's fixed size; the dialog's width adds its 8 px margins on
    // each side.
    QPixmap picture(668, 85);
    QPainter p(&picture);
    // A horizontal gradient, dark at the left edge and lighter at the right.
    QLinearGradient gradient(0, 0, 668, 0);
    gradient.setColorAt(0, QColor(24, 66, 112));
    gradient.setColorAt(1, QColor(92, 148, 196));
    p.fillRect(picture.rect(), gradient);
    QFont font = p.font();
    font.setPointSize(24);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // The name sits in the top 60 px, leaving the bottom strip free for bannerLine.
    p.drawText(QRect(24, 0, 640, 60), Qt::AlignLeft | Qt::AlignVCenter, programName);
    return picture;
}

// The program's icon: its initial on a rounded square.
QPixmap iconPicture(const QString &programName)
{
    QPixmap picture(48, 48);
    // Transparent, so the corners outside the rounded square show the page behind them.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(24, 66, 112));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 44, 44), 8, 8);
    QFont font = p.font();
    font.setPointSize(22);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // Only the first character is drawn; an empty name draws nothing on the square.
    p.drawText(picture.rect(), Qt::AlignCenter, programName.left(1));
    return picture;
}

} // namespace

TABox::TABox(QWidget *AOwner)
    : TBaseForm(AOwner)
{
    setObjectName(QStringLiteral("ABox"));
    setWindowTitle(QStringLiteral("About"));
    setModal(true);
    // Both sizes add the 8 px layout margins on each side.
    resize(668 + 16, 443 + 16);
    SetPosition(poScreenCenter);
    // Read once and used for the banner, the icon and the product line.
    const QString name = GetProgramName();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("banner"));
    banner->setPixmap(bannerPicture(name));
    banner->setFixedSize(668, 85);
    // The line lies on the picture in the same cell; it belongs to the box, not to the
    // picture, because the translation does not look inside labels.
    bannerLine = new QLabel(QStringLiteral("Search and replace across many workbooks"), this);
    bannerLine->setObjectName(QStringLiteral("bannerLine"));
    bannerLine->setContentsMargins(26, 0, 0, 7);
    // The 7 px bottom margin lifts the line above the banner's lower edge.
    bannerLine->setFixedHeight(26 + 7);
    QFont lineFont = bannerLine->font();
    lineFont.setPointSize(10);
    bannerLine->setFont(lineFont);
    // A transparent background lets the gradient show through behind the white text.
    bannerLine->setStyleSheet(QStringLiteral("color: white; background: transparent"));
    auto *bannerCell = new QGridLayout;
    bannerCell->addWidget(banner, 0, 0);
    // The same grid cell as the banner, aligned bottom-left, so the line is laid over the picture.
    bannerCell->addWidget(bannerLine, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
    layout->addLayout(bannerCell);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl, 1);

    ApplicationTab = new QWidget;
    ApplicationTab->setObjectName(QStringLiteral("ApplicationTab"));
    auto *app = new QHBoxLayout(ApplicationTab);
    ProgramIcon = new QLabel(ApplicationTab);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setPixmap(iconPicture(name));
    ProgramIcon->setAlignment(Qt::AlignTop);
    app->addWidget(ProgramIcon);
    auto *texts = new QVBoxLayout;
    ProductName = new QLabel(ApplicationTab);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont big = ProductName->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    ProductName->setFont(big);
    const TAppInfo *info = AppInfoExists();
    // The version follows the name only when application information exists; otherwise just the
    // name is shown.
    ProductName->setText(name + (info ? QStringLiteral(" ") + info->version : QString()));
    texts->addWidget(ProductName);
    Comments = new QLabel(ApplicationTab);
    Comments->setObjectName(QStringLiteral("Comments"));
    Comments->setWordWrap(true);
    KeepWrappedTextWhole(Comments);
    // Filled in with the program's name and the year once the caption is translated.
    Comments->setText(
        QStringLiteral("%s applies an ordered list of search/replace lines to many spreadsheet workbooks in one run: "
                       "cells, hyperlinks, shapes, headers and footers, document properties, links, chart titles, "
                       "defined names, code modules, sheet names and data sources.\n\n"
                       "Copyright \u00A9 %s Velmora. All rights reserved."));
    // The text's two %s are filled in order by AfterLanguageLoaded: the first with the program's
    // name, the second with the year.
    texts->addWidget(Comments);
    texts->addStretch(1);
    auto *buttons = new QHBoxLayout;
    webSiteButton = new QPushButton(QStringLiteral("&Web site"), ApplicationTab);
    webSiteButton->setObjectName(QStringLiteral("webSiteButton"));
    webSiteButton->setToolTip(QStringLiteral("Visit the Velmora web site"));
    webSiteButton->setCursor(Qt::PointingHandCursor);
    otherProductsButton = new QPushButton(QStringLiteral("Other &products"), ApplicationTab);
    otherProductsButton->setObjectName(QStringLiteral("otherProductsButton"));
    otherProductsButton->setToolTip(QStringLiteral("Information about other Velmora applications"));
    otherProductsButton->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(webSiteButton);
    buttons->addWidget(otherProductsButton);
    buttons->addStretch(1);
    texts->addLayout(buttons);
    app->addLayout(texts, 1);
    PageControl->addTab(ApplicationTab, QStringLiteral("Application"));

    whatsNewTab = new QWidget;
    whatsNewTab->setObjectName(QStringLiteral("whatsNewTab"));
    auto *notes = new QVBoxLayout(whatsNewTab);
    notes->setContentsMargins(0, 0, 0, 0);
    whatsnew = new QPlainTextEdit(whatsNewTab);
    whatsnew->setObjectName(QStringLiteral("whatsnew"));
    whatsnew->setReadOnly(true);
    whatsnew->setFrameShape(QFrame::NoFrame);
    whatsnew->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With wrapping off and both scroll bars always shown, long lines of the notes scroll sideways
    // instead of wrapping.
    whatsnew->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    whatsnew->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    whatsnew->setFocusPolicy(Qt::NoFocus);
    notes->addWidget(whatsnew);
    PageControl->addTab(whatsNewTab, QStringLiteral("Release Notes"));

    licenceTab = new QWidget;
    licenceTab->setObjectName(QStringLiteral("licenceTab"));
    auto *lic = new QVBoxLayout(licenceTab);
    lic->setContentsMargins(0, 0, 0, 0);
    licence = new QTextBrowser(licenceTab);
    licence->setObjectName(QStringLiteral("licence"));
    licence->setFocusPolicy(Qt::NoFocus);
    // Links in the licence open outside the box instead of replacing the licence text.
    licence->setOpenExternalLinks(true);
    lic->addWidget(licence);
    PageControl->addTab(licenceTab, QStringLiteral("License Agreement"));

    // Connected only after the tabs are added, so building them loads no document.
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { PageControlChange(); });
    connect(webSiteButton, &QPushButton::clicked, this, [this] { webSiteButtonClick(webSiteButton); });
    connect(otherProductsButton, &QPushButton::clicked, this,
            [this] { otherProductsButtonClick(otherProductsButton); });
}

void TABox::AfterLanguageLoaded()
{
    // The base class translates first, so the formatting below works on the translated text.
    TBaseForm::AfterLanguageLoaded();
    const QString text = Comments->text();
    try {
        // A translation whose placeholders do not fit raises EConvertError; the text then keeps
        // its placeholders and a warning is logged.
        Comments->setText(Format(text, {GetProgramName(), TAppInfo::getYear()}));
    } catch (const EConvertError &e) {
        // A translation whose placeholders do not fit is shown as it is.
        LogMsg(QStringLiteral("about box comments: ") + e.Message(), lvWarning);
    }
}

void TABox::aboutButton(QObject *Sender, int which)
{
    TAppInfo *info = AppInfoExists();
    // Without application information or a callback, the buttons do nothing.
    if (!info || !info->onButton)
        return;
    try {
        info->onButton(Sender, which);
    } catch (const std::exception &e) {
        // Exceptions from the callback are reported here and never leave the click handler.
        HandleApplicationException(e);
    }
}

void TABox::webSiteButtonClick(QObject *Sender)
{
    // The main window's handler turns 3 into tag 7, the maker's web site.
    aboutButton(Sender, 3);
}

void TABox::otherProductsButtonClick(QObject *Sender)
{
    // The main window's handler turns 4 into tag 4, the other products file.
    aboutButton(Sender, 4);
}

void TABox::PageControlChange()
{
    QWidget *page = PageControl->currentWidget();
    if (page == whatsNewTab) {
        // Looked up and read each time the page is chosen, so the page shows the file as it is
        // now.
        const QString file = InstalledDocument(QStringLiteral("whatsnew.txt"));
        try {
            whatsnew->setPlainText(ReadDocumentText(file));
        } catch (const std::exception &) {
            whatsnew->appendPlainText(QStringLiteral("Cannot find file: ") + file);
        }
    } else if (page == licenceTab) {
        const QString file = InstalledDocument(QStringLiteral("license.htm"));
        // A missing licence gets "Cannot find"; a file that exists but fails to load gets "Cannot
        // load" with the reason.
        if (!QFileInfo::exists(file)) {
            licence->setPlainText(QStringLiteral("Cannot find file: ") + file);
            return;
        }
        try {
            // The licence's own folder becomes the search path, so relative images and links in
            // the HTML resolve there.
            licence->setSearchPaths({QFileInfo(file).absolutePath()});
            licence->setHtml(ReadDocumentText(file));
        } catch (const std::exception &e) {
            // The exception's message goes on its own line after the file name.
            licence->setPlainText(QStringLiteral("Cannot load file: ") + file + QStringLiteral("\r\n")
                                  + rtl::exceptionMessage(e));
        }
    }
}

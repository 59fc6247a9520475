// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/about_screen.h"

#include "screens/app_context.h"
#include "utils/diagnostics.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/card.h"
#include "widgets/dialog.h"
#include "widgets/navigator.h"
#include "widgets/scroll_page.h"
#include "widgets/theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Builds a word-wrapped label with its font size multiplied by scale and optionally bold. For
// example, a 10-point base font at scale 2.0 becomes 20 points, and at the default 1.0 it stays as
// it is.
QLabel *makeLabel(const QString &text, QWidget *parent, qreal scale = 1.0, bool bold = false)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Only the mouse selection flag is set, so the text can be selected and copied with the mouse
    // but has no keyboard text interaction.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    if (bold)
        f.setWeight(QFont::Bold);
    label->setFont(f);
    return label;
}

// A read-only, selectable, scrollable view of a long plain text.
QPlainTextEdit *makeTextView(const QString &text, const QString &name, QWidget *parent)
{
    auto *view = new QPlainTextEdit(parent);
    view->setObjectName(name);
    view->setReadOnly(true);
    view->setPlainText(text);
    // The system fixed-width font gives every character of the plain legal texts the same width.
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Long lines wrap at the view's width, so the text never needs horizontal scrolling.
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves keyboard focus on to the next widget instead of staying inside the view.
    view->setTabChangesFocus(true);
    return view;
}

} // namespace

// Reads a file from the program's Qt resources under the ":/legal/" prefix and decodes all of it
// as UTF-8. A name that does not exist or cannot be opened gives an empty string, so a view built
// from it shows nothing instead of failing.
QString AboutScreen::legalText(const QString &name)
{
    QFile file(QStringLiteral(":/legal/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString AboutScreen::websiteAddress()
{
    // The address is fixed when the program is built, from the WORDMERE_WEBSITE macro.
    return QStringLiteral(WORDMERE_WEBSITE);
}

AboutScreen::AboutScreen(AppContext &context, QWidget *parent) : Screen(parent), m_ctx(context)
{
    setObjectName(QStringLiteral("aboutScreen"));
    // One scrolling column with 24-pixel margins on every side and 16 pixels between cards. Cards
    // appear in the order they are added to its layout below.
    const ScrollPage scrollPage = buildScrollPage(this, QStringLiteral("About"), QMargins(24, 24, 24, 24), 16);
    QWidget *page = scrollPage.column;
    QVBoxLayout *pageLayout = scrollPage.layout;

    auto *identity = new Card(page);
    auto *idLayout = new QVBoxLayout(identity);
    idLayout->setContentsMargins(24, 22, 24, 22);
    idLayout->setSpacing(6);
    // The product name is shown at twice the base font size, in bold.
    idLayout->addWidget(makeLabel(QStringLiteral("Wordmere"), identity, 2.0, true));
    // The version macro is joined to the literal at compile time by string literal concatenation,
    // so this text cannot change at run time. The support address in the card below is joined the
    // same way.
    idLayout->addWidget(makeLabel(QStringLiteral("Version: " WORDMERE_DISPLAY_VERSION), identity));
    idLayout->addWidget(makeLabel(QStringLiteral("Build Date: 2025-11-15 17:07:41"), identity));
    idLayout->addSpacing(6);
    idLayout->addWidget(makeLabel(QStringLiteral("Made by the Wordmere team."), identity));
    idLayout->addWidget(makeLabel(QStringLiteral("Built with care for learners and lesson authors everywhere."), identity));
    pageLayout->addWidget(identity);

    auto *about = new Card(page);
    auto *aboutLayout = new QVBoxLayout(about);
    aboutLayout->setContentsMargins(24, 22, 24, 14);
    aboutLayout->setSpacing(8);
    aboutLayout->addWidget(makeLabel(QStringLiteral("About the App"), about, 1.2, true));
    aboutLayout->addWidget(makeLabel(
        QStringLiteral("Wordmere – a free educational app for learning languages through reading, quizzes, "
                       "mini-stories, and more. Design your own lessons or share them via the editor. Available on "
                       "iOS, Windows, macOS, and Android.\n\nFound a problem? Please report it to " WORDMERE_SUPPORT_EMAIL
                       "."),
        about));
    auto *web = new QPushButton(QStringLiteral("Wordmere Web"), about);
    web->setObjectName(QStringLiteral("websiteButton"));
    // A dynamic property that style rules can match on. The licence button below carries the same
    // value.
    web->setProperty("variant", "text");
    web->setCursor(Qt::PointingHandCursor);
    // A click goes through openWebsite, which hands the address to the app context.
    connect(web, &QPushButton::clicked, this, &AboutScreen::openWebsite);
    aboutLayout->addWidget(web, 0, Qt::AlignLeft);
    pageLayout->addWidget(about);

    auto *licence = new Card(page);
    auto *licenceLayout = new QVBoxLayout(licence);
    licenceLayout->setContentsMargins(24, 22, 24, 14);
    licenceLayout->setSpacing(8);
    licenceLayout->addWidget(makeLabel(QStringLiteral("Licence"), licence, 1.2, true));
    licenceLayout->addWidget(makeLabel(
        QStringLiteral("Wordmere is free software: you may use, study, share and change it under the GNU General "
                       "Public License, version 3 or (at your option) any later version. It comes with no warranty. "
                       "It is built on the work of others, listed below with their licences."),
        licence));
    // The notices are read once, when the screen is built. If the resource is missing, the view
    // stays empty.
    QPlainTextEdit *notices = makeTextView(legalText(QStringLiteral("THIRD-PARTY-NOTICES.txt")),
                                           QStringLiteral("noticesText"), licence);
    notices->setAccessibleName(QStringLiteral("Licences and third-party notices"));
    // The 260-pixel minimum keeps the notices readable inside the scrolling page instead of
    // letting the layout squeeze the view.
    notices->setMinimumHeight(260);
    licenceLayout->addWidget(notices);
    auto *gpl = new QPushButton(QStringLiteral("GNU General Public License"), licence);
    gpl->setObjectName(QStringLiteral("licenceButton"));
    gpl->setAccessibleName(QStringLiteral("Show the GNU General Public License"));
    gpl->setProperty("variant", "text");
    gpl->setCursor(Qt::PointingHandCursor);
    connect(gpl, &QPushButton::clicked, this, &AboutScreen::showLicence);
    licenceLayout->addWidget(gpl, 0, Qt::AlignLeft);
    pageLayout->addWidget(licence);
    // The trailing stretch keeps the cards at the top when the page is taller than they are.
    pageLayout->addStretch(1);
}

void AboutScreen::showLicence()
{
    // The licence view is built with no parent and is handed to the dialog as its content.
    QPlainTextEdit *text = makeTextView(legalText(QStringLiteral("LICENSE")), QStringLiteral("licenceText"), nullptr);
    text->setAccessibleName(QStringLiteral("GNU General Public License"));
    text->setMinimumSize(560, 420);
    // The dialog's single button is "Close", so the reply callback ignores the answer it receives.
    Dialog::ask(this, QStringLiteral("GNU General Public License"), text,
                {{QStringLiteral("Close"), true, Dialog::ButtonKind::Text, {}, QStringLiteral("closeLicenceButton"),
                  Dialog::ButtonRole::Default}},
                this, [](const QVariant &) {});
    text->setFocus();
}

void AboutScreen::openWebsite()
{
    const QString address = websiteAddress();
    // openUrl is a callable that may be unset. The short-circuit keeps an unset one from being
    // called, and both an unset callable and a false result are reported through diag, together
    // with the address.
    if (!m_ctx.openUrl || !m_ctx.openUrl(QUrl(address)))
        diag(QStringLiteral("Exception: Could not launch ") + address);
}

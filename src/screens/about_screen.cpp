#include "screens/about_screen.h"

#include "screens/app_context.h"
#include "utils/diagnostics.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/card.h"
#include "widgets/navigator.h"
#include "widgets/scroll_page.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel *makeLabel(const QString &text, QWidget *parent, qreal scale = 1.0, bool bold = false)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    if (bold)
        f.setWeight(QFont::Bold);
    label->setFont(f);
    return label;
}

} // namespace

QString AboutScreen::websiteAddress()
{
    return QStringLiteral(WORDMERE_WEBSITE);
}

AboutScreen::AboutScreen(AppContext &context, QWidget *parent) : Screen(parent), m_ctx(context)
{
    setObjectName(QStringLiteral("aboutScreen"));
    const ScrollPage scrollPage = buildScrollPage(this, QStringLiteral("About"), QMargins(24, 24, 24, 24), 16);
    QWidget *page = scrollPage.column;
    QVBoxLayout *pageLayout = scrollPage.layout;

    auto *identity = new Card(page);
    auto *idLayout = new QVBoxLayout(identity);
    idLayout->setContentsMargins(24, 22, 24, 22);
    idLayout->setSpacing(6);
    idLayout->addWidget(makeLabel(QStringLiteral("Wordmere"), identity, 2.0, true));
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
    web->setProperty("variant", "text");
    web->setCursor(Qt::PointingHandCursor);
    connect(web, &QPushButton::clicked, this, &AboutScreen::openWebsite);
    aboutLayout->addWidget(web, 0, Qt::AlignLeft);
    pageLayout->addWidget(about);
    pageLayout->addStretch(1);
}

void AboutScreen::openWebsite()
{
    const QString address = websiteAddress();
    if (!m_ctx.openUrl || !m_ctx.openUrl(QUrl(address)))
        diag(QStringLiteral("Exception: Could not launch ") + address);
}

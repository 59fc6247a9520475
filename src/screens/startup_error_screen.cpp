// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/startup_error_screen.h"

#include "utils/icon_font.h"
#include "widgets/app_bar.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

// Keeps the error, the stack and the log for detailsText and copyText. The clipboard is reached
// only through the function passed in, which may be empty.
StartupErrorScreen::StartupErrorScreen(const QString &error, const QString &stack, const QString &log,
                                       std::function<void(const QString &)> setClipboardText, QWidget *parent)
    : QWidget(parent), m_error(error), m_stack(stack), m_log(log)
{
    setObjectName(QStringLiteral("startupErrorScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("Error"), AppBar::Leading::None, this);
    // The copy action builds its text at the moment of the click. With no clipboard function
    // given, the action does nothing.
    bar->addAction(QStringLiteral("content_copy"), QStringLiteral("Copy error details"),
                   [this, setClipboardText] {
                       if (setClipboardText)
                           setClipboardText(copyText());
                   },
                   QStringLiteral("copyErrorDetails"));
    layout->addWidget(bar);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(32, 28, 32, 28);
    body->setSpacing(16);
    auto *icon = new QLabel(this);
    // The icon is drawn at the screen's device pixel ratio, so it stays sharp on high-density
    // displays.
    icon->setPixmap(IconFont::pixmap(IconRef{QStringLiteral("error"), IconStyle::Filled}, 72, QColor(0xE5, 0x39, 0x35),
                                     devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    body->addWidget(icon);
    auto *heading = new QLabel(QStringLiteral("A fatal error occurred during app startup. Details from error log:"), this);
    heading->setObjectName(QStringLiteral("startupErrorHeading"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    QFont hf = heading->font();
    hf.setWeight(QFont::Bold);
    hf.setPointSizeF(hf.pointSizeF() * 1.2);
    heading->setFont(hf);
    body->addWidget(heading);
    // The details box is read-only but selectable with mouse and keyboard, so parts of it can also
    // be copied by hand.
    auto *details = new QPlainTextEdit(detailsText(), this);
    details->setObjectName(QStringLiteral("startupErrorDetails"));
    details->setReadOnly(true);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body->addWidget(details, 1);
    layout->addLayout(body, 1);
}

// A non-empty log wins. Otherwise the error and the stack are shown after a lead-in sentence; for
// example, error "X" and stack "Y" appear as "…Error: X", then "Stack: Y" on the next line.
QString StartupErrorScreen::detailsText() const
{
    if (!m_log.isEmpty())
        return m_log;
    return QStringLiteral("No specific error log content available. Error: ") + m_error + QLatin1Char('\n')
         + QStringLiteral("Stack: ") + m_stack;
}

// Unlike detailsText, this always holds all three labelled parts, one per line, even when some of
// them are empty.
QString StartupErrorScreen::copyText() const
{
    return QStringLiteral("Error: ") + m_error + QLatin1Char('\n') + QStringLiteral("Stack: ") + m_stack
         + QLatin1Char('\n') + QStringLiteral("Log: ") + m_log;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/exercises/exercise_view.h"

#include "screens/app_context.h"
#include "screens/exercise_screen.h"
#include "services/exercise_judging.h"
#include "services/exercise_session.h"
#include "utils/icon_font.h"
#include "widgets/plain_text.h"
#include "widgets/theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

// Gives every exercise kind a base that reads the session, texts and theme through its
// ExerciseScreen on each call, plus the shared button and label looks in exercise_look. The view
// is a QObject child of the screen, so the screen's destruction deletes it. The default focus, key
// handling, revealed speech and summary line are built from controls(), the session's answer and
// the question, and a kind overrides only what it needs. actionButton restyles its button through
// Theme::follow, and setSheet skips sheets that have not changed.
ExerciseView::ExerciseView(ExerciseScreen &screen) : QObject(&screen), m_screen(screen) {}

ExerciseView::~ExerciseView() = default;

ExerciseSession &ExerciseView::session() const
{
    return m_screen.session();
}

AppContext &ExerciseView::context() const
{
    return m_screen.context();
}

QString ExerciseView::text(const char *key) const
{
    return m_screen.text(key);
}

QString ExerciseView::text(const char *key, const QString &defaultText) const
{
    return m_screen.text(key, defaultText);
}

bool ExerciseView::dark() const
{
    return m_screen.darkTheme();
}

QString ExerciseView::focusRing() const
{
    return context().theme.colors().focusRing.name();
}

QWidget *ExerciseView::firstControl() const
{
    // Walks controls() in reading order and returns the first enabled control that can take focus;
    // null when the list is empty or no entry qualifies.
    for (QWidget *w : controls()) {
        if (w->isEnabled() && w->focusPolicy() != Qt::NoFocus)
            return w;
    }
    return nullptr;
}

bool ExerciseView::handleKey(QKeyEvent *)
{
    return false;
}

QString ExerciseView::revealedText() const
{
    // The screen-reader line is the prefix text followed directly by the session's answer, with no
    // separator added here.
    return text("correct_answer_prefix") + session().answer();
}

QString ExerciseView::summaryLine(const Question &question) const
{
    const QString answer = judging::answerOf(question);
    // Heard kinds, and questions with no text, list only the answer; otherwise question "cat" with
    // answer "gato" gives "cat → gato".
    if (question.question.isEmpty() || exerciseKind(session().type()).heard)
        return answer;
    return question.question + QStringLiteral(" \u2192 ") + answer;
}

namespace exercise_look {

QString filledStyle(const ThemeColors &colors, const QColor &background, const QColor &text, const QColor &ring,
                    int radius, int fontPx, bool bold)
{
    // HexArgb keeps the alpha of a translucent background. The focus state trades 3px of padding
    // for its 3px border, so padding 10/18 becomes 7/15 and the button does not change size when
    // focused.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
                          " padding: 10px 18px; font-size: %4px; font-weight: %5; }"
                          "QPushButton:disabled { background: %6; color: %7; }"
                          "QPushButton:focus { border: 3px solid %8; padding: 7px 15px; }")
        .arg(background.name(QColor::HexArgb), text.name(), QString::number(radius), QString::number(fontPx),
             bold ? QStringLiteral("bold") : QStringLiteral("normal"), colors.disabledFill.name(),
             colors.onDisabledFill.name(), ring.name());
}

void setSheet(QWidget *widget, const QString &sheet)
{
    // Comparing first means an unchanged sheet costs no restyle.
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

QPushButton *actionButton(Theme &theme, QWidget *parent, const QString &glyph, const QString &text,
                          const QColor &color, const QColor &ring)
{
    auto *button = new QPushButton(plainButtonText(text), parent);
    // The glyph is drawn white to match the white text that the style sheet gives the label.
    button->setIcon(IconFont::icon(glyph, Qt::white));
    button->setIconSize(QSize(22, 22));
    button->setAutoDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    // Only the disabled fill and disabled text come from the theme's colours; the fill, ring,
    // radius 10 and 19px font stay as captured.
    theme.follow(button, [button, color, ring](const ThemeColors &colors) {
        setSheet(button, filledStyle(colors, color, Qt::white, ring, 10, 19));
    });
    button->setMinimumHeight(48);
    return button;
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    QLabel *label = makePlainLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QString answerGreen(bool dark)
{
    // The lighter shade is used on dark cards and the darker one on light cards.
    return dark ? QStringLiteral("#81C784") : QStringLiteral("#2E7D32");
}

} // namespace exercise_look

// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/exercises/multiple_choice_exercise.h"

#include "screens/app_context.h"
#include "services/exercise_judging.h"
#include "services/exercise_session.h"
#include "widgets/app_shell.h"
#include "widgets/flow_layout.h"
#include "widgets/plain_text.h"
#include "widgets/scroll_page.h"
#include "widgets/theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using namespace exercise_look;

namespace {

// The fill of the choice buttons: the constructor uses kPurple500 in the dark theme and kPurple700
// in the light one.
const QColor kPurple500(0x67, 0x3A, 0xB7);
const QColor kPurple700(0x51, 0x2D, 0xA8);

} // namespace

MultipleChoiceView::MultipleChoiceView(ExerciseScreen &screen) : ExerciseView(screen)
{
    // One style for every choice of every question, on the page that holds
    // them, so that a new question parses no style sheet. The choice that
    // is the answer turns green once revealed; the white outline shows on
    // the purple and the green fill in both themes.
    QWidget *page = screen.scrollArea()->column();
    // The callback sets the style again with each set of theme colours it receives, so the fill
    // follows dark and light. The disabled fill is the same purple lightened to 130%, and the
    // revealed answer uses kCorrect from exercise_look. The focus rule takes 3 pixels off each
    // padding (10 to 7, 18 to 15) to make room for the 3-pixel border, so the text stays put when
    // focus arrives.
    context().theme.follow(this, [page](const ThemeColors &colors) {
        const QColor purple = colors.dark ? kPurple500 : kPurple700;
        page->setStyleSheet(
            QStringLiteral("QPushButton#choiceButton { background: %1; color: white; border: none; border-radius: 10px;"
                           " padding: 10px 18px; font-size: 18px; }"
                           "QPushButton#choiceButton:focus { border: 3px solid white; padding: 7px 15px; }"
                           "QPushButton#choiceButton:disabled { background: %2; color: white; }"
                           "QPushButton#choiceButton[answer=\"true\"],"
                           " QPushButton#choiceButton[answer=\"true\"]:disabled { background: %3; font-weight: bold; }")
                .arg(purple.name(), purple.lighter(130).name(), kCorrect.name()));
    });
}

void MultipleChoiceView::build(QWidget *column, QVBoxLayout *layout)
{
    // The list is cleared first, so m_choices, and with it refresh, controls and handleKey, holds
    // only the buttons this call makes.
    m_choices.clear();
    layout->addSpacing(32);
    auto *area = new QWidget(column);
    auto *flow = new FlowLayout(area, 12);
    flow->setContentsMargins(4, 4, 4, 4); // room for the focus outline
    // 40% of the window, but two to a row within the reading column.
    const int width = std::clamp(int(context().shell.width() * 0.4), 120, (kReadingWidth - 32 - 8 - 12) / 2);
    int n = 0;
    for (const QString &choice : session().shownChoices()) {
        auto *button = new QPushButton(plainButtonText(choice), area);
        button->setObjectName(QStringLiteral("choiceButton"));
        // The accessible name keeps the choice text exactly as given; refresh reads it back to
        // judge the button, so it must not be shortened or altered.
        button->setAccessibleName(choice);
        // n is the zero-based position, so the first button is hinted as Key 1. Only the first
        // nine get a hint, the same nine that handleKey reaches.
        button->setToolTip(n < 9 ? QStringLiteral("Key %1").arg(n + 1) : QString());
        button->setFixedWidth(width);
        button->setMinimumHeight(48);
        button->setAutoDefault(true);
        button->setCursor(Qt::PointingHandCursor);
        // The lambda holds its own copy of the choice text, and that string is what the session
        // judges.
        connect(button, &QPushButton::clicked, this, [this, choice] { session().answerChoice(choice); });
        flow->addWidget(button);
        m_choices.append(button);
        ++n;
    }
    // With no choices the area shows a label instead, and refresh and handleKey find an empty
    // list.
    if (m_choices.isEmpty())
        flow->addWidget(plainLabel(QStringLiteral("This question offers no choices."), area));
    layout->addWidget(area);
}

void MultipleChoiceView::refresh()
{
    // canAnswer decides whether any button can be pressed. The answer is only marked once the
    // session has revealed it.
    const bool open = session().canAnswer();
    const bool revealed = session().revealed();
    for (QPushButton *button : std::as_const(m_choices)) {
        button->setEnabled(open);
        const bool answer = revealed && judging::choiceCorrect(button->accessibleName(), session().answer());
        // The style sheet's [answer="true"] selector does not see a changed dynamic property by
        // itself, so the button is unpolished and polished again. This is done only when the value
        // actually changes, which avoids restyling every button on every refresh.
        if (button->property("answer").toBool() != answer) {
            button->setProperty("answer", answer);
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
    }
}

QList<QWidget *> MultipleChoiceView::controls() const
{
    // Returns the choice buttons as plain widgets, in the order they are shown.
    return {m_choices.cbegin(), m_choices.cend()};
}

bool MultipleChoiceView::handleKey(QKeyEvent *event)
{
    // Qt::Key_1 to Qt::Key_9 are consecutive codes, so n runs 0 to 8 for the digits, and any other
    // key falls outside that range. KeypadModifier is masked out so the number pad's digits count
    // too; any other modifier, such as Ctrl, declines the key.
    const int n = event->key() - Qt::Key_1;
    if (n < 0 || n > 8 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // A key with no matching choice, or one pressed while the choices are disabled, returns false
    // so the key goes on to other handlers.
    if (n < m_choices.size() && m_choices[n]->isEnabled()) {
        m_choices[n]->click();
        return true;
    }
    return false;
}

namespace {
// The screen builds its view through this factory, which is passed to the ExerciseScreen base.
ExerciseView *makeChoiceView(ExerciseScreen &screen)
{
    return new MultipleChoiceView(screen);
}
} // namespace

MultipleChoiceExerciseScreen::MultipleChoiceExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise,
                                                           int index, QWidget *parent)
    : ExerciseScreen(context, std::move(lesson), std::move(exercise), index, &makeChoiceView, parent)
{
}

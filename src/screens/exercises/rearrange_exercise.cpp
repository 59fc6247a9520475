// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/exercises/rearrange_exercise.h"

#include "services/exercise_session.h"
#include "widgets/card.h"
#include "widgets/flow_layout.h"
#include "widgets/plain_text.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace exercise_look;

void RearrangeView::build(QWidget *column, QVBoxLayout *layout)
{
    // build only makes the two empty areas. The word buttons are made, and remade, by refresh, so
    // both lists start empty here.
    m_bank.clear();
    m_sentence.clear();
    auto *prompt = plainLabel(session().question().question, column);
    prompt->setObjectName(QStringLiteral("questionText"));
    prompt->setAlignment(Qt::AlignCenter);
    prompt->setStyleSheet(QStringLiteral("font-size: 24px; font-style: italic;"));
    layout->addWidget(prompt);
    layout->addSpacing(32);
    auto *sentenceCard = new Card(column, 12);
    sentenceCard->setObjectName(QStringLiteral("sentenceCard"));
    sentenceCard->setMinimumHeight(120);
    auto *cardLayout = new QVBoxLayout(sentenceCard);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    m_sentenceArea = new QWidget(sentenceCard);
    m_sentenceArea->setAccessibleName(QStringLiteral("Sentence"));
    (new FlowLayout(m_sentenceArea, 6))->setContentsMargins(4, 4, 4, 4); // room for the focus outline
    cardLayout->addWidget(m_sentenceArea);
    layout->addWidget(sentenceCard);
    layout->addSpacing(32);
    auto *divider = new QFrame(column);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    layout->addSpacing(24);
    auto *title = plainLabel(text("word_bank_title"), column);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 21px;"));
    layout->addWidget(title);
    layout->addSpacing(16);
    m_bankArea = new QWidget(column);
    // The bank area is announced under the same text as its visible title.
    m_bankArea->setAccessibleName(title->text());
    (new FlowLayout(m_bankArea, 8))->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_bankArea);
    layout->addSpacing(40);
    layout->addWidget(screen().makeRevealLine(column));
    // m_check lives on between builds, so a later build reuses the button and its connection
    // instead of adding another.
    if (!m_check) {
        m_check = screen().addCheckButton(QStringLiteral("check"), text("check_answer_button"));
        connect(m_check, &QPushButton::clicked, this, [this] { session().checkSentence(); });
    }
}

void RearrangeView::refresh()
{
    // Which word had focus, so that it keeps it after the rebuild.
    QWidget *focused = m_bankArea->window()->focusWidget();
    // indexOf gives -1 when the focus is not on a word button, since qobject_cast then yields
    // null. At most one of the two indices is 0 or more.
    const int focusedBank = int(m_bank.indexOf(qobject_cast<QPushButton *>(focused)));
    const int focusedSentence = int(m_sentence.indexOf(qobject_cast<QPushButton *>(focused)));
    // The focused word is deleted below: hand the focus to the bank area for
    // the moment, so that Qt does not pass it down the chain to Back.
    if (focusedBank >= 0 || focusedSentence >= 0) {
        // The area takes no Tab focus of its own; it only holds the focus while the old words are
        // deleted.
        m_bankArea->setFocusPolicy(Qt::ClickFocus);
        m_bankArea->setFocus(Qt::OtherFocusReason);
    }
    // The old buttons are deleted, and the lists are then cleared so they hold no pointers to
    // deleted widgets.
    qDeleteAll(m_bank);
    qDeleteAll(m_sentence);
    m_bank.clear();
    m_sentence.clear();
    const RearrangeBoard &board = session().rearrange();
    const bool open = session().canAnswer();
    // %1 is the fill, %2 the text colour and %3 the focus ring. The focus rule takes 3 pixels off
    // the padding (6 to 3, 16 to 13) to make room for the 3-pixel border.
    const QString pill = QStringLiteral(
        "QPushButton { background: %1; color: %2; border: none; border-radius: 18px; padding: 6px 16px;"
        " font-size: 21px; min-height: 28px; }"
        "QPushButton:focus { border: 3px solid %3; padding: 3px 13px; }");
    const bool isDark = dark();
    // Dark outline on the light pills, light on the dark ones.
    const QString ring = isDark ? QStringLiteral("#FFFFFF") : QStringLiteral("#0D47A1");
    // Each sentence button stores its position i in this rebuild; pressing it asks the session to
    // remove the word at that position.
    for (qsizetype i = 0; i < board.sentence().size(); ++i) {
        const QString word = board.sentence()[i];
        auto *button = new QPushButton(plainButtonText(word), m_sentenceArea);
        button->setAccessibleName(word);
        button->setEnabled(open);
        button->setStyleSheet(pill.arg(isDark ? "#0D47A1" : "#BBDEFB", isDark ? "#FFFFFF" : "#0D1B2A", ring));
        connect(button, &QPushButton::clicked, this, [this, i] { session().removeWord(i); });
        m_sentenceArea->layout()->addWidget(button);
        button->show(); // at once, not after the event loop: focus and Tab may come to it now
        m_sentence.append(button);
    }
    int n = 0;
    for (const QString &word : board.bank()) {
        auto *button = new QPushButton(plainButtonText(word), m_bankArea);
        button->setAccessibleName(word);
        // A bank word the board no longer offers stays visible but is disabled and grey, so the
        // bank keeps its order and its key numbers.
        const bool available = board.available(word);
        button->setEnabled(open && available);
        // The same Key 1 to Key 9 numbering that handleKey uses for the bank.
        button->setToolTip(n < 9 ? QStringLiteral("Key %1").arg(n + 1) : QString());
        button->setStyleSheet(available ? pill.arg(isDark ? "#004D40" : "#B2DFDB", isDark ? "#FFFFFF" : "#00251A", ring)
                                        : pill.arg("#424242", "#FFFFFF", "#FFFFFF"));
        // Bank words are added by their text, not by their position.
        connect(button, &QPushButton::clicked, this, [this, word] { session().addWord(word); });
        m_bankArea->layout()->addWidget(button);
        button->show();
        m_bank.append(button);
        ++n;
    }
    // Focus moves to the nearest word that can still be pressed; with none
    // left the frame takes it on to the check button.
    if (focusedBank >= 0)
        focusNearestEnabled(m_bank, focusedBank);
    else if (focusedSentence >= 0 && !focusNearestEnabled(m_sentence, focusedSentence))
        focusNearestEnabled(m_bank, 0);
}

bool RearrangeView::canCheck() const
{
    // Checking is offered only once the board reports the sentence complete.
    return session().rearrange().complete();
}

QList<QWidget *> RearrangeView::controls() const
{
    // The sentence words come first, then the bank, in their shown order.
    QList<QWidget *> all(m_sentence.cbegin(), m_sentence.cend());
    all.append(QList<QWidget *>(m_bank.cbegin(), m_bank.cend()));
    return all;
}

bool RearrangeView::handleKey(QKeyEvent *event)
{
    // The digits 1 to 9, with only the keypad modifier allowed, press the bank's words. The
    // sentence cannot be reached by number.
    const int n = event->key() - Qt::Key_1;
    if (n < 0 || n > 8 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (n < m_bank.size() && m_bank[n]->isEnabled()) {
        m_bank[n]->click();
        return true;
    }
    return false;
}

namespace {
// The screen builds its view through this factory, which is passed to the ExerciseScreen base.
ExerciseView *makeRearrangeView(ExerciseScreen &screen)
{
    return new RearrangeView(screen);
}
} // namespace

RearrangeExerciseScreen::RearrangeExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise, int index,
                                                 QWidget *parent)
    : ExerciseScreen(context, std::move(lesson), std::move(exercise), index, &makeRearrangeView, parent)
{
}

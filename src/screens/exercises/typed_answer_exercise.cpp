// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/exercises/typed_answer_exercise.h"

#include "screens/app_context.h"
#include "services/exercise_session.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace exercise_look;

void TypedAnswerView::build(QWidget *column, QVBoxLayout *layout)
{
    layout->addSpacing(32);
    m_box = new QWidget(column);
    auto *box = new QVBoxLayout(m_box);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    auto *label = plainLabel(text("your_answer_label"), m_box);
    // palette(placeholder-text) takes the colour from the current palette, so the small label
    // follows the theme without code.
    label->setStyleSheet(QStringLiteral("font-size: 13px; color: palette(placeholder-text);"));
    box->addWidget(label);
    m_field = new QLineEdit(m_box);
    m_field->setObjectName(QStringLiteral("answerField"));
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setAccessibleName(label->text());
    m_field->setMinimumHeight(44);
    m_field->setStyleSheet(QStringLiteral("font-size: 18px;"));
    // The label is the field's buddy and lends it its accessible name, so both name the field with
    // the same text.
    label->setBuddy(m_field);
    box->addWidget(m_field);
    layout->addWidget(m_box);
    // canCheck depends on the text, so every edit tells the screen through controlsRebuilt.
    connect(m_field, &QLineEdit::textChanged, this, [this] { screen().controlsRebuilt(); });
    // Enter checks, as a desktop learner expects of a field with one answer.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { check(); });
    // m_check lives on between builds, so a later build reuses the button and its connection
    // instead of adding another.
    if (!m_check) {
        m_check = screen().addCheckButton(QStringLiteral("check"), text("check_button"));
        connect(m_check, &QPushButton::clicked, this, [this] { check(); });
    }
}

void TypedAnswerView::check()
{
    // Enter and the button share this guard. A blank or space-only field, or a closed session,
    // sends nothing. The text is sent as typed, untrimmed.
    if (m_field && canCheck() && session().canAnswer())
        session().answerTyped(m_field->text());
}

void TypedAnswerView::refresh()
{
    const bool open = session().canAnswer();
    // The field is disabled only while feedback shows. With no feedback but the session closed, it
    // stays enabled yet read-only.
    m_field->setEnabled(session().feedback() == ExerciseSession::Feedback::None);
    m_field->setReadOnly(!open);
    // Fill in the blank gives the card's answer line the room while a timed
    // reveal runs; hearing keeps the field, there is nothing to read above it.
    if (!exerciseKind(session().type()).heard)
        m_box->setVisible(!session().timedReveal());
}

bool TypedAnswerView::canCheck() const
{
    // Trimming means a field holding only spaces cannot be checked. A null field, before build,
    // also cannot be checked.
    return m_field && !m_field->text().trimmed().isEmpty();
}

QList<QWidget *> TypedAnswerView::controls() const
{
    // The single control of this view is the field.
    return {m_field};
}

namespace {
ExerciseView *makeTypedView(ExerciseScreen &screen)
{
    return new TypedAnswerView(screen);
}
} // namespace

// Both derived screens use the same typed view; they differ only in type.
TypedAnswerScreen::TypedAnswerScreen(AppContext &context, LessonPtr lesson, Exercise exercise, int index,
                                     QWidget *parent)
    : ExerciseScreen(context, std::move(lesson), std::move(exercise), index, &makeTypedView, parent)
{
}

FillInTheBlankExerciseScreen::FillInTheBlankExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise,
                                                           int index, QWidget *parent)
    : TypedAnswerScreen(context, std::move(lesson), std::move(exercise), index, parent)
{
}

HearingExerciseScreen::HearingExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise, int index,
                                             QWidget *parent)
    : TypedAnswerScreen(context, std::move(lesson), std::move(exercise), index, parent)
{
}

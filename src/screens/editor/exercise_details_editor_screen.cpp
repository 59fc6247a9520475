// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/exercise_details_editor_screen.h"

#include "screens/app_context.h"
#include "screens/editor/question_details_editor_screen.h"
#include "services/error_log_service.h"
#include "utils/boundary.h"
#include "widgets/app_shell.h"
#include "widgets/choice_box.h"
#include "widgets/divider.h"
#include "widgets/editor_list.h"
#include "widgets/labeled_field.h"
#include "widgets/navigator.h"
#include "widgets/plain_text.h"
#include "widgets/switch_row.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// The order of this list is the order of items in the type box: a box index is a position here.
const QList<ExerciseType> kKinds = {ExerciseType::Fill, ExerciseType::Options, ExerciseType::Match,
                                    ExerciseType::Rearrange, ExerciseType::Hearing};

QString questionSubtitle(const Question &q, ExerciseType kind)
{
    // The subtitle depends on the exercise kind. E.g. for Options with choices a and b it reads
    // "Choices: a, b".
    switch (kind) {
    case ExerciseType::Options:
        return QStringLiteral("Choices: ") + q.choices.join(QStringLiteral(", "));
    case ExerciseType::Match:
        return QStringLiteral("Pairs: ") + QString::number(q.leftItems ? q.leftItems->size() : 0);
    case ExerciseType::Rearrange:
        return QStringLiteral("Answer: ")
             + (q.answerList ? q.answerList->join(QStringLiteral(", ")) : QStringLiteral("N/A"));
    case ExerciseType::Fill:
    // Fill and Hearing fall through to the text answer, shown as "N/A" when there is none.
    case ExerciseType::Hearing:
        break;
    }
    return QStringLiteral("Answer: ") + q.answerText.value_or(QStringLiteral("N/A"));
}

// Whole milliseconds only: the field takes digits, up to a value an int holds.
void makeNumeric(LabeledField *field, const QString &hint)
{
    // Up to nine digits fit, since 999,999,999 stays below an int's maximum of 2,147,483,647. An
    // empty field is also accepted; it then fails toInt() at save time.
    field->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), field->lineEdit()));
    field->lineEdit()->setPlaceholderText(hint);
    field->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
}

SwitchRow *makeSwitch(const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *row = new SwitchRow(title, parent);
    row->setSubtitle(subtitle);
    return row;
}

QLabel *sectionHeading(const QString &text, QWidget *parent)
{
    QLabel *label = makePlainLabel(text, parent);
    QFont f = label->font();
    // The heading is 1.2 times the label's font size, in demibold.
    f.setPointSizeF(f.pointSizeF() * 1.2);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    return label;
}

} // namespace

// m_opened keeps the exercise as it was opened, while m_questions is the working list that the
// question edits change.
ExerciseDetailsEditorScreen::ExerciseDetailsEditorScreen(AppContext &context, LessonPtr lesson, QString locale,
                                                         Exercise exercise, QWidget *parent)
    : EditorScreen(context, QStringLiteral("Edit Exercise: ") + exercise.title, parent), m_lesson(std::move(lesson)),
      m_locale(std::move(locale)), m_opened(std::move(exercise)), m_selectedType(m_opened.type),
      m_questions(m_opened.questions), m_title(new LabeledField(QStringLiteral("Exercise Title"), this)),
      m_type(new ChoiceBox(this)), m_onMistakeReveal(makeSwitch(QStringLiteral("On Mistake, Reveal Answer"), {}, this)),
      m_autoplayTts(makeSwitch(QStringLiteral("Autoplay TTS on Question Load"), {}, this)),
      m_onMistakePlayTts(makeSwitch(QStringLiteral("On Mistake, Play TTS of Correct Answer"), {}, this)),
      m_showSpeakerIcon(makeSwitch(QStringLiteral("Show Speaker Icon"), {}, this)),
      m_isXpExercise(makeSwitch(QStringLiteral("Is XP Exercise"),
                                    QStringLiteral("Does this exercise grant XP?"), this)),
      m_revealPeriod(new LabeledField(QStringLiteral("Reveal Period (ms)"), this)),
      m_delay(new LabeledField(QStringLiteral("Correct Answer Delay (ms)"), this)),
      m_list(new EditorListSection(context.theme, QStringLiteral("Questions"), QStringLiteral("No questions found."),
                                   this))
{
    setObjectName(QStringLiteral("exerciseDetailsEditorScreen"));
    m_title->setObjectName(QStringLiteral("exerciseTitleField"));
    m_title->lineEdit()->setText(m_opened.title);
    form()->addWidget(m_title);

    auto *typeLabel = makePlainLabel(QStringLiteral("Exercise Type"), this);
    typeLabel->setProperty("role", "fieldLabel");
    typeLabel->setBuddy(m_type);
    form()->addWidget(typeLabel);
    m_type->setObjectName(QStringLiteral("exerciseTypeBox"));
    m_type->setAccessibleName(QStringLiteral("Exercise Type"));
    for (ExerciseType t : kKinds)
        m_type->addItem(exerciseTypeName(t), int(t));
    // A type missing from kKinds gives index -1, which leaves the box without a selection.
    m_type->setCurrentIndex(int(kKinds.indexOf(m_selectedType)));
    form()->addWidget(m_type);
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        // An index outside kKinds keeps the current type. The list is rebuilt because the
        // subtitles depend on the kind.
        m_selectedType = kKinds.value(index, m_selectedType);
        refreshQuestions();
    });

    form()->addSpacing(6);
    form()->addWidget(new Divider(this));
    form()->addWidget(sectionHeading(QStringLiteral("Exercise Settings"), this));
    const struct {
        QAbstractButton *box;
        bool on;
        const char *name;
    } switches[] = {
        {m_onMistakeReveal, m_opened.onMistakeReveal, "onMistakeRevealSwitch"},
        {m_autoplayTts, m_opened.autoplayTts, "autoplayTtsSwitch"},
        {m_onMistakePlayTts, m_opened.onMistakePlayTts, "onMistakePlayTtsSwitch"},
        {m_showSpeakerIcon, m_opened.showSpeakerIcon.value_or(false), "showSpeakerIconSwitch"},
        {m_isXpExercise, m_opened.isXpExercise, "isXpExerciseSwitch"},
    };
    // Each switch is checked before watch() is called, so its starting state does not mark the
    // screen as changed.
    for (const auto &s : switches) {
        s.box->setObjectName(QLatin1String(s.name));
        s.box->setChecked(s.on);
        form()->addWidget(s.box);
        watch(s.box);
    }
    m_revealPeriod->setObjectName(QStringLiteral("revealPeriodField"));
    makeNumeric(m_revealPeriod, QStringLiteral("How long to show the correct answer"));
    m_revealPeriod->lineEdit()->setText(QString::number(m_opened.revealPeriod));
    form()->addWidget(m_revealPeriod);
    m_delay->setObjectName(QStringLiteral("correctAnswerDelayField"));
    makeNumeric(m_delay, QStringLiteral("Delay before moving to next question"));
    // Without a stored delay the field stays empty, which the save reads as no delay given.
    if (m_opened.correctAnswerDelay)
        m_delay->lineEdit()->setText(QString::number(*m_opened.correctAnswerDelay));
    form()->addWidget(m_delay);

    form()->addWidget(new Divider(this));
    form()->addWidget(m_list);
    form()->addStretch(1);

    watch(m_title->lineEdit());
    watch(m_type);
    watch(m_revealPeriod->lineEdit());
    watch(m_delay->lineEdit());
    connect(m_list, &EditorListSection::addRequested, this, &ExerciseDetailsEditorScreen::addQuestion);
    connect(m_list, &EditorListSection::editRequested, this, &ExerciseDetailsEditorScreen::editQuestion);
    connect(m_list, &EditorListSection::deleteRequested, this, &ExerciseDetailsEditorScreen::deleteQuestion);
    m_list->setMovable(true);
    // A move is written to the lesson at once, without waiting for the save button.
    connect(m_list, &EditorListSection::moveRequested, this, [this](int from, int to) {
        m_questions.move(from, to);
        refreshQuestions();
        storeQuestions();
    });
    addSaveButton([this] { saveExercise(); });
    refreshQuestions();
}

void ExerciseDetailsEditorScreen::refreshQuestions()
{
    QList<EditorListEntry> entries;
    // The whole list is rebuilt on each change. Entries are shown by question text and a subtitle
    // for the current kind.
    for (const Question &q : std::as_const(m_questions))
        entries.append({q.question, questionSubtitle(q, m_selectedType), std::nullopt});
    m_list->setEntries(entries);
}

void ExerciseDetailsEditorScreen::openQuestion(const Question &question,
                                               std::function<void(const Question &)> onSaved)
{
    // The question editor is pushed on top of this screen. Its saved signal runs onSaved under
    // runWrite, so an exception there is shown as a failure.
    auto *editor = new QuestionDetailsEditorScreen(m_ctx, question, m_selectedType, m_locale);
    connect(editor, &QuestionDetailsEditorScreen::saved, this, [this, onSaved](const Question &result) {
        runWrite([&] { onSaved(result); });
    });
    m_ctx.shell.navigator().push(editor);
}

void ExerciseDetailsEditorScreen::addQuestion()
{
    openQuestion(Question{}, [this](const Question &q) {
        // A new question is added to the list only once its editor saves it.
        m_questions.append(q);
        refreshQuestions();
        storeQuestions();
    });
}

void ExerciseDetailsEditorScreen::editQuestion(int index)
{
    if (index < 0 || index >= m_questions.size())
        return;
    // A copy is taken so the question can be found again after the list changes. Equality is used,
    // not position.
    const Question edited = m_questions[index];
    openQuestion(edited, [this, index, edited](const Question &q) {
        // The list may have changed meanwhile; the question goes where it was.
        const qsizetype at = (index < m_questions.size() && m_questions[index] == edited) ? index
                                                                                         : m_questions.indexOf(edited);
        if (at < 0)
            m_questions.append(q);
        else
            m_questions[at] = q;
        refreshQuestions();
        storeQuestions();
    });
}

void ExerciseDetailsEditorScreen::deleteQuestion(int index)
{
    if (index < 0 || index >= m_questions.size())
        return;
    confirmDeletion(this, QStringLiteral("Delete Question"), m_questions[index].question, this, [this, index] {
        // The index is checked again when Delete is pressed, because the list may have shrunk
        // since the question was asked.
        if (index < m_questions.size()) {
            m_questions.removeAt(index);
            refreshQuestions();
        }
        storeQuestions();
        // The dialog closes even if the write fails; storeQuestions() has then already shown the
        // failure and marked the screen as changed.
        return true;
    });
}

bool ExerciseDetailsEditorScreen::storeExercise(const Exercise &exercise)
{
    // The exercise is found by its title when opened, and the first match is taken. With no match,
    // it is appended.
    QList<Exercise> exercises = m_lesson->exercises;
    const auto it = std::find_if(exercises.begin(), exercises.end(),
                                 [&](const Exercise &e) { return e.title == m_opened.title; });
    if (it != exercises.end())
        *it = exercise;
    else
        exercises.append(exercise);
    LessonPtr stored;
    // The whole lesson is written with the new exercise list.
    const bool written = runWrite([&] {
        stored = EditorLessons::write(m_ctx.localization, m_lesson->copyWith({.exercises = exercises}), m_locale);
    });
    if (!written) {
        return false;
    }
    // The stored lesson replaces this screen's copy, so the next write starts from what is on
    // disk.
    m_lesson = stored;
    return true;
}

bool ExerciseDetailsEditorScreen::storeQuestions()
{
    // Only the questions: title, kind and settings wait for the save button.
    if (storeExercise(m_opened.copyWith(m_questions)))
        return true;
    // The questions on screen are not stored yet: leaving asks first.
    setDirty(true);
    return false;
}

void ExerciseDetailsEditorScreen::saveExercise()
{
    bool ok = false;
    // An empty or unreadable reveal period is stored as 0.
    const int reveal = m_revealPeriod->text().toInt(&ok);
    Exercise::Changes changes{.title = m_title->text(),
                              .type = m_selectedType,
                              .onMistakeReveal = m_onMistakeReveal->isChecked(),
                              .revealPeriod = ok ? reveal : 0,
                              .autoplayTts = m_autoplayTts->isChecked(),
                              .onMistakePlayTts = m_onMistakePlayTts->isChecked(),
                              .showSpeakerIcon = m_showSpeakerIcon->isChecked(),
                              .isXpExercise = m_isXpExercise->isChecked()};
    // An empty delay leaves correctAnswerDelay unset in the changes.
    const int delay = m_delay->text().toInt(&ok);
    if (ok)
        changes.correctAnswerDelay = delay;
    // On a failed write the screen stays open and still counts as changed.
    if (!storeExercise(m_opened.copyWith(m_questions, changes)))
        return;
    // The message is shown before leave(), because showMessage() shows nothing once the screen is
    // off the navigator.
    showMessage(QStringLiteral("Exercise saved successfully!"));
    leave();
}

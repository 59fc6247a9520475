// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/lesson_exercises_editor_screen.h"

#include "screens/app_context.h"
#include "screens/editor/exercise_details_editor_screen.h"
#include "services/localization_service.h"
#include "services/error_log_service.h"
#include "utils/boundary.h"
#include "widgets/app_shell.h"
#include "widgets/choice_box.h"
#include "widgets/dialog.h"
#include "widgets/divider.h"
#include "widgets/editor_list.h"
#include "widgets/labeled_field.h"
#include "widgets/navigator.h"
#include "widgets/plain_text.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The choice box lists the kinds in this order, and a chosen row is turned back into a kind with
// kKinds.value. Both depend on this same order.
const QList<ExerciseType> kKinds = {ExerciseType::Fill, ExerciseType::Options, ExerciseType::Match,
                                    ExerciseType::Rearrange, ExerciseType::Hearing};

} // namespace

LessonExercisesEditorScreen::LessonExercisesEditorScreen(AppContext &context, LessonPtr lesson, QString locale,
                                                         QWidget *parent)
    : EditorScreen(context, QStringLiteral("Edit Exercises"), parent), m_lesson(std::move(lesson)),
      m_locale(std::move(locale)), m_exercises(m_lesson->exercises), m_heading(makePlainLabel({}, this)),
      m_list(new EditorListSection(context.theme, QStringLiteral("Exercises"), QStringLiteral("No exercises found."),
                                   this))
{
    setObjectName(QStringLiteral("lessonExercisesEditorScreen"));
    m_heading->setObjectName(QStringLiteral("lessonHeading"));
    m_heading->setWordWrap(true);
    QFont f = m_heading->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setWeight(QFont::DemiBold);
    m_heading->setFont(f);
    form()->addWidget(m_heading);
    form()->addWidget(new Divider(this));
    form()->addWidget(m_list);
    form()->addStretch(1);
    connect(m_list, &EditorListSection::addRequested, this, &LessonExercisesEditorScreen::addExercise);
    connect(m_list, &EditorListSection::editRequested, this, &LessonExercisesEditorScreen::editExercise);
    connect(m_list, &EditorListSection::deleteRequested, this, &LessonExercisesEditorScreen::deleteExercise);
    m_list->setMovable(true);
    connect(m_list, &EditorListSection::moveRequested, this, [this](int from, int to) {
        // The move is made on a copy. If the write fails, refresh puts the list widget back in the
        // stored order.
        QList<Exercise> exercises = m_exercises;
        exercises.move(from, to);
        if (!writeExercises(exercises))
            refresh(); // the stored order stays on screen
    });
    refresh();
}

void LessonExercisesEditorScreen::refresh()
{
    m_heading->setText(QStringLiteral("Exercises for Lesson: ") + m_lesson->lessonName);
    QList<EditorListEntry> entries;
    for (const Exercise &e : std::as_const(m_exercises))
        entries.append({e.title, QStringLiteral("Type: ") + exerciseTypeName(e.type), std::nullopt});
    m_list->setEntries(entries);
}

bool LessonExercisesEditorScreen::writeExercises(const QList<Exercise> &exercises)
{
    LessonPtr stored;
    // runWrite returns whether the write succeeded.
    const bool written = runWrite([&] {
        stored = EditorLessons::write(m_ctx.localization, m_lesson->copyWith({.exercises = exercises}), m_locale);
    });
    // On failure m_lesson and m_exercises keep their old values, so the screen still shows what is
    // stored.
    if (!written) {
        return false;
    }
    // The lesson that write returned becomes the base for the next write and for the exercise
    // editor.
    m_lesson = stored;
    m_exercises = exercises;
    refresh();
    return true;
}

void LessonExercisesEditorScreen::addExercise()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *title = new LabeledField(QStringLiteral("Title"), content);
    title->setObjectName(QStringLiteral("exerciseTitleField"));
    layout->addWidget(title);
    auto *kindLabel = makePlainLabel(QStringLiteral("Exercise Type"), content);
    kindLabel->setProperty("role", "fieldLabel");
    layout->addWidget(kindLabel);
    auto *kind = new ChoiceBox(content);
    kind->setObjectName(QStringLiteral("exerciseTypeBox"));
    kind->setAccessibleName(QStringLiteral("Exercise Type"));
    for (ExerciseType t : kKinds)
        kind->addItem(exerciseTypeName(t), int(t));
    // A new exercise starts with the Options kind selected.
    kind->setCurrentIndex(int(kKinds.indexOf(ExerciseType::Options)));
    kindLabel->setBuddy(kind);
    layout->addWidget(kind);

    // The add step checks these pointers first and does nothing if the widgets are gone.
    QPointer<QLineEdit> titleEdit = title->lineEdit();
    QPointer<ChoiceBox> kindBox = kind;
    const auto add = [this, titleEdit, kindBox](Dialog *) {
        if (!titleEdit || !kindBox)
            return false;
        // A title of spaces counts as given: only an empty one is refused.
        if (titleEdit->text().isEmpty() || kindBox->currentIndex() < 0) {
            showMessage(QStringLiteral("Please enter title and select a type"));
            return false;
        }
        QList<Exercise> exercises = m_exercises;
        // The new exercise takes its title and chosen kind from the dialog and gets the fixed
        // values given here for its other settings.
        exercises.append(Exercise(titleEdit->text(), kKinds.value(kindBox->currentIndex()), {}, false, 0, false, false));
        if (!writeExercises(exercises))
            return false;
        showMessage(QStringLiteral("Exercise added successfully!"));
        return true;
    };
    Dialog::ask(this, QStringLiteral("Add New Exercise"), content,
                {Dialog::ButtonSpec{QStringLiteral("Cancel"), false, Dialog::ButtonKind::Text, {},
                                    QStringLiteral("cancelButton")},
                 Dialog::ButtonSpec{QStringLiteral("Add"), true, Dialog::ButtonKind::Text, add,
                                    QStringLiteral("addExerciseButton"), Dialog::ButtonRole::Default}},
                this, [](const QVariant &) {});
}

void LessonExercisesEditorScreen::deleteExercise(int index)
{
    if (index < 0 || index >= m_exercises.size())
        return;
    // The index is checked again when the deletion is confirmed. If the list shrank meanwhile, the
    // question closes without writing.
    confirmDeletion(this, QStringLiteral("Delete Exercise"), m_exercises[index].title, this, [this, index] {
        if (index >= m_exercises.size())
            return true;
        QList<Exercise> exercises = m_exercises;
        exercises.removeAt(index);
        if (!writeExercises(exercises))
            return false;
        showMessage(QStringLiteral("Exercise deleted successfully!"));
        return true;
    });
}

void LessonExercisesEditorScreen::editExercise(int index)
{
    if (index < 0 || index >= m_exercises.size())
        return;
    // The exercise editor gets the lesson as last stored here and a copy of the exercise.
    auto *editor = new ExerciseDetailsEditorScreen(m_ctx, m_lesson, m_locale, m_exercises[index]);
    QPointer<LessonExercisesEditorScreen> self(this);
    // The callback runs when the exercise editor is popped. It reloads the lesson only while this
    // screen still exists.
    m_ctx.shell.navigator().push(editor, [self] {
        if (!self)
            return;
        self->runWrite([&] {
            // The exercise editor may have written the lesson: show what is stored.
            const QString path = EditorLessons::documentPath(self->m_ctx.localization, *self->m_lesson, self->m_locale);
            // If the lesson has no document path or no file there, nothing is reloaded and the
            // list stays as it was.
            if (path.isEmpty() || !QFileInfo::exists(path))
                return;
            self->m_ctx.localization.reloadLessonFromFile(path);
            LessonPtr stored = EditorLessons::stored(self->m_ctx.localization, path, self->m_lesson);
            // A lesson not written yet has no file of its own; one of another
            // lesson that happens to lie at its default path is not it.
            if (stored->lessonId != self->m_lesson->lessonId && !self->m_lesson->filePath)
                return;
            // The reloaded lesson replaces both the lesson and the exercise list, so changes
            // written by the exercise editor show here.
            self->m_lesson = stored;
            self->m_exercises = stored->exercises;
            self->refresh();
        }, QStringLiteral("Error reading the lesson back: "));
    });
}

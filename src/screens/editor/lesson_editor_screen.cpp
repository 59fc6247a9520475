// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/lesson_editor_screen.h"

#include "screens/app_context.h"
#include "screens/editor/html_editor_services.h"
#include "screens/editor/lesson_buttons_editor_screen.h"
#include "screens/editor/lesson_exercises_editor_screen.h"
#include "screens/editor/lesson_flashcards_editor_screen.h"
#include "screens/editor/lesson_mini_stories_editor_screen.h"
#include "screens/editor/lesson_tables_editor_screen.h"
#include "services/localization_service.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "widgets/app_bar.h"
#include "widgets/custom_html_editor.h"
#include "widgets/dialog.h"
#include "widgets/divider.h"
#include "widgets/drawer_items.h"
#include "widgets/labeled_field.h"
#include "widgets/navigator.h"
#include "widgets/app_shell.h"
#include "widgets/switch_row.h"
#include "widgets/theme.h"

#include <QIntValidator>
#include <QRegularExpression>
#include <cmath>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

std::optional<qint64> integerOrNone(const QString &text)
{
    // Only a whole integer parses: "12" gives 12, while "1.5" and "" give none.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString numberText(const std::optional<qint64> &value)
{
    // A missing value shows as an empty field, which integerOrNone reads back as none.
    return value ? QString::number(*value) : QString();
}

// Exam durations are stored in seconds and edited in minutes, the unit the
// field names: 300 shows as "5", 90 as "1.5".
QString minutesText(const std::optional<qint64> &seconds)
{
    if (!seconds)
        return {};
    if (*seconds % 60 == 0)
        return QString::number(*seconds / 60);
    // Values that are not whole minutes get two decimals, then trailing zeros and a bare point are
    // removed: 100 seconds gives "1.67", and 90 gives "1.50" and then "1.5".
    return QString::number(double(*seconds) / 60.0, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

// Minutes as typed (a decimal point or comma allowed) in whole seconds;
// none when empty or not a number.
std::optional<qint64> secondsOrNone(const QString &minutes)
{
    bool ok = false;
    // A comma is read as a decimal point, so "1,5" gives 1.5 minutes, which is 90 seconds.
    const double value = QString(minutes).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    // Infinite, NaN and oversized inputs give none. The 1e9 limit keeps value * 60 well inside the
    // qint64 range.
    if (!ok || !std::isfinite(value) || std::abs(value) > 1e9)
        return std::nullopt;
    // The result is rounded to the nearest second: "0.01" minutes is 0.6 seconds, stored as 1.
    return qRound64(value * 60.0);
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text format keeps label text from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// m_opened keeps the lesson as it was opened. m_current follows the stored lesson through reloads
// and is the base for saving and for the part editors.
LessonEditorScreen::LessonEditorScreen(AppContext &context, LessonPtr lesson, QString locale, QWidget *parent)
    : EditorScreen(context, QString(), parent), m_opened(lesson), m_current(std::move(lesson)),
      m_locale(std::move(locale)), m_name(new LabeledField(QStringLiteral("Lesson Name"), this)),
      m_id(new LabeledField(QStringLiteral("Lesson ID"), this)), m_idNote(fieldLabel(QString(), this)),
      m_sortOrder(new LabeledField(QStringLiteral("Sort Order"), this)),
      m_icon(new LabeledField(QStringLiteral("Icon Name"), this)), m_shortDescription(new QPlainTextEdit(this)),
      m_isExam(new SwitchRow(QStringLiteral("Is Exam"), this)), m_examBox(new QWidget(this)),
      m_examDuration(new LabeledField(QStringLiteral("Exam Duration (minutes)"), m_examBox)),
      m_examEmail(new LabeledField(QStringLiteral("Exam Email"), m_examBox)),
      m_examPassedScore(new LabeledField(QStringLiteral("Exam Passed Score"), m_examBox))
{
    setObjectName(QStringLiteral("lessonEditorScreen"));
    QVBoxLayout *f = form();
    m_name->setObjectName(QStringLiteral("lessonNameField"));
    m_id->setObjectName(QStringLiteral("lessonIdField"));
    m_sortOrder->setObjectName(QStringLiteral("sortOrderField"));
    m_sortOrder->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_icon->setObjectName(QStringLiteral("iconNameField"));
    m_icon->lineEdit()->setPlaceholderText(QStringLiteral("e.g. school, translate, star"));
    // All four line edits are watched for changes, and the id note is placed directly under the id
    // field.
    for (LabeledField *field : {m_name, m_id, m_sortOrder, m_icon}) {
        f->addWidget(field);
        watch(field->lineEdit());
        if (field == m_id)
            f->addWidget(m_idNote);
    }
    m_idNote->setObjectName(QStringLiteral("lessonIdNote"));
    m_idNote->setWordWrap(true);
    m_ctx.theme.follow(m_idNote, [this](const ThemeColors &c) {
        QPalette p = m_idNote->palette();
        p.setColor(QPalette::WindowText, c.secondaryText);
        m_idNote->setPalette(p);
    });
    // The note stays hidden until the typed id differs from the stored one; see updateIdNote.
    m_idNote->hide();
    connect(m_id->lineEdit(), &QLineEdit::textChanged, this, &LessonEditorScreen::updateIdNote);
    f->addWidget(fieldLabel(QStringLiteral("Short Description"), this));
    m_shortDescription->setObjectName(QStringLiteral("shortDescriptionField"));
    m_shortDescription->setAccessibleName(QStringLiteral("Short Description"));
    m_shortDescription->setTabChangesFocus(true);
    // Up to three lines.
    m_shortDescription->setFixedHeight(QFontMetrics(m_shortDescription->font()).lineSpacing() * 3 + 22);
    f->addWidget(m_shortDescription);
    watch(m_shortDescription);

    // The content editor keeps its own text; every change is copied here.
    m_mainContentHtml = m_current->mainContentHtml;
    m_content = new CustomHtmlEditor(htmlEditorServices(m_ctx), m_current->mainContentHtml, m_locale, documentPath(),
                                     [this](const QString &html) {
                                         // Text that has not changed does not mark the screen
                                         // dirty.
                                         if (html == m_mainContentHtml)
                                             return;
                                         m_mainContentHtml = html;
                                         setDirty(true);
                                     },
                                     this);
    m_content->setObjectName(QStringLiteral("mainContentEditor"));
    m_content->setFixedHeight(400);
    f->addWidget(m_content);

    m_isExam->setObjectName(QStringLiteral("isExamSwitch"));
    f->addWidget(m_isExam);
    watch(m_isExam);
    auto *examLayout = new QVBoxLayout(m_examBox);
    examLayout->setContentsMargins(0, 0, 0, 0);
    examLayout->setSpacing(10);
    m_examDuration->setObjectName(QStringLiteral("examDurationField"));
    m_examEmail->setObjectName(QStringLiteral("examEmailField"));
    m_examPassedScore->setObjectName(QStringLiteral("examPassedScoreField"));
    m_examEmail->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    for (LabeledField *field : {m_examDuration, m_examEmail, m_examPassedScore}) {
        examLayout->addWidget(field);
        watch(field->lineEdit());
    }
    f->addWidget(m_examBox);
    connect(m_isExam, &QAbstractButton::toggled, this, &LessonEditorScreen::updateExamFields);

    f->addWidget(new Divider(this));
    // The position of each entry is the index that openPartEditor switches on, so this order must
    // match that switch.
    const struct {
        const char *glyph;
        const char *text;
        const char *name;
    } parts[] = {{"table_chart", "Edit Tables", "editTables"},
                 {"fitness_center", "Edit Exercises", "editExercises"},
                 {"style", "Edit Flashcards", "editFlashcards"},
                 {"menu_book", "Edit Mini Stories", "editMiniStories"},
                 {"smart_button", "Edit Buttons", "editButtons"}};
    for (int i = 0; i < int(std::size(parts)); ++i) {
        auto *entry = new DrawerEntry(QLatin1String(parts[i].glyph), QLatin1String(parts[i].text), this);
        entry->setObjectName(QLatin1String(parts[i].name));
        entry->setTrailingGlyph(QStringLiteral("arrow_forward"));
        connect(entry, &QPushButton::clicked, this, [this, i] { openPartEditor(i); });
        f->addWidget(entry);
    }
    f->addStretch(1);

    addSaveButton([this] { _saveLesson(); });
    // After any change in the localization service, for example a part editor saving, the form is
    // refilled from the stored lesson.
    connect(&m_ctx.localization, &LocalizationService::changed, this,
            &LessonEditorScreen::_onLocalizationServiceChanged);
    // The first fill has no previous lesson, so every field is set and the screen is not marked
    // dirty.
    fillFromLesson(*m_current);
}

void LessonEditorScreen::fillFromLesson(const Lesson &l, const Lesson *previous)
{
    appBar()->setTitle(QStringLiteral("Edit Lesson: ") + l.lessonName);
    // With a previous lesson, a field is overwritten only if it still shows the previous stored
    // value. For example, if the stored name was "A", the author typed "B" and a reload brings
    // "C", the field keeps "B".
    const auto set = [previous](QLineEdit *edit, const QString &was, const QString &now) {
        if (!previous || edit->text() == was)
            edit->setText(now);
    };
    set(m_name->lineEdit(), previous ? previous->lessonName : QString(), l.lessonName);
    set(m_id->lineEdit(), previous ? previous->lessonId : QString(), l.lessonId);
    set(m_sortOrder->lineEdit(), previous ? QString::number(previous->sortOrder) : QString(),
        QString::number(l.sortOrder));
    set(m_icon->lineEdit(), previous ? previous->iconName : QString(), l.iconName);
    if (!previous || m_shortDescription->toPlainText() == previous->shortDescription)
        m_shortDescription->setPlainText(l.shortDescription);
    if (!previous || m_isExam->isChecked() == previous->isExam.value_or(false)) {
        // The blocker keeps the switch's toggled connections from running for this set made in
        // code; updateExamFields below sets the exam fields' visibility instead.
        const QSignalBlocker block(m_isExam);
        m_isExam->setChecked(l.isExam.value_or(false));
    }
    set(m_examDuration->lineEdit(), previous ? minutesText(previous->examDuration) : QString(),
        minutesText(l.examDuration));
    set(m_examEmail->lineEdit(), previous ? previous->examEmail.value_or(QString()) : QString(),
        l.examEmail.value_or(QString()));
    set(m_examPassedScore->lineEdit(), previous ? numberText(previous->examPassedScore) : QString(),
        numberText(l.examPassedScore));
    // The content editor keeps the author's text; what it holds is compared below.
    updateExamFields();
    updateIdNote();
    // The first fill never marks the screen dirty. A refill marks it dirty only when some field
    // still differs from the newly stored lesson.
    setDirty(previous && differsFromStored());
}

void LessonEditorScreen::updateIdNote()
{
    // Scores are stored under the lesson id: a lesson that learners may
    // already have worked through loses them to its old id.
    const bool changed = m_current->filePath && m_id->text() != m_current->lessonId;
    m_idNote->setText(QStringLiteral("Scores are stored under the lesson ID. Scores already kept for \"%1\" stay with "
                                     "that ID and do not follow the new one.")
                          .arg(m_current->lessonId));
    m_idNote->setVisible(changed);
}

LessonPtr LessonEditorScreen::lessonWithId(const QString &id) const
{
    // The lesson's own file is excluded, so a lesson does not clash with its own stored copy. A
    // new lesson that a part editor stored meanwhile has its file only in m_current.
    const std::optional<QString> ownFile = m_opened->filePath ? m_opened->filePath : m_current->filePath;
    for (const LessonPtr &l : m_ctx.localization.lessons())
        if (l->lessonId == id && !(ownFile && l->filePath == ownFile))
            return l;
    return nullptr;
}

bool LessonEditorScreen::differsFromStored() const
{
    const Lesson &l = *m_current;
    // Fields are compared as text with the stored values formatted as they are displayed. A sort
    // order typed as "05" therefore differs from a stored 5.
    return m_name->text() != l.lessonName || m_id->text() != l.lessonId
        || m_sortOrder->text() != QString::number(l.sortOrder) || m_icon->text() != l.iconName
        || m_shortDescription->toPlainText() != l.shortDescription || m_mainContentHtml != l.mainContentHtml
        || m_isExam->isChecked() != l.isExam.value_or(false) || m_examDuration->text() != minutesText(l.examDuration)
        || m_examEmail->text() != l.examEmail.value_or(QString())
        || m_examPassedScore->text() != numberText(l.examPassedScore);
}

void LessonEditorScreen::updateExamFields()
{
    m_examBox->setVisible(m_isExam->isChecked());
}

void LessonEditorScreen::_onLocalizationServiceChanged()
{
    // A sub-editor's save brings the stored lesson; what the author has typed
    // here and not saved yet stays as typed.
    const LessonPtr previous = m_current;
    // The stored lesson is found by the id of m_current. If no lesson matches, m_current stays as
    // it was and the form is refilled from it.
    for (const LessonPtr &l : m_ctx.localization.lessons()) {
        if (l->lessonId == m_current->lessonId) {
            m_current = l;
            break;
        }
    }
    // The previous lesson is passed so that fields the author has changed keep their text.
    fillFromLesson(*m_current, previous.get());
}

QString LessonEditorScreen::documentPath() const
{
    return EditorLessons::documentPath(m_ctx.localization, *m_opened, m_locale);
}

void LessonEditorScreen::_saveLesson()
{
    // Validation: every message shows at once, nothing is written.
    bool valid = true;
    // Every empty required field gets its own error, so the author sees all of them at once.
    const auto require = [&](LabeledField *field, const QString &message) {
        if (field->text().isEmpty()) {
            field->setError(message);
            valid = false;
        }
    };
    require(m_name, QStringLiteral("Please enter a lesson name"));
    require(m_id, QStringLiteral("Please enter a lesson ID"));
    if (m_sortOrder->text().isEmpty()) {
        m_sortOrder->setError(QStringLiteral("Please enter a sort order"));
        valid = false;
    } else if (!integerOrNone(m_sortOrder->text())) {
        m_sortOrder->setError(QStringLiteral("Please enter a valid number"));
        valid = false;
    }
    // The id is checked against other lessons only when the other checks passed and the id was
    // changed.
    if (valid && m_id->text() != m_current->lessonId && lessonWithId(m_id->text())) {
        m_id->setError(QStringLiteral("Another lesson of this locale has this ID"));
        valid = false;
    }
    if (!valid)
        return;

    Lesson lesson = *m_current;
    lesson.lessonId = m_id->text();
    lesson.lessonName = m_name->text();
    lesson.iconName = m_icon->text();
    lesson.shortDescription = m_shortDescription->toPlainText();
    lesson.mainContentHtml = m_mainContentHtml;
    // The validation above has already returned when the sort order is not a number, so the parse
    // succeeds here.
    lesson.sortOrder = integerOrNone(m_sortOrder->text()).value_or(999);
    lesson.isExam = m_isExam->isChecked();
    // An exam duration that is not a number is stored as none, without an error.
    lesson.examDuration = secondsOrNone(m_examDuration->text());
    lesson.examPassedScore = integerOrNone(m_examPassedScore->text());
    // The email is stored even when it is empty, as an empty string rather than none.
    lesson.examEmail = m_examEmail->text();
    // A new lesson that a part editor has stored meanwhile has its file now.
    lesson.filePath = m_opened->filePath ? m_opened->filePath : m_current->filePath;
    try {
        const QString path = m_ctx.localization.saveLesson(lesson, m_locale);
        // The saved file is reloaded. If the screen is no longer shown afterwards, no message is
        // shown and the screen does not leave.
        m_ctx.localization.reloadLessonFromFile(path);
        if (!isShown())
            return;
        showMessage(QStringLiteral("Lesson saved successfully!"));
        leave();
    } catch (const Failure &e) {
        showMessage(QStringLiteral("Error saving lesson: ") + e.toString());
    } catch (const std::exception &e) {
        showMessage(QStringLiteral("Error saving lesson: ") + QString::fromUtf8(e.what()));
    }
}

void LessonEditorScreen::openPartEditor(int part)
{
    // Each part editor starts from the lesson as last stored here.
    Screen *editor = nullptr;
    // The cases follow the order of the parts array. Any other index opens the buttons editor.
    switch (part) {
    case 0: editor = new LessonTablesEditorScreen(m_ctx, m_current, m_locale); break;
    case 1: editor = new LessonExercisesEditorScreen(m_ctx, m_current, m_locale); break;
    case 2: editor = new LessonFlashcardsEditorScreen(m_ctx, m_current, m_locale); break;
    case 3: editor = new LessonMiniStoriesEditorScreen(m_ctx, m_current, m_locale); break;
    default: editor = new LessonButtonsEditorScreen(m_ctx, m_current, m_locale); break;
    }
    m_ctx.shell.navigator().push(editor);
}

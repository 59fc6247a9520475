// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/mini_story_details_editor_screen.h"

#include "screens/app_context.h"
#include "screens/editor/lesson_parts_common.h"
#include "screens/editor/mini_story_line_editor_screen.h"
#include "widgets/app_shell.h"
#include "widgets/editor_list.h"
#include "widgets/labeled_field.h"
#include "widgets/navigator.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

// A story index of -1 stands for a story not yet in the stored lesson; storeStory then appends it.
MiniStoryDetailsEditorScreen::MiniStoryDetailsEditorScreen(AppContext &ctx, LessonPtr lesson, QString locale,
                                                           MiniStory story, int storyIndex, QWidget *parent)
    : EditorScreen(ctx, QStringLiteral("Edit Mini Story: ") + story.title, parent), m_lesson(std::move(lesson)),
      m_locale(std::move(locale)), m_story(std::move(story)), m_storyIndex(storyIndex), m_lines(m_story.lines),
      m_titleController(new LabeledField(QStringLiteral("Mini Story Title"))),
      m_list(new EditorListSection(ctx.theme, QStringLiteral("Lines"), QStringLiteral("No lines yet."))),
      m_newLineForm(new QWidget), m_newLineSpeakerController(new LabeledField(QStringLiteral("New Line Speaker")))
{
    setObjectName(QStringLiteral("miniStoryDetailsEditorScreen"));
    m_titleController->setObjectName(QStringLiteral("titleField"));
    m_titleController->lineEdit()->setText(m_story.title);
    form()->addWidget(m_titleController);

    // The new-line form sits between the heading of the lines and the lines.
    m_newLineForm->setObjectName(QStringLiteral("newLineForm"));
    auto *lineForm = new QVBoxLayout(m_newLineForm);
    lineForm->setContentsMargins(0, 0, 0, 8);
    m_newLineSpeakerController->setObjectName(QStringLiteral("newLineSpeakerField"));
    lineForm->addWidget(m_newLineSpeakerController);
    // The three text fields of a new line are multi-line, and each has its label above it.
    m_newLineOriginalTextController = lessonparts::addMultiLineField(m_ctx.theme, lineForm, QStringLiteral("New Line Original Text"),
                                                                     QStringLiteral("newLineOriginalTextField"));
    m_newLineTranslationController = lessonparts::addMultiLineField(m_ctx.theme, lineForm, QStringLiteral("New Line Translation"),
                                                                    QStringLiteral("newLineTranslationField"));
    m_newLineNotesController = lessonparts::addMultiLineField(m_ctx.theme, lineForm, QStringLiteral("New Line Notes (Optional)"),
                                                              QStringLiteral("newLineNotesField"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), m_newLineForm);
    cancel->setObjectName(QStringLiteral("cancelLineButton"));
    auto *save = new QPushButton(QStringLiteral("Save Line"), m_newLineForm);
    save->setObjectName(QStringLiteral("saveLineButton"));
    cancel->setProperty("variant", "text");
    save->setProperty("variant", "raised");
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    lineForm->addLayout(buttons);
    m_newLineForm->hide();
    if (auto *sectionLayout = qobject_cast<QVBoxLayout *>(m_list->layout()))
        sectionLayout->insertWidget(1, m_newLineForm);
    form()->addWidget(m_list);
    form()->addStretch(1);

    // The title and the four new-line fields are watched. Filling the title happens before the
    // watching, and the screen then starts clean.
    watch(m_titleController->lineEdit());
    watch(m_newLineSpeakerController->lineEdit());
    watch(m_newLineOriginalTextController);
    watch(m_newLineTranslationController);
    watch(m_newLineNotesController);
    setDirty(false);

    connect(cancel, &QPushButton::clicked, this, [this] {
        showNewLineForm(false);
        // Only a changed title is left unsaved.
        setDirty(m_titleController->text() != m_story.title);
    });
    connect(save, &QPushButton::clicked, this, [this] { saveNewLine(); });
    connect(m_list, &EditorListSection::addRequested, this, [this] { showNewLineForm(true); });
    connect(m_list, &EditorListSection::editRequested, this, [this](int i) { editLine(i); });
    connect(m_list, &EditorListSection::deleteRequested, this, [this](int i) { deleteLine(i); });
    m_list->setMovable(true);
    // A move changes the line order and stores the whole story at once. On a failed write the old
    // order comes back.
    connect(m_list, &EditorListSection::moveRequested, this, [this](int from, int to) {
        lessonparts::changeAndWrite(
            m_lines, [from, to](QList<MiniStoryLine> &lines) { lines.move(from, to); }, [this] { rebuildList(); },
            [this] { storeStory(); }, this);
    });
    rebuildList();
}

// Each entry reads "speaker: original text" over the translation: speaker "A" with text "Hi" gives
// "A: Hi".
void MiniStoryDetailsEditorScreen::rebuildList()
{
    QList<EditorListEntry> entries;
    for (const MiniStoryLine &line : std::as_const(m_lines))
        entries.append({line.speaker + QStringLiteral(": ") + line.originalText, line.translation, std::nullopt});
    m_list->setEntries(entries);
}

void MiniStoryDetailsEditorScreen::showNewLineForm(bool shown)
{
    // Hiding the form clears its four fields, so the next added line starts empty. Showing it puts
    // the cursor in the speaker field.
    if (!shown) {
        m_newLineSpeakerController->lineEdit()->clear();
        m_newLineOriginalTextController->clear();
        m_newLineTranslationController->clear();
        m_newLineNotesController->clear();
    }
    m_newLineForm->setVisible(shown);
    if (shown)
        m_newLineSpeakerController->lineEdit()->setFocus();
}

void MiniStoryDetailsEditorScreen::storeStory()
{
    // The story is built from the current title field and m_lines, so storing a line also stores
    // an edited title.
    const MiniStory updated{m_titleController->text(), m_lines};
    QList<MiniStory> stories = m_lesson->miniStories.value_or(QList<MiniStory>{});
    int at = -1;
    if (m_storyIndex >= 0) {
        // Where it was opened, unless the list changed under it.
        at = m_storyIndex < stories.size() && stories[m_storyIndex] == m_story ? m_storyIndex
                                                                               : int(stories.indexOf(m_story));
    }
    if (at >= 0)
        stories[at] = updated;
    else
        stories.append(updated);
    Lesson::Changes changes;
    changes.miniStories = stories;
    // The write starts from the lesson last stored, so stories changed elsewhere are kept.
    m_lesson = EditorLessons::write(m_ctx.localization, m_lesson->copyWith(changes), m_locale);
    // These are set only after the write returns. A write that throws leaves them describing the
    // story as last stored.
    m_story = updated;
    // An appended story takes the last index: added to three stories, it gets index 3, where the
    // next store finds it.
    m_storyIndex = at >= 0 ? at : int(stories.size()) - 1;
    setDirty(false);
}

void MiniStoryDetailsEditorScreen::saveNewLine()
{
    const QString original = m_newLineOriginalTextController->toPlainText();
    // A line with no original text is refused and nothing is stored.
    if (original.isEmpty()) {
        showMessage(QStringLiteral("Original Text cannot be empty"));
        return;
    }
    const QString notes = m_newLineNotesController->toPlainText();
    const QList<MiniStoryLine> before = m_lines;
    // Empty notes are stored as absent rather than as an empty string.
    m_lines.append(MiniStoryLine{m_newLineSpeakerController->text(), original,
                                 m_newLineTranslationController->toPlainText(),
                                 notes.isEmpty() ? std::nullopt : std::optional<QString>(notes)});
    if (!lessonparts::attempt(this, [this] { storeStory(); })) {
        // Nothing was stored: the form keeps the line for another try.
        m_lines = before;
        return;
    }
    // The form is cleared and hidden only after the line was stored. The screen is marked clean
    // once more after the clearing.
    showNewLineForm(false);
    setDirty(false);
    rebuildList();
}

void MiniStoryDetailsEditorScreen::editLine(int index)
{
    if (index < 0 || index >= m_lines.size())
        return;
    auto *screen = new MiniStoryLineEditorScreen(m_ctx, m_lines[index]);
    const MiniStoryLine original = m_lines[index];
    // The line as opened is captured, and the saved line replaces it only if it is still at that
    // index. Otherwise the edit is dropped.
    connect(screen, &MiniStoryLineEditorScreen::lineSaved, this, [this, index, original](const MiniStoryLine &line) {
        if (index >= m_lines.size() || !(m_lines[index] == original))
            return;
        const QList<MiniStoryLine> before = m_lines;
        m_lines[index] = line;
        if (!lessonparts::attempt(this, [this] { storeStory(); }))
            m_lines = before;
        rebuildList();
    });
    m_ctx.shell.navigator().push(screen);
}

void MiniStoryDetailsEditorScreen::deleteLine(int index)
{
    if (index < 0 || index >= m_lines.size())
        return;
    const MiniStoryLine line = m_lines[index];
    confirmDeletion(this, QStringLiteral("Delete Mini Story Line"), line.originalText, this, [this, line, index] {
        // If another line now sits at that index, the callback answers true without deleting
        // anything.
        if (index >= m_lines.size() || !(m_lines[index] == line))
            return true;
        const QList<MiniStoryLine> before = m_lines;
        m_lines.removeAt(index);
        // The list is rebuilt only after a successful store. On failure the earlier lines come
        // back, and the callback answers false.
        if (!lessonparts::attempt(this, [this] { storeStory(); })) {
            m_lines = before;
            return false;
        }
        rebuildList();
        return true;
    });
}

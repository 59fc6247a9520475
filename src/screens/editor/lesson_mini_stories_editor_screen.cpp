// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/lesson_mini_stories_editor_screen.h"

#include "screens/app_context.h"
#include "screens/editor/lesson_parts_common.h"
#include "screens/editor/mini_story_details_editor_screen.h"
#include "widgets/app_shell.h"
#include "widgets/editor_list.h"
#include "widgets/navigator.h"

#include <QPointer>

LessonMiniStoriesEditorScreen::LessonMiniStoriesEditorScreen(AppContext &ctx, LessonPtr lesson, QString locale,
                                                             QWidget *parent)
    : EditorScreen(ctx, QStringLiteral("Edit Mini Stories"), parent), m_lesson(std::move(lesson)),
      m_locale(std::move(locale)), m_miniStories(m_lesson->miniStories.value_or(QList<MiniStory>{})),
      m_list(new EditorListSection(ctx.theme, QStringLiteral("Mini Stories"), QStringLiteral("No mini stories found.")))
{
    setObjectName(QStringLiteral("lessonMiniStoriesEditorScreen"));
    lessonparts::addHeading(form(), QStringLiteral("Mini Stories for Lesson: "), m_lesson->lessonName);
    form()->addWidget(m_list);
    form()->addStretch(1);
    // An add request passes index -1, which openStory treats as a new story.
    connect(m_list, &EditorListSection::addRequested, this, [this] { openStory(-1); });
    connect(m_list, &EditorListSection::editRequested, this, [this](int i) { openStory(i); });
    connect(m_list, &EditorListSection::deleteRequested, this, [this](int i) { deleteStory(i); });
    m_list->setMovable(true);
    // The move is made on the shown list and written at once. If the write fails, changeAndWrite
    // puts back the earlier order and rebuilds, so the list again matches the stored lesson.
    connect(m_list, &EditorListSection::moveRequested, this, [this](int from, int to) {
        lessonparts::changeAndWrite(
            m_miniStories, [from, to](QList<MiniStory> &stories) { stories.move(from, to); }, [this] { rebuildList(); },
            [this] { write(); }, this);
    });
    rebuildList();
}

// Each entry shows a story's title with its line count: a story of three lines reads "Lines: 3".
void LessonMiniStoriesEditorScreen::rebuildList()
{
    QList<EditorListEntry> entries;
    for (const MiniStory &story : std::as_const(m_miniStories))
        entries.append({story.title, QStringLiteral("Lines: ") + QString::number(story.lines.size()), std::nullopt});
    m_list->setEntries(entries);
}

// The whole story list of the lesson is replaced by m_miniStories. The lesson handed back by the
// write becomes m_lesson, so the next write and the next story screen start from it.
void LessonMiniStoriesEditorScreen::write()
{
    Lesson::Changes changes;
    changes.miniStories = m_miniStories;
    m_lesson = EditorLessons::write(m_ctx.localization, m_lesson->copyWith(changes), m_locale);
}

// The stored lesson is looked up again by its document path, with the lesson held so far passed
// along. The list is then rebuilt from its stories, since the story screen may have added, changed
// or removed one.
void LessonMiniStoriesEditorScreen::takeStoredLesson()
{
    m_lesson = EditorLessons::stored(m_ctx.localization,
                                     EditorLessons::documentPath(m_ctx.localization, *m_lesson, m_locale), m_lesson);
    m_miniStories = m_lesson->miniStories.value_or(QList<MiniStory>{});
    rebuildList();
}

void LessonMiniStoriesEditorScreen::openStory(int index)
{
    // The story screen works on the lesson as last stored; a new story exists
    // only once that screen has written it.
    const bool adding = index < 0 || index >= m_miniStories.size();
    // Any index outside the list, -1 included, opens a blank story titled "New Mini Story" and
    // gives the story screen index -1.
    const MiniStory story = adding ? MiniStory{QStringLiteral("New Mini Story"), {}} : m_miniStories[index];
    auto *screen = new MiniStoryDetailsEditorScreen(m_ctx, m_lesson, m_locale, story, adding ? -1 : index);
    // The callback runs when the story screen is closed. If this screen is destroyed by then, self
    // is null and nothing is read.
    QPointer<LessonMiniStoriesEditorScreen> self(this);
    m_ctx.shell.navigator().push(screen, [self] {
        if (self)
            self->takeStoredLesson();
    });
}

void LessonMiniStoriesEditorScreen::deleteStory(int index)
{
    if (index < 0 || index >= m_miniStories.size())
        return;
    const MiniStory story = m_miniStories[index];
    // The story is copied by value because the list may change while the question is open. If
    // another story now sits at that index, the callback answers true without deleting anything.
    confirmDeletion(this, QStringLiteral("Delete Mini Story"), story.title, this, [this, story, index] {
        if (index >= m_miniStories.size() || !(m_miniStories[index] == story))
            return true;
        // The earlier list is kept so that a failed write restores the deleted story, and the
        // callback answers false.
        const QList<MiniStory> before = m_miniStories;
        m_miniStories.removeAt(index);
        rebuildList();
        if (!lessonparts::attempt(this, [this] { write(); })) {
            m_miniStories = before;
            rebuildList();
            return false;
        }
        showMessage(QStringLiteral("Mini Story deleted successfully!"));
        return true;
    });
}

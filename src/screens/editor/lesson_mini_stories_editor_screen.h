// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/editor/editor_screen.h"

class EditorListSection;

// The mini stories of one lesson. A story is edited on a screen of its own,
// which writes the lesson itself; when it closes, this list takes the stories
// of the lesson as stored.
class LessonMiniStoriesEditorScreen : public EditorScreen
{
    Q_OBJECT
public:
    LessonMiniStoriesEditorScreen(AppContext &ctx, LessonPtr lesson, QString locale, QWidget *parent = nullptr);

    EditorListSection *list() const { return m_list; }
    const QList<MiniStory> &miniStories() const { return m_miniStories; }

private:
    void rebuildList();
    void openStory(int index);
    void deleteStory(int index);
    void takeStoredLesson();
    void write();

    LessonPtr m_lesson;
    QString m_locale;
    QList<MiniStory> m_miniStories;
    EditorListSection *m_list;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "screens/editor/editor_screen.h"

class EditorListSection;
class QLabel;

// The two table lists of a lesson, the main tables and the table collection:
// adds, deletes and opens tables. A deletion is written at once; the table
// editor writes its own saves and hands back the lesson as stored.
class LessonTablesEditorScreen : public EditorScreen
{
    Q_OBJECT
public:
    LessonTablesEditorScreen(AppContext &context, LessonPtr lesson, QString locale, QWidget *parent = nullptr);

    EditorListSection *mainList() const { return m_mainList; }
    EditorListSection *collectionList() const { return m_collectionList; }
    const QList<Table> &tables() const { return m_tables; }
    const QList<Table> &tableCollection() const { return m_tableCollection; }

private:
    void refresh();
    // The lesson as stored, with the two lists as the screen shows them.
    Lesson currentLesson() const;
    void takeLesson(LessonPtr lesson);
    void addTable(bool inCollection);
    void editTable(bool inCollection, int index);
    void deleteTable(bool inCollection, int index);
    void openEditor(const Table &table, bool inCollection, bool isNew);

    LessonPtr m_lesson;
    QString m_locale;
    QList<Table> m_tables;
    QList<Table> m_tableCollection;
    QLabel *m_heading;
    EditorListSection *m_mainList;
    EditorListSection *m_collectionList;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/lesson_tables_editor_screen.h"

#include "screens/app_context.h"
#include "screens/editor/table_details_editor_screen.h"
#include "services/error_log_service.h"
#include "utils/boundary.h"
#include "widgets/app_shell.h"
#include "widgets/divider.h"
#include "widgets/editor_list.h"
#include "widgets/navigator.h"
#include "widgets/plain_text.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

// Both lists start from the lesson's optional lists, and an absent list is taken as empty.
LessonTablesEditorScreen::LessonTablesEditorScreen(AppContext &context, LessonPtr lesson, QString locale,
                                                   QWidget *parent)
    : EditorScreen(context, QStringLiteral("Edit Tables"), parent), m_lesson(std::move(lesson)),
      m_locale(std::move(locale)), m_tables(m_lesson->tables.value_or(QList<Table>())),
      m_tableCollection(m_lesson->tableCollection.value_or(QList<Table>())), m_heading(makePlainLabel({}, this)),
      m_mainList(new EditorListSection(context.theme, QStringLiteral("Main Tables"),
                                       QStringLiteral("No main tables found."), this)),
      m_collectionList(new EditorListSection(context.theme, QStringLiteral("Table Collection"),
                                             QStringLiteral("No table collection found."), this))
{
    setObjectName(QStringLiteral("lessonTablesEditorScreen"));
    m_heading->setObjectName(QStringLiteral("lessonHeading"));
    m_heading->setWordWrap(true);
    QFont f = m_heading->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setWeight(QFont::DemiBold);
    m_heading->setFont(f);
    m_mainList->setObjectName(QStringLiteral("mainTables"));
    m_collectionList->setObjectName(QStringLiteral("tableCollection"));
    form()->addWidget(m_heading);
    form()->addWidget(new Divider(this));
    form()->addWidget(m_mainList);
    form()->addSpacing(12);
    form()->addWidget(m_collectionList);
    form()->addStretch(1);
    // The same three requests are wired for both lists. The captured inCollection tells each
    // handler which list it works on.
    for (const bool inCollection : {false, true}) {
        EditorListSection *list = inCollection ? m_collectionList : m_mainList;
        connect(list, &EditorListSection::addRequested, this, [this, inCollection] { addTable(inCollection); });
        connect(list, &EditorListSection::editRequested, this,
                [this, inCollection](int index) { editTable(inCollection, index); });
        connect(list, &EditorListSection::deleteRequested, this,
                [this, inCollection](int index) { deleteTable(inCollection, index); });
    }
    refresh();
}

void LessonTablesEditorScreen::refresh()
{
    m_heading->setText(QStringLiteral("Tables for Lesson: ") + m_lesson->lessonName);
    // Each entry's subtitle counts the table's columns and data rows: with 3 columns and 5 rows it
    // reads "Columns: 3, Rows: 5".
    const auto entries = [](const QList<Table> &tables) {
        QList<EditorListEntry> list;
        for (const Table &t : tables)
            list.append({t.title,
                         QStringLiteral("Columns: %1, Rows: %2").arg(t.columns.size()).arg(t.data.size()),
                         std::nullopt});
        return list;
    };
    m_mainList->setEntries(entries(m_tables));
    m_collectionList->setEntries(entries(m_tableCollection));
}

Lesson LessonTablesEditorScreen::currentLesson() const
{
    // A list the lesson never had stays absent while it is empty.
    Lesson::Changes changes;
    // A lesson that had an empty list keeps it as an empty list. A lesson whose list was absent
    // gets one only once a table has been added to it.
    if (m_lesson->tables || !m_tables.isEmpty())
        changes.tables = m_tables;
    if (m_lesson->tableCollection || !m_tableCollection.isEmpty())
        changes.tableCollection = m_tableCollection;
    return m_lesson->copyWith(changes);
}

// Both lists are replaced from the given lesson, after a table editor has saved or after a
// deletion has been written.
void LessonTablesEditorScreen::takeLesson(LessonPtr lesson)
{
    m_lesson = std::move(lesson);
    m_tables = m_lesson->tables.value_or(QList<Table>());
    m_tableCollection = m_lesson->tableCollection.value_or(QList<Table>());
    refresh();
}

void LessonTablesEditorScreen::openEditor(const Table &table, bool inCollection, bool isNew)
{
    // The editor gets its own copy of the lesson with the lists as shown, not the object this
    // screen holds. Its saved signal hands back the stored lesson, and a null one is ignored.
    auto *editor = new TableDetailsEditorScreen(m_ctx, std::make_shared<Lesson>(currentLesson()), m_locale, table,
                                                inCollection, isNew);
    connect(editor, &TableDetailsEditorScreen::saved, this, [this](LessonPtr lesson) {
        if (lesson)
            takeLesson(std::move(lesson));
    });
    m_ctx.shell.navigator().push(editor);
}

void LessonTablesEditorScreen::addTable(bool inCollection)
{
    // A new table starts as a default Table, with isNew set so the editor adds it rather than
    // replacing one.
    openEditor(Table{}, inCollection, true);
}

void LessonTablesEditorScreen::editTable(bool inCollection, int index)
{
    const QList<Table> &list = inCollection ? m_tableCollection : m_tables;
    // An index outside the chosen list opens nothing.
    if (index >= 0 && index < list.size())
        openEditor(list[index], inCollection, false);
}

void LessonTablesEditorScreen::deleteTable(bool inCollection, int index)
{
    const QList<Table> &list = inCollection ? m_tableCollection : m_tables;
    if (index < 0 || index >= list.size())
        return;
    // The table is copied by value because the list may change before the deletion is confirmed.
    const Table table = list[index];
    confirmDeletion(this, QStringLiteral("Delete Table"), table.title, this, [this, inCollection, index, table] {
        // The list is picked again by reference here, so the removal changes the member list
        // itself.
        QList<Table> &tables = inCollection ? m_tableCollection : m_tables;
        // If another table now sits at that index, the callback answers true without deleting
        // anything.
        if (index >= tables.size() || !(tables[index] == table))
            return true;
        // The table is removed before the write so that currentLesson leaves it out of what is
        // stored.
        tables.removeAt(index);
        LessonPtr stored;
        const bool written = runWrite([&] {
            stored = EditorLessons::write(m_ctx.localization, currentLesson(), m_locale);
        });
        if (!written) {
            // The table is still in the stored lesson: so it stays on screen.
            tables.insert(index, table);
            return false;
        }
        // The lists are rebuilt only from the lesson as written. On failure nothing was rebuilt,
        // so putting the table back is enough.
        takeLesson(stored);
        showMessage(QStringLiteral("Table deleted successfully!"));
        return true;
    });
}

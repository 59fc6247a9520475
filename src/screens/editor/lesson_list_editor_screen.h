// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/editor/editor_screen.h"

#include <QStringList>
#include <functional>

class DrawerGroup;
class EditorListSection;
class QComboBox;

// The entry screen of the lesson-set editor: the locale being edited (a
// missing one can be installed on the way), its lessons to open, add and
// delete, and the lesson-set options: UI strings, a new lesson, the reset to
// the default English set, sharing on the exchange server and deleting a
// shared set.
class LessonListEditorScreen : public EditorScreen
{
    Q_OBJECT
public:
    explicit LessonListEditorScreen(AppContext &context, QWidget *parent = nullptr);

    void onShown() override;

    void _loadAvailableLocales();
    void _chooseLocale(const QString &code);
    void _addNewLesson();
    void _editLesson(const LessonPtr &lesson);
    void _confirmAndDeleteLesson(const LessonPtr &lesson);
    void _resetLessonSet();
    // Moves the lesson at `from` to `to` in the list. A lesson's place is its
    // sort order: the lessons that change places get new sort orders, each
    // written on its own, so the learner's lesson list follows. A failed
    // write stops the move and is shown; the list shows what is stored.
    void moveLesson(int from, int to);
    // Runs the lesson-set checker on the custom set and shows its report;
    // a finding about a lesson opens that lesson.
    void checkLessonSet();
    // The codes of the lesson sets shared from this computer, to hand out or delete.
    void showSharedLessonSets();

    const QStringList &installedLocales() const { return m_installed; }
    QComboBox *localeBox() const { return m_localeBox; }
    EditorListSection *lessonList() const { return m_lessons; }
    DrawerGroup *options() const { return m_options; }
    // The clock that names new lessons (milliseconds since the epoch).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // Runs `edit` at once on a custom lesson set. On the built-in set, which
    // cannot be written, it first offers to make an editable copy of it (the
    // reset to the built-in set) and runs `edit` in the copy once it is loaded.
    void whenEditable(std::function<void()> edit);

private:
    void rebuild();
    void rebuildLocaleBox();
    void openUiStringsEditor();
    void openShareDialog();
    void openDeleteDialog();
    // Writes sort orders that put the lessons in the order of `ids`.
    void putLessonsInOrder(const QStringList &ids);

    QStringList m_installed;
    QComboBox *m_localeBox;
    DrawerGroup *m_options;
    EditorListSection *m_lessons;
    std::function<qint64()> m_clock;
    bool m_started = false;
    // An editable copy or a reset is being swapped in.
    bool m_swapping = false;
    bool m_reordering = false;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "widgets/screen.h"

#include <QString>
#include <functional>
#include <memory>

class AppBar;
class LocalizationService;
class PageScrollArea;
class QAbstractButton;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;
struct AppContext;

// The frame of every editor screen: a title bar with a back button, a
// scrolling form in the reading column, an optional round save button
// floating at the bottom right, and the author's safety net: a screen with
// unsaved edits asks before it is left.
class EditorScreen : public Screen
{
    Q_OBJECT
public:
    EditorScreen(AppContext &context, const QString &title, QWidget *parent = nullptr);

    AppBar *appBar() const { return m_appBar; }
    PageScrollArea *scroll() const { return m_scroll; }
    QVBoxLayout *form() const { return m_form; }
    QToolButton *saveButton() const { return m_save; }

    // Shows the floating save button (also Ctrl+S).
    void addSaveButton(std::function<void()> onSave);

    // Edits of these controls mark the screen as changed.
    void watch(QLineEdit *field);
    void watch(QPlainTextEdit *field);
    void watch(QAbstractButton *toggle);
    void watch(QComboBox *box);
    void setDirty(bool dirty) { m_dirty = dirty; }
    bool isDirty() const { return m_dirty; }

    // Back and Escape: with unsaved edits, ask first.
    bool handleBack() override;
    // Closing `window` while an editor screen of `context` has unsaved edits
    // asks first, as leaving the screen does; while a dialog must finish in
    // view (a share being sent) the window stays open.
    static void guardWindowClose(AppContext &context, QWidget *window);
    // Leaves the screen without asking (after a save).
    void leave();
    bool isShown() const;
    // Back on top: the focus goes back to the list the author was at when
    // nothing in the screen holds it (its card was rebuilt meanwhile).
    void onShown() override;
    void restoreListFocus();
    // A snack bar, only while the screen is shown.
    void showMessage(const QString &text);

    // Runs a write of the lesson (or of a file the lesson uses). A failure
    // stops it and is shown here, on every editor alike, as `prefix` and the
    // reason ("Error saving lesson: ..."); it is not kept in the error log,
    // which holds what went wrong while loading. Answers whether `body` completed.
    bool runWrite(const std::function<void()> &body, const QString &prefix = QStringLiteral("Error saving lesson: "));
    // The text a failure shows: "Exception: <message>" for one raised with a message.
    static QString failureText(const std::exception &e);

protected:
    void resizeEvent(QResizeEvent *event) override;

    AppContext &m_ctx;

private:
    void placeSaveButton();

    AppBar *m_appBar;
    PageScrollArea *m_scroll;
    QVBoxLayout *m_form;
    QToolButton *m_save = nullptr;
    bool m_dirty = false;
    bool m_asking = false;
    bool m_focusedOnce = false;
    // The editors see, and write back, whole lessons.
    std::shared_ptr<void> m_contentHold;
};

// Clearing an optional value. An emptied field keeps the stored value (a
// copy never drops one); the remove button next to it empties the field and
// marks the value as removed, until the author types into it again.
namespace ValueRemoval {
QToolButton *makeRemoveButton(AppContext &context, QLineEdit *field, const QString &what, QWidget *parent);
QToolButton *makeRemoveButton(AppContext &context, QPlainTextEdit *field, const QString &what, QWidget *parent);
// Whether the value in `field` was removed (and nothing typed since).
bool isRemoved(const QObject *field);
} // namespace ValueRemoval

// What the editors share about lessons on disk.
namespace EditorLessons {

// The lesson's document: its own file, else where a save would put it
// (<customBasePath>/<locale>/<lesson_id>.json); empty without a custom set.
QString documentPath(const LocalizationService &localization, const Lesson &lesson, const QString &locale);

// Writes the lesson and reads it back (saveLesson, then reloadLessonFromFile),
// and answers the lesson as stored, which callers keep working on. Throws
// Failure when the write fails.
LessonPtr write(LocalizationService &localization, const Lesson &lesson, const QString &locale);

// The service's lesson read from `path`, else `fallback`.
LessonPtr stored(const LocalizationService &localization, const QString &path, LessonPtr fallback);

// The sort orders that put lessons in a new order. `inUse` holds the
// lessons' sort orders, listed in the new order; the answer gives the n-th of
// them the n-th lowest of those values, raised where needed to lie above the
// one before it. So a move changes only the lessons that change places, and
// lessons that shared a sort order (whose order the loader cannot keep) get
// one each.
QList<qint64> sortOrdersFor(const QList<qint64> &inUse);

} // namespace EditorLessons

// "Are you sure you want to delete "<name>"?" with Cancel and Delete; `onDelete`
// runs on Delete, with the dialog still open (it closes when `onDelete` returns true).
void confirmDeletion(QWidget *from, const QString &title, const QString &name, QObject *context,
                     std::function<bool()> onDelete);

// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/editor_screen.h"

#include "screens/app_context.h"
#include "services/localization_service.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/dialog.h"
#include "widgets/editor_list.h"
#include "widgets/navigator.h"
#include "widgets/scroll_page.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

// The form layout is installed on the scroll area's column, so every field a subclass adds
// scrolls. m_contentHold keeps the handle returned by keepContent() for as long as the screen
// lives.
EditorScreen::EditorScreen(AppContext &context, const QString &title, QWidget *parent)
    : Screen(parent), m_ctx(context), m_appBar(new AppBar(title, AppBar::Leading::Back, this)),
      m_scroll(new PageScrollArea(this)), m_form(new QVBoxLayout(m_scroll->column())),
      m_contentHold(context.localization.keepContent())
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_appBar);
    // Stretch factor 1 gives the scroll area all spare height, while the app bar keeps its natural
    // height.
    outer->addWidget(m_scroll, 1);
    // Room at the bottom, so the floating button never hides the last field.
    m_form->setContentsMargins(16, 16, 16, 88);
    m_form->setSpacing(10);
    installPageKeys(this, m_scroll);
    // handleBack() answers false only when nothing is unsaved, so the screen is left at once.
    // Otherwise the discard question, or one already open, decides.
    connect(m_appBar, &AppBar::backRequested, this, [this] {
        if (!handleBack())
            leave();
    });
    // A control reached with Tab or Shift+Tab is brought into view, clear of
    // the floating save button.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // focusChanged is application-wide, so only widgets inside this form's content are
        // scrolled to. The bottom margin clears the button's height plus its 24 px offset, e.g. 56
        // + 24 = 80 px. Without a save button it is 16 px.
        if (now && m_scroll->widget() && m_scroll->widget()->isAncestorOf(now))
            m_scroll->ensureWidgetVisible(now, 16, m_save ? 24 + m_save->height() : 16);
    });
}

void EditorScreen::addSaveButton(std::function<void()> onSave)
{
    // The button is a child of the screen, not of the form, so it floats over the scroll area
    // instead of taking a place in the layout.
    m_save = new QToolButton(this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setToolTip(QStringLiteral("Save (Ctrl+S)"));
    m_save->setAccessibleName(QStringLiteral("Save"));
    m_save->setFixedSize(56, 56);
    m_save->setIconSize(QSize(26, 26));
    m_save->setCursor(Qt::PointingHandCursor);
    // follow() re-runs this whenever the theme changes. The 28 px radius is half of the fixed 56
    // px size, which makes the button round.
    m_ctx.theme.follow(m_save, [this](const ThemeColors &c) {
        m_save->setIcon(IconFont::icon(QStringLiteral("save"), c.raisedText));
        m_save->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 28px; border: 2px solid "
                                             "transparent; } QToolButton:hover { background: %2; } "
                                             "QToolButton:focus { border-color: %3; }")
                                  .arg(c.raisedButton.name(), c.raisedButton.darker(112).name(), c.focusRing.name()));
    });
    // The same wrapper serves both the click and Ctrl+S. Only std::exception is caught here: it is
    // logged and the form stays as it is.
    const auto run = [onSave = std::move(onSave)] {
        try {
            onSave();
        } catch (const std::exception &e) {
            // An editor action that fails stops; the author keeps the form.
            diag(QStringLiteral("Editor action failed: ") + QString::fromUtf8(e.what()));
        }
    };
    connect(m_save, &QToolButton::clicked, this, run);
    auto *shortcut = new QShortcut(QKeySequence::Save, this);
    // With this context, Ctrl+S fires only while the focus is inside this screen, so the screens
    // stacked below it do not save as well.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, run);
    // The scroll area was created earlier as a sibling and would otherwise paint over the button.
    m_save->raise();
    // Placed at once so the button is not misplaced before the first resize event arrives.
    placeSaveButton();
}

void EditorScreen::resizeEvent(QResizeEvent *event)
{
    Screen::resizeEvent(event);
    placeSaveButton();
}

void EditorScreen::placeSaveButton()
{
    // Keeps a 24 px gap from the right and bottom edges. For a 400x600 screen and a 56 px button,
    // it lands at (320, 520).
    if (m_save)
        m_save->move(width() - m_save->width() - 24, height() - m_save->height() - 24);
}

void EditorScreen::watch(QLineEdit *field)
{
    // textEdited fires only for typing, not for setText(), so filling the field when it opens does
    // not mark the screen as changed.
    connect(field, &QLineEdit::textEdited, this, [this] { m_dirty = true; });
}

void EditorScreen::watch(QPlainTextEdit *field)
{
    // contentsChanged also fires for changes made by code, so a field should be filled before it
    // is watched.
    connect(field->document(), &QTextDocument::contentsChanged, this, [this] { m_dirty = true; });
}

void EditorScreen::watch(QAbstractButton *toggle)
{
    // toggled also fires for setChecked(), so callers set the starting state before watching.
    connect(toggle, &QAbstractButton::toggled, this, [this] { m_dirty = true; });
}

void EditorScreen::watch(QComboBox *box)
{
    // activated fires only when the user picks an item, not for setCurrentIndex().
    connect(box, &QComboBox::activated, this, [this] { m_dirty = true; });
}

bool EditorScreen::handleBack()
{
    // Answering false lets the caller leave. Answering true means the back request is consumed
    // here.
    if (!m_dirty)
        return false;
    // A second Back while the question is open shows no second dialog.
    if (m_asking)
        return true;
    m_asking = true;
    Dialog::askText(this, QStringLiteral("Discard changes?"),
                    QStringLiteral("This screen has changes that are not saved. Leave it and lose them?"),
                    {Dialog::ButtonSpec{QStringLiteral("Keep Editing"), false, Dialog::ButtonKind::Text, {},
                                        QStringLiteral("keepEditingButton"), Dialog::ButtonRole::Default},
                     Dialog::ButtonSpec{QStringLiteral("Discard"), true, Dialog::ButtonKind::Text, {},
                                        QStringLiteral("discardButton"), Dialog::ButtonRole::Destructive}},
                    this, [this](const QVariant &answer) {
                        m_asking = false;
                        // Only Discard answers true. Keep Editing leaves the screen changed, so
                        // the next Back asks again.
                        if (answer.toBool())
                            leave();
                    });
    return true;
}

namespace {

// The guard is a child of the window, so it is destroyed with it. It filters only that window's
// Close events.
class WindowCloseGuard : public QObject
{
public:
    WindowCloseGuard(AppContext &context, QWidget *window) : QObject(window), m_ctx(context), m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // m_closing lets through the close that this guard starts itself after the author agrees.
        if (watched != m_window || event->type() != QEvent::Close || m_closing)
            return false;
        try {
            return holdClose(event);
        } catch (const std::exception &e) {
            diag(QStringLiteral("Checking for unsaved edits failed: ") + QString::fromUtf8(e.what()));
            // If the check throws, the close goes ahead rather than trapping the window open.
            return false;
        }
    }

private:
    // Recomputed on every call by scanning each screen on the navigator for a changed
    // EditorScreen.
    QList<EditorScreen *> changedScreens() const
    {
        QList<EditorScreen *> changed;
        Navigator &navigator = m_ctx.shell.navigator();
        for (int i = 0; i < navigator.count(); ++i)
            if (auto *screen = qobject_cast<EditorScreen *>(navigator.widget(i)); screen && screen->isDirty())
                changed.append(screen);
        return changed;
    }

    bool holdClose(QEvent *event)
    {
        Dialog *open = m_ctx.shell.currentDialog();
        // A held dialog blocks the close whether or not anything is unsaved. The snack bar
        // explains why.
        if (open && open->isHeld()) {
            event->ignore();
            m_ctx.shell.showSnackBar(QStringLiteral("Please wait until this finishes before closing the window."));
            return true;
        }
        // With nothing unsaved, returning false lets the Close event reach the window normally.
        if (changedScreens().isEmpty())
            return false;
        event->ignore();
        if (m_asking)
            return true;
        m_asking = true;
        // The answer arrives later, so the window is tracked in case it is destroyed before then.
        QPointer<QWidget> window(m_window);
        Dialog::askText(&m_ctx.shell, QStringLiteral("Discard changes?"),
                        QStringLiteral("An editor screen has changes that are not saved. Close the window and lose them?"),
                        {Dialog::ButtonSpec{QStringLiteral("Keep Editing"), false, Dialog::ButtonKind::Text, {},
                                            QStringLiteral("keepEditingButton"), Dialog::ButtonRole::Default},
                         Dialog::ButtonSpec{QStringLiteral("Close Without Saving"), true, Dialog::ButtonKind::Text, {},
                                            QStringLiteral("discardButton"), Dialog::ButtonRole::Destructive}},
                        this, [this, window](const QVariant &answer) {
                            m_asking = false;
                            if (!answer.toBool() || !window)
                                return;
                            // Only screens still changed when the answer arrives are cleared.
                            for (EditorScreen *screen : changedScreens())
                                screen->setDirty(false);
                            // The flag is set around close() so the filter passes this Close event
                            // through, then reset so later closes are checked again.
                            m_closing = true;
                            window->close();
                            m_closing = false;
                        });
        return true;
    }

    AppContext &m_ctx;
    QWidget *m_window;
    bool m_asking = false;
    bool m_closing = false;
};

} // namespace

void EditorScreen::guardWindowClose(AppContext &context, QWidget *window)
{
    // The window owns the guard as its QObject parent, so no pointer is kept.
    new WindowCloseGuard(context, window);
}

void EditorScreen::leave()
{
    // The flag is cleared first, so nothing asks again during or after the pop.
    m_dirty = false;
    // Pops only while the screen is on the navigator, so calling this again after it is gone does
    // nothing.
    if (isShown())
        m_ctx.shell.navigator().popScreen(this);
}

void EditorScreen::onShown()
{
    restoreListFocus();
}

void EditorScreen::restoreListFocus()
{
    QWidget *focused = QApplication::focusWidget();
    // Focus already on a visible control in this screen is kept.
    if (focused && focused != this && isAncestorOf(focused) && focused->isVisible())
        return;
    // The first list that can put the focus back on its card wins.
    for (EditorListSection *list : findChildren<EditorListSection *>())
        if (list->restoreFocus())
            return;
    // A screen first shown starts in its first field, so typing goes somewhere.
    if (m_focusedOnce)
        return;
    m_focusedOnce = true;
    // Walks the focus chain from the form's content and stops at the first widget outside that
    // content. Only visible, enabled text fields reachable with Tab qualify.
    for (QWidget *w = m_scroll->widget() ? m_scroll->widget()->nextInFocusChain() : nullptr;
         w && m_scroll->widget()->isAncestorOf(w); w = w->nextInFocusChain()) {
        if ((qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)) && w->isVisible() && w->isEnabled()
            && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

bool EditorScreen::isShown() const
{
    // True while the screen is anywhere on the navigator, not only when it is on top.
    return m_ctx.shell.navigator().contains(this);
}

void EditorScreen::showMessage(const QString &text)
{
    if (isShown())
        m_ctx.shell.showSnackBar(text);
}

bool EditorScreen::runWrite(const std::function<void()> &body, const QString &prefix)
{
    QString failure;
    try {
        // Answers true only if the body returns normally. Any exception, std::exception or not,
        // becomes the failure text.
        body();
        return true;
    } catch (const std::exception &e) {
        failure = failureText(e);
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    // diag() receives every failure, shown or not.
    diag(prefix + failure);
    // A dialog may still be open over the screen: the message shows over it.
    if (isShown())
        m_ctx.shell.showSnackBar(prefix + failure);
    return false;
}

QString EditorScreen::failureText(const std::exception &e)
{
    // A Failure formats itself. Any other exception becomes "Exception: " followed by what(), e.g.
    // "Exception: disk full".
    if (const auto *f = dynamic_cast<const Failure *>(&e))
        return f->toString();
    return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
}

namespace ValueRemoval {

namespace {

// Name of the dynamic property on the field that records the removal.
constexpr const char *kRemoved = "valueRemoved";

QToolButton *removeButton(AppContext &context, QWidget *field, const QString &what, QWidget *parent,
                          std::function<void()> clear)
{
    QToolButton *button = makeIconButton(context.theme, QStringLiteral("backspace"), QStringLiteral("Remove ") + what,
                                         true, parent);
    button->setObjectName(QStringLiteral("removeValueButton"));
    // The field is the connection's context, so the connection ends when the field is destroyed.
    // The flag is set after clear(), because the textChanged caused by clearing carries empty text
    // and must not reset it.
    QObject::connect(button, &QToolButton::clicked, field, [field, clear = std::move(clear)] {
        clear();
        field->setProperty(kRemoved, true);
        field->setFocus(Qt::OtherFocusReason);
    });
    return button;
}

} // namespace

QToolButton *makeRemoveButton(AppContext &context, QLineEdit *field, const QString &what, QWidget *parent)
{
    // textChanged also fires for text set by code, so any non-empty text, typed or filled in, ends
    // the removal. Empty text leaves the flag as it is.
    QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString &text) {
        if (!text.isEmpty())
            field->setProperty(kRemoved, false);
    });
    return removeButton(context, field, what, parent, [field] {
        field->clear();
        // clear() emits textChanged but not textEdited, which is what watch() listens to.
        emit field->textEdited(QString()); // an edit of the author's: the screen counts it as a change
    });
}

QToolButton *makeRemoveButton(AppContext &context, QPlainTextEdit *field, const QString &what, QWidget *parent)
{
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field] {
        if (!field->toPlainText().isEmpty())
            field->setProperty(kRemoved, false);
    });
    // Clearing changes the document, so a watched field is marked as changed without extra help.
    return removeButton(context, field, what, parent, [field] { field->clear(); });
}

bool isRemoved(const QObject *field)
{
    // A null field, or one that never had the property set, counts as not removed.
    return field && field->property(kRemoved).toBool();
}

} // namespace ValueRemoval

namespace EditorLessons {

QString documentPath(const LocalizationService &localization, const Lesson &lesson, const QString &locale)
{
    // The lesson's own file wins. Otherwise, e.g. base "/sets", locale "de" and id "l1" give
    // "/sets/de/l1.json".
    if (lesson.filePath)
        return *lesson.filePath;
    if (!localization.customBasePath())
        return {};
    return *localization.customBasePath() + QLatin1Char('/') + locale + QLatin1Char('/') + lesson.lessonId
         + QStringLiteral(".json");
}

LessonPtr write(LocalizationService &localization, const Lesson &lesson, const QString &locale)
{
    // saveLesson() answers the path it wrote. Reloading that path makes the service hold the
    // lesson as it reads back from disk.
    const QString path = localization.saveLesson(lesson, locale);
    localization.reloadLessonFromFile(path);
    // If the service has no lesson from that path, callers get a copy of what was passed in.
    return stored(localization, path, std::make_shared<Lesson>(lesson));
}

LessonPtr stored(const LocalizationService &localization, const QString &path, LessonPtr fallback)
{
    // A linear scan that returns the first lesson whose file is this path.
    for (const LessonPtr &l : localization.lessons())
        if (l->filePath && *l->filePath == path)
            return l;
    return fallback;
}

QList<qint64> sortOrdersFor(const QList<qint64> &inUse)
{
    QList<qint64> orders = inUse;
    std::sort(orders.begin(), orders.end());
    // The values are sorted, then each one is pushed above the one before it. E.g. {5, 3, 3} sorts
    // to {3, 3, 5}; the second 3 becomes 4, and 5 stays, giving {3, 4, 5}. Lists of zero or one
    // value come back unchanged.
    for (qsizetype i = 1; i < orders.size(); ++i) {
        if (orders[i] > orders[i - 1])
            continue;
        // The check comes before adding 1, which would overflow. E.g. {max, max} renumbers to {1,
        // 2}.
        if (orders[i - 1] == std::numeric_limits<qint64>::max()) {
            // No room above: number the places from 1.
            for (qsizetype j = 0; j < orders.size(); ++j)
                orders[j] = j + 1;
            break;
        }
        // Only equal neighbours get raised, since sorting rules out smaller ones.
        orders[i] = orders[i - 1] + 1;
    }
    return orders;
}

} // namespace EditorLessons

void confirmDeletion(QWidget *from, const QString &title, const QString &name, QObject *context,
                     std::function<bool()> onDelete)
{
    Dialog *dialog = Dialog::askText(
        from, title, QStringLiteral("Are you sure you want to delete \"") + name + QStringLiteral("\"?"),
                    {Dialog::ButtonSpec{QStringLiteral("Cancel"), false, Dialog::ButtonKind::Text, {},
                                        QStringLiteral("cancelButton"), Dialog::ButtonRole::Default},
                     Dialog::ButtonSpec{QStringLiteral("Delete"), true, Dialog::ButtonKind::Text,
                                        [onDelete = std::move(onDelete), context = QPointer<QObject>(context)](Dialog *) {
                                            // The Delete button's callback closes the dialog only
                                            // when it answers true.
                                            bool ok = false;
                                            // A failed write keeps the dialog and says why.
                                            if (auto *screen = qobject_cast<EditorScreen *>(context))
                                                return screen->runWrite([&] { ok = onDelete(); }) && ok;
                                            // Without an editor screen as context, or once it is
                                            // destroyed (the QPointer is then null), a failure is
                                            // only logged.
                                            try {
                                                return onDelete();
                                            } catch (const std::exception &e) {
                                                diag(QStringLiteral("Deleting failed: ") + QString::fromUtf8(e.what()));
                                                return false;
                                            }
                                        },
                                        QStringLiteral("deleteButton"), Dialog::ButtonRole::Destructive}},
                    context, [context = QPointer<QObject>(context)](const QVariant &) {
                        // The card that had the focus may be gone with the entry.
                        if (auto *screen = qobject_cast<EditorScreen *>(context.data()))
                            screen->restoreListFocus();
                    });
    // The name comes from the lesson set: markup in it is shown as written.
    if (auto *text = dialog->findChild<QLabel *>(QStringLiteral("dialogText")))
        text->setTextFormat(Qt::PlainText);
}

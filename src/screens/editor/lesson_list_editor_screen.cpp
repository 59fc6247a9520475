// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/lesson_list_editor_screen.h"

#include "screens/app_context.h"
#include "screens/editor/delete_lesson_dialog.h"
#include "screens/editor/lesson_editor_screen.h"
#include "screens/editor/share_lesson_dialog.h"
#include "screens/editor/ui_strings_editor_screen.h"
#include "screens/error_dialog.h"
#include "services/error_log_service.h"
#include "services/lesson_set_checker.h"
#include "services/lesson_set_files.h"
#include "services/lesson_set_swap.h"
#include "services/localization_service.h"
#include "services/shared_lesson_records.h"
#include "services/storage_service.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "utils/icon_font.h"
#include "utils/icon_mapper.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/card.h"
#include "widgets/choice_box.h"
#include "widgets/dialog.h"
#include "widgets/drawer_items.h"
#include "widgets/editor_list.h"
#include "widgets/locale_item_delegate.h"
#include "widgets/navigator.h"
#include "widgets/plain_text.h"
#include "widgets/scroll_page.h"
#include "widgets/theme.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {


// "1 error", "2 errors".
QString counted(int count, const QString &noun)
{
    // Only a count of exactly 1 is left without the "s", so counted(0, "warning") gives "0
    // warnings".
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

LessonListEditorScreen::LessonListEditorScreen(AppContext &context, QWidget *parent)
    : EditorScreen(context, QString(), parent), m_localeBox(new ChoiceBox(this)),
      m_options(new DrawerGroup(QStringLiteral("settings"), QStringLiteral("Edit LessonSet Options"), this)),
      m_lessons(new EditorListSection(context.theme, QStringLiteral("Lessons"),
                                      QStringLiteral("No lessons found for this locale."), this)),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    setObjectName(QStringLiteral("lessonListEditorScreen"));

    // The locale drop-down sits in the title bar, behind a language symbol.
    if (auto *bar = qobject_cast<QHBoxLayout *>(appBar()->layout())) {
        auto *globe = new QLabel(appBar());
        globe->setFixedSize(24, 24);
        // The theme reruns this callback when its colours change, so the symbol is drawn again in
        // the new app-bar text colour at the label's pixel ratio.
        m_ctx.theme.follow(globe, [globe](const ThemeColors &c) {
            globe->setPixmap(IconFont::pixmap(IconRef{QStringLiteral("language"), IconStyle::Filled}, 24,
                                              c.appBarText, globe->devicePixelRatioF()));
        });
        bar->addWidget(globe);
        m_localeBox->setParent(appBar());
        m_localeBox->setObjectName(QStringLiteral("editorLocaleBox"));
        m_localeBox->setAccessibleName(QStringLiteral("Locale being edited"));
        m_localeBox->setItemDelegate(new LocaleItemDelegate(m_ctx.theme, m_localeBox));
        m_localeBox->setMinimumWidth(200);
        m_localeBox->setMaxVisibleItems(16);
        bar->addWidget(m_localeBox);
        bar->addSpacing(8);
    }
    // activated fires only when the user picks an entry, so the box being refilled in
    // rebuildLocaleBox never switches the locale.
    connect(m_localeBox, &QComboBox::activated, this, [this](int index) {
        _chooseLocale(m_localeBox->itemData(index).toString());
    });

    auto *card = new Card(scroll()->column());
    card->setObjectName(QStringLiteral("optionsCard"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 6, 0, 6);
    m_options->setObjectName(QStringLiteral("editorOptions"));
    cardLayout->addWidget(m_options);
    // Creates one drawer entry, wires its click to the given member function and returns the
    // entry, so callers can chain setSubtitle.
    const auto option = [this](const QString &glyph, const QString &text, const QString &name,
                               void (LessonListEditorScreen::*action)()) {
        auto *entry = new DrawerEntry(glyph, text, m_options);
        entry->setObjectName(name);
        entry->setTrailingGlyph(QStringLiteral("arrow_forward"));
        m_options->addEntry(entry);
        connect(entry, &QPushButton::clicked, this, action);
        return entry;
    };
    option(QStringLiteral("edit_note"), QStringLiteral("Edit UI Strings"), QStringLiteral("editUiStrings"),
           &LessonListEditorScreen::openUiStringsEditor);
    option(QStringLiteral("add_box"), QStringLiteral("Add New Lesson"), QStringLiteral("addNewLesson"),
           &LessonListEditorScreen::_addNewLesson);
    option(QStringLiteral("restore"), QStringLiteral("Reset Lesson Set"), QStringLiteral("resetLessonSet"),
           &LessonListEditorScreen::_resetLessonSet)
        ->setSubtitle(QStringLiteral("Delete all custom lessons and restore default English lessons."));
    option(QStringLiteral("fact_check"), QStringLiteral("Check Lesson Set"), QStringLiteral("checkLessonSet"),
           &LessonListEditorScreen::checkLessonSet)
        ->setSubtitle(QStringLiteral("Find what learners would stumble over."));
    option(QStringLiteral("share"), QStringLiteral("Share Lesson"), QStringLiteral("shareLesson"),
           &LessonListEditorScreen::openShareDialog);
    option(QStringLiteral("delete"), QStringLiteral("Delete Lesson"), QStringLiteral("deleteSharedLesson"),
           &LessonListEditorScreen::openDeleteDialog);
    option(QStringLiteral("history"), QStringLiteral("Shared Lesson Sets"), QStringLiteral("sharedLessonSets"),
           &LessonListEditorScreen::showSharedLessonSets)
        ->setSubtitle(QStringLiteral("The codes of the lesson sets you have shared from this computer."));
    form()->addWidget(card);

    m_lessons->setObjectName(QStringLiteral("editorLessonList"));
    m_lessons->setHeadingVisible(false);
    form()->addWidget(m_lessons);
    form()->addStretch(1);
    // The row index is looked up in the service's current lessons, in the same order rebuild used
    // to make the rows; an index out of range is ignored.
    connect(m_lessons, &EditorListSection::editRequested, this, [this](int index) {
        const QList<LessonPtr> &lessons = m_ctx.localization.lessons();
        if (index >= 0 && index < lessons.size())
            _editLesson(lessons[index]);
    });
    connect(m_lessons, &EditorListSection::deleteRequested, this, [this](int index) {
        const QList<LessonPtr> &lessons = m_ctx.localization.lessons();
        if (index >= 0 && index < lessons.size())
            _confirmAndDeleteLesson(lessons[index]);
    });
    m_lessons->setMovable(true);
    connect(m_lessons, &EditorListSection::moveRequested, this, &LessonListEditorScreen::moveLesson);
    // Every change in the localization service, such as a locale switch or a lesson write, redraws
    // the title, the locale box and the lesson rows.
    connect(&m_ctx.localization, &LocalizationService::changed, this, &LessonListEditorScreen::rebuild);
    rebuild();
}

void LessonListEditorScreen::onShown()
{
    EditorScreen::onShown();
    // The setup runs only on the first showing; later returns to this screen only run the base
    // class's onShown.
    if (m_started)
        return;
    m_started = true;
    // The zero-delay timer puts the locale loading and the switch to "en" after the screen has
    // been shown. A failed switch is only logged.
    QTimer::singleShot(0, this, [this] {
        _loadAvailableLocales();
        try {
            m_ctx.localization.switchLocale(QStringLiteral("en"));
        } catch (const std::exception &e) {
            diag(QStringLiteral("The editor could not switch to en: ") + failureText(e));
        }
        // The screen may have been left while the switch ran; the load-errors dialog is shown only
        // on a visible screen, and the errors are cleared so each one is reported once.
        if (!isShown())
            return;
        if (!m_ctx.errorLog.getErrors().isEmpty()) {
            showLoadingErrorsDialog(m_ctx, this, this);
            m_ctx.errorLog.clearErrors();
        }
    });
}

void LessonListEditorScreen::_loadAvailableLocales()
{
    // m_installed decides both the sort order of the locale box and the AvailableRole flag that
    // LocaleItemDelegate reads.
    m_installed = m_ctx.localization.getAvailableLocales();
    rebuild();
}

void LessonListEditorScreen::rebuild()
{
    // While putLessonsInOrder writes lessons one by one, the change signals they cause are
    // ignored, and it rebuilds once at the end.
    if (m_reordering)
        return;
    const LocalizationService &loc = m_ctx.localization;
    appBar()->setTitle(QStringLiteral("Editing Lessons for ") + loc.currentLocale());
    for (DrawerEntry *entry : m_options->findChildren<DrawerEntry *>(QStringLiteral("editUiStrings")))
        entry->setSubtitle(QStringLiteral("Edit UI strings for ") + loc.currentLocale());
    rebuildLocaleBox();
    QList<EditorListEntry> entries;
    for (const LessonPtr &lesson : loc.lessons())
        entries.append({lesson->lessonName, lesson->shortDescription, IconMapper::getIcon(lesson->iconName)});
    m_lessons->setEntries(entries);
}

void LessonListEditorScreen::rebuildLocaleBox()
{
    const LocalizationService &loc = m_ctx.localization;
    const QString current = loc.currentLocale();
    QList<QPair<QString, QString>> locales = loc.languageNames();
    // Current first, then installed, then by code.
    std::stable_sort(locales.begin(), locales.end(), [&](const auto &a, const auto &b) {
        if (a.first == current || b.first == current)
            return a.first == current && b.first != current;
        const bool ai = m_installed.contains(a.first);
        const bool bi = m_installed.contains(b.first);
        if (ai != bi)
            return ai;
        return a.first < b.first;
    });
    // Blocks the box's signals while it is cleared and refilled, so the changing current index
    // sends no notifications.
    const QSignalBlocker block(m_localeBox);
    m_localeBox->clear();
    for (const auto &[code, name] : locales) {
        m_localeBox->addItem(name, code);
        m_localeBox->setItemData(m_localeBox->count() - 1, m_installed.contains(code),
                                 LocaleItemDelegate::AvailableRole);
    }
    // findData gives -1 when the current locale has no entry; qMax then selects the first entry.
    m_localeBox->setCurrentIndex(qMax(0, m_localeBox->findData(current)));
}

void LessonListEditorScreen::_chooseLocale(const QString &code)
{
    if (code.isEmpty())
        return;
    LocalizationService &loc = m_ctx.localization;
    // The locale shown before the switch, so a declined or failed install can return to it.
    const QString previous = loc.currentLocale();
    const auto backTo = [this, previous] {
        try {
            m_ctx.localization.switchLocale(previous);
        } catch (const std::exception &e) {
            diag(QStringLiteral("Switching back to ") + previous + QStringLiteral(" failed: ") + failureText(e));
        }
    };
    try {
        loc.switchLocale(code);
    } catch (const Failure &e) {
        // Only Failure is caught here. Failures other than a missing locale are logged; a missing
        // locale on a screen that is no longer shown is dropped without a question. Both cases
        // only reload the installed locales.
        if (e.kind() != Failure::Kind::LocaleNotFound || !isShown()) {
            if (e.kind() != Failure::Kind::LocaleNotFound)
                diag(QStringLiteral("Switching the locale failed: ") + e.toString());
            _loadAvailableLocales();
            return;
        }
        Dialog::askText(
            this, QStringLiteral("Locale Not Found"),
            QStringLiteral("This localization (") + e.detail() + QStringLiteral(") does not exist. Would you like to install it?"),
            {Dialog::ButtonSpec{QStringLiteral("Cancel"), false},
             Dialog::ButtonSpec{QStringLiteral("Install"), true, Dialog::ButtonKind::Text, {}, {},
                                Dialog::ButtonRole::Default}},
            this, [this, code, backTo](const QVariant &answer) {
                if (answer.toBool()) {
                    try {
                        // The locale is installed under its full language name and then switched
                        // to. If either step throws, a visible screen shows the error and goes
                        // back to the previous locale.
                        m_ctx.localization.installLocale(code, m_ctx.localization.getFullLanguageName(code));
                        m_ctx.localization.switchLocale(code);
                        showMessage(QStringLiteral("Locale ") + code.toUpper() + QStringLiteral(" installed successfully!"));
                    } catch (const std::exception &failure) {
                        if (isShown()) {
                            showMessage(QStringLiteral("Failed to install locale: ") + failureText(failure));
                            backTo();
                        }
                    }
                } else {
                    backTo();
                }
                // Runs after every answer, so the box shows whichever locale the service ended up
                // on.
                _loadAvailableLocales();
            });
        return;
    }
    _loadAvailableLocales();
}

void LessonListEditorScreen::whenEditable(std::function<void()> edit)
{
    // A custom base path means an editable lesson set is loaded, so the edit runs at once without
    // any question.
    if (m_ctx.localization.customBasePath()) {
        edit();
        return;
    }
    // While a copy is being made, further edit requests are dropped, so no second offer appears.
    if (m_swapping)
        return;
    // The copy goes to the configured lesson-sets folder, or to LessonSetFiles' default folder
    // when none is set.
    const QString target = m_ctx.lessonSetsFolder.isEmpty() ? LessonSetFiles::defaultLessonSetsFolder()
                                                             : m_ctx.lessonSetsFolder;
    QString text = QStringLiteral("The built-in lesson set cannot be changed. Make an editable copy of it and go on "
                                  "in the copy?");
    if (QFileInfo::exists(target))
        text += QStringLiteral(" The lesson set now in ") + QDir::toNativeSeparators(target)
              + QStringLiteral(" is replaced by the copy.");
    Dialog *offer = Dialog::askText(
        this, QStringLiteral("Make an Editable Copy?"), text,
        {Dialog::ButtonSpec{QStringLiteral("Cancel"), false, Dialog::ButtonKind::Text, {},
                            QStringLiteral("cancelButton")},
         Dialog::ButtonSpec{QStringLiteral("Make a Copy"), true, Dialog::ButtonKind::Raised, {},
                            QStringLiteral("makeCopyButton"), Dialog::ButtonRole::Default}},
        this, [this, target, edit = std::move(edit)](const QVariant &answer) {
            // Checked again at answer time: a copy started meanwhile, or no swap service, makes
            // the answer do nothing.
            if (!answer.toBool() || m_swapping || !m_ctx.lessonSetSwap)
                return;
            m_swapping = true;
            const QString locale = m_ctx.localization.currentLocale();
            // The copy is the reset to the built-in set; scores stay, as the
            // copy keeps the lessons' ids.
            m_ctx.lessonSetSwap->resetToBuiltIn(
                target, this,
                [this, locale, edit](const LessonSetSwap::Outcome &outcome) {
                    m_swapping = false;
                    if (!isShown())
                        return;
                    if (!outcome.ok()) {
                        showMessage(QStringLiteral("Failed to make an editable copy: ") + outcome.failureText);
                        return;
                    }
                    try {
                        // Puts the author back on the locale they were editing before the copy was
                        // made.
                        if (m_ctx.localization.currentLocale() != locale)
                            m_ctx.localization.switchLocale(locale);
                    } catch (const std::exception &e) {
                        diag(QStringLiteral("The copy could not switch back to ") + locale + QStringLiteral(": ")
                             + failureText(e));
                    }
                    _loadAvailableLocales();
                    showMessage(QStringLiteral("Editing your own copy of the lesson set."));
                    // Runs the deferred edit only after a successful copy; the callers' edits look
                    // their lesson up again by id, because the copy holds different lesson
                    // objects.
                    edit();
                },
                LessonSetSwap::Scores::Keep);
        });
    // The target path is part of the text, so the label shows it as plain text and does not parse
    // it as rich text.
    if (auto *label = offer->findChild<QLabel *>(QStringLiteral("dialogText")))
        label->setTextFormat(Qt::PlainText);
}

void LessonListEditorScreen::_addNewLesson()
{
    whenEditable([this] {
        auto lesson = std::make_shared<Lesson>();
        // The id gets the clock's milliseconds as a suffix, for example 12345 gives
        // "new_lesson_12345".
        lesson->lessonId = QStringLiteral("new_lesson_") + QString::number(m_clock());
        lesson->lessonName = QStringLiteral("New Lesson");
        lesson->sortOrder = 999;
        _editLesson(lesson);
    });
}

void LessonListEditorScreen::_editLesson(const LessonPtr &lesson)
{
    // With an editable set, the editor opens at once in the current locale.
    if (m_ctx.localization.customBasePath()) {
        m_ctx.shell.navigator().push(new LessonEditorScreen(m_ctx, lesson, m_ctx.localization.currentLocale()));
        return;
    }
    // The lesson opens from the copy, found by its id.
    const QString id = lesson->lessonId;
    // After the copy, customBasePath is set, so the recursive call opens the editor. If the copy
    // has no lesson with this id, nothing opens.
    whenEditable([this, id] {
        for (const LessonPtr &copied : m_ctx.localization.lessons())
            if (copied->lessonId == id) {
                _editLesson(copied);
                return;
            }
    });
}

void LessonListEditorScreen::_confirmAndDeleteLesson(const LessonPtr &lesson)
{
    const QString id = lesson->lessonId;
    // On the built-in set the deletion waits for the copy and then asks again, about the copy's
    // lesson with the same id.
    if (!m_ctx.localization.customBasePath()) {
        whenEditable([this, id] {
            for (const LessonPtr &copied : m_ctx.localization.lessons())
                if (copied->lessonId == id) {
                    _confirmAndDeleteLesson(copied);
                    return;
                }
        });
        return;
    }
    // The lesson's own file: after a change of id its name no longer follows the id.
    const std::optional<QString> file = lesson->filePath;
    confirmDeletion(this, QStringLiteral("Confirm Deletion"), lesson->lessonName, this, [this, id, file] {
        return runWrite(
            [&] {
                // The file path, when known, is deleted directly; otherwise the lesson is deleted
                // by id in the current locale. runWrite's result is returned to confirmDeletion.
                if (file)
                    m_ctx.localization.deleteLessonDocument(*file);
                else
                    m_ctx.localization.deleteLesson(id, m_ctx.localization.currentLocale());
            },
            QStringLiteral("Error deleting lesson: "));
    });
}

void LessonListEditorScreen::moveLesson(int from, int to)
{
    const QList<LessonPtr> &lessons = m_ctx.localization.lessons();
    // Moves with an index out of range, and moves onto the same place, are ignored.
    if (from < 0 || from >= lessons.size() || to < 0 || to >= lessons.size() || from == to)
        return;
    // By id: on the built-in set the move is made in the copy, whose lessons
    // are other objects.
    QStringList ids;
    for (const LessonPtr &lesson : lessons)
        ids << lesson->lessonId;
    // Example: ids [a, b, c] moved from 0 to 2 become [b, c, a].
    ids.move(from, to);
    whenEditable([this, ids] { putLessonsInOrder(ids); });
}

void LessonListEditorScreen::putLessonsInOrder(const QStringList &ids)
{
    LocalizationService &loc = m_ctx.localization;
    QList<LessonPtr> rest = loc.lessons();
    QList<LessonPtr> ordered;
    // Each id is matched against the lessons not yet placed. A found lesson is removed from rest,
    // so a repeated id finds nothing the second time, and unknown ids are skipped.
    for (const QString &id : ids) {
        const auto found = std::find_if(rest.begin(), rest.end(), [&id](const LessonPtr &l) { return l->lessonId == id; });
        if (found == rest.end())
            continue;
        ordered.append(*found);
        rest.erase(found);
    }
    // Lessons the order does not name (none, unless the set changed meanwhile) stay behind.
    ordered += rest;
    // The lessons' current sort orders, in the new order, are handed to
    // EditorLessons::sortOrdersFor, which gives the order value for each position.
    QList<qint64> inUse;
    for (const LessonPtr &lesson : std::as_const(ordered))
        inUse << lesson->sortOrder;
    const QList<qint64> orders = EditorLessons::sortOrdersFor(inUse);
    const QString locale = loc.currentLocale();
    // Each write replaces the service's lesson; the list is built once, from
    // what is stored, also after a failure. One rebuild keeps the focus on
    // the moved lesson's card.
    m_reordering = true;
    runWrite([&] {
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            // Only lessons whose order value changes are written.
            if (ordered[i]->sortOrder == orders[i])
                continue;
            Lesson moved = *ordered[i];
            moved.sortOrder = orders[i];
            EditorLessons::write(loc, moved, locale);
        }
    });
    // Cleared before the single rebuild, which must not be skipped like the rebuilds caused by the
    // writes.
    m_reordering = false;
    rebuild();
}

void LessonListEditorScreen::_resetLessonSet()
{
    // Cancel is the default button, so the destructive Reset needs an explicit choice.
    Dialog::askText(
        this, QStringLiteral("Confirm Reset"),
        QStringLiteral("Are you sure you want to reset the lesson set? This will delete all custom lessons and restore "
                       "the default English lesson set."),
        {Dialog::ButtonSpec{QStringLiteral("Cancel"), false, Dialog::ButtonKind::Text, {}, {},
                            Dialog::ButtonRole::Default},
         Dialog::ButtonSpec{QStringLiteral("Reset"), true, Dialog::ButtonKind::Text, {}, {},
                            Dialog::ButtonRole::Destructive}},
        this, [this](const QVariant &answer) {
            // A swap already running, or no swap service, makes the confirmation do nothing.
            if (!answer.toBool() || m_swapping || !m_ctx.lessonSetSwap)
                return;
            m_swapping = true;
            const QString target = m_ctx.lessonSetsFolder.isEmpty() ? LessonSetFiles::defaultLessonSetsFolder()
                                                                     : m_ctx.lessonSetsFolder;
            // The fresh copy is built aside and swapped in whole: a failure
            // part-way leaves the author's lesson set as it was.
            m_ctx.lessonSetSwap->resetToBuiltIn(target, this, [this](const LessonSetSwap::Outcome &outcome) {
                m_swapping = false;
                if (!isShown())
                    return;
                if (!outcome.ok()) {
                    showMessage(QStringLiteral("Failed to reset lesson set: ") + outcome.failureText);
                    return;
                }
                try {
                    // After a successful reset the editor switches to "en"; if that fails, the
                    // failure message replaces the success message.
                    m_ctx.localization.switchLocale(QStringLiteral("en"));
                } catch (const std::exception &e) {
                    showMessage(QStringLiteral("Failed to reset lesson set: ") + failureText(e));
                    return;
                }
                _loadAvailableLocales();
                showMessage(QStringLiteral("Lesson set reset successfully!"));
            });
        });
}

void LessonListEditorScreen::checkLessonSet()
{
    const std::optional<QString> base = m_ctx.localization.customBasePath();
    // Only a custom lesson set on disk can be checked.
    if (!base) {
        showMessage(QStringLiteral("The built-in lesson set is checked before it ships; reset or import a lesson set to "
                                   "check your own."));
        return;
    }
    const QList<LessonSetChecker::Finding> findings = LessonSetChecker(m_ctx.localization.assets()).checkFolder(*base);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("checkReport"));
    // Its findings take the focus, and scroll themselves into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height grows by 48 per finding and is capped at 420: 3 findings give 60 + 144 = 204, and
    // 8 would give 444, so 420 is used.
    scroll->setMinimumSize(560, qMin(420, 60 + 48 * int(findings.size())));
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(4);
    if (findings.isEmpty())
        layout->addWidget(makePlainLabel(QStringLiteral("No problems found."), column));
    for (const LessonSetChecker::Finding &finding : findings) {
        const bool error = finding.severity == LessonSetChecker::Finding::Severity::Error;
        auto *entry = new DrawerEntry(error ? QStringLiteral("error") : QStringLiteral("warning"),
                                      finding.file.isEmpty() ? QStringLiteral("Lesson set") : finding.file, column,
                                      error ? m_ctx.theme.colors().danger : m_ctx.theme.colors().warning);
        entry->setObjectName(QStringLiteral("finding"));
        entry->setSubtitle(finding.message);
        entry->setToolTip(finding.message);
        const QString lessonId = finding.lessonId;
        // The finding's locale is the first path segment of its file, so "de/x" gives "de"; a file
        // without "/" gives the whole name.
        const QString locale = finding.file.section(QLatin1Char('/'), 0, 0);
        if (!lessonId.isEmpty()) {
            entry->setTrailingGlyph(QStringLiteral("arrow_forward"));
            connect(entry, &QPushButton::clicked, this, [this, lessonId, locale] {
                // The report dialog is finished first, so the lesson editor is not opened
                // underneath it.
                if (Dialog *report = m_ctx.shell.currentDialog())
                    report->finish(QVariant());
                // The lesson opens in its own locale.
                try {
                    if (!locale.isEmpty() && locale != m_ctx.localization.currentLocale())
                        m_ctx.localization.switchLocale(locale);
                } catch (const std::exception &e) {
                    showMessage(QStringLiteral("Failed to open the lesson: ") + failureText(e));
                    return;
                }
                // The lesson is found by id in the locale now loaded; if none matches, nothing
                // opens.
                for (const LessonPtr &lesson : m_ctx.localization.lessons())
                    if (lesson->lessonId == lessonId) {
                        _editLesson(lesson);
                        return;
                    }
            });
        }
        layout->addWidget(entry);
    }
    layout->addStretch(1);
    scroll->setWidget(column);
    // Every finding that is not an Error counts as a warning: 5 findings with 2 errors give the
    // title "2 errors, 3 warnings".
    const int errors = int(std::count_if(findings.begin(), findings.end(), [](const auto &f) {
        return f.severity == LessonSetChecker::Finding::Severity::Error;
    }));
    Dialog::ask(this,
                findings.isEmpty() ? QStringLiteral("Lesson Set Check")
                                   : QStringLiteral("Lesson Set Check: %1, %2")
                                         .arg(counted(errors, QStringLiteral("error")),
                                              counted(int(findings.size()) - errors, QStringLiteral("warning"))),
                scroll, {Dialog::ButtonSpec{QStringLiteral("Close"), true, Dialog::ButtonKind::Raised}}, this, {});
}

void LessonListEditorScreen::openUiStringsEditor()
{
    whenEditable([this] {
        m_ctx.shell.navigator().push(new UiEditorScreen(m_ctx, m_ctx.localization.currentLocale()));
    });
}

void LessonListEditorScreen::openShareDialog()
{
    ShareLessonDialog::open(m_ctx, this, m_ctx.localization.currentLocale());
}

void LessonListEditorScreen::showSharedLessonSets()
{
    // The records are read from SharedLessonRecords each time the dialog opens.
    const QList<SharedLessonRecord> records = SharedLessonRecords().load();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sharedLessonSets"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    // 64 pixels per record, capped at 400: 2 records give 40 + 128 = 168.
    scroll->setMinimumSize(460, qMin(400, 40 + 64 * int(records.size())));
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(8);
    if (records.isEmpty())
        layout->addWidget(makePlainLabel(QStringLiteral("No lesson sets have been shared from this computer yet."), column));
    for (const SharedLessonRecord &record : records) {
        auto *row = new QWidget(column);
        row->setObjectName(QStringLiteral("sharedLessonSet"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        QLabel *code = makePlainLabel(record.code, row);
        code->setObjectName(QStringLiteral("sharedCode"));
        QFont f = code->font();
        f.setWeight(QFont::Bold);
        // The code is shown bold and at 1.2 times the label's point size, and it can be selected
        // with the mouse or keyboard.
        f.setPointSizeF(f.pointSizeF() * 1.2);
        code->setFont(f);
        code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        texts->addWidget(code);
        QLabel *details = makePlainLabel(
            QStringLiteral("%1, shared %2, %3")
                .arg(record.locale, QLocale().toString(record.sharedAt.toLocalTime(), QLocale::ShortFormat),
                     record.isPublic ? QStringLiteral("public") : QStringLiteral("private")),
            row);
        details->setObjectName(QStringLiteral("sharedDetails"));
        texts->addWidget(details);
        h->addLayout(texts, 1);
        auto *copy = new QPushButton(QStringLiteral("Copy Code"), row);
        copy->setObjectName(QStringLiteral("copyCodeButton"));
        copy->setProperty("variant", "text");
        copy->setAccessibleName(QStringLiteral("Copy code ") + record.code);
        const QString text = record.code;
        connect(copy, &QPushButton::clicked, this, [this, text] {
            // setClipboardText may be unset in the context; the copied message is shown either
            // way.
            if (m_ctx.setClipboardText)
                m_ctx.setClipboardText(text);
            showMessage(QStringLiteral("Code copied to clipboard"));
        });
        h->addWidget(copy, 0, Qt::AlignVCenter);
        layout->addWidget(row);
    }
    layout->addStretch(1);
    scroll->setWidget(column);
    Dialog::ask(this, QStringLiteral("Shared Lesson Sets"), scroll,
                {Dialog::ButtonSpec{QStringLiteral("Close"), true, Dialog::ButtonKind::Raised}}, this, {});
}

void LessonListEditorScreen::openDeleteDialog()
{
    DeleteLessonDialog::open(m_ctx, this);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/lesson_buttons_editor_screen.h"

#include "screens/app_context.h"
#include "screens/editor/lesson_parts_common.h"
#include "services/localization_service.h"
#include "utils/audio_files.h"
#include "utils/icon_font.h"
#include "widgets/dialog.h"
#include "widgets/editor_list.h"
#include "widgets/labeled_field.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

// The button list starts as a copy of the lesson's buttons, or as an empty list when the lesson
// has none. The list's add signal passes -1, which showButtonDialog treats as adding; edit and
// delete pass the row index.
LessonButtonsEditorScreen::LessonButtonsEditorScreen(AppContext &ctx, LessonPtr lesson, QString locale,
                                                     QWidget *parent)
    : EditorScreen(ctx, QStringLiteral("Edit Buttons"), parent), m_lesson(std::move(lesson)),
      m_locale(std::move(locale)), m_buttons(m_lesson->buttons.value_or(QList<Button>{})),
      m_list(new EditorListSection(ctx.theme, QStringLiteral("Buttons"), QStringLiteral("No buttons found.")))
{
    setObjectName(QStringLiteral("lessonButtonsEditorScreen"));
    lessonparts::addHeading(form(), QStringLiteral("Buttons for Lesson: "), m_lesson->lessonName);
    form()->addWidget(m_list);
    form()->addStretch(1);
    connect(m_list, &EditorListSection::addRequested, this, [this] { showButtonDialog(-1); });
    connect(m_list, &EditorListSection::editRequested, this, [this](int i) { showButtonDialog(i); });
    connect(m_list, &EditorListSection::deleteRequested, this, [this](int i) { deleteButton(i); });
    m_list->setMovable(true);
    // A drag reorders a copy through lessonparts::changeAndWrite, which is given the change, the
    // list rebuild and the document write together.
    connect(m_list, &EditorListSection::moveRequested, this, [this](int from, int to) {
        lessonparts::changeAndWrite(
            m_buttons, [from, to](QList<Button> &buttons) { buttons.move(from, to); }, [this] { rebuildList(); },
            [this] { write(); }, this);
    });
    rebuildList();
}

QString LessonButtonsEditorScreen::audioFolder() const
{
    // Without a custom base path there is no lesson set to copy into, so the folder is empty. With
    // a base of "/sets/x" and locale "de", the folder is "/sets/x/de/audio".
    const std::optional<QString> &base = m_ctx.localization.customBasePath();
    if (!base)
        return {};
    return *base + QLatin1Char('/') + m_locale + QStringLiteral("/audio");
}

void LessonButtonsEditorScreen::rebuildList()
{
    QList<EditorListEntry> entries;
    for (const Button &button : std::as_const(m_buttons)) {
        // A missing MP3 and an empty MP3 path both show as "none" in the entry's subtitle.
        const QString mp3 = button.mp3 && !button.mp3->isEmpty() ? *button.mp3 : QStringLiteral("none");
        entries.append({button.buttonName, QStringLiteral("TTS: ") + button.tts + QStringLiteral("\nMP3: ") + mp3,
                        std::nullopt});
    }
    m_list->setEntries(entries);
}

void LessonButtonsEditorScreen::write()
{
    // Only the buttons are set in the changes, so every other part of the lesson is kept from
    // m_lesson. The lesson that write returns replaces m_lesson, so the next write starts from
    // what was stored.
    Lesson::Changes changes;
    changes.buttons = m_buttons;
    m_lesson = EditorLessons::write(m_ctx.localization, m_lesson->copyWith(changes), m_locale);
}

void LessonButtonsEditorScreen::_pickAndCopyMp3(QLineEdit *field)
{
    // The QPointer becomes null if the line edit is destroyed while the file dialog is open, so
    // the text is only set on a field that still exists.
    QPointer<QLineEdit> target(field);
    lessonparts::attempt(this, [&] {
        // With no file dialogs in the context, nothing happens and the field keeps its text.
        if (!m_ctx.fileDialogs)
            return;
        const std::optional<QString> source =
            m_ctx.fileDialogs->openFile(this, QStringLiteral("Select MP3"), QStringLiteral("MP3 files (*.mp3)"));
        if (!source)
            return;
        // The field gets the path that audiofiles::lessonPath builds from the locale and the
        // copied name, not the absolute path of the copy.
        const QString name = audiofiles::copyInto(*source, audioFolder());
        if (target)
            target->setText(audiofiles::lessonPath(m_locale, name));
    }, QStringLiteral("Could not copy the MP3 file: "));
}

void LessonButtonsEditorScreen::showButtonDialog(int index)
{
    // Any index outside the list means adding, for example -1 from the add signal.
    const bool adding = index < 0 || index >= m_buttons.size();
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *name = new LabeledField(QStringLiteral("Button Name"), content);
    name->setObjectName(QStringLiteral("buttonNameField"));
    auto *tts = new LabeledField(QStringLiteral("TTS"), content);
    tts->setObjectName(QStringLiteral("ttsField"));
    auto *mp3Row = new QHBoxLayout;
    auto *mp3 = new LabeledField(QStringLiteral("MP3 (optional)"), content);
    mp3->setObjectName(QStringLiteral("mp3Field"));
    // The field is read-only, so its text changes only through the picker or the remove button.
    mp3->lineEdit()->setReadOnly(true);
    auto *pick = new QToolButton(content);
    pick->setObjectName(QStringLiteral("pickMp3Button"));
    pick->setToolTip(QStringLiteral("Choose an MP3 file"));
    pick->setAccessibleName(pick->toolTip());
    pick->setAutoRaise(true);
    pick->setIconSize(QSize(24, 24));
    // theme.follow runs again on each theme change, so the folder icon is drawn in the current
    // primary text colour.
    m_ctx.theme.follow(pick, [pick](const ThemeColors &c) {
        pick->setIcon(IconFont::icon(QStringLiteral("folder_open"), c.primaryText));
    });
    mp3Row->addWidget(mp3, 1);
    mp3Row->addWidget(pick, 0, Qt::AlignVCenter);
    mp3Row->addWidget(ValueRemoval::makeRemoveButton(m_ctx, mp3->lineEdit(), QStringLiteral("MP3"), content), 0,
                      Qt::AlignVCenter);
    if (!adding) {
        const Button &button = m_buttons[index];
        name->lineEdit()->setText(button.buttonName);
        tts->lineEdit()->setText(button.tts);
        mp3->lineEdit()->setText(button.mp3.value_or(QString()));
    }
    layout->addWidget(name);
    layout->addWidget(tts);
    layout->addLayout(mp3Row);
    // content is the connection's context, so the connection ends when the dialog's content is
    // destroyed.
    connect(pick, &QToolButton::clicked, content, [this, mp3] { _pickAndCopyMp3(mp3->lineEdit()); });

    const auto confirm = [this, adding, index, name, tts, mp3](Dialog *) {
        const QString buttonName = name->text();
        const QString text = tts->text();
        const QString path = mp3->text();
        const bool removed = ValueRemoval::isRemoved(mp3->lineEdit());
        // Only empty text is refused; a name or TTS made of spaces counts as given.
        if (buttonName.isEmpty() || text.isEmpty()) {
            showMessage(QStringLiteral("Please enter both button name and TTS"));
            return false;
        }
        // If the edited row has gone while the dialog was open, the dialog closes without writing
        // anything.
        if (!adding && index >= m_buttons.size())
            return true;
        const bool written = lessonparts::changeAndWrite(
            m_buttons,
            [&](QList<Button> &buttons) {
                // There are three cases. When adding, an empty path means no MP3. When editing
                // with an empty path that was cleared with the remove button, the MP3 is dropped.
                // When editing with an empty path that was never set, the old MP3 is kept; for
                // example, a button with "a.mp3" whose field was never set stays with "a.mp3".
                if (adding)
                    buttons.append(Button{buttonName, text, path.isEmpty() ? std::nullopt : std::optional<QString>(path)});
                else if (path.isEmpty() && removed)
                    buttons[index] = Button{buttonName, text, std::nullopt};
                else
                    buttons[index] = buttons[index].copyWith(buttonName, text,
                                                             path.isEmpty() ? buttons[index].mp3
                                                                            : std::optional<QString>(path));
            },
            [this] { rebuildList(); }, [this] { write(); }, this);
        if (!written)
            return false;
        showMessage(adding ? QStringLiteral("Button added successfully!") : QStringLiteral("Button updated successfully!"));
        return true;
    };
    lessonparts::askEntryDialog(this, adding, QStringLiteral("Add New Button"), QStringLiteral("Edit Button"), content,
                                confirm);
}

void LessonButtonsEditorScreen::deleteButton(int index)
{
    if (index < 0 || index >= m_buttons.size())
        return;
    // A copy is taken so that the confirm step can check that the row still holds this same
    // button.
    const Button button = m_buttons[index];
    confirmDeletion(this, QStringLiteral("Delete Button"), button.buttonName, this, [this, button, index] {
        // If the list changed while the question was open and the row no longer holds this button,
        // nothing is deleted and the question closes.
        if (index >= m_buttons.size() || !(m_buttons[index] == button))
            return true;
        if (!lessonparts::changeAndWrite(
                m_buttons, [index](QList<Button> &buttons) { buttons.removeAt(index); }, [this] { rebuildList(); },
                [this] { write(); }, this))
            return false;
        showMessage(QStringLiteral("Button deleted successfully!"));
        return true;
    });
}

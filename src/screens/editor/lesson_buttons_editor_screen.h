// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/editor/editor_screen.h"

class EditorListSection;
class QLineEdit;

// The sound buttons of one lesson (a name, a text to speak, an optional MP3 of
// the lesson set), added, changed and deleted in dialogs; every change is
// written to the lesson's document at once.
class LessonButtonsEditorScreen : public EditorScreen
{
    Q_OBJECT
public:
    LessonButtonsEditorScreen(AppContext &ctx, LessonPtr lesson, QString locale, QWidget *parent = nullptr);

    EditorListSection *list() const { return m_list; }
    const QList<Button> &buttons() const { return m_buttons; }

    // Where picked MP3 files are copied: the audio folder of the locale in
    // the active lesson set, which is where the program plays them from.
    QString audioFolder() const;

private:
    void rebuildList();
    void showButtonDialog(int index);
    void deleteButton(int index);
    // Lets the author pick an MP3, copies it into the audio folder and puts
    // its lesson path into `field`; the field stays as it was on cancel or
    // failure.
    void _pickAndCopyMp3(QLineEdit *field);
    void write();

    LessonPtr m_lesson;
    QString m_locale;
    QList<Button> m_buttons;
    EditorListSection *m_list;
};

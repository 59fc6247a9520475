// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/overlay.h"

#include <QList>
#include <QPointer>
#include <QVariant>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The one way the program asks the user something: a card over a scrim that
// answers a value to whoever opened it. A tap beside the card or Escape
// answers nothing (an invalid QVariant).
//
// Keyboard: the first field (else the default button) has the focus when the
// dialog opens; Enter presses the focused button, and Enter in a field
// presses the default button. The default button is the one marked Default,
// else the last button that is not Destructive: Enter never confirms a
// destructive action by accident.
class Dialog : public Overlay
{
    Q_OBJECT
public:
    enum class ButtonKind { Text, Raised };
    enum class ButtonRole { Normal, Default, Destructive };
    struct ButtonSpec {
        QString text;
        // The answer given when the button closes the dialog.
        QVariant answer;
        ButtonKind kind = ButtonKind::Text;
        // Runs on press; returning false keeps the dialog open (validation).
        std::function<bool(Dialog *)> onPressed = {};
        QString objectName = {};
        ButtonRole role = ButtonRole::Normal;
    };
    using AnswerHandler = std::function<void(const QVariant &answer)>;

    // Opens a dialog in the window of `from`. `onAnswer` runs once, when the
    // dialog closes, and only while `context` still exists.
    static Dialog *ask(QWidget *from, const QString &title, QWidget *content, const QList<ButtonSpec> &buttons,
                       QObject *context, AnswerHandler onAnswer);
    // A dialog with a plain text.
    static Dialog *askText(QWidget *from, const QString &title, const QString &text,
                           const QList<ButtonSpec> &buttons, QObject *context, AnswerHandler onAnswer);

    // Closes the dialog with `answer`.
    void finish(const QVariant &answer);
    // While held, the dialog cannot be left: its buttons are disabled and a
    // tap beside it or Escape does nothing (work that must finish in view).
    void setHeld(bool held);
    bool isHeld() const { return m_held; }
    QWidget *content() const { return m_contentWidget; }
    QPushButton *button(const QString &text) const;
    QPushButton *defaultButton() const { return m_default; }
    const QString &title() const { return m_title; }

signals:
    void finished(const QVariant &answer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Dialog(QWidget *parent, const QString &title, QWidget *content, const QList<ButtonSpec> &buttons);
    void placeCard();

    QString m_title;
    QWidget *m_card;
    QWidget *m_contentWidget;
    QList<QPushButton *> m_buttons;
    QPushButton *m_default = nullptr;
    bool m_done = false;
    bool m_held = false;
};

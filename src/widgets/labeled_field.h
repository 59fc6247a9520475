// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

// A text field with its label above it (the label stays while the user
// types) and room for a validation message below it. The message's line is
// reserved from the start, so showing it never moves or squeezes anything.
class LabeledField : public QWidget
{
    Q_OBJECT
public:
    explicit LabeledField(const QString &label, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    QLabel *label() const { return m_label; }
    QLabel *errorLabel() const { return m_error; }
    QString text() const;

    // Shows `message` under the field and marks the field; an empty message
    // clears both. Typing clears the message.
    void setError(const QString &message);
    bool hasError() const;

private:
    QLabel *m_label;
    QLineEdit *m_edit;
    QLabel *m_error;
};

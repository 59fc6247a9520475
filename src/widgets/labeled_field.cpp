// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/labeled_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

LabeledField::LabeledField(const QString &label, QWidget *parent)
    : QWidget(parent), m_label(new QLabel(label, this)), m_edit(new QLineEdit(this)), m_error(new QLabel(this))
{
    setObjectName(QStringLiteral("labeledField"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_label->setProperty("role", "fieldLabel");
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    // The buddy links the label to the edit, so the label's shortcut, if it has one, moves the
    // focus into the edit.
    m_label->setBuddy(m_edit);
    // The label is a separate widget, so the edit takes its text as its own accessible name as
    // well.
    m_edit->setAccessibleName(label);
    m_edit->setMinimumWidth(280);
    m_error->setProperty("role", "fieldError");
    m_error->setTextFormat(Qt::PlainText);
    // The message's line is part of the layout whether shown or not.
    QSizePolicy policy = m_error->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_error->setSizePolicy(policy);
    // A single space gives the message line the height of one text line from the start. Without
    // it, the reserved height would be that of an empty label.
    m_error->setText(QStringLiteral(" "));
    m_error->hide();
    layout->addWidget(m_label);
    layout->addWidget(m_edit);
    layout->addWidget(m_error);
    // textEdited fires only for the user's own edits, so a message set after text is filled in by
    // code stays until the user types.
    connect(m_edit, &QLineEdit::textEdited, this, [this] { setError(QString()); });
}

QString LabeledField::text() const
{
    return m_edit->text();
}

bool LabeledField::hasError() const
{
    // isHidden follows setVisible alone, so this is correct even before the field's window is
    // shown, when isVisible would be false.
    return !m_error->isHidden();
}

void LabeledField::setError(const QString &message)
{
    const bool invalid = !message.isEmpty();
    // On an empty message the old text stays in the hidden label, which keeps the reserved line's
    // height unchanged.
    if (invalid)
        m_error->setText(message);
    m_error->setVisible(invalid);
    m_edit->setAccessibleDescription(message);
    // Style sheets read the "invalid" property only when the widget is polished, so a change needs
    // unpolish and polish. Skipping this when the value is unchanged avoids restyling on every
    // keystroke.
    if (m_edit->property("invalid").toBool() != invalid) {
        m_edit->setProperty("invalid", invalid);
        m_edit->style()->unpolish(m_edit);
        m_edit->style()->polish(m_edit);
        m_edit->update();
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPushButton>
#include <QWidget>

class QVBoxLayout;

// An entry of the side menu: a symbol and a text, optionally in a colour.
class DrawerEntry : public QPushButton
{
    Q_OBJECT
public:
    DrawerEntry(const QString &glyph, const QString &text, QWidget *parent = nullptr, QColor color = {});
    // A symbol at the far end (the expand arrow of a group).
    void setTrailingGlyph(const QString &glyph);
    // A second, smaller line under the text.
    void setSubtitle(const QString &subtitle);
    const QString &subtitle() const { return m_subtitle; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_glyph;
    QString m_trailing;
    QString m_subtitle;
    QColor m_color;
};

// A group of entries that expands on a tap; collapsed at first.
class DrawerGroup : public QWidget
{
    Q_OBJECT
public:
    DrawerGroup(const QString &glyph, const QString &title, QWidget *parent = nullptr);
    void addEntry(DrawerEntry *entry);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    DrawerEntry *header() const { return m_header; }

private:
    DrawerEntry *m_header;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    bool m_expanded = false;
};

// A thin line between groups of entries.
QWidget *makeDrawerDivider(QWidget *parent);

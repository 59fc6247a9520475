// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class Dialog;
class Drawer;
class Navigator;
class Screen;
class SnackBar;
class Theme;

// The root widget of the main window: the navigator with its screens, and the
// layers above it (side menu, dialogs, snack bars). Widgets find it with of().
class AppShell : public QWidget
{
    Q_OBJECT
public:
    AppShell(Theme &theme, QWidget *parent = nullptr);

    static AppShell *of(const QWidget *widget);

    Navigator &navigator() const { return *m_navigator; }
    SnackBar &snackBar() const { return *m_snackBar; }
    Drawer &drawer() const { return *m_drawer; }
    Theme &theme() const { return m_theme; }

    void showSnackBar(const QString &text);

    // Tests see every dialog as it opens (to read it, fill it in, answer it).
    void setDialogObserver(std::function<void(Dialog *)> observer) { m_dialogObserver = std::move(observer); }
    void notifyDialogOpened(Dialog *dialog);
    // The dialog on top, if one is open.
    Dialog *currentDialog() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Theme &m_theme;
    Navigator *m_navigator;
    Drawer *m_drawer;
    SnackBar *m_snackBar;
    std::function<void(Dialog *)> m_dialogObserver;
};

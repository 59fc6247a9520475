// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/screen.h"

#include <QStringList>
#include <optional>

class AppBar;
class QComboBox;
class QLabel;
class QSpinBox;
class QVBoxLayout;
class DrawerEntry;
struct AppContext;

// Chooses the interface locale (stored as the locale override and applied at
// once) and, while the lesson set is locked, lifts the lock with the author's
// password.
class SettingsScreen : public Screen
{
    Q_OBJECT
public:
    explicit SettingsScreen(AppContext &context, QWidget *parent = nullptr);

    void onShown() override;
    void _saveLocaleOverride(const QString &code);
    void unlock();

    const std::optional<QString> &selectedLocale() const { return m_selected; }
    const QStringList &availableLocales() const { return m_available; }
    QComboBox *localeBox() const { return m_localeBox; }
    bool unlockEntryVisible() const;
    // The way to the exam results waiting to be sent, while there are any.
    DrawerEntry *pendingResultsEntry() const { return m_pendingEntry; }
    bool pendingEntryVisible() const;
    // How many questions a review takes at most; hidden without review.
    QSpinBox *reviewSizeBox() const { return m_reviewSize; }

private:
    void rebuild();
    void updatePendingEntry();
    bool locked() const;

    AppContext &m_ctx;
    AppBar *m_appBar;
    QLabel *m_heading;
    QLabel *m_boxLabel;
    QComboBox *m_localeBox;
    DrawerEntry *m_unlockEntry;
    DrawerEntry *m_pendingEntry;
    QLabel *m_reviewSizeLabel;
    QSpinBox *m_reviewSize;
    std::optional<QString> m_selected;
    QStringList m_available;
    bool m_started = false;
};

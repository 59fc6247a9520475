// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/editor/editor_screen.h"

#include <boost/json/object.hpp>

class LabeledField;
class QProgressBar;
class QToolButton;
class QWidget;
class SwitchRow;

// Edits the ui.json of one locale of the custom lesson set: every text,
// integer and true/false entry, the lock (hide_export) and the unlock
// password, which is only ever stored salted and hashed.
class UiEditorScreen : public EditorScreen
{
    Q_OBJECT
public:
    UiEditorScreen(AppContext &context, QString locale, QWidget *parent = nullptr);

    void onShown() override;
    void _saveUiStringsChanges();

    bool isLoading() const { return m_loading; }
    // The locale's strings could not be read: nothing may be saved over them.
    bool loadFailed() const { return m_loadFailed; }
    const boost::json::object &editedStrings() const { return m_edited; }
    LabeledField *passwordField() const { return m_password; }
    SwitchRow *hideExportSwitch() const { return m_hideExport; }
    // The entry widget of `key`, for tests.
    QWidget *entry(const QString &key) const;

private:
    void _loadUiStrings();
    void buildEntries();

    QString m_locale;
    boost::json::object m_edited;
    bool m_loading = true;
    bool m_loadFailed = false;
    QToolButton *m_saveAction = nullptr;
    bool m_started = false;
    QProgressBar *m_progress;
    QWidget *m_body;
    LabeledField *m_password;
    SwitchRow *m_hideExport;
    QWidget *m_entries;
};

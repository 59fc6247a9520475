// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/ui_strings_editor_screen.h"

#include "screens/app_context.h"
#include "services/localization_service.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "utils/json.h"
#include "widgets/app_bar.h"
#include "widgets/labeled_field.h"
#include "widgets/switch_row.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {


// Only reached from the unsupported branch of buildEntries, where bool, integer and string values
// never arrive, so the default is not shown for them.
QString kindName(const boost::json::value &v)
{
    switch (v.kind()) {
    case boost::json::kind::double_: return QStringLiteral("decimal number");
    case boost::json::kind::array: return QStringLiteral("list");
    case boost::json::kind::object: return QStringLiteral("object");
    case boost::json::kind::null: return QStringLiteral("null");
    default: return QStringLiteral("value");
    }
}

// Keys the entry list skips: hide_export has its own switch, and the password hash and salt are
// never shown.
bool isOwnRole(std::string_view key)
{
    return key == "hide_export" || key == "unlock_password_hash" || key == "unlock_password_salt";
}

} // namespace

UiEditorScreen::UiEditorScreen(AppContext &context, QString locale, QWidget *parent)
    : EditorScreen(context, QStringLiteral("Editing UI for ") + locale, parent), m_locale(std::move(locale)),
      m_progress(new QProgressBar(this)), m_body(new QWidget(this)),
      m_password(new LabeledField(QStringLiteral("Unlock Password (leave empty to keep current or remove)"), m_body)),
      m_hideExport(new SwitchRow(QStringLiteral("Hide Export/Editor Options"), m_body)), m_entries(new QWidget(m_body))
{
    setObjectName(QStringLiteral("uiEditorScreen"));
    // Exceptions escaping the save, from the action or the shortcut, go to the diagnostics log
    // instead of out of the Qt slot.
    const auto save = [this] {
        try {
            _saveUiStringsChanges();
        } catch (const std::exception &e) {
            diag(QStringLiteral("Saving the UI strings failed: ") + failureText(e));
        }
    };
    m_saveAction = appBar()->addAction(QStringLiteral("save"), QStringLiteral("Save (Ctrl+S)"), save,
                                       QStringLiteral("saveUiStrings"));
    m_saveAction->setAccessibleName(QStringLiteral("Save"));
    auto *shortcut = new QShortcut(QKeySequence::Save, this);
    // Ctrl+S acts only while focus is inside this screen.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, save);
    // A 0..0 range shows a busy indicator with no progress value.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    form()->addWidget(m_progress);

    auto *layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_password->setObjectName(QStringLiteral("unlockPasswordField"));
    m_password->lineEdit()->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_password);
    watch(m_password->lineEdit());
    m_hideExport->setObjectName(QStringLiteral("hideExportSwitch"));
    layout->addWidget(m_hideExport);
    // The switch writes hide_export straight into the edited map.
    connect(m_hideExport, &QAbstractButton::toggled, this, [this](bool on) {
        m_edited["hide_export"] = on;
        setDirty(true);
    });
    auto *entriesLayout = new QVBoxLayout(m_entries);
    entriesLayout->setContentsMargins(0, 0, 0, 0);
    entriesLayout->setSpacing(10);
    layout->addWidget(m_entries);
    form()->addWidget(m_body);
    form()->addStretch(1);
    m_body->hide();
}

void UiEditorScreen::onShown()
{
    EditorScreen::onShown();
    // Loads once, on the first show, through a zero-delay timer so the progress bar is drawn
    // first.
    if (m_started)
        return;
    m_started = true;
    QTimer::singleShot(0, this, &UiEditorScreen::_loadUiStrings);
}

void UiEditorScreen::_loadUiStrings()
{
    LocalizationService &loc = m_ctx.localization;
    try {
        loc.load(loc.customBasePath());
        loc.switchLocale(m_locale);
        // If the screen is no longer shown by then, the map is left alone, nothing is built and
        // m_loading stays set, so saving keeps refusing.
        if (isShown())
            m_edited = loc.uiStrings();
    } catch (const std::exception &e) {
        // What is shown then is not the file: saving it would replace the
        // author's strings with it.
        m_loadFailed = true;
        showMessage(QStringLiteral("Error loading UI strings: ") + failureText(e));
    }
    if (!isShown())
        return;
    // After a failed load the entries are built from whatever the map held, but saving is blocked
    // both here and in _saveUiStringsChanges.
    m_saveAction->setEnabled(!m_loadFailed);
    m_loading = false;
    m_progress->hide();
    buildEntries();
    m_body->show();
    // Filling the fields does not count as an edit.
    setDirty(false);
}

void UiEditorScreen::buildEntries()
{
    {
        // Setting the switch from the map must not fire its toggled handler and mark the screen
        // dirty.
        const QSignalBlocker block(m_hideExport);
        const boost::json::value *hide = m_edited.if_contains("hide_export");
        m_hideExport->setChecked(hide && hide->is_bool() && hide->get_bool());
    }
    QLayout *layout = m_entries->layout();
    // takeAt(0) until empty deletes the previous entries and their layout items.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // One widget per key: a switch for bools, a number field for integers, a text field for
    // strings and a read-only notice for any other kind.
    for (const auto &member : m_edited) {
        const std::string_view key = member.key();
        if (isOwnRole(key))
            continue;
        const QString name = json::toQString(key);
        const boost::json::value &value = member.value();
        QWidget *widget = nullptr;
        if (value.is_bool()) {
            auto *toggle = new SwitchRow(name, m_entries);
            toggle->setChecked(value.get_bool());
            connect(toggle, &QAbstractButton::toggled, this, [this, k = std::string(key)](bool on) {
                m_edited[k] = on;
                setDirty(true);
            });
            widget = toggle;
        } else if (value.is_int64() || value.is_uint64()) {
            auto *field = new LabeledField(name, m_entries);
            const qint64 start = value.is_int64() ? value.get_int64() : qint64(value.get_uint64());
            field->lineEdit()->setText(QString::number(start));
            field->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            // textEdited fires only on user edits, not on the setText above, so loading marks
            // nothing dirty.
            connect(field->lineEdit(), &QLineEdit::textEdited, this,
                    [this, k = std::string(key), start](const QString &text) {
                        bool ok = false;
                        const qint64 typed = text.toLongLong(&ok);
                        // Text that is no integer keeps the value the field started with.
                        m_edited[k] = ok ? typed : start;
                        setDirty(true);
                    });
            widget = field;
        } else if (value.is_string()) {
            auto *field = new LabeledField(name, m_entries);
            field->lineEdit()->setText(json::toQString(value.get_string()));
            connect(field->lineEdit(), &QLineEdit::textEdited, this, [this, k = std::string(key)](const QString &text) {
                m_edited[k] = json::toJsonString(text);
                setDirty(true);
            });
            widget = field;
        } else {
            auto *box = new QWidget(m_entries);
            auto *v = new QVBoxLayout(box);
            v->setContentsMargins(10, 4, 10, 4);
            v->setSpacing(2);
            auto *title = new QLabel(name, box);
            title->setTextFormat(Qt::PlainText);
            auto *subtitle = new QLabel(QStringLiteral("Unsupported type: ") + kindName(value), box);
            subtitle->setTextFormat(Qt::PlainText);
            subtitle->setObjectName(QStringLiteral("unsupportedType"));
            m_ctx.theme.follow(subtitle, [subtitle](const ThemeColors &c) {
                QPalette p = subtitle->palette();
                p.setColor(QPalette::WindowText, c.secondaryText);
                subtitle->setPalette(p);
            });
            v->addWidget(title);
            v->addWidget(subtitle);
            widget = box;
        }
        // The "entry_" plus key name is what entry() looks up.
        widget->setObjectName(QStringLiteral("entry_") + name);
        layout->addWidget(widget);
    }
}

QWidget *UiEditorScreen::entry(const QString &key) const
{
    // Direct children only; a skipped key such as hide_export gives nullptr.
    return m_entries->findChild<QWidget *>(QStringLiteral("entry_") + key, Qt::FindDirectChildrenOnly);
}

void UiEditorScreen::_saveUiStringsChanges()
{
    // Saving is refused while loading or after a failed load, so a map that is not the file's
    // content is never written.
    if (m_loading || m_loadFailed) {
        showMessage(m_loading ? QStringLiteral("The UI strings are still loading.")
                              : QStringLiteral("The UI strings could not be loaded, so they cannot be saved."));
        return;
    }
    const boost::json::value *hide = m_edited.if_contains("hide_export");
    const bool hideExport = hide && hide->is_bool() && hide->get_bool();
    const QString password = m_password->text();
    try {
        m_ctx.localization.saveUiStrings(m_locale, m_edited);
        // The password and the hide_export value are applied only when a password was typed; with
        // the field empty only the strings are written.
        if (!password.isEmpty())
            m_ctx.localization.updateLessonSetSecurity(hideExport, password);
        // The map edited from now on is what was stored, a new password's
        // salt and hash included: a later save with the field empty keeps it.
        if (m_ctx.localization.currentLocale() == m_locale)
            m_edited = m_ctx.localization.uiStrings();
        setDirty(false);
        showMessage(QStringLiteral("UI strings saved successfully!"));
    } catch (const std::exception &e) {
        showMessage(QStringLiteral("Error saving UI strings: ") + failureText(e));
    }
}

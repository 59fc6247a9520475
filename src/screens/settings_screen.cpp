// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/settings_screen.h"

#include "screens/app_context.h"
#include "screens/guarded_step.h"
#include "screens/pending_results_dialog.h"
#include "services/exam_result_queue.h"
#include "services/localization_service.h"
#include "services/password_service.h"
#include "services/review_store.h"
#include "services/storage_service.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/card.h"
#include "widgets/dialog.h"
#include "widgets/choice_box.h"
#include "widgets/drawer_items.h"
#include "widgets/labeled_field.h"
#include "widgets/locale_item_delegate.h"
#include "widgets/navigator.h"
#include "widgets/plain_text.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>


// Builds the layout and connects the signals. The locale box is filled at once by rebuild, but
// with nothing marked available or selected until onShown has read the stored override and the
// readable locales.
SettingsScreen::SettingsScreen(AppContext &context, QWidget *parent)
    : Screen(parent), m_ctx(context), m_appBar(new AppBar(QString(), AppBar::Leading::Back, this)),
      m_heading(new QLabel(this)), m_boxLabel(new QLabel(this)), m_localeBox(new ChoiceBox(this)),
      m_unlockEntry(new DrawerEntry(QStringLiteral("lock_open"), QString(), this)),
      m_pendingEntry(new DrawerEntry(QStringLiteral("schedule_send"), QString(), this)),
      m_reviewSizeLabel(new QLabel(this)), m_reviewSize(new QSpinBox(this))
{
    setObjectName(QStringLiteral("settingsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_appBar);

    auto *body = new QWidget(this);
    // The body's width is capped, and it is centred in the outer layout further down, so the card
    // does not stretch across a wide window.
    body->setMaximumWidth(760);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 24, 24, 24);
    bodyLayout->setSpacing(16);
    auto *card = new Card(body);
    card->setObjectName(QStringLiteral("settingsCard"));
    bodyLayout->addWidget(card);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);
    QFont hf = m_heading->font();
    hf.setPointSizeF(hf.pointSizeF() * 1.25);
    hf.setWeight(QFont::DemiBold);
    m_heading->setFont(hf);
    m_heading->setObjectName(QStringLiteral("localeHeading"));
    layout->addWidget(m_heading);
    m_boxLabel->setObjectName(QStringLiteral("localeBoxLabel"));
    layout->addSpacing(4);
    layout->addWidget(m_boxLabel);
    m_localeBox->setObjectName(QStringLiteral("localeBox"));
    // rebuild marks each item with LocaleItemDelegate::AvailableRole, and this delegate receives
    // the theme from the context.
    m_localeBox->setItemDelegate(new LocaleItemDelegate(m_ctx.theme, m_localeBox));
    m_localeBox->setMinimumWidth(320);
    m_localeBox->setMaxVisibleItems(16);
    // The buddy lets the label's mnemonic move the focus to the locale box.
    m_boxLabel->setBuddy(m_localeBox);
    layout->addWidget(m_localeBox, 0, Qt::AlignLeft);
    layout->addSpacing(8);
    m_unlockEntry->setObjectName(QStringLiteral("unlockEntry"));
    layout->addWidget(m_unlockEntry);
    m_pendingEntry->setObjectName(QStringLiteral("pendingResultsEntry"));
    layout->addWidget(m_pendingEntry);
    m_reviewSizeLabel->setObjectName(QStringLiteral("reviewSizeLabel"));
    m_reviewSizeLabel->setTextFormat(Qt::PlainText);
    m_reviewSizeLabel->setBuddy(m_reviewSize);
    layout->addSpacing(8);
    layout->addWidget(m_reviewSizeLabel);
    m_reviewSize->setObjectName(QStringLiteral("reviewSizeBox"));
    // The range comes from the review store's own limits, so valueChanged can only pass sizes the
    // store allows.
    m_reviewSize->setRange(ReviewStore::kMinimumSessionSize, ReviewStore::kMaximumSessionSize);
    m_reviewSize->setMinimumWidth(120);
    layout->addWidget(m_reviewSize, 0, Qt::AlignLeft);
    // These setValue calls run before the valueChanged connection is made, so loading the stored
    // size, or the default after a failed read, never writes anything back.
    if (m_ctx.review) {
        try {
            m_reviewSize->setValue(m_ctx.review->sessionSize());
        } catch (const Failure &e) {
            diag(e.toString());
            m_reviewSize->setValue(ReviewStore::kDefaultSessionSize);
        }
    }
    // Without a review store the size label and box are hidden, and the handler below also returns
    // early.
    m_reviewSizeLabel->setVisible(m_ctx.review != nullptr);
    m_reviewSize->setVisible(m_ctx.review != nullptr);
    bodyLayout->addStretch(1);
    outer->addWidget(body, 1, Qt::AlignHCenter);
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    connect(m_appBar, &AppBar::backRequested, this, [this] { m_ctx.shell.navigator().popScreen(this); });
    // Only a choice made in the open list counts (see ChoiceBox).
    connect(m_localeBox, &QComboBox::activated, this, [this](int index) {
        _saveLocaleOverride(m_localeBox->itemData(index).toString());
    });
    // Every step of the spin box is written at once. A failing write is only logged, so the box
    // can show a value the store did not keep.
    connect(m_reviewSize, &QSpinBox::valueChanged, this, [this](int size) {
        if (!m_ctx.review)
            return;
        try {
            m_ctx.review->setSessionSize(size);
        } catch (const Failure &e) {
            diag(e.toString());
        }
    });
    connect(m_unlockEntry, &QPushButton::clicked, this, &SettingsScreen::unlock);
    connect(m_pendingEntry, &QPushButton::clicked, this, [this] { showPendingExamResults(m_ctx, this); });
    // The entry follows the queue only when there is one; without a queue updatePendingEntry
    // counts 0 and keeps the entry hidden.
    if (m_ctx.examResults)
        connect(m_ctx.examResults, &ExamResultQueue::changed, this, &SettingsScreen::updatePendingEntry);
    // Every locale change rebuilds all texts and the locale list, including the change made by
    // _saveLocaleOverride itself.
    connect(&m_ctx.localization, &LocalizationService::changed, this, &SettingsScreen::rebuild);
    rebuild();
}

// Its work runs once per screen: m_started keeps a second showing from reading the storage and the
// locales again.
void SettingsScreen::onShown()
{
    if (m_started)
        return;
    m_started = true;
    // Start step: the override, then the locales that can be read.
    QTimer::singleShot(0, this, [this] {
        guardedStep(m_ctx, QStringLiteral("opening the settings"), [this] {
            const std::optional<QString> stored = m_ctx.storage.getLocaleOverride();
            m_available = m_ctx.localization.getAvailableLocales();
            // Without a stored override, the locale currently in use is shown as the selection.
            m_selected = stored ? stored : std::optional<QString>(m_ctx.localization.currentLocale());
            rebuild();
        });
    });
}

// Locked means that the localization service hides export. If reading that flag throws, the set
// counts as locked, so the unlock entry stays on offer.
bool SettingsScreen::locked() const
{
    try {
        return m_ctx.localization.hideExport();
    } catch (const Failure &e) {
        diag(e.toString());
        return true; // a mistyped lock is treated as locked
    }
}

// isHidden reports the entry's own flag, so the answer holds even while the screen itself is not
// on display, where isVisible would give false.
bool SettingsScreen::unlockEntryVisible() const
{
    return !m_unlockEntry->isHidden();
}

// Re-applies every text in the current locale, re-checks the lock and the pending count, and
// refills the locale box from m_available and m_selected.
void SettingsScreen::rebuild()
{
    LocalizationService &loc = m_ctx.localization;
    m_appBar->setTitle(loc.getString(QStringLiteral("settings_title")));
    m_heading->setText(loc.getString(QStringLiteral("locale_setting_label")));
    m_boxLabel->setText(loc.getString(QStringLiteral("select_locale_label")));
    const QString sizeText = loc.getString(QStringLiteral("review_session_size_label"),
                                           QStringLiteral("Questions per review session"));
    m_reviewSizeLabel->setText(sizeText);
    m_reviewSize->setAccessibleName(sizeText);
    m_unlockEntry->setText(loc.getString(QStringLiteral("unlock_lessonset_title")));
    m_unlockEntry->setVisible(locked());
    updatePendingEntry();

    // The blocker keeps clear, addItem and setCurrentIndex from emitting the box's signals while
    // it is refilled.
    const QSignalBlocker blocker(m_localeBox);
    m_localeBox->clear();
    int selectedIndex = -1;
    // Every known language is listed whether or not its texts can be read; the AvailableRole flag
    // tells which ones are in m_available.
    for (const auto &[code, name] : loc.languageNames()) {
        m_localeBox->addItem(loc.getFullLanguageName(code), code);
        const int row = m_localeBox->count() - 1;
        m_localeBox->setItemData(row, m_available.contains(code), LocaleItemDelegate::AvailableRole);
        if (m_selected && *m_selected == code)
            selectedIndex = row;
    }
    // The index stays -1, so no item is current, when m_selected is empty or is not among the
    // listed languages.
    m_localeBox->setCurrentIndex(selectedIndex);
}

// Sets the title, subtitle and accessible name each time, so they follow both the locale and the
// count. For example, 3 waiting results give "Not sent yet: 3" and a visible entry, and 0 hides
// it.
void SettingsScreen::updatePendingEntry()
{
    // Shown only while exam results wait for the server: the learner can see
    // and discard them here.
    const int count = m_ctx.examResults ? m_ctx.examResults->pendingCount() : 0;
    const QString text = m_ctx.localization.getString(QStringLiteral("pending_results_title"),
                                                      QStringLiteral("Exam results waiting to be sent"));
    m_pendingEntry->setText(plainButtonText(text));
    const QString subtitle = m_ctx.localization.getString(QStringLiteral("pending_results_count"),
                                                          QStringLiteral("Not sent yet: %1"))
                                 .arg(count);
    m_pendingEntry->setSubtitle(subtitle);
    m_pendingEntry->setAccessibleName(text + QStringLiteral(". ") + subtitle);
    m_pendingEntry->setVisible(count > 0);
}

bool SettingsScreen::pendingEntryVisible() const
{
    return !m_pendingEntry->isHidden();
}

// Called with the code stored as the data of the item the user chose. Both the refusal path and
// the success path end in rebuild, so the box always shows m_selected afterwards.
void SettingsScreen::_saveLocaleOverride(const QString &code)
{
    // The locale is switched to first and stored only once its strings have
    // loaded: a locale without a readable ui.json must never leave the
    // program without texts, nor be stored for the next start.
    LocalizationService &loc = m_ctx.localization;
    const QString name = loc.getFullLanguageName(code);
    const QString previous = loc.currentLocale();
    // refuse rebuilds while m_selected is still unchanged, which puts the box back on the previous
    // choice. It shows the snack bar only while this screen is still on the navigator's stack.
    auto refuse = [this, &name] {
        rebuild();
        if (m_ctx.shell.navigator().contains(this))
            m_ctx.shell.showSnackBar(QStringLiteral("No interface texts for ") + name
                                     + QStringLiteral(" in this lesson set; the language stays as it was"));
    };
    // Availability is checked first, so a locale that is not listed as readable never reaches
    // switchLocale.
    if (!loc.getAvailableLocales().contains(code)) {
        diag(QStringLiteral("Locale ") + code + QStringLiteral(" has no readable ui.json; not switched"));
        refuse();
        return;
    }
    try {
        loc.switchLocale(code);
    } catch (const Failure &e) {
        diag(e.toString());
        // The service let go of its strings and lessons: take the locale in
        // use again.
        try {
            // If switching back fails as well, the failure is only logged, and the refusal is
            // still shown.
            loc.switchLocale(previous);
        } catch (const Failure &again) {
            diag(again.toString());
        }
        refuse();
        return;
    }
    // The override is written only after the switch has succeeded.
    try {
        m_ctx.storage.setLocaleOverride(code);
    } catch (const Failure &e) {
        // Switched for this run; the next start uses the stored choice.
        diag(e.toString());
    }
    // m_selected is set before rebuild, so the refilled box shows the new locale as the current
    // item.
    m_selected = code;
    rebuild();
    if (m_ctx.shell.navigator().contains(this))
        m_ctx.shell.showSnackBar(QStringLiteral("Locale set to ") + name);
}

// Asks for the lesson set's password in a dialog; the unlock button's check decides whether the
// answer can be true.
void SettingsScreen::unlock()
{
    LocalizationService &loc = m_ctx.localization;
    auto *labeled = new LabeledField(loc.getString(QStringLiteral("password_input_label")));
    QLineEdit *field = labeled->lineEdit();
    field->setObjectName(QStringLiteral("passwordField"));
    field->setEchoMode(QLineEdit::Password);
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    field->setMinimumWidth(300);

    // Runs when the unlock button is pressed. On a wrong password it shows a snack bar, finishes
    // the dialog with false and returns false, so the lock stays and the dialog must be opened
    // again.
    auto check = [this, field](Dialog *dialog) {
        bool ok = true;
        try {
            // A stored password that cannot be read opens for no entry.
            const std::optional<QString> hash = m_ctx.localization.unlockPasswordHash();
            const std::optional<QString> salt = m_ctx.localization.unlockPasswordSalt();
            // When the set has no hash or no salt, ok stays true, so any entry unlocks, an empty
            // one included.
            if (hash && salt)
                ok = PasswordService::verifyPassword(field->text(), *salt, *hash);
        } catch (const Failure &e) {
            diag(e.toString());
            ok = false;
        }
        if (!ok) {
            m_ctx.shell.showSnackBar(m_ctx.localization.getString(QStringLiteral("incorrect_password_snackbar")));
            dialog->finish(false);
            return false;
        }
        return true;
    };
    Dialog::ask(
        this, loc.getString(QStringLiteral("unlock_lessonset_dialog_title")), labeled,
        {{loc.getString(QStringLiteral("cancel_button")), false},
         {loc.getString(QStringLiteral("unlock_button")), true, Dialog::ButtonKind::Raised, check,
          QStringLiteral("unlockButton"), Dialog::ButtonRole::Default}},
        this, [this](const QVariant &answer) {
            // Only a valid true answer goes on; Cancel answers false and leaves the lock in place.
            if (!(answer.isValid() && answer.toBool()))
                return;
            try {
                m_ctx.localization.updateLessonSetSecurity(false, std::nullopt);
            } catch (const Failure &e) {
                // Lifted in memory only (the built-in set cannot be written).
                diag(e.toString());
                // On failure the function returns before the snack bar and before the screen is
                // replaced.
                return;
            }
            // If the screen has left the navigator while the dialog was open, nothing more is
            // shown.
            if (!m_ctx.shell.navigator().contains(this))
                return;
            m_ctx.shell.showSnackBar(m_ctx.localization.getString(QStringLiteral("lessonset_unlocked_snackbar")));
            // The screen replaces itself with a new SettingsScreen, so every entry is built again
            // for the unlocked set.
            m_ctx.shell.navigator().replaceTop(new SettingsScreen(m_ctx));
        });
}

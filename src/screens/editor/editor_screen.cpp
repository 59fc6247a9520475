#include "screens/editor/editor_screen.h"

#include "screens/app_context.h"
#include "services/localization_service.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/dialog.h"
#include "widgets/navigator.h"
#include "widgets/scroll_page.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

EditorScreen::EditorScreen(AppContext &context, const QString &title, QWidget *parent)
    : Screen(parent), m_ctx(context), m_appBar(new AppBar(title, AppBar::Leading::Back, this)),
      m_scroll(new PageScrollArea(this)), m_form(new QVBoxLayout(m_scroll->column()))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_appBar);
    outer->addWidget(m_scroll, 1);
    // Room at the bottom, so the floating button never hides the last field.
    m_form->setContentsMargins(16, 16, 16, 88);
    m_form->setSpacing(10);
    installPageKeys(this, m_scroll);
    connect(m_appBar, &AppBar::backRequested, this, [this] {
        if (!handleBack())
            leave();
    });
}

void EditorScreen::addSaveButton(std::function<void()> onSave)
{
    m_save = new QToolButton(this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setToolTip(QStringLiteral("Save (Ctrl+S)"));
    m_save->setAccessibleName(QStringLiteral("Save"));
    m_save->setFixedSize(56, 56);
    m_save->setIconSize(QSize(26, 26));
    m_save->setCursor(Qt::PointingHandCursor);
    m_ctx.theme.follow(m_save, [this](const ThemeColors &c) {
        m_save->setIcon(IconFont::icon(QStringLiteral("save"), c.raisedText));
        m_save->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 28px; border: 2px solid "
                                             "transparent; } QToolButton:hover { background: %2; } "
                                             "QToolButton:focus { border-color: %3; }")
                                  .arg(c.raisedButton.name(), c.raisedButton.darker(112).name(), c.focusRing.name()));
    });
    const auto run = [onSave = std::move(onSave)] {
        try {
            onSave();
        } catch (const std::exception &e) {
            // An editor action that fails stops; the author keeps the form.
            diag(QStringLiteral("Editor action failed: ") + QString::fromUtf8(e.what()));
        }
    };
    connect(m_save, &QToolButton::clicked, this, run);
    auto *shortcut = new QShortcut(QKeySequence::Save, this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, run);
    m_save->raise();
    placeSaveButton();
}

void EditorScreen::resizeEvent(QResizeEvent *event)
{
    Screen::resizeEvent(event);
    placeSaveButton();
}

void EditorScreen::placeSaveButton()
{
    if (m_save)
        m_save->move(width() - m_save->width() - 24, height() - m_save->height() - 24);
}

void EditorScreen::watch(QLineEdit *field)
{
    connect(field, &QLineEdit::textEdited, this, [this] { m_dirty = true; });
}

void EditorScreen::watch(QPlainTextEdit *field)
{
    connect(field->document(), &QTextDocument::contentsChanged, this, [this] { m_dirty = true; });
}

void EditorScreen::watch(QAbstractButton *toggle)
{
    connect(toggle, &QAbstractButton::toggled, this, [this] { m_dirty = true; });
}

void EditorScreen::watch(QComboBox *box)
{
    connect(box, &QComboBox::activated, this, [this] { m_dirty = true; });
}

bool EditorScreen::handleBack()
{
    if (!m_dirty)
        return false;
    if (m_asking)
        return true;
    m_asking = true;
    Dialog::askText(this, QStringLiteral("Discard changes?"),
                    QStringLiteral("This screen has changes that are not saved. Leave it and lose them?"),
                    {Dialog::ButtonSpec{QStringLiteral("Keep Editing"), false, Dialog::ButtonKind::Text, {},
                                        QStringLiteral("keepEditingButton"), Dialog::ButtonRole::Default},
                     Dialog::ButtonSpec{QStringLiteral("Discard"), true, Dialog::ButtonKind::Text, {},
                                        QStringLiteral("discardButton"), Dialog::ButtonRole::Destructive}},
                    this, [this](const QVariant &answer) {
                        m_asking = false;
                        if (answer.toBool())
                            leave();
                    });
    return true;
}

void EditorScreen::leave()
{
    m_dirty = false;
    if (isShown())
        m_ctx.shell.navigator().popScreen(this);
}

bool EditorScreen::isShown() const
{
    return m_ctx.shell.navigator().contains(this);
}

void EditorScreen::showMessage(const QString &text)
{
    if (isShown())
        m_ctx.shell.showSnackBar(text);
}

namespace EditorLessons {

QString documentPath(const LocalizationService &localization, const Lesson &lesson, const QString &locale)
{
    if (lesson.filePath)
        return *lesson.filePath;
    if (!localization.customBasePath())
        return {};
    return *localization.customBasePath() + QLatin1Char('/') + locale + QLatin1Char('/') + lesson.lessonId
         + QStringLiteral(".json");
}

LessonPtr write(LocalizationService &localization, const Lesson &lesson, const QString &locale)
{
    const QString path = localization.saveLesson(lesson, locale);
    localization.reloadLessonFromFile(path);
    return stored(localization, path, std::make_shared<Lesson>(lesson));
}

LessonPtr stored(const LocalizationService &localization, const QString &path, LessonPtr fallback)
{
    for (const LessonPtr &l : localization.lessons())
        if (l->filePath && *l->filePath == path)
            return l;
    return fallback;
}

} // namespace EditorLessons

void confirmDeletion(QWidget *from, const QString &title, const QString &name, QObject *context,
                     std::function<bool()> onDelete)
{
    Dialog::askText(from, title, QStringLiteral("Are you sure you want to delete \"") + name + QStringLiteral("\"?"),
                    {Dialog::ButtonSpec{QStringLiteral("Cancel"), false, Dialog::ButtonKind::Text, {},
                                        QStringLiteral("cancelButton"), Dialog::ButtonRole::Default},
                     Dialog::ButtonSpec{QStringLiteral("Delete"), true, Dialog::ButtonKind::Text,
                                        [onDelete = std::move(onDelete)](Dialog *) {
                                            try {
                                                return onDelete();
                                            } catch (const std::exception &e) {
                                                // The write failed: the dialog stays, nothing is claimed.
                                                diag(QStringLiteral("Deleting failed: ") + QString::fromUtf8(e.what()));
                                                return false;
                                            }
                                        },
                                        QStringLiteral("deleteButton"), Dialog::ButtonRole::Destructive}},
                    context, [](const QVariant &) {});
}

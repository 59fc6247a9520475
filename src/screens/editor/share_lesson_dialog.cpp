// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/share_lesson_dialog.h"

#include "screens/app_context.h"
#include "services/exchange_client.h"
#include "services/lesson_package.h"
#include "services/lesson_set_files.h"
#include "services/localization_service.h"
#include "services/shared_lesson_records.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "utils/json.h"
#include "widgets/app_shell.h"
#include "widgets/dialog.h"
#include "widgets/flow_layout.h"
#include "widgets/labeled_field.h"
#include "widgets/plain_text.h"
#include "widgets/switch_row.h"
#include "widgets/theme.h"
#include "utils/icon_font.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <boost/json/object.hpp>

namespace {

// Side length in pixels of the square photo sent with a share.
constexpr int kPhotoSide = 80;
// Sources with either side above this many pixels are refused before they are decoded.
constexpr int kMaxSourceSide = 12000;

// The share form's widgets are held by QPointer, so a destroyed widget reads as null. One
// ShareForm is shared through a shared_ptr by the pick handler and the Share button, which keeps
// photo alive between clicks. photo holds the base64 PNG from photoFromFile.
struct ShareForm {
    QPointer<LabeledField> author, email, website, password;
    QPointer<QPlainTextEdit> description;
    QPointer<SwitchRow> isPublic, lock, accept;
    QPointer<QLabel> photoMark;
    QPointer<QProgressBar> busy;
    std::optional<QString> photo;
};

// Uses Failure's own text when the exception is a Failure, and what() decoded as UTF-8 otherwise.
QString failureText(const std::exception &e)
{
    if (const auto *f = dynamic_cast<const Failure *>(&e))
        return f->toString();
    return QString::fromUtf8(e.what());
}

// The locale's folder as it goes out: a copy, with hide_export forced when locked.
QByteArray packLocale(const QString &source, bool lock)
{
    // The temporary folder and its copy are deleted when temp leaves scope, after buildArchive has
    // returned the bytes. The source folder itself is never written.
    QTemporaryDir temp(QDir::temp().filePath(QStringLiteral("lesson_export_XXXXXX")));
    if (!temp.isValid())
        throw Failure::fileSystem(QStringLiteral("Cannot create a temporary folder: ") + temp.errorString());
    LessonSetFiles::copyDirectory(source, temp.path());
    const QString ui = temp.filePath(QStringLiteral("ui.json"));
    // Without lock, or when the copy has no ui.json, the copy is packed as it is.
    if (lock && QFileInfo::exists(ui)) {
        QFile in(ui);
        if (!in.open(QIODevice::ReadOnly))
            throw Failure::fileSystem(QStringLiteral("Cannot read ") + ui);
        // Parse and write failures propagate to share(), which catches them and reports them in a
        // snack bar.
        boost::json::value strings = json::parse(in.readAll());
        in.close();
        if (!strings.is_object())
            throw Failure(QStringLiteral("ui.json is not a JSON object."));
        strings.as_object()["hide_export"] = true;
        LocalizationService::writeFileAtomically(ui, json::serialize(strings));
    }
    return LessonPackage::buildArchive(temp.path());
}

// Shows the code in a large label that can be selected with the mouse or keyboard. Closing this
// dialog finishes the share dialog with true, if it still exists.
void showSuccess(AppContext &context, QWidget *from, const QString &code, QPointer<Dialog> share)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makePlainLabel(QStringLiteral("Your lesson has been shared. Here is your code:"), content));
    QLabel *codeLabel = makePlainLabel(code, content);
    codeLabel->setObjectName(QStringLiteral("sharedCode"));
    QFont f = codeLabel->font();
    f.setPointSizeF(18);
    f.setWeight(QFont::Bold);
    codeLabel->setFont(f);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(codeLabel);
    Dialog::ask(from, QStringLiteral("Lesson Shared Successfully"), content,
                {Dialog::ButtonSpec{QStringLiteral("Close"), true, Dialog::ButtonKind::Raised}}, from,
                [share](const QVariant &) {
                    if (share)
                        share->finish(true);
                });
    Q_UNUSED(context);
}

// Runs on every press of Share. Each failed check reports and returns, which leaves the form open
// for another try.
void share(AppContext &ctx, QWidget *from, const QString &locale, ShareForm &form, Dialog *dialog)
{
    // 1-3: the form's rules, in order.
    const bool emailGiven = !form.email->text().isEmpty();
    // The email error is set or cleared on every attempt, so once the email is filled in, the
    // message goes away.
    form.email->setError(emailGiven ? QString() : QStringLiteral("Please enter your email"));
    if (!emailGiven)
        return;
    if (!form.accept->isChecked()) {
        ctx.shell.showSnackBar(QStringLiteral("You must accept the Policy and Terms of Service."));
        return;
    }
    if (form.lock->isChecked() && form.password->text().isEmpty()) {
        ctx.shell.showSnackBar(QStringLiteral("You can't lock a lesson without setting a delete password."));
        return;
    }
    // A visible progress bar means an upload is under way, so repeated presses do nothing until
    // its reply hides the bar. Without an exchange client, pressing Share does nothing.
    if (form.busy->isVisible() || !ctx.exchange)
        return;
    // The bar is shown before the remaining checks, so every early return below hides it again.
    form.busy->show();
    const std::optional<QString> base = ctx.localization.customBasePath();
    if (!base) {
        form.busy->hide();
        ctx.shell.showSnackBar(QStringLiteral("Sharing of bundled lessons is not supported."));
        return;
    }
    const QString source = QDir(*base).filePath(locale);
    if (!QFileInfo(source).isDir()) {
        form.busy->hide();
        ctx.shell.showSnackBar(QStringLiteral("Lesson directory not found: ") + source);
        return;
    }
    ExchangeClient::UploadForm upload;
    try {
        // Copying, JSON and archive failures all end here, and the form stays open.
        upload.lessonZip = packLocale(source, form.lock->isChecked());
    } catch (const std::exception &e) {
        form.busy->hide();
        ctx.shell.showSnackBar(QStringLiteral("An error occurred: ") + failureText(e));
        return;
    }
    upload.language = locale;
    upload.authorName = form.author->text();
    upload.email = form.email->text();
    upload.website = form.website->text();
    upload.shortDescription = form.description->toPlainText();
    upload.deletePassword = form.password->text();
    upload.isPublic = form.isPublic->isChecked();
    // The photo is optional and stays nullopt when none was picked.
    upload.photoBase64 = form.photo;
    // These guard the reply handler, which may run after the dialog or its opener is gone. The
    // context is captured by pointer.
    QPointer<Dialog> shown(dialog);
    QPointer<QProgressBar> busy(form.busy);
    AppContext *c = &ctx;
    // Once the package is on its way the server may publish it whatever the
    // dialog does: the dialog stays until the answer with the code is shown.
    dialog->setHeld(true);
    QPointer<QWidget> opener(from);
    ctx.exchange->upload(upload, dialog, {}, [c, shown, busy, opener, language = upload.language,
                                              isPublic = upload.isPublic](const ExchangeClient::Reply &reply) {
        // If the dialog is gone, the reply is ignored.
        if (!shown)
            return;
        shown->setHeld(false);
        busy->hide();
        // Transport failures and non-200 statuses only report the problem. The dialog is released
        // and stays open for another try.
        if (reply.transportFailed()) {
            c->shell.showSnackBar(QStringLiteral("An error occurred: ") + reply.error);
            return;
        }
        if (reply.status != 200) {
            c->shell.showSnackBar(QStringLiteral("Error: ") + reply.reason);
            return;
        }
        try {
            const boost::json::value v = json::parse(reply.body);
            const boost::json::object *o = v.if_object();
            // A reply without a boolean success member counts as unreadable.
            const boost::json::value *success = o ? o->if_contains("success") : nullptr;
            if (!success || !success->is_bool())
                throw std::runtime_error("the server's reply could not be read.");
            if (success->get_bool()) {
                const boost::json::value *code = o->if_contains("code");
                if (!code || !code->is_string())
                    throw std::runtime_error("the server's reply has no code.");
                const QString sharedCode = json::toQString(code->get_string());
                // Remembered here, so that the author finds the code again;
                // a failure to remember it never hides the code.
                try {
                    SharedLessonRecords().add({sharedCode, language, QDateTime::currentDateTimeUtc(), isPublic});
                } catch (const std::exception &e) {
                    diag(QStringLiteral("The shared lesson set could not be remembered: ") + failureText(e));
                }
                // The success dialog opens over the opener while it exists, and over the share
                // dialog otherwise.
                showSuccess(*c, opener ? opener.data() : shown.data(), sharedCode, shown);
            } else {
                // success false shows the server's message when it is a string, and only "Error: "
                // when it is not.
                const boost::json::value *message = o->if_contains("message");
                c->shell.showSnackBar(QStringLiteral("Error: ")
                                      + (message && message->is_string() ? json::toQString(message->get_string())
                                                                         : QString()));
            }
        } catch (const std::exception &e) {
            c->shell.showSnackBar(QStringLiteral("An error occurred: ") + QString::fromUtf8(e.what()));
            // An unreadable reply is reported, and then the share dialog is finished with an empty
            // result.
            shown->finish(QVariant());
        }
    });
}

} // namespace

// Returns the image as a base64 PNG of 80x80 pixels, or nullopt when the image is too large,
// cannot be decoded, or cannot be encoded.
std::optional<QString> ShareLessonDialog::photoFromFile(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true); // EXIF orientation
    const QSize size = reader.size();
    // An unknown size (an invalid QSize) does not refuse the image. Only a known side above 12000
    // px does.
    if (size.isValid() && (size.width() > kMaxSourceSide || size.height() > kMaxSourceSide))
        return std::nullopt;
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // The aspect ratio is ignored and no smoothing is done. For example, a 160x120 image is
    // stretched to 80x80.
    const QImage photo = image.scaled(kPhotoSide, kPhotoSide, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!photo.save(&buffer, "PNG"))
        return std::nullopt;
    // Base64 output is ASCII, so a Latin-1 conversion is exact.
    return QString::fromLatin1(png.toBase64());
}

// Opens a dialog with a busy bar first, then fills a read-only text view with the text fetched
// from path once the reply arrives.
void ShareLessonDialog::_showUrlContentDialog(AppContext &context, QWidget *from, const QString &path)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *busy = new QProgressBar(content);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedHeight(6);
    layout->addWidget(busy);
    auto *text = new QPlainTextEdit(content);
    text->setObjectName(QStringLiteral("legalText"));
    text->setReadOnly(true);
    text->setMinimumSize(520, 360);
    text->hide();
    layout->addWidget(text);
    // Any path containing "privacy" is titled as the policy, and any other path as the terms.
    const QString title = path.contains(QLatin1String("privacy")) ? QStringLiteral("Privacy Policy")
                                                                  : QStringLiteral("Terms of Service");
    Dialog *dialog = Dialog::ask(from, title, content,
                                 {Dialog::ButtonSpec{QStringLiteral("Close"), true, Dialog::ButtonKind::Raised}},
                                 from, {});
    // Without an exchange client, the dialog stays with only its busy bar.
    if (!context.exchange)
        return;
    QPointer<QProgressBar> indicator(busy);
    QPointer<QPlainTextEdit> view(text);
    context.exchange->getText(path, dialog, [indicator, view](const ExchangeClient::Reply &reply) {
        if (!indicator || !view)
            return;
        indicator->hide();
        view->setPlainText(reply.transportFailed() ? QStringLiteral("Failed to load content.")
                                                   : QString::fromUtf8(reply.body.left(1024 * 1024)));
        view->show();
    });
}

void ShareLessonDialog::open(AppContext &context, QWidget *from, const QString &locale)
{
    // The form is shared with the pick and Share handlers, so its state lives as long as they do.
    auto form = std::make_shared<ShareForm>();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("shareLessonForm"));
    content->setMinimumWidth(460);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    form->author = new LabeledField(QStringLiteral("Author Name"), content);
    form->email = new LabeledField(QStringLiteral("Email*"), content);
    form->website = new LabeledField(QStringLiteral("Website"), content);
    form->author->setObjectName(QStringLiteral("authorNameField"));
    form->email->setObjectName(QStringLiteral("emailField"));
    form->website->setObjectName(QStringLiteral("websiteField"));
    layout->addWidget(form->author);
    layout->addWidget(form->email);
    layout->addWidget(form->website);
    layout->addWidget(makePlainLabel(QStringLiteral("Short Description"), content));
    form->description = new QPlainTextEdit(content);
    form->description->setObjectName(QStringLiteral("shortDescriptionField"));
    form->description->setAccessibleName(QStringLiteral("Short Description"));
    form->description->setTabChangesFocus(true);
    // The height fits three lines plus 22 px. For example, a line spacing of 16 px gives 70 px.
    form->description->setFixedHeight(QFontMetrics(form->description->font()).lineSpacing() * 3 + 22);
    layout->addWidget(form->description);
    form->password = new LabeledField(QStringLiteral("Delete Password"), content);
    form->password->setObjectName(QStringLiteral("deletePasswordField"));
    form->password->lineEdit()->setEchoMode(QLineEdit::Password);
    layout->addWidget(form->password);

    auto *photoRow = new QHBoxLayout;
    photoRow->addWidget(makePlainLabel(QStringLiteral("Photo (80x80):"), content));
    auto *pick = new QPushButton(QStringLiteral("Pick Image"), content);
    pick->setObjectName(QStringLiteral("pickImageButton"));
    pick->setProperty("variant", "text");
    photoRow->addWidget(pick);
    form->photoMark = new QLabel(content);
    form->photoMark->setObjectName(QStringLiteral("photoHeld"));
    form->photoMark->setFixedSize(24, 24);
    form->photoMark->setAccessibleName(QStringLiteral("Photo chosen"));
    context.theme.follow(form->photoMark, [mark = form->photoMark](const ThemeColors &c) {
        mark->setPixmap(IconFont::pixmap(IconRef{QStringLiteral("check_circle"), IconStyle::Filled}, 24, c.success,
                                         mark->devicePixelRatioF()));
    });
    // The check mark stays hidden until a photo has been read.
    form->photoMark->hide();
    photoRow->addWidget(form->photoMark);
    photoRow->addStretch(1);
    layout->addLayout(photoRow);

    form->isPublic = new SwitchRow(QStringLiteral("Make lesson public"), content);
    form->isPublic->setObjectName(QStringLiteral("publicSwitch"));
    form->lock = new SwitchRow(QStringLiteral("Lock lesson (prevent re-export)"), content);
    form->lock->setObjectName(QStringLiteral("lockSwitch"));
    layout->addWidget(form->isPublic);
    layout->addWidget(form->lock);

    // The legal sentence wraps within the dialog's width instead of being cut.
    auto *legal = new QHBoxLayout;
    auto *sentence = new QWidget(content);
    sentence->setObjectName(QStringLiteral("legalSentence"));
    auto *flow = new FlowLayout(sentence, 0);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(makePlainLabel(QStringLiteral("I accept the "), sentence));
    auto *policy = new QPushButton(QStringLiteral("Policy"), sentence);
    policy->setObjectName(QStringLiteral("policyLink"));
    policy->setProperty("variant", "link");
    flow->addWidget(policy);
    flow->addWidget(makePlainLabel(QStringLiteral(" and "), sentence));
    auto *terms = new QPushButton(QStringLiteral("Terms of Service"), sentence);
    terms->setObjectName(QStringLiteral("termsLink"));
    terms->setProperty("variant", "link");
    flow->addWidget(terms);
    legal->addWidget(sentence, 1);
    // The switch has no label of its own: the sentence beside it acts as the label, and the
    // accessible name says the same.
    form->accept = new SwitchRow(QString(), content);
    form->accept->setObjectName(QStringLiteral("acceptSwitch"));
    form->accept->setAccessibleName(QStringLiteral("I accept the Policy and Terms of Service"));
    form->accept->setFixedWidth(72);
    legal->addWidget(form->accept);
    layout->addLayout(legal);

    form->busy = new QProgressBar(content);
    form->busy->setObjectName(QStringLiteral("sharingIndicator"));
    form->busy->setRange(0, 0);
    form->busy->setTextVisible(false);
    form->busy->setFixedHeight(6);
    form->busy->hide();
    layout->addWidget(form->busy);

    AppContext *ctx = &context;
    // A picked file that photoFromFile cannot use leaves the previous photo and its mark as they
    // were.
    QObject::connect(pick, &QPushButton::clicked, content, [ctx, form, content] {
        if (!ctx->fileDialogs)
            return;
        const std::optional<QString> path = ctx->fileDialogs->openFile(
            content, QStringLiteral("Pick Image"), QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
        if (!path)
            return;
        if (const std::optional<QString> photo = photoFromFile(*path)) {
            form->photo = photo;
            form->photoMark->show();
        }
    });
    // The policy and terms links open the fetched text in a dialog over the form.
    QObject::connect(policy, &QPushButton::clicked, content,
                     [ctx, content] { _showUrlContentDialog(*ctx, content, QStringLiteral("privacy.txt")); });
    QObject::connect(terms, &QPushButton::clicked, content,
                     [ctx, content] { _showUrlContentDialog(*ctx, content, QStringLiteral("tos.txt")); });

    // The form scrolls when the window is shorter than it; its fields keep their height.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("shareLessonScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // For example, a form 460 px wide gets a minimum of 476 px across. The minimum height is the
    // form's size hint, capped at 460 px.
    scroll->setMinimumSize(content->minimumWidth() + 16, qMin(content->sizeHint().height(), 460));
    // The form's first field takes the focus, not the scrolling frame around it.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The Share callback calls share() and returns false. After a successful share, the dialog is
    // finished by showSuccess's Close handler; after an unreadable reply, it is finished by the
    // reply handler.
    Dialog::ask(from, QStringLiteral("Share Lesson"), scroll,
                {Dialog::ButtonSpec{QStringLiteral("Cancel"), false},
                 Dialog::ButtonSpec{QStringLiteral("Share"), QVariant(), Dialog::ButtonKind::Raised,
                                    [ctx, from, locale, form](Dialog *dialog) {
                                        share(*ctx, from, locale, *form, dialog);
                                        return false;
                                    },
                                    QStringLiteral("shareButton"), Dialog::ButtonRole::Default}},
                from, {});
}

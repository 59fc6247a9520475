// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/delete_lesson_dialog.h"

#include "screens/app_context.h"
#include "services/exchange_client.h"
#include "utils/json.h"
#include "widgets/app_shell.h"
#include "widgets/dialog.h"
#include "widgets/labeled_field.h"

#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <boost/json/object.hpp>

namespace {

// The reply of delete.php: success and message, or nothing when it has another shape.
struct DeleteReply {
    // The value of the reply's "success" field.
    bool success = false;
    // The server's text. It is required when success is true and is empty when a failed reply
    // carries none.
    QString message;
};

// Accepts only a JSON object with a boolean "success". A true success also needs a string
// "message". For example, {"success":false} gives a failure with an empty message,
// {"success":true} gives nothing, and a parse error gives nothing.
std::optional<DeleteReply> readReply(const QByteArray &body)
{
    try {
        const boost::json::value v = json::parse(body);
        if (!v.is_object())
            return std::nullopt;
        const boost::json::object &o = v.get_object();
        const boost::json::value *success = o.if_contains("success");
        const boost::json::value *message = o.if_contains("message");
        if (!success || !success->is_bool())
            return std::nullopt;
        if (success->get_bool() && (!message || !message->is_string()))
            return std::nullopt;
        DeleteReply reply{success->get_bool(), {}};
        if (message && message->is_string())
            reply.message = json::toQString(message->get_string());
        return reply;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

void DeleteLessonDialog::open(AppContext &context, QWidget *from)
{
    // The form has the code field, the password field and a busy bar that stays hidden until a
    // request is sent. The content is handed to Dialog::ask.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("deleteLessonForm"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *code = new LabeledField(QStringLiteral("Lesson Code"), content);
    code->setObjectName(QStringLiteral("lessonCodeField"));
    auto *password = new LabeledField(QStringLiteral("Delete Password"), content);
    password->setObjectName(QStringLiteral("deletePasswordField"));
    password->lineEdit()->setEchoMode(QLineEdit::Password);
    auto *busy = new QProgressBar(content);
    busy->setObjectName(QStringLiteral("deletingIndicator"));
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedHeight(6);
    busy->hide();
    layout->addWidget(code);
    layout->addWidget(password);
    layout->addWidget(busy);
    content->setMinimumWidth(380);

    // The handlers keep guarded pointers to the form's widgets and a plain pointer to the context,
    // which outlives every screen.
    QPointer<LabeledField> codeField(code);
    QPointer<LabeledField> passwordField(password);
    QPointer<QProgressBar> indicator(busy);
    AppContext *ctx = &context;
    Dialog::ask(
        from, QStringLiteral("Delete Lesson"), content,
        {Dialog::ButtonSpec{QStringLiteral("Cancel"), false},
         Dialog::ButtonSpec{
             QStringLiteral("Delete"), QVariant(), Dialog::ButtonKind::Raised,
             [ctx, codeField, passwordField, indicator](Dialog *dialog) {
                 // A visible indicator means a request is outstanding, so another press of Delete
                 // does nothing. Every path of this handler answers false; the dialog ends only
                 // through finish in the reply handler.
                 if (!codeField || !passwordField || indicator->isVisible())
                     return false;
                 // Values go as typed: no trimming.
                 const QString codeText = codeField->text();
                 const QString passwordText = passwordField->text();
                 // Each press sets or clears both field errors, so a fixed field loses its message
                 // even when the other one is still empty.
                 codeField->setError(codeText.isEmpty() ? QStringLiteral("Please enter the lesson code") : QString());
                 passwordField->setError(passwordText.isEmpty() ? QStringLiteral("Please enter the delete password")
                                                                : QString());
                 // Without an exchange client no request is sent and nothing tells the user, apart
                 // from the field errors.
                 if (codeText.isEmpty() || passwordText.isEmpty() || !ctx->exchange)
                     return false;
                 indicator->show();
                 QPointer<Dialog> shown(dialog);
                 // The dialog is the request's context. The `shown` guard covers the case where
                 // the dialog is gone before the reply is handled.
                 ctx->exchange->deleteLesson(
                     codeText, passwordText, dialog, [ctx, shown, indicator](const ExchangeClient::Reply &reply) {
                         // The dialog was closed meanwhile: the handler does not run (context gone).
                         if (!shown)
                             return;
                         indicator->hide();
                         // A failed transport and a status other than 200 keep the dialog open, so
                         // the user can try again.
                         if (reply.transportFailed()) {
                             ctx->shell.showSnackBar(QStringLiteral("An error occurred: ") + reply.error);
                             return;
                         }
                         if (reply.status != 200) {
                             ctx->shell.showSnackBar(QStringLiteral("Error: ") + reply.reason);
                             return;
                         }
                         // An unreadable reply closes the dialog with an empty value. A reply that
                         // says success closes it with true. A reply that says failure leaves the
                         // dialog open with the server's message.
                         const std::optional<DeleteReply> answer = readReply(reply.body);
                         if (!answer) {
                             ctx->shell.showSnackBar(QStringLiteral("An error occurred: the server's reply could not be read."));
                             shown->finish(QVariant());
                             return;
                         }
                         if (answer->success) {
                             ctx->shell.showSnackBar(answer->message);
                             shown->finish(true);
                         } else {
                             ctx->shell.showSnackBar(QStringLiteral("Error: ") + answer->message);
                         }
                     });
                 return false;
             },
             // The author has typed the code and the password: Enter in a field confirms.
             QStringLiteral("deleteSharedButton"), Dialog::ButtonRole::Default}},
        from, {});
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/exercise_kind.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

class ExerciseScreen;
class ExerciseSession;
class QKeyEvent;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
struct AppContext;
struct ThemeColors;
class Theme;

// How one exercise kind shows a question and takes its answer, inside the
// frame of ExerciseScreen. A view lives as long as its screen; build() fills
// a fresh column for each question (under the question card, for the kinds
// that have one), refresh() follows every change of the session within it.
// A view reads the session through the screen each time: trying the wrong
// answers again swaps the session under it.
class ExerciseView : public QObject
{
    Q_OBJECT
public:
    explicit ExerciseView(ExerciseScreen &screen);
    ~ExerciseView() override;

    // Builds the current question's answer controls into `layout`.
    virtual void build(QWidget *column, QVBoxLayout *layout) = 0;
    // Brings the controls in line with the session; the column is kept.
    virtual void refresh() = 0;
    // The kind's check button (the frame places and enables it), or null
    // when the answer itself is the check.
    virtual QPushButton *checkButton() const { return nullptr; }
    // Whether the answer is complete enough to be checked.
    virtual bool canCheck() const { return false; }
    // The answer controls in reading order: Tab runs through them, then the
    // check button, then Next.
    virtual QList<QWidget *> controls() const = 0;
    // Where focus goes when a question is shown.
    virtual QWidget *firstControl() const;
    // Keys the kind handles anywhere on the screen; true when used.
    virtual bool handleKey(QKeyEvent *event);
    // Esc and Back: undoes a half-made step (true), else the screen closes.
    virtual bool cancelPending() { return false; }
    // What a screen reader hears when the answer is revealed.
    virtual QString revealedText() const;
    // One line for the closing summary's list of wrong answers.
    virtual QString summaryLine(const Question &question) const;

protected:
    ExerciseSession &session() const;
    AppContext &context() const;
    ExerciseScreen &screen() const { return m_screen; }
    QString text(const char *key) const;
    QString text(const char *key, const QString &defaultText) const;
    bool dark() const;
    QString focusRing() const;

private:
    ExerciseScreen &m_screen;
};

// Shared looks of the exercise controls.
namespace exercise_look {

inline const QColor kCorrect{0x2E, 0x7D, 0x32};   // green 800: white text reaches AA
inline const QColor kIncorrect{0xC6, 0x28, 0x28}; // red 800
inline const QColor kCheck{0x2E, 0x7D, 0x32};
inline const QColor kNext{0x00, 0x79, 0x6B};      // teal 700

// A filled, rounded push button; the focus outline is drawn in two tones
// (`ring` outside, white inside) so that it shows on any fill and any page.
// Disabled, it takes the theme's disabled fill and text.
QString filledStyle(const ThemeColors &colors, const QColor &background, const QColor &text, const QColor &ring,
                    int radius, int fontPx, bool bold = true);
// Style sheets cost a restyle of the widget even when unchanged: set only news.
void setSheet(QWidget *widget, const QString &sheet);
// The big coloured action buttons (Check, Next, the summary's).
// They follow the theme.
QPushButton *actionButton(Theme &theme, QWidget *parent, const QString &glyph, const QString &text,
                          const QColor &color, const QColor &ring);
// A word-wrapped label showing `text` literally.
QLabel *plainLabel(const QString &text, QWidget *parent);
// Green text readable on the card of either theme.
QString answerGreen(bool dark);

// Focus moves to the enabled entry nearest to `index` (the one just used may
// have been rebuilt or disabled); false when none is enabled.
template <typename W>
bool focusNearestEnabled(const QList<W *> &widgets, int index)
{
    for (int d = 0; d < widgets.size(); ++d) {
        for (int i : {index + d, index - d}) {
            if (i >= 0 && i < widgets.size() && widgets[i]->isEnabled()) {
                widgets[i]->setFocus(Qt::OtherFocusReason);
                return true;
            }
        }
    }
    return false;
}

} // namespace exercise_look

// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/exercise_squares.h"

#include "models/exercise_kind.h"
#include "utils/icon_font.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace {

// Space in pixels between squares, both across a row and between rows. heightForWidth and place
// both use it, so the height they report matches where the squares land.
constexpr int kGap = 16;

// Builds the QString from the view's length rather than from a terminating null, reading each byte
// as Latin-1. It is used for the kind's display name and icon name.
QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// A button for one exercise that paints itself. setStates copies its state in, and the next paint
// reads it.
class Square : public QAbstractButton
{
public:
    Square(const Exercise &exercise, Theme &theme, QWidget *parent)
        : QAbstractButton(parent), m_type(exercise.type), m_theme(theme)
    {
        setText(exercise.title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setObjectName(QStringLiteral("exerciseSquare"));
    }
    // Set by ExerciseSquares::setStates. Until then every flag is false.
    ExerciseSquares::State state;

    void updateAccessibleName()
    {
        // Done needs both examCompleted and inExam, and it wins over mastered. A square that is
        // both reads "kind: title (done)".
        QString name = latin1(exerciseKind(m_type).displayName) + QStringLiteral(": ") + text();
        if (state.examCompleted && state.inExam)
            name += QStringLiteral(" (done)");
        else if (state.mastered)
            name += QStringLiteral(" (mastered)");
        setAccessibleName(name);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ExerciseKind &kind = exerciseKind(m_type);
        const bool done = state.examCompleted && state.inExam;
        // Done squares are grey at half opacity (alpha 128) and never darken. Others use the
        // kind's colour at alpha 230, darkened on hover or press.
        QColor fill = done ? QColor(0x9E, 0x9E, 0x9E) : QColor(QRgb(kind.rgb));
        fill.setAlpha(done ? 128 : 230);
        if (!done && (underMouse() || isDown()))
            fill = fill.darker(112);
        // Inset by 2 px, so the outer focus ring drawn over the full rect stays inside the widget.
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        QPainterPath path;
        path.addRoundedRect(r, 14, 14);
        p.fillPath(path, fill);
        if (hasFocus()) {
            // Two tones: the theme's outline around the square shows on the
            // page, a white one just inside shows on any fill, grey or coloured.
            m_theme.paintFocusRing(p, QRectF(rect()), 16);
            Theme::paintFocusRing(p, r.adjusted(2, 2, -2, -2), 12, Qt::white);
        }
        // The icon is at most 40 px, otherwise 30% of the inset height. A 100 px square gives r 96
        // px high, an icon of 28.8 px, placed 15.36 px below r's top.
        const double iconSize = std::min(40.0, r.height() * 0.3);
        IconFont::paint(&p, QRectF(r.center().x() - iconSize / 2, r.top() + r.height() * 0.16, iconSize, iconSize),
                        IconRef{latin1(kind.icon), IconStyle::Filled}, Qt::white);
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(Qt::white);
        // The text starts 8 px below the icon, is padded 8 px on each side and leaves 24 px at the
        // bottom for the check mark.
        const QRectF textRect(r.left() + 8, r.top() + r.height() * 0.16 + iconSize + 8, r.width() - 16,
                              r.bottom() - (r.top() + r.height() * 0.16 + iconSize + 8) - 24);
        // At most three lines, the last cut with an ellipsis.
        const QFontMetricsF fm(f);
        QStringList lines;
        QString rest = text();
        // Greedy wrapping: each pass shrinks the cut one character at a time until the prefix
        // fits. It then backs up to the last space inside it so a word is not split, unless the
        // only space is at index 0.
        while (!rest.isEmpty() && lines.size() < 3) {
            int cut = int(rest.size());
            // cut never drops below 1, so a single character wider than the rect still consumes
            // text and the loop ends.
            while (cut > 1 && fm.horizontalAdvance(rest.left(cut)) > textRect.width())
                --cut;
            if (cut < rest.size()) {
                const int space = int(rest.left(cut).lastIndexOf(QLatin1Char(' ')));
                if (space > 0)
                    cut = space;
            }
            lines.append(rest.left(cut).trimmed());
            rest = rest.mid(cut).trimmed();
        }
        // Text left after three lines is joined onto the third, and the whole is elided to the
        // width, so the ellipsis marks the cut.
        if (!rest.isEmpty() && !lines.isEmpty())
            lines.last() = fm.elidedText(lines.last() + QLatin1Char(' ') + rest, Qt::ElideRight, textRect.width());
        for (int i = 0; i < lines.size(); ++i)
            p.drawText(QRectF(textRect.left(), textRect.top() + i * fm.height(), textRect.width(), fm.height()),
                       Qt::AlignHCenter, lines[i]);
        // Check mark in the bottom-right corner: filled and dimmed to 70% when done, outlined when
        // only mastered.
        if (done || state.mastered) {
            QColor mark(Qt::white);
            if (done)
                mark.setAlphaF(0.7f);
            IconFont::paint(&p, QRectF(r.right() - 30, r.bottom() - 30, 24, 24),
                            IconRef{QStringLiteral("check_circle"), done ? IconStyle::Filled : IconStyle::Outlined},
                            mark);
        }
    }

private:
    ExerciseType m_type;
    Theme &m_theme;
};

} // namespace

ExerciseSquares::ExerciseSquares(const QList<Exercise> &exercises, Theme &theme, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("exerciseSquares"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (int i = 0; i < exercises.size(); ++i) {
        auto *square = new Square(exercises[i], theme, this);
        // The lambda captures the index and reads m_states at click time, so later setStates calls
        // take effect without reconnecting. value() yields a default state for an index out of
        // range.
        connect(square, &QAbstractButton::clicked, this, [this, i] {
            if (!(m_states.value(i).examCompleted && m_states.value(i).inExam))
                emit squareActivated(i);
        });
        square->updateAccessibleName();
        m_squares.append(square);
    }
    // One default state per exercise, so states() matches squares() in length before any setStates
    // call.
    m_states.resize(exercises.size());
    // Repaints when the theme changes, so the theme-coloured focus ring follows it.
    connect(&theme, &Theme::changed, this, [this] { update(); });
}

void ExerciseSquares::setStates(const QList<State> &states)
{
    m_states = states;
    // Padded with default states, or cut, to the square count, so m_states[i] below is always in
    // range.
    m_states.resize(m_squares.size());
    for (int i = 0; i < m_squares.size(); ++i) {
        auto *square = static_cast<Square *>(m_squares[i]);
        square->state = m_states[i];
        // A square finished in the exam takes no taps (nor focus).
        const bool done = m_states[i].examCompleted && m_states[i].inExam;
        // Besides losing focus and the pointing cursor, a done square's clicks are ignored by the
        // handler set in the constructor.
        square->setFocusPolicy(done ? Qt::NoFocus : Qt::StrongFocus);
        square->setCursor(done ? Qt::ArrowCursor : Qt::PointingHandCursor);
        square->updateAccessibleName();
        square->update();
    }
}

int ExerciseSquares::columns() const
{
    // Exactly 600 px still gives two columns.
    return width() > 600 ? 4 : 2;
}

int ExerciseSquares::heightForWidth(int w) const
{
    const int cols = w > 600 ? 4 : 2;
    // The side is the width left after the gaps, split per column, with a floor of 60 px. For w
    // 400: 2 columns, side (400-16)/2 = 192. Five exercises make 3 rows, giving 3*192 + 2*16 =
    // 608.
    const int side = std::max(60, (w - (cols - 1) * kGap) / cols);
    const int rows = (int(m_squares.size()) + cols - 1) / cols;
    return rows * side + std::max(0, rows - 1) * kGap;
}

QSize ExerciseSquares::sizeHint() const
{
    // Measured at 600 px, so the hint is laid out in two columns.
    return QSize(600, heightForWidth(600));
}

void ExerciseSquares::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void ExerciseSquares::place()
{
    const int cols = columns();
    // Same side formula as heightForWidth. When the 60 px floor applies, the squares run past the
    // right edge.
    const int side = std::max(60, (width() - (cols - 1) * kGap) / cols);
    for (int i = 0; i < m_squares.size(); ++i)
        m_squares[i]->setGeometry((i % cols) * (side + kGap), (i / cols) * (side + kGap), side, side);
    // Asks the layout for a new height only when the current one disagrees with heightForWidth, so
    // a matching height triggers no further relayout.
    if (height() != heightForWidth(width()))
        updateGeometry();
}

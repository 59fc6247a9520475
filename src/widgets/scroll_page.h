#pragma once

#include <QMargins>
#include <QString>

class AppBar;
class QScrollArea;
class QVBoxLayout;
class QWidget;
class Screen;

// The frame most screens share: a title bar with a back button that pops the
// screen, over a vertically scrolling column of content that is centred and
// at most `maxWidth` wide. The caller fills `layout`.
struct ScrollPage
{
    AppBar *bar = nullptr;
    QScrollArea *scroll = nullptr;
    QWidget *column = nullptr;
    QVBoxLayout *layout = nullptr;
};

ScrollPage buildScrollPage(Screen *screen, const QString &title, int maxWidth,
                           const QMargins &margins = QMargins(16, 16, 16, 24), int spacing = 10);

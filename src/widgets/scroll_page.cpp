#include "widgets/scroll_page.h"

#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/navigator.h"
#include "widgets/screen.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

ScrollPage buildScrollPage(Screen *screen, const QString &title, int maxWidth, const QMargins &margins, int spacing)
{
    ScrollPage page;
    auto *outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    page.bar = new AppBar(title, AppBar::Leading::Back, screen);
    QObject::connect(page.bar, &AppBar::backRequested, screen, [screen] {
        if (AppShell *shell = AppShell::of(screen))
            shell->navigator().popScreen(screen);
    });
    outer->addWidget(page.bar);

    page.scroll = new QScrollArea(screen);
    page.scroll->setFrameShape(QFrame::NoFrame);
    page.scroll->setWidgetResizable(true);
    page.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page.column = new QWidget;
    page.column->setMaximumWidth(maxWidth);
    page.layout = new QVBoxLayout(page.column);
    page.layout->setContentsMargins(margins);
    page.layout->setSpacing(spacing);
    auto *center = new QWidget;
    auto *centerLayout = new QHBoxLayout(center);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    centerLayout->addWidget(page.column);
    page.scroll->setWidget(center);
    outer->addWidget(page.scroll, 1);
    return page;
}

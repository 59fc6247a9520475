// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "widgets/screen.h"

#include <QList>

class FocusKeeper;
class QAbstractButton;
class QVBoxLayout;
struct AppContext;

// Every mini story of the loaded lesson set, in lesson order; a tap plays one.
class AllMiniStoriesScreen : public Screen
{
    Q_OBJECT
public:
    explicit AllMiniStoriesScreen(AppContext &context, QWidget *parent = nullptr);

    const QList<MiniStory> &stories() const { return m_stories; }
    // The list entries, one per story, in order.
    QList<QAbstractButton *> entries() const;
    void openStory(int index);
    void onShown() override;

private:
    void _loadAllMiniStories();
    bool m_loaded = false;
    void rebuild();

    AppContext &m_ctx;
    QList<MiniStory> m_stories;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    FocusKeeper *m_focus = nullptr;
};

#pragma once

#include "widgets/screen.h"

struct AppContext;

// The product's name, version and build date, what it is, and a link to its
// web site. Fixed English texts.
class AboutScreen : public Screen
{
    Q_OBJECT
public:
    explicit AboutScreen(AppContext &context, QWidget *parent = nullptr);

    static QString websiteAddress();
    void openWebsite();

private:
    AppContext &m_ctx;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/screen.h"

struct AppContext;

// The product's name, version and build date, what it is, and a link to its
// web site, and the licences of the program and of the work it builds on.
// Fixed English texts.
class AboutScreen : public Screen
{
    Q_OBJECT
public:
    explicit AboutScreen(AppContext &context, QWidget *parent = nullptr);

    static QString websiteAddress();
    // The licence texts shipped inside the program (LICENSE, THIRD-PARTY-NOTICES.txt).
    static QString legalText(const QString &name);
    void openWebsite();
    void showLicence();

private:
    AppContext &m_ctx;
};

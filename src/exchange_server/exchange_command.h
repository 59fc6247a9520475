// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// The command line of wordmere-exchange:
//   serve --data DIR --listen HOST:PORT [--tls-cert F --tls-key F] [--database CONN]
//         [--smtp URL [--smtp-from ADDRESS]] [--seed FOLDER] [--threads N] [--password-cost C]
//   approve --data DIR [--database CONN] CODE
//   list --data DIR [--database CONN]
// Returns the exit code: 0 on success, 1 on failure, 2 on a usage error.
int runExchangeCommand(const QStringList &arguments);

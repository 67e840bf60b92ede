#pragma once

#include <QStringList>

// Runs qelscaled: reads its options, starts a worker per scale and the HTTP
// side, and serves until SIGTERM or SIGINT. Returns the exit status.
int runService(const QStringList& arguments);

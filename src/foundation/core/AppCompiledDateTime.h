#pragma once
// The build stamp: the date and time this program was built, in the form
// "Thu 07/01/2021 20:32:17.81". The executable generates it while it is built and hands it
// over at start-up.

#include <QString>

// Start-up: remembers the stamp and makes the common utilities' build-stamp hook answer it.
void InitAppCompiledDateTime(const char *stamp);

// The stamp given at start-up; empty before.
QString AppCompiledDateTime();

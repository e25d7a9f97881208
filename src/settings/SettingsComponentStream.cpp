#include "settings/settings.h"
void TSettings::readComponentStream(QIODevice &stream) {}

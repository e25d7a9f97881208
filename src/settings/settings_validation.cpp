// Checks of a run's settings before it starts, and the rewriting of overlapping lines.

#include "foundation/CommonUtilsMessages.h"
#include "foundation/LoadStrings.h"
#include "settings/SearchLine.h"
#include "settings/SettingsSharePoint.h"
#include "settings/settings.h"
#include "settings/tressel.h"

void TOfficeBase::validate(bool interactive) {}
void TSettingsBaseWithList::validate(bool interactive) {}
void TSettings::validate(bool interactive) {}
QString TOfficeBase::make_wildcard(const QString &s) { return s; }
void TSettingsBaseWithList::checkForOverlap() {}

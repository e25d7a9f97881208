// The engine's forms are shown here as the program shows them: through the Qt Widgets
// presenter, which the program installs at start-up. Tests that script answers still
// install their fakes over it.

#include "foundation/gui/WidgetsDialogPresenter.h"

namespace {
const bool installed = (InstallWidgetsPresenters(), true);
} // namespace

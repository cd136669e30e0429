// Stand-ins for the services the Ui's constructor wires before they exist: each does only what the
// core needs of it and is removed from here when its real definition lands.
#include "ui/UiWiring.h"

namespace vek::ui {

void connectSysex(Ui&) {}

} // namespace vek::ui

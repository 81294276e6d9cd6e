#pragma once

// The private runtime folder that Qt's window-system plugins ask for.

namespace plot {

// Where XDG_RUNTIME_DIR is not set (root in a container, a login over ssh without a session), Qt
// uses <temp>/runtime-<user> instead and warns so on every start. This points XDG_RUNTIME_DIR at
// that same folder, made if need be, so that the programs start quietly. A folder there that is
// not this user's own private directory (a symlink, open to others, someone else's) is left
// alone, and Qt then says what is wrong with it. Call it before the application object exists.
void provide_runtime_dir();

} // namespace plot
